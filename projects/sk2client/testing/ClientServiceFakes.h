#pragma once

#include "sk2client/services/ClientServices.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kor::testing {

// One ordered log of what the client asked of its services, shared by every fake, so that tests
// can assert the order across subsystems. Any thread.
class ServiceEventLog {
public:
    struct Event {
        std::string service;
        std::string operation;
        std::string arguments;
        bool operator==(const Event&) const = default;
    };

    void Record(std::string service, std::string operation, std::string arguments = {});
    std::vector<Event> Events() const;
    // The events of one service (all when empty), as "operation(arguments)".
    std::vector<std::string> Calls(const std::string& service = {}) const;
    std::size_t Count(const std::string& service, const std::string& operation) const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<Event> m_events;
};

class FakeEngineServices final : public EngineServices {
public:
    explicit FakeEngineServices(ServiceEventLog& log) : m_log(log) {}
    void AddWorkerFactory(const char* name, WorkerFactory factory) override;
    void EnsureDefaultThreadPool() override { m_log.Record("engine", "EnsureDefaultThreadPool", "TPSingleton"); }
    bool OpenUrl(const std::string& url) override;

    std::map<std::string, WorkerFactory> factories;
    bool openUrlResult = true;

private:
    ServiceEventLog& m_log;
};

class FakeContentStoreServices final : public ContentStoreServices {
public:
    explicit FakeContentStoreServices(ServiceEventLog& log) : m_log(log) {}
    shared_ptr<core::Worker> CreateTransportWorker() override;
    bool HasDiskCache() override { return hasDiskCache; }
    std::uint64_t GetDiskCacheBytes() override { return diskCacheBytes; }
    bool IsMovingCacheFolder() override { return movingCacheFolder; }
    std::uint64_t GetCacheScopeStoreBytes() override { return cacheScopeBytes; }
    std::uint64_t GetUserScopeStoreBytes() override { return userScopeBytes; }

    bool hasDiskCache = false;
    std::uint64_t diskCacheBytes = 0;
    bool movingCacheFolder = false;
    std::uint64_t cacheScopeBytes = 0;
    std::uint64_t userScopeBytes = 0;

private:
    ServiceEventLog& m_log;
};

class FakeAudioServices final : public AudioServices {
public:
    explicit FakeAudioServices(ServiceEventLog& log) : m_log(log) {}
    shared_ptr<core::Worker> CreateMixerWorker() override;
    shared_ptr<core::Worker> CreateDecoderWorker() override;

private:
    ServiceEventLog& m_log;
};

class FakeLoginServices final : public LoginServices {
public:
    explicit FakeLoginServices(ServiceEventLog& log) : m_log(log) {}
    std::string GetReportBase() override { return reportBase; }
    bool IsWebSignOnActive() override { return webSignOn; }
    std::optional<LocalPlayerRecord> GetLocalPlayerRecord() override { return localPlayer; }
    bool StartStorePlatform() override;
    bool IsStorePlatformActive() override { return storePlatformActive; }

    std::string reportBase;
    bool webSignOn = false;
    std::optional<LocalPlayerRecord> localPlayer;
    bool storePlatformResult = true;
    bool storePlatformActive = false;

private:
    ServiceEventLog& m_log;
};

class FakeWorldServices final : public WorldServices {
public:
    std::optional<LoadedRegion> GetLoadedRegion() override { return region; }
    std::optional<LoadedRegion> region;
};

class FakeSceneRenderServices final : public SceneRenderServices {
public:
    std::optional<RenderSize> GetRenderSize() override { return renderSize; }
    std::optional<RenderSize> renderSize;
};

// Player slots and an NPC map of entities with attachment lists; spot animations are counted
// tokens whose release is logged.
class FakeEntityServices final : public EntityServices {
public:
    struct Entity {
        std::vector<game::AttachmentEntry2> first;
        std::vector<game::AttachmentEntry4> second;
        shared_ptr<game::World> world;
        PlayerEntityView view;
    };

    explicit FakeEntityServices(ServiceEventLog& log) : m_log(log) {}
    std::span<const std::int32_t> GetActivePlayerIndices() override { return activePlayers; }
    std::optional<game::EntityAttachments> GetPlayerAttachments(std::int32_t slot) override;
    std::span<const std::int32_t> GetNpcIndices() override { return npcIndices; }
    std::optional<game::EntityAttachments> GetNpcAttachments(std::int32_t index) override;
    void ReleaseSpotAnim(game::SpotAnimEntity* spotAnim) override;
    std::optional<PlayerEntityView> GetPlayerEntity(std::int32_t slot) override;

    // A spot-animation token with a number (its address stands for the pooled object).
    static game::SpotAnimEntity* SpotAnim(std::uintptr_t number);
    static std::uintptr_t NumberOf(game::SpotAnimEntity* spotAnim);

    std::vector<std::int32_t> activePlayers;
    std::map<std::int32_t, Entity> players;  // slots without an entry hold none
    std::vector<std::int32_t> npcIndices;
    std::map<std::int32_t, Entity> npcs;

private:
    static game::EntityAttachments View(Entity& entity, bool player);
    ServiceEventLog& m_log;
};

// Every fake, wired to one log; Services() gives the client's bundle.
struct FakeClientServices {
    ServiceEventLog log;
    FakeEngineServices engine{log};
    FakeContentStoreServices content{log};
    FakeAudioServices audio{log};
    FakeLoginServices login{log};
    FakeWorldServices world;
    FakeEntityServices entities{log};
    FakeSceneRenderServices sceneRender;

    ClientServices Services()
    {
        return {&engine, &content, &audio, &login, &world, &entities, &sceneRender};
    }
};

}  // namespace kor::testing
