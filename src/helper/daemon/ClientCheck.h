#pragma once

#include <sys/types.h>

#include <string>

namespace varnelle {

// Whether the process `pid` runs the trusted client executable: the program it was started
// from is the file at `expectedPath` itself (same path, same inode, not replaced since), that
// file is a regular file owned by `owner`, and neither its group nor others may write it.
bool isTrustedClientExecutable(pid_t pid, const std::string& expectedPath, uid_t owner);

} // namespace varnelle
