#pragma once

#include <optional>
#include <string>

namespace varnelle {

// The command line, read before any window is made: --help and --version are answered as a
// command-line program answers them, and an option nobody knows ends the process with one
// line on standard error and status 2, as GNU programs do. None of it needs a display, so it
// works over ssh, in a script, and where no desktop is running.
class CommandLine {
public:
    // The answer, when the process should end here: what to print and the exit status.
    struct Answer {
        std::string standardOutput;
        std::string standardError;
        int exitStatus = 0;
    };

    // Reads `argc`/`argv` as main() receives them. The options the toolkit itself takes
    // (-platform, -style, -display …) pass, so a window can still be started with them.
    static std::optional<Answer> answer(int argc, const char* const* argv);
};

} // namespace varnelle
