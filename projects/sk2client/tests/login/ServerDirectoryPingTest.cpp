// World pings of the server directory with a resolver and a pinger whose lookups and echoes are
// scripted (their worker threads are real).
#include "sk2client/login/ServerDirectory.h"

#include "core/io/ByteWriter.h"
#include "core/net/HostResolver.h"
#include "core/net/PingService.h"
#include "game/forgeline5/net/Buffer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kor::game {
namespace {

// Worlds 1 to 3 on the hosts "fast", "slow" and "nowhere".
void LoadWorlds(ServerDirectory& directory)
{
    // The message has two parts, world descriptions and then player counts, and both number their
    // rows from 0. The tests ask for the same worlds as 1 to 3, so row 0 with host "fast" is world
    // 1 and row 2 with host "nowhere" is world 3.
    io::ByteWriter w = io::ByteWriter::Growable(256);
    w.WriteUInt8(1);  // last chunk
    w.WriteUInt8(2);
    w.WriteUInt8(1);
    w.WriteUInt8(1);
    w.WriteUInt16(1);
    w.WriteStringCp1252("Here", true);
    w.WriteUInt16(1);
    w.WriteUInt16(3);
    w.WriteUInt16(3);
    const char* hosts[] = {"fast", "slow", "nowhere"};
    for (int i = 0; i < 3; ++i) {
        w.WriteUInt8(static_cast<std::uint8_t>(i));
        w.WriteUInt8(0);
        w.WriteUInt32(0);
        w.WriteUInt8(0);
        w.WriteStringCp1252("-", true);
        w.WriteStringCp1252(hosts[i], true);
    }
    w.WriteUInt32(1);
    for (int i = 0; i < 3; ++i) {
        w.WriteUInt8(static_cast<std::uint8_t>(i));
        w.WriteUInt16(0);
    }
    net::Buffer payload(w.Position());
    payload.Assign(w.Written());
    // A failed ASSERT here leaves just this helper, not the calling test, which would then run on
    // with an unloaded directory.
    ASSERT_TRUE(directory.OnWorldListChunk(payload, static_cast<std::int32_t>(w.Position()), 0));
}

TEST(ServerDirectoryPingTest, ResolvedWorldsGetTheirPingsCappedAndUnresolvedOnesNone)
{
    // The directory is left with pinging off, which the first UpdatePings call below relies on.
    ServerDirectory directory({1, 0, "127.0.0.1", 1, 2, true}, {}, {}, {});
    LoadWorlds(directory);
    // The test keeps its own reference, so the service can still be asked after the directory has
    // let go of it.
    std::shared_ptr<hal::PingService> pinger;
    directory.SetPingSources({[] {
                                  return hal::HostResolver::Create([](const std::string& host, std::vector<hal::ResolvedAddress>& list,
                                                                      std::int32_t*) {
                                      // rfind with position 0 is a prefix test. Returning false
                                      // leaves world 3 without an address, so it keeps the ping
                                      // -1.
                                      if (host.rfind("nowhere", 0) == 0)
                                          return false;
                                      hal::ResolvedAddress resolved;
                                      // The last address byte tells the two hosts apart, since the
                                      // echo function sees an address and no host name.
                                      resolved.address = *hal::SocketAddress::FromText(host.rfind("fast", 0) == 0 ? "10.0.0.1" : "10.0.0.2");
                                      list.push_back(resolved);
                                      return true;
                                  });
                              },
                              [&pinger] {
                                  pinger = std::make_shared<hal::PingService>(1000, [](const hal::SocketAddress& address, std::int32_t) {
                                      return address.bytes[3] == 1 ? 42 : 5000;
                                  });
                                  return pinger;
                              }});
    // Off: nothing is made.
    directory.UpdatePings(0);
    EXPECT_EQ(pinger, nullptr);

    directory.SetPingingEnabled(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::uint64_t now = 0;
    // Lookups and echoes finish on real threads, so the loop polls until both values are there or
    // ten seconds have passed. The directory's own clock moves 20 per pass while about a
    // millisecond really goes by. World 3 is not waited for, because its value never changes from
    // -1.
    while ((directory.GetPing(1) != 42 || directory.GetPing(2) != 1000) && std::chrono::steady_clock::now() < deadline) {
        directory.UpdatePings(now += 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(directory.GetPing(1), 42);
    EXPECT_EQ(directory.GetPing(2), 1000);
    EXPECT_EQ(directory.GetPing(3), -1);

    // Turned off, the pinger is let go and told to stop.
    ASSERT_NE(pinger, nullptr);
    directory.SetPingingEnabled(false);
    directory.UpdatePings(now += 20);
    hal::PingResult result;
    EXPECT_FALSE(pinger->GetResult(*hal::SocketAddress::FromText("10.0.0.9"), result));
}

}  // namespace
}  // namespace kor::game
