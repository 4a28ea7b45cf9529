#pragma once

#include "core/SharedPtr.h"
#include "core/workers/Worker.h"
#include "sk2client/services/PartFactory.h"
#include "sk2client/services/SettingsServices.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kor {

class Kx5Client;
class SqlKeyValueStore;

// What the content client is made with at the game start.
struct ContentClientSetup {
    std::int32_t build = 0;
    std::string name;
    std::string primaryAddress;    // "host:port" with the content endpoint's first port
    std::string secondaryAddress;  // the same host with its second port
    std::string httpUrl;           // the second content endpoint's web address
    std::vector<std::uint8_t> loginBlock;
};

// What the client uses of the content store: the transport worker its factory makes, the content
// client with its preload progress and disk cache, the asset worker pool (its size), settings
// categories, and the settings stores' size sums. Parts: ProductRecord, PreloadProgress, ShaderStore.
class ContentStoreServices : public PartFactory {
public:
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

    // Main thread. The content client; null when it cannot be made.
    virtual SubsystemHandle CreateContentClient(const ContentClientSetup& setup) = 0;
    // Main thread. Stops and joins the disk cache's threads (nothing without one).
    virtual void StopDiskCache() = 0;
    // Main thread. The asset worker pool with that many workers ("AssetWorker-%u").
    virtual SubsystemHandle CreateAssetWorkerPool(std::uint32_t workers) = 0;
    // Main thread. Opens a settings category of the store "client"; null when it cannot be opened.
    // onLoaded (may be empty) is called when the category has loaded; only user-scope categories
    // (scope 1) take one.
    virtual std::unique_ptr<SettingsCategory> OpenSettings(const SettingsLocation& location,
                                                           SettingsCategory::LoadedCallback onLoaded) = 0;
};

// The sides of the content parts that the client controller drives (the content client itself is
// made by CreateContentClient). Main thread, inside the client tick or the session reset.

// Part ContentClient.
class ContentClientPart : public GameSubsystem {
public:
    // Tick step 3, when the render context is usable: one step of requests, replies and transport.
    virtual void Update() = 0;
    // Failed connection attempts since the last good one, and the last reply code of the store.
    virtual std::int32_t GetFailureCount() const = 0;
    virtual std::int32_t GetLastReplyCode() const = 0;
    // The store says the client is out of date: the transport stops retrying.
    virtual void StopRetrying() = 0;
    // Why the content client gave up its first connection (it never got the master index, and the
    // transport no longer tries); empty while it has not.
    virtual std::string GetGiveUpReason() const { return {}; }
    // The disk cache's maintenance-allowed flag (the background preload may use the connection).
    virtual void SetMaintenanceAllowed(bool allowed) = 0;
    // Session reset: pending work dropped, group ids and buffers rewound, the disk cache stopped
    // and started again, the login block replaced and the transport reconnected.
    virtual void ResetSession(std::span<const std::uint8_t> loginBlock) = 0;
    // The client reset's steps: the stream connection dropped, the web fetcher released, and the
    // transport asked to connect again.
    virtual void DropStreamConnection() {}
    virtual void ReleaseWebFetcher() {}
    virtual void RequestReconnect() {}
    // The client the loaders ask (the asset worker pool's tasks among them); null in fakes.
    virtual Kx5Client* GetLoaderClient() { return nullptr; }
};

// Part PreloadProgress.
class PreloadProgressPart : public GameSubsystem {
public:
    virtual void Update() = 0;
    // State 0, both archive indices -1, counters 0, every tracked entry's done count 0.
    virtual void Reset() = 0;
    virtual void SetRequestBudget(std::int32_t budget) = 0;
};

// Part ShaderStore: the program manager's key/value store "ShaderManager" (its preload list),
// held from the graphics start to the renderer's release; an empty handle when it cannot be opened.
class ShaderStorePart : public GameSubsystem {
public:
    virtual shared_ptr<SqlKeyValueStore> GetStore() = 0;
};

// Part AssetWorkerPool.
class AssetWorkerPoolPart : public GameSubsystem {
public:
    // Once per tick when the render context is usable: finished jobs leave the job list (the rest
    // keep their order), then the handles queued for release are released.
    virtual void StepJobs() = 0;
};

}  // namespace kor
