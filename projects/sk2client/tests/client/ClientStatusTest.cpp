/*
 * Compares the client's status record, byte by byte, with bytes spelled out by hand. Each test
 * builds a Client on fake services, changes what those services hold and asks its ClientStatus
 * again. Record yields the actual bytes, and Cat joins an expected head to the Tail, which depends
 * on the machine and the token. No test starts a game, so the main state in the tail stays 0. The
 * last test reads single values without writing a record.
 */
#include "hal/system/SystemInfo.h"
#include "sk2client/client/Client.h"
#include "sk2client/testing/ClientServiceFakes.h"

#include <gtest/gtest.h>

namespace kor {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::FakeClientServices;

// The tail every record ends with: peak working set, main state, physical memory, token, 0.
Bytes Tail(const std::string& token)
{
    const SystemInfo& system = SystemInfo::Instance();
    // Both sizes are in megabytes and cut to 16 bits, high byte first: a peak of 300 MB gives 0x01
    // 0x2C. Taking them from SystemInfo lets the test pass on any machine.
    const auto peak = static_cast<std::uint16_t>(system.peakWorkingSetBytes >> 20);
    const auto memory = static_cast<std::uint16_t>(system.physicalMemoryMB);
    Bytes tail = {static_cast<std::uint8_t>(peak >> 8), static_cast<std::uint8_t>(peak), 0,
                  static_cast<std::uint8_t>(memory >> 8), static_cast<std::uint8_t>(memory)};
    tail.insert(tail.end(), token.begin(), token.end());
    tail.push_back(0);
    return tail;
}

Bytes Record(ClientStatus& status)
{
    io::ByteWriter writer;
    status.WriteStatusRecord(writer);
    EXPECT_FALSE(writer.HasFailed());
    return Bytes(writer.Written().begin(), writer.Written().end());
}

Bytes Cat(Bytes head, const Bytes& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

void ParseToken(Client& client, const std::string& token)
{
    // The launch arguments are the client's; Init is the only writer, so the test goes through it
    // without a launcher (the start fails after parsing, which is all this needs).
    LaunchSettings settings;
    settings.arguments = ArgList({"/bin/client", "27", "1", "35", "host", "29", token, "5", "99"});
    client.Init(settings);
}

TEST(ClientStatusTest, RecordsOfTheThreeSituations)
{
    FakeClientServices fakes;
    Client client(fakes.Services());
    ClientStatus& status = client.GetStatus();

    // Before the game: no world, no player, no preferences, no renderer.
    const Bytes before = Record(status);
    EXPECT_EQ(before, Cat({0, 0, 1, 0, 2, 0, 0, 0, 0, 1, 1, 0, 1, 0}, Tail("")));

    // A region of 10 x 200 squares: width one byte, height two (0x80 0xC8).
    fakes.world.region = LoadedRegion{40, 50, 49, 249};
    fakes.sceneRender.renderSize = RenderSize{1920, 1080};
    // The region's corners are inclusive, so the sides are 49 - 40 + 1 = 10 and 249 - 50 + 1 =
    // 200. A side too big for one byte is written with the top bit set: 0x8000 + 200 = 0x80C8. The
    // render size is 1920 = 0x0780 by 1080 = 0x0438.
    EXPECT_EQ(Record(status), Cat({1, 0, 40, 0, 50, 10, 0x80, 0xC8, 0, 1, 0, 2, 0x07, 0x80, 0x04, 0x38, 1, 1, 0, 1, 0},
                                  Tail("")));

    // A player on level 1 at fine (1,638,400, 1,676,800): 0x13200CCB.
    fakes.world.region.reset();
    fakes.sceneRender.renderSize.reset();
    fakes.login.localPlayer = LocalPlayerRecord{"", 2};
    fakes.entities.players[2].view = PlayerEntityView{"p", 1, 1638400.0f, 1676800.0f};
    EXPECT_EQ(Record(status), Cat({0, 1, 0x13, 0x20, 0x0C, 0xCB, 1, 0, 2, 0, 0, 0, 0, 1, 1, 0, 1, 0}, Tail("")));
    // 1638400 / 512 = 3200 and 1676800 / 512 = 3275; then (1 << 28) + (3200 << 14) + 3275 =
    // 0x13200CCB.
    EXPECT_EQ(ClientStatus::PackPosition(1, 1638400.0f, 1676800.0f), 0x13200CCBu);
}

TEST(ClientStatusTest, HugeRegionExtentIsWrittenAsTheLargestSmart)
{
    FakeClientServices fakes;
    Client client(fakes.Services());
    // The width of 40001 is over the limit and the height of 32767 exactly on it: 0x8000 + 0x7FFF
    // = 0xFFFF, so both come out the same.
    fakes.world.region = LoadedRegion{0, 0, 40000, 32766};
    const Bytes record = Record(client.GetStatus());
    EXPECT_EQ(Bytes(record.begin(), record.begin() + 9), (Bytes{1, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(ClientStatusTest, LongTokenGrowsTheRecord)
{
    FakeClientServices fakes;
    Client client(fakes.Services());
    const std::string token(1000, 't');
    ParseToken(client, token);
    EXPECT_EQ(client.GetStatus().GetClientToken(), token);
    const Bytes record = Record(client.GetStatus());
    // Stops the test if the record did not outgrow kRecordCapacity. The last 1001 bytes are the
    // 1000 characters and the closing 0.
    ASSERT_GT(record.size(), ClientStatus::kRecordCapacity);
    EXPECT_EQ(Bytes(record.end() - 1001, record.end()), Cat(Bytes(token.begin(), token.end()), {0}));
}

TEST(ClientStatusTest, StateCodes)
{
    struct Case {
        bool storePlatform;
        bool webSignOn;
        std::int32_t code;
    };
    // The store platform wins when both flags are set; web sign-on counts only without it.
    const Case cases[] = {{true, true, 1}, {false, true, 5}, {false, false, 0}};
    for (const Case& c : cases) {
        FakeClientServices fakes;
        Client client(fakes.Services());
        fakes.login.storePlatformActive = c.storePlatform;
        fakes.login.webSignOn = c.webSignOn;
        EXPECT_EQ(client.GetStatus().GetStateCode(), c.code);
        EXPECT_EQ(client.GetStatus().GetLaunchKind(), c.code);
    }
    FakeClientServices fakes;
    Client client(fakes.Services());
    EXPECT_EQ(client.GetStatus().GetBuildNumber(), 945);
    EXPECT_EQ(client.GetStatus().GetSubBuild(), 1);
    EXPECT_EQ(client.GetStatus().GetPlatformName(), SystemInfo::kPlatformName);
    EXPECT_EQ(client.GetStatus().GetReportBase(), "");
}

}  // namespace
}  // namespace kor
