#pragma once

#include "core/base/PackedPointer.h"

#include <bit>
#include <compare>
#include <concepts>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace varnelle {

// A text read, compared, hashed and printed like std::string, in the room of one pointer: a
// record held by the hundred thousand pays for its text at the text's own length. The text is
// set whole and read as a std::string_view; it is not edited in place. Up to seven bytes sit in
// the pointer's own room; a longer text takes one heap block of its exact length, after its
// length as a varint. Copies own their text; a moved-from text is empty.
class CompactText {
public:
    using size_type = std::size_t;
    using const_iterator = const char*;
    static constexpr size_type npos = std::string_view::npos;

    CompactText() noexcept = default;
    CompactText(std::string_view text) { assign(text); }
    CompactText(const std::string& text) { assign(text); }
    CompactText(const char* text) { assign(text); }
    CompactText(const CompactText& other) { assign(other.view()); }
    CompactText(CompactText&& other) noexcept { take(other); }
    CompactText& operator=(const CompactText& other)
    {
        if (this != &other)
            *this = CompactText(other);
        return *this;
    }
    CompactText& operator=(CompactText&& other) noexcept
    {
        if (this != &other) {
            clear();
            take(other);
        }
        return *this;
    }
    ~CompactText() { clear(); }

    std::string_view view() const noexcept;
    operator std::string_view() const noexcept { return view(); }
    std::string str() const { return std::string(view()); }
    // Where a std::string is wanted, a copy: the text is not held as one.
    operator std::string() const { return str(); }

    size_type size() const noexcept { return view().size(); }
    size_type length() const noexcept { return size(); }
    bool empty() const noexcept { return m_storage.get() == nullptr; }
    const char* data() const noexcept { return view().data(); }
    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept
    {
        const auto text = view();
        return text.data() + text.size();
    }
    char front() const noexcept { return view().front(); }
    char back() const noexcept { return view().back(); }
    char operator[](size_type i) const noexcept { return view()[i]; }

    bool starts_with(std::string_view prefix) const noexcept { return view().starts_with(prefix); }
    bool starts_with(char c) const noexcept { return view().starts_with(c); }
    bool ends_with(std::string_view suffix) const noexcept { return view().ends_with(suffix); }
    bool ends_with(char c) const noexcept { return view().ends_with(c); }
    size_type find(std::string_view part, size_type from = 0) const noexcept
    {
        return view().find(part, from);
    }
    size_type find(char c, size_type from = 0) const noexcept { return view().find(c, from); }
    size_type rfind(std::string_view part, size_type from = npos) const noexcept
    {
        return view().rfind(part, from);
    }
    size_type rfind(char c, size_type from = npos) const noexcept { return view().rfind(c, from); }
    // A copy, as std::string gives: a view into this text would not outlive it.
    std::string substr(size_type from = 0, size_type count = npos) const
    {
        return std::string(view().substr(from, count));
    }

    void clear() noexcept;

    friend bool operator==(const CompactText& a, const CompactText& b) noexcept
    {
        return a.view() == b.view();
    }
    friend std::strong_ordering operator<=>(const CompactText& a, const CompactText& b) noexcept
    {
        return a.view() <=> b.view();
    }
    template <typename S>
    requires(std::convertible_to<const S&, std::string_view> &&
             !std::same_as<S, CompactText>) friend bool
    operator==(const CompactText& a, const S& b) noexcept
    {
        return a.view() == std::string_view(b);
    }
    template <typename S>
    requires(std::convertible_to<const S&, std::string_view> &&
             !std::same_as<S, CompactText>) friend std::strong_ordering
    operator<=>(const CompactText& a, const S& b) noexcept
    {
        return a.view() <=> std::string_view(b);
    }

    friend std::string operator+(const CompactText& a, const CompactText& b)
    {
        return joined(a.view(), b.view());
    }
    friend std::string operator+(const CompactText& a, std::string_view b)
    {
        return joined(a.view(), b);
    }
    friend std::string operator+(std::string_view a, const CompactText& b)
    {
        return joined(a, b.view());
    }
    friend std::string operator+(const CompactText& a, const std::string& b)
    {
        return joined(a.view(), b);
    }
    friend std::string operator+(const std::string& a, const CompactText& b)
    {
        return joined(a, b.view());
    }
    friend std::string operator+(const CompactText& a, const char* b)
    {
        return joined(a.view(), b);
    }
    friend std::string operator+(const char* a, const CompactText& b)
    {
        return joined(a, b.view());
    }
    friend std::string operator+(const CompactText& a, char b)
    {
        return joined(a.view(), std::string_view(&b, 1));
    }
    friend std::string operator+(char a, const CompactText& b)
    {
        return joined(std::string_view(&a, 1), b.view());
    }

private:
    // The inline form marks its first byte odd, which no heap block's address is; that byte is
    // the address's lowest only where the lowest byte comes first.
    static_assert(std::endian::native == std::endian::little);
    static constexpr size_type kInlineBytes = sizeof(void*) - 1;

    static std::string joined(std::string_view a, std::string_view b);
    void assign(std::string_view text);
    void take(CompactText& other) noexcept { m_storage.set(other.m_storage.release()); }
    bool isInline() const noexcept { return (m_storage.bytes()[0] & 1) != 0; }

    // Empty: all zero. Inline: the length times two plus one, then the bytes. Else a heap block.
    PackedPointer<unsigned char> m_storage;
};

// The text as it stands, as std::string prints.
std::ostream& operator<<(std::ostream& out, const CompactText& text);

// A JSON string, as the std::string it stands for.
void to_json(nlohmann::json& j, const CompactText& text);
void from_json(const nlohmann::json& j, CompactText& text);

} // namespace varnelle

// Hashes as std::string does.
template <> struct std::hash<varnelle::CompactText> {
    std::size_t operator()(const varnelle::CompactText& text) const noexcept
    {
        return std::hash<std::string_view>{}(text.view());
    }
};
