#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace varnelle::platform {

// What a finished child program left behind.
struct ChildOutput {
    int exitStatus = 0; // the exit code, or 128 + the signal that ended it
    std::string standardOutput;
    std::string standardError;
};

// Runs a program by its absolute path with an argument list, never through a shell, with an
// empty standard input and both outputs read to their end together (neither pipe can fill
// while the other is read). Blocks until the program has exited.
class ChildProcess {
public:
    // Throws std::system_error when the program cannot be started (a relative path counts as
    // ENOENT; nothing is looked up on PATH).
    static ChildOutput run(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments);
};

} // namespace varnelle::platform
