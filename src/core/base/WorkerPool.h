#pragma once

class QThreadPool;

namespace varnelle {

// The threads the application's blocking work runs on: walks, hashing, sampling, process
// control, anything that may wait for its stop token. Not Qt's global pool: Qt's raster engine
// hands a large fill to that pool and waits for it on the interface thread, so work that held
// every thread of it would freeze the window until the work ended, and work that waits for the
// interface thread (a Stop) would never end.
QThreadPool& workerPool();

} // namespace varnelle
