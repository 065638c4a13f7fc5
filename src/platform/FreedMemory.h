#pragma once

namespace varnelle::platform {

// Gives back to the system the memory the C library's allocator holds free: after a large
// piece of work ends, the pages its data took stay with the process (spread over the heaps of
// the threads that made it) until something asks for them again, which may be never. Takes a
// few milliseconds for a heap of a few hundred megabytes; safe from any thread.
void returnFreedMemory();

// The same, on a worker thread, once the calling thread's event loop has finished its present
// turn: for an owner that goes, whose data is freed only after its destructor's body. Requests
// made before one has run are served by that one. Needs a running event loop on the calling
// thread; without one nothing is done.
void returnFreedMemorySoon();

} // namespace varnelle::platform
