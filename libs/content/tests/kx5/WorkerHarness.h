#pragma once

#include "content/kx5/Kx5Messages.h"
#include "content/kx5/Kx5Worker.h"
#include "content/testing/FakeContentServer.h"
#include "content/testing/LoopbackHttpClient.h"
#include "content/testing/SyntheticContent.h"
#include "core/net/PingService.h"
#include "core/net/Socket.h"
#include "core/workers/WorkerManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kor::content::testing {

// A transport worker driven from the test thread against a loopback content server: the test
// plays the worker's thread (messages and steps) and the main thread (reply delivery). Time is the
// harness's own: it moves only when the test advances it, while the network runs for real.
class WorkerHarness {
public:
    static constexpr std::int32_t kBuild = 945;

    explicit WorkerHarness(bool withHttp = false)
    {
        // Sockets register with the process's ping service; answer its echoes at once.
        hal::SetSocketPingFactory(
            [] { return net::MakePinger(5000, [](const hal::SocketAddress&, std::int32_t) { return 1; }); });
        if (withHttp)
            http = std::make_shared<LoopbackHttpClient>();
        worker = MakeShared<Kx5Worker>(http);
        worker->SetBuild(kBuild);
        worker->SetReplySink([this](core::MessageBuffer& message) {
            Kx5::WorkerReply reply;
            EXPECT_TRUE(reply.Parse(message)) << "reply " << static_cast<int>(message.Data()[0]) << " does not parse";
            replies.push_back(std::move(reply));
        });
    }

    ~WorkerHarness()
    {
        worker->SetReplySink(nullptr);
        core::WorkerManager::Get().DispatchReplies();
        worker = nullptr;
        hal::SetSocketPingFactory(nullptr);
    }

    void Send(const shared_ptr<core::MessageBuffer>& message)
    {
        message->SetPosition(0);
        worker->HandleClientMessage(*message);
        core::WorkerManager::Get().DispatchReplies();
    }

    void Connect(const std::string& primary, const std::string& secondary, std::uint16_t announced = 0,
                 const std::string& httpBase = {})
    {
        Kx5::ConnectMessage connect;
        connect.primaryAddress = primary;
        connect.secondaryAddress = secondary;
        connect.httpBase = httpBase.empty() ? server.GetHttpBase() : httpBase;
        connect.product = 1;
        connect.handshake = Kx5::BuildHandshake(kBuild, 1, "token", 0);
        connect.announcedCount = announced;
        Send(connect.Encode());
    }

    // Connects to the server's first port and steps until the handshake is accepted.
    bool ConnectAndWait(std::uint16_t announced = 0)
    {
        Connect(server.GetStreamAddress(), server.GetSecondStreamAddress(), announced);
        return StepUntil([&] { return worker->GetState() == 3; });
    }

    void Step()
    {
        worker->Step(0.005f, nowMs * 1000000u);
        core::WorkerManager::Get().DispatchReplies();
    }

    void Advance(std::uint64_t ms) { nowMs += ms; }

    // Steps (without moving the harness's time) until pred holds; a real-time limit is only the
    // safety net of a broken test.
    bool StepUntil(const std::function<bool()>& pred, int limitMs = 20000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (true) {
            Step();
            if (pred())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
    }

    std::size_t Count(Kx5WorkerMessage id) const
    {
        std::size_t n = 0;
        for (const auto& reply : replies)
            n += reply.id == id;
        return n;
    }

    // The first reply with this id (and archive and group for tables and groups); null when none.
    const Kx5::WorkerReply* Find(Kx5WorkerMessage id, int archive = -1, std::int64_t group = -1) const
    {
        for (const auto& reply : replies) {
            if (reply.id == id && (archive < 0 || reply.archive == archive) &&
                (group < 0 || reply.group == static_cast<std::uint32_t>(group)))
                return &reply;
        }
        return nullptr;
    }

    bool WaitFor(Kx5WorkerMessage id, int archive = -1, std::int64_t group = -1)
    {
        return StepUntil([&] { return Find(id, archive, group) != nullptr; });
    }

    FakeContentServer server;
    std::shared_ptr<LoopbackHttpClient> http;
    shared_ptr<Kx5Worker> worker;
    std::vector<Kx5::WorkerReply> replies;
    std::uint64_t nowMs = 1'000'000;
};

// A GetGroup message for a built group.
inline shared_ptr<core::MessageBuffer> GroupMessage(std::uint8_t archive, const BuiltGroup& group,
                                                     std::uint8_t requestClass, bool keepContainer = false,
                                                     bool viaHttp = false, std::uint8_t kind = 0,
                                                     bool withDigest = true)
{
    Kx5::GroupRequest request;
    request.archive = archive;
    request.group = group.id;
    request.fileCount = group.fileCount;
    request.kind = kind;
    request.flags = static_cast<std::uint8_t>((viaHttp ? Kx5::kGroupViaHttp : 0) |
                                              (requestClass == 1 ? Kx5::kGroupUrgent : 0) |
                                              (withDigest ? Kx5::kGroupHasDigest : 0) |
                                              (keepContainer ? Kx5::kGroupKeepContainer : 0));
    request.crc = group.crc;
    request.version = group.version;
    request.priority = 1;
    request.digest = group.digest;
    return request.Encode();
}

inline Bytes WithReserved(const Bytes& container)
{
    Bytes out = container;
    out.insert(out.end(), {0, 0});
    return out;
}

// The default content world, made once for the test binary.
inline const ContentWorld& World()
{
    static const ContentWorld world = MakeDefaultWorld();
    return world;
}

}  // namespace kor::content::testing
