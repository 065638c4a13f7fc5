#pragma once

#include <cstring>

namespace varnelle {

// A pointer kept as bytes, so that a record holding it packs without padding: a record that is
// held by the hundred thousand gains nothing from aligning a field it reads rarely.
template <typename T> class PackedPointer {
public:
    T* get() const noexcept
    {
        T* p;
        std::memcpy(&p, m_bytes, sizeof p);
        return p;
    }
    void set(T* p) noexcept { std::memcpy(m_bytes, &p, sizeof p); }
    T* release() noexcept
    {
        auto* p = get();
        set(nullptr);
        return p;
    }

    // The pointer's own bytes, for a type that keeps something else in them at times.
    unsigned char* bytes() noexcept { return m_bytes; }
    const unsigned char* bytes() const noexcept { return m_bytes; }

private:
    unsigned char m_bytes[sizeof(T*)] = {};
};

} // namespace varnelle
