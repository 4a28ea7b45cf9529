#pragma once

#include "content/cache/CacheFolders.h"
#include "content/kx5/Kx5Container.h"
#include "content/kx5/Kx5ContentClient.h"
#include "content/kx5/Kx5Messages.h"
#include "content/kx5/Kx5Worker.h"
#include "content/testing/FakeContentServer.h"
#include "content/testing/LoopbackHttpClient.h"
#include "content/testing/SyntheticContent.h"
#include "content/testing/TempCacheRoots.h"
#include "core/io/FixedArray.h"
#include "core/net/PingService.h"
#include "core/net/Socket.h"
#include "core/testing/ManualWorkerClock.h"
#include "core/testing/OtherThreadsBlocked.h"
#include "core/testing/WaitFor.h"
#include "core/workers/WorkerManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace kor::content::testing {

// A content client on a temporary cache folder against a loopback content server. The test plays
// the client controller: Tick dispatches the worker's replies and runs Update. The worker and the
// disk cache run on their own threads, so waits are on conditions with a generous real-time limit.
class ClientHarness {
public:
    explicit ClientHarness(std::int32_t instance = 0) : roots(instance)
    {
        hal::SetSocketPingFactory(
            [] { return net::MakePinger(5000, [](const hal::SocketAddress&, std::int32_t) { return 1; }); });
        CacheFolders::EnsureFolders();
    }

    ~ClientHarness()
    {
        client.reset();
        hal::SetSocketPingFactory(nullptr);
    }

    // One descriptor per archive of the world (storage form 1, priority 0), and any extra ones.
    void Describe(const ContentWorld& world)
    {
        for (const auto& [id, archive] : world.archives)
            Add(id);
    }

    config::ArchiveDescriptor& Add(std::uint32_t id)
    {
        auto descriptor = std::make_unique<config::ArchiveDescriptor>();
        descriptor->id = id;
        if (registry.byId.size() <= id)
            registry.byId.resize(id + 1, nullptr);
        registry.byId[id] = descriptor.get();
        registry.highestId = std::max(registry.highestId, id);
        descriptors.push_back(std::move(descriptor));
        return *descriptors.back();
    }

    config::ArchiveDescriptor& Of(std::uint32_t id) { return *registry.byId.at(id); }

    Kx5ContentClient::Setup MakeSetup(bool useDiskCache = true)
    {
        Kx5ContentClient::Setup setup;
        setup.diskCacheOptions.startThread = !stepDiskCache;
        setup.cacheName = "game";
        setup.primaryAddress = server.GetStreamAddress();
        setup.secondaryAddress = server.GetSecondStreamAddress();
        setup.product = 1;
        setup.handshake = Kx5::BuildHandshake(945, 1, "token", 0);
        setup.archives = &registry;
        setup.useDiskCache = useDiskCache;
        setup.key = TestSigningKey::Get().PublicKey();
        return setup;
    }

    void Start(bool useDiskCache = true) { Start(MakeSetup(useDiskCache)); }
    void Start(Kx5ContentClient::Setup setup) { client = std::make_unique<Kx5ContentClient>(std::move(setup)); }

    void Tick()
    {
        client->DispatchReplies();
        if (Kx5DiskCache* cache = stepDiskCache ? client->GetDiskCache() : nullptr)
            cache->StepUntilIdle();
        client->Update();
    }

    bool TickUntil(const std::function<bool()>& done)
    {
        return core::testing::WaitFor([&] {
            Tick();
            return done();
        });
    }

    // Asks for the file until it is Ready (or Failed); the last answer.
    const LoadResult& Fetch(Kx5BufferRef& out, std::uint32_t archive, std::uint32_t group, std::uint32_t file,
                            std::uint8_t priority = 1)
    {
        const LoadResult* result = &LoadResult::Pending();
        TickUntil([&] {
            result = &client->GetGroup(out, Of(archive), group, file, priority, 1, false, false);
            return !result->IsPending();
        });
        return *result;
    }

    // The request frames the server saw for groups (the master index and tables excluded).
    std::size_t GroupFrames(std::uint8_t archive = 255, std::int64_t group = -1) const
    {
        std::size_t count = 0;
        for (const auto& frame : server.GetRequestFrames()) {
            if (frame.archive == 255)
                continue;
            if ((archive == 255 || frame.archive == archive) && (group < 0 || frame.group == group))
                ++count;
        }
        return count;
    }

    // Clients made from here on run their disk cache without its thread: each Tick serves what they
    // queued for the disk before it updates them, and a test may step the cache itself in between.
    bool stepDiskCache = false;
    kor::testing::TempCacheRoots roots;
    FakeContentServer server;
    std::vector<std::unique_ptr<config::ArchiveDescriptor>> descriptors;
    config::ArchiveRegistry registry;
    std::unique_ptr<Kx5ContentClient> client;
};

// The content client of the give-up tests: its worker on its own thread on a hand-moved clock, one
// client tick per 5 ms worker tick.
struct HandClockedClient {
    HandClockedClient(const std::string& primary, const std::string& secondary)
    {
        hal::SetSocketPingFactory(
            [] { return net::MakePinger(5000, [](const hal::SocketAddress&, std::int32_t) { return 1; }); });
        worker = MakeShared<Kx5Worker>();
        worker->SetClock(clock);
        Kx5ContentClient::Setup setup;
        setup.cacheName = "game";
        setup.primaryAddress = primary;
        setup.secondaryAddress = secondary;
        setup.handshake = Kx5::BuildHandshake(945, 1, "token", 0);
        setup.archives = &registry;
        setup.useDiskCache = false;
        setup.key = TestSigningKey::Get().PublicKey();
        setup.worker = worker;
        setup.workers = &manager;
        setup.clock = &clock;
        client = std::make_unique<Kx5ContentClient>(std::move(setup));
    }
    ~HandClockedClient()
    {
        client.reset();
        manager.StopAll();
        worker = nullptr;
        hal::SetSocketPingFactory(nullptr);
    }

    // Ticks until done holds (true) or limitMs of the hand-moved clock have passed (false).
    bool TickFor(std::uint64_t limitMs, const std::function<bool()>& done = {})
    {
        for (std::uint64_t elapsed = 0; elapsed < limitMs; elapsed += stepMs) {
            const std::uint64_t entries = clock.GetWaitEntries();
            clock.AdvanceMs(stepMs);
            if (!clock.WaitForBlocked(entries + 1))
                return false;
            // The servers answer on threads of their own: hand time moves on only once they have
            // answered what this tick sent, so a loaded machine adds no hand time to an answer.
            core::testing::WaitForOtherThreadsBlocked();
            if (settle)
                settle();
            client->DispatchReplies();
            client->Update();
            if (done && done())
                return true;
        }
        return false;
    }

    // Hand time per tick, and what runs after each tick to let loopback peers on threads of their
    // own (a proxy, a server) move their bytes; the time-outs see only the hand clock.
    std::uint64_t stepMs = 5;
    std::function<void()> settle;
    core::testing::ManualWorkerClock clock;
    core::WorkerManager manager;
    shared_ptr<Kx5Worker> worker;
    config::ArchiveRegistry registry;
    std::unique_ptr<Kx5ContentClient> client;
};

// The bytes a loader gets for a file of a built group.
inline Bytes FileOf(const BuiltGroup& group, std::uint32_t position)
{
    if (group.fileCount == 1)
        return group.forUse;
    ByteBuffer out;
    kor::Kx5Group::ExtractFile(out, group.forUse, position);
    return Bytes(out.Data(), out.Data() + out.Size());
}

inline Bytes BytesOf(const Kx5BufferRef& buffer)
{
    return buffer ? Bytes(buffer->Data(), buffer->Data() + buffer->Size()) : Bytes{};
}

}  // namespace kor::content::testing
