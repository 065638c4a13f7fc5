#pragma once

#include <string>

namespace varnelle::platform {

// A shared library opened at its first use rather than by the loader at start: the keyring's
// and GIO's libraries bring a dozen more with them, and the window's first frame needs none.
// It is opened once and kept for the life of the process (GLib's type system cannot be
// unloaded).
class LazyLibrary {
public:
    // Opens `soname` (as the loader would find it), or remembers why it could not.
    explicit LazyLibrary(const char* soname);
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    bool isLoaded() const { return m_handle != nullptr; }
    // Why the library or a symbol could not be found, as the loader said it.
    const std::string& failure() const { return m_failure; }

    // `name` from the library or one it depends on, as a pointer of the given function type;
    // null when not found, the loader's reason then kept in failure().
    template <typename Function> Function* function(const char* name)
    {
        return reinterpret_cast<Function*>(symbol(name));
    }
    // Sets `slot` to `name`'s function; false when it is not found.
    template <typename Function> bool resolve(Function*& slot, const char* name)
    {
        slot = function<Function>(name);
        return slot != nullptr;
    }

private:
    void* symbol(const char* name);

    void* m_handle = nullptr;
    std::string m_failure;
};

} // namespace varnelle::platform
