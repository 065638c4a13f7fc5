/*
 * Gives the harnesses one temporary folder per process, created on first request and deleted with
 * its contents when statics are destroyed, and a helper that overwrites files.
 */
#include "FuzzInput.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace varnelle::fuzz {

namespace {

struct Scratch {
    std::filesystem::path path;
    Scratch()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "varnelle-fuzz-XXXXXX");
        // mkdtemp fills in the X's in place, so `pattern` then holds the real path.
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a scratch folder");
        path = pattern;
    }
    ~Scratch()
    {
        std::error_code ec;
        // The error_code overload reports failure without throwing from a destructor.
        std::filesystem::remove_all(path, ec);
    }
};

} // namespace

const std::filesystem::path& scratchDirectory()
{
    static const Scratch scratch;
    return scratch.path;
}

void writeFile(const std::filesystem::path& path, std::string_view text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

} // namespace varnelle::fuzz
