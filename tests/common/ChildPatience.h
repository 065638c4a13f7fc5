#pragma once

namespace varnelle::test {

// How long a test waits for a child it started (a fake application, a bus, a daemon) to start,
// answer or end, in milliseconds. A checked build of a large test program can take many seconds
// to start on a loaded machine; this is far beyond any healthy run, so slowness is waited out,
// and still bounded, so a child that hangs fails the test.
inline constexpr int childPatienceMs = 120'000;

} // namespace varnelle::test
