#include "sk2client/services/ClientServices.h"

#include "content/cache/SqlKeyValueStore.h"
#include "core/log/Logger.h"
#include "core/threadpool/ThreadPool.h"
#include "core/workers/WorkerManager.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace kor {
namespace {

constexpr int kLogWarning = 3;

class SystemEngineServices final : public EngineServices {
public:
    void AddWorkerFactory(const char* name, WorkerFactory factory) override
    {
        core::WorkerManager::Get().AddFactory(name, std::move(factory));
    }

    void EnsureDefaultThreadPool() override { ThreadPool::Instance(); }

    // The address goes to the desktop's opener as one argument, never through a shell.
    bool OpenUrl(const std::string& url) override
    {
        pid_t child = 0;
        char opener[] = "xdg-open";
        std::string argument = url;
        char* argv[] = {opener, argument.data(), nullptr};
        if (posix_spawnp(&child, opener, nullptr, nullptr, argv, environ) != 0) {
            core::Logger::Get().Write("no URL handler (xdg-open) to open " + url, kLogWarning);
            return false;
        }
        return true;
    }
};

class NullContentStoreServices final : public ContentStoreServices {
public:
    shared_ptr<core::Worker> CreateTransportWorker() override { return {}; }
    bool HasDiskCache() override { return false; }
    std::uint64_t GetDiskCacheBytes() override { return 0; }
    bool IsMovingCacheFolder() override { return false; }
    std::uint64_t GetCacheScopeStoreBytes() override { return SqlKeyValueStore::GetCacheScopeBytes(); }
    std::uint64_t GetUserScopeStoreBytes() override { return SqlKeyValueStore::GetUserScopeBytes(); }
};

class NullAudioServices final : public AudioServices {
public:
    shared_ptr<core::Worker> CreateMixerWorker() override { return {}; }
    shared_ptr<core::Worker> CreateDecoderWorker() override { return {}; }
};

class NullLoginServices final : public LoginServices {
public:
    std::string GetReportBase() override { return {}; }
    bool IsWebSignOnActive() override { return false; }
    std::optional<LocalPlayerRecord> GetLocalPlayerRecord() override { return std::nullopt; }
    bool StartStorePlatform() override
    {
        core::Logger::Get().Write("the store platform is not available in this build", kLogWarning);
        return false;
    }
    bool IsStorePlatformActive() override { return false; }
};

class NullWorldServices final : public WorldServices {
public:
    std::optional<LoadedRegion> GetLoadedRegion() override { return std::nullopt; }
};

class NullEntityServices final : public EntityServices {
public:
    std::span<const std::int32_t> GetActivePlayerIndices() override { return {}; }
    std::optional<game::EntityAttachments> GetPlayerAttachments(std::int32_t) override { return std::nullopt; }
    std::span<const std::int32_t> GetNpcIndices() override { return {}; }
    std::optional<game::EntityAttachments> GetNpcAttachments(std::int32_t) override { return std::nullopt; }
    void ReleaseSpotAnim(game::SpotAnimEntity*) override {}
    std::optional<PlayerEntityView> GetPlayerEntity(std::int32_t) override { return std::nullopt; }
};

class NullSceneRenderServices final : public SceneRenderServices {
public:
    std::optional<RenderSize> GetRenderSize() override { return std::nullopt; }
};

}  // namespace

ClientServices DefaultClientServices()
{
    static SystemEngineServices engine;
    static NullContentStoreServices content;
    static NullAudioServices audio;
    static NullLoginServices login;
    static NullWorldServices world;
    static NullEntityServices entities;
    static NullSceneRenderServices sceneRender;
    return {&engine, &content, &audio, &login, &world, &entities, &sceneRender};
}

ClientServices WithDefaults(ClientServices services)
{
    const ClientServices defaults = DefaultClientServices();
    if (!services.engine)
        services.engine = defaults.engine;
    if (!services.content)
        services.content = defaults.content;
    if (!services.audio)
        services.audio = defaults.audio;
    if (!services.login)
        services.login = defaults.login;
    if (!services.world)
        services.world = defaults.world;
    if (!services.entities)
        services.entities = defaults.entities;
    if (!services.sceneRender)
        services.sceneRender = defaults.sceneRender;
    return services;
}

}  // namespace kor
