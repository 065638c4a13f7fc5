#pragma once

#include "core/base/Hashing.h"
#include "core/base/PackedPointer.h"

#include <concepts>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace varnelle {

// A text that may be absent, read and written like std::optional<std::string>, in the room of
// one pointer: a record that holds several of them, and is held by the hundred thousand, pays
// for a text only where it has one. An empty text is present, as with std::optional. The
// pointer is kept as bytes so the record around it packs without padding.
class OptionalText {
public:
    OptionalText() noexcept = default;
    OptionalText(std::nullopt_t) noexcept {}
    OptionalText(const char* text) : OptionalText(std::string(text)) {}
    OptionalText(std::string text) { set(new std::string(std::move(text))); }
    OptionalText(const std::optional<std::string>& text)
    {
        if (text)
            set(new std::string(*text));
    }
    OptionalText(std::optional<std::string>&& text)
    {
        if (text)
            set(new std::string(std::move(*text)));
    }
    OptionalText(const OptionalText& other)
    {
        if (other)
            set(new std::string(*other));
    }
    OptionalText(OptionalText&& other) noexcept { set(other.release()); }
    OptionalText& operator=(const OptionalText& other)
    {
        if (this != &other)
            *this = OptionalText(other);
        return *this;
    }
    OptionalText& operator=(OptionalText&& other) noexcept
    {
        if (this != &other) {
            reset();
            set(other.release());
        }
        return *this;
    }
    ~OptionalText() { reset(); }

    bool has_value() const noexcept { return get() != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }
    // Like std::optional, these require a value.
    const std::string& operator*() const noexcept { return *get(); }
    std::string& operator*() noexcept { return *get(); }
    const std::string* operator->() const noexcept { return get(); }
    std::string* operator->() noexcept { return get(); }
    const std::string& value() const
    {
        if (!has_value())
            throw std::bad_optional_access();
        return *get();
    }
    template <typename U> std::string value_or(U&& fallback) const
    {
        return has_value() ? *get() : std::string(std::forward<U>(fallback));
    }
    void reset() noexcept
    {
        delete get();
        set(nullptr);
    }
    std::optional<std::string> toOptional() const
    {
        return has_value() ? std::optional<std::string>(*get()) : std::nullopt;
    }

    friend bool operator==(const OptionalText& a, const OptionalText& b)
    {
        return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
    }
    friend bool operator==(const OptionalText& a, std::nullopt_t) { return !a.has_value(); }
    friend bool operator==(const OptionalText& a, const std::optional<std::string>& b)
    {
        return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
    }
    // A plain text: equal only to a present, equal text.
    template <typename S>
    requires std::convertible_to<const S&, std::string_view>
    friend bool operator==(const OptionalText& a, const S& b)
    {
        return a.has_value() && std::string_view(*a) == std::string_view(b);
    }

private:
    std::string* get() const noexcept { return m_pointer.get(); }
    void set(std::string* p) noexcept { m_pointer.set(p); }
    std::string* release() noexcept { return m_pointer.release(); }

    PackedPointer<std::string> m_pointer;
};

// "nullopt" or the text in quotes, for test failure messages.
std::ostream& operator<<(std::ostream& out, const OptionalText& text);

// Hashes as the std::optional<std::string> it stands for.
inline void hashCombine(std::size_t& seed, const OptionalText& text)
{
    hashCombine(seed, text.has_value());
    if (text)
        hashCombine(seed, *text);
}

} // namespace varnelle
