#pragma once

#include "game-peer/GamePeer.h"
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ServerConnection.h"

#include "core/crypto/Isaac.h"
#include "core/net/Socket.h"
#include "core/testing/WaitFor.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kor::net::testing {

// The client around a server connection: its main state (changes notify the connection, as the
// client's listener list does), the login and lobby-session flags and the script runner's work.
class FakeConnectionHost : public ServerConnectionHost {
public:
    std::int32_t GetMainState() const override { return state; }
    void SetMainState(std::int32_t next) override
    {
        const std::int32_t old = state;
        if (old == next)
            return;
        if (listener)
            listener->OnMainStateChanged(old, next);
        state = next;
        changes.push_back(next);
    }
    bool IsLoginRunning() const override { return loginRunning; }
    bool IsLobbySessionConnected() const override { return lobbySessionConnected; }
    bool HasQueuedScriptWork() const override { return scriptWork; }

    std::int32_t state = 30;
    bool loginRunning = false;
    bool lobbySessionConnected = false;
    bool scriptWork = false;
    ServerConnection* listener = nullptr;
    std::vector<std::int32_t> changes;
};

inline std::unique_ptr<crypto::Isaac> SeededKeys(const std::array<std::uint32_t, 4>& seed)
{
    auto keys = std::make_unique<crypto::Isaac>();
    keys->Seed(seed);
    return keys;
}

// A peer, a server connection on a fake host, and the game (or lobby) connection connected to the
// peer with key streams from two seeds.
class PeerFixture : public ::testing::Test {
protected:
    static constexpr std::array<std::uint32_t, 4> kToClientSeed = {11, 22, 33, 44};
    static constexpr std::array<std::uint32_t, 4> kFromClientSeed = {55, 66, 77, 88};

    void SetUp() override
    {
        host.listener = &server;
        ASSERT_NE(peer.GetPort(), 0);
    }

    // Connects the connection to the peer; with keys, both ends share the two key streams.
    void ConnectTo(Connection& connection, bool keyed = true)
    {
        if (keyed)
            peer.SetKeySeeds(kToClientSeed, kFromClientSeed);
        connection.Connect("127.0.0.1", peer.GetPort());
        ASSERT_TRUE(connection.IsConnected());
        if (keyed)
            connection.SetKeyStreams(SeededKeys(kFromClientSeed), SeededKeys(kToClientSeed));
        ASSERT_TRUE(core::testing::WaitFor([&] { return peer.IsClientConnected(); }));
    }

    // Waits until the peer has played its script and the bytes are readable at the client.
    void WaitDelivered(Connection& connection, std::uint64_t bytes)
    {
        ASSERT_TRUE(core::testing::WaitFor([&] { return peer.IsIdle(); }));
        ASSERT_TRUE(core::testing::WaitFor([&] { return connection.IsReadable() >= bytes; }));
    }

    // The bytes the frames take on the wire.
    static std::uint64_t WireSize(const std::vector<peer::ServerFrame>& frames)
    {
        std::uint64_t bytes = 0;
        for (const auto& f : frames) {
            const std::int32_t kind = peer::ServerSizeKind(f.opcode);
            bytes += (f.opcode < 128 ? 1 : 2) + (kind == -1 ? 1 : kind == -2 ? 2 : 0) + f.payload.size();
        }
        return bytes;
    }

    peer::GamePeer peer;
    FakeConnectionHost host;
    ServerConnection server{host};
};

// A server connection on a fake host whose handlers a test attaches, and one payload buffer to run
// them on without a stream.
class HandlerFixture : public ::testing::Test {
protected:
    HandlerResult Run(std::int32_t opcode, const std::vector<std::uint8_t>& payload)
    {
        buffer.Assign(payload);
        return server.RunHandler(opcode, buffer, nullptr);
    }
    // The answer to the payload and the calls a recording sink got from it (calls emptied first).
    std::pair<HandlerResult, std::vector<std::string>> RunRecorded(std::int32_t opcode,
                                                                   const std::vector<std::uint8_t>& payload,
                                                                   std::vector<std::string>& calls)
    {
        calls.clear();
        const HandlerResult result = Run(opcode, payload);
        return {result, calls};
    }

    FakeConnectionHost host;
    ServerConnection server{host};
    Buffer buffer{5000};
};

}  // namespace kor::net::testing
