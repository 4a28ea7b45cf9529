#pragma once

// Stand-ins for services of the core and heap libraries that the application base calls but
// that are not built yet: the default thread pool and the per-thread block pools. Each keeps the
// call site's shape; swap the bodies for the real calls when those libraries land.
namespace kor::app::pending {

// Barrier over the default thread pool: returns when every job queued before it has run. No pool
// exists yet, so no job can be pending.
inline void SyncEachWorker() {}

// Hands the calling thread's block pools back at the end of its use of them. Nothing to hand back
// while every block comes from the C heap.
inline void OnThreadPoolsExit() {}

// Deletes the default thread pool when it exists. No pool exists yet.
inline void DestroyDefaultThreadPool() {}

}  // namespace kor::app::pending
