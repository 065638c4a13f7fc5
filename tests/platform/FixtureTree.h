/*
 * Gives a test a throwaway folder to fill, with parent folders made as needed. The folder goes
 * away with the object, so paths taken from it must not outlive it.
 */
#pragma once

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace varnelle::test {

// A temporary tree shaped like /proc or /sys for the readers' injectable roots.
class FixtureTree {
public:
    FixtureTree()
    {
        if (!m_dir.isValid())
            throw std::runtime_error("no temporary directory");
    }

    std::filesystem::path root() const { return m_dir.path().toStdString(); }

    // Replaces the contents of an existing file. The path must be relative: joining an absolute
    // one would drop the root and write to the real place.
    std::filesystem::path write(const std::filesystem::path& relative,
                                const std::string& contents) const
    {
        const auto path = root() / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << contents;
        return path;
    }

    // The target is stored as given and need not exist; a name already taken makes this throw.
    void link(const std::filesystem::path& relative, const std::string& target) const
    {
        const auto path = root() / relative;
        std::filesystem::create_directories(path.parent_path());
        std::filesystem::create_symlink(target, path);
    }

    void mkdir(const std::filesystem::path& relative) const
    {
        std::filesystem::create_directories(root() / relative);
    }

private:
    QTemporaryDir m_dir;
};

} // namespace varnelle::test
