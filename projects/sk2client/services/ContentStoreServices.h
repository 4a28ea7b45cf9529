#pragma once

#include "core/SharedPtr.h"
#include "core/workers/Worker.h"

#include <cstdint>

namespace kor {

// What the client uses of the content store: the transport worker its factory makes, the disk
// cache's size and folder-move flag, and the settings stores' size sums. Until the content client
// exists the program runs on the null form (no worker, no disk cache).
class ContentStoreServices {
public:
    virtual ~ContentStoreServices() = default;
    // Any thread. A new content transport worker ("Kx5WorkerThread"); empty when there is none.
    virtual shared_ptr<core::Worker> CreateTransportWorker() = 0;
    // Any thread. The disk cache exists (with its content client), and its size in bytes.
    virtual bool HasDiskCache() = 0;
    virtual std::uint64_t GetDiskCacheBytes() = 0;
    // Main thread. The disk cache is moving its files to a new cache folder (a stop waits).
    virtual bool IsMovingCacheFolder() = 0;
    // Any thread. The settings stores' latest size sums in the cache folder and the user folder.
    virtual std::uint64_t GetCacheScopeStoreBytes() = 0;
    virtual std::uint64_t GetUserScopeStoreBytes() = 0;
};

}  // namespace kor
