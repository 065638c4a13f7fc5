/*
 * Stores a text in one of three forms told apart by the pointer's own bytes: null for empty, an
 * odd first byte for inline, otherwise the address of a heap block. assign() picks the form by
 * size, view() decodes it for the other readers, and clear() frees the block and returns the
 * storage to null.
 */
#include "core/base/CompactText.h"

#include <cassert>
#include <cstdint>
#include <cstring>
#include <new>
#include <ostream>

#include <nlohmann/json.hpp>

namespace varnelle {

namespace {

constexpr unsigned char kMore = 0x80; // another byte of the length follows

// Each prefix byte carries seven bits of the length: 127 needs one byte, 128 needs two.
std::size_t lengthBytes(std::size_t length)
{
    std::size_t count = 1;
    while (length >= kMore) {
        length >>= 7;
        ++count;
    }
    return count;
}

} // namespace

std::string_view CompactText::view() const noexcept
{
    const unsigned char* bytes = m_storage.bytes();
    // This view points into the object itself, so it must not be used after the object is moved
    // from, changed or destroyed.
    if (isInline())
        return {reinterpret_cast<const char*>(bytes + 1), static_cast<size_type>(bytes[0] >> 1)};
    const unsigned char* p = m_storage.get();
    if (p == nullptr)
        return {};
    size_type length = 0;
    for (unsigned shift = 0;; shift += 7) {
        const unsigned char byte = *p++;
        length |= static_cast<size_type>(byte & (kMore - 1)) << shift;
        if ((byte & kMore) == 0)
            break;
    }
    return {reinterpret_cast<const char*>(p), length};
}

void CompactText::assign(std::string_view text)
{
    // Only a fresh or cleared text is assigned to: all its bytes are zero.
    if (text.empty())
        return;
    if (text.size() <= kInlineBytes) {
        unsigned char* bytes = m_storage.bytes();
        // Three bytes of text give 3 * 2 + 1 = 7, which view() shifts back to 3.
        bytes[0] = static_cast<unsigned char>(text.size() << 1 | 1);
        std::memcpy(bytes + 1, text.data(), text.size());
        return;
    }
    const auto prefix = lengthBytes(text.size());
    auto* block = static_cast<unsigned char*>(::operator new(prefix + text.size()));
    // The inline form's mark would be read from an odd address.
    assert((reinterpret_cast<std::uintptr_t>(block) & 1) == 0);
    // Low seven bits go first: 300 is written as 0xAC 0x02, which view() reads as 44 + (2 << 7).
    unsigned char* p = block;
    auto length = text.size();
    for (; length >= kMore; length >>= 7)
        *p++ = static_cast<unsigned char>(length | kMore);
    *p++ = static_cast<unsigned char>(length);
    std::memcpy(p, text.data(), text.size());
    m_storage.set(block);
}

void CompactText::clear() noexcept
{
    // Inline bytes are text, not an address, and must never reach operator delete; a null pointer
    // may.
    if (!isInline())
        ::operator delete(m_storage.get());
    m_storage.set(nullptr);
}

std::string CompactText::joined(std::string_view a, std::string_view b)
{
    std::string out;
    out.reserve(a.size() + b.size());
    out.append(a);
    out.append(b);
    return out;
}

std::ostream& operator<<(std::ostream& out, const CompactText& text)
{
    return out << text.view();
}

void to_json(nlohmann::json& j, const CompactText& text)
{
    j = std::string(text.view());
}

// A value that is not a JSON string throws in get() before the old text is touched.
void from_json(const nlohmann::json& j, CompactText& text)
{
    text = CompactText(j.get<std::string>());
}

} // namespace varnelle
