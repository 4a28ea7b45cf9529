/*
 * Checks, byte for byte, the input and display messages a client reports to its server, with a
 * recording connection in place of a real one. One group of tests hands a list of pointer samples
 * straight to the message builder and reads the body sent as message 4. The other drives
 * ClientInputReporter through Tick on a fake shell host, raising events or changing host fields in
 * between. Bodies pile up in connection.sent, so a test either clears it between builds or
 * compares the whole list.
 */
#include "hal/input/MouseState.h"
#include "sk2client/client/ClientInputReporter.h"
#include "sk2client/tests/shell/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <deque>

namespace kor::shelltest {
namespace {

using testing::RecordingServerConnection;

// A source over a list of samples, with an optional extra byte per sample.
class ListSource final : public PointerReportSource {
public:
    // True even with an empty list, so running out of samples shows through NextSample alone.
    bool HasData() override { return true; }
    void SendClick() override { ++clicks; }
    std::int32_t GetSampleMessage() const override { return 4; }
    std::int32_t GetExtraBytesPerSample() const override { return extra; }
    std::optional<PointerSample> NextSample() override
    {
        if (samples.empty())
            return std::nullopt;
        // Copied before the pop, because pop_front destroys the element that front refers to.
        const PointerSample sample = samples.front();
        samples.pop_front();
        return sample;
    }
    std::size_t WriteSampleExtra(const PointerSample& sample, std::uint8_t* out) override
    {
        if (extra == 0)
            return 0;
        out[0] = static_cast<std::uint8_t>(sample.flags);
        return 1;
    }

    std::deque<PointerSample> samples;
    std::int32_t extra = 0;
    std::int32_t clicks = 0;
};

class SampleMessageTest : public ::testing::Test {
protected:
    // The source keeps its last position and time between calls, so a second Build on the same
    // source encodes against the last sample sent.
    std::vector<Bytes> Build(ListSource& source)
    {
        net::BuildPointerSampleMessage(source, connection);
        return connection.Bodies(ConnectionKind::Game, 4);
    }

    testing::ServiceEventLog log;
    RecordingServerConnection connection{log, "ServerConnection", ClientPart::ServerConnection};
};

TEST_F(SampleMessageTest, FirstMessageCarriesTheFullPositionThenADelta)
{
    ListSource source;
    source.samples = {{100, 200, 1000, 0}, {110, 195, 1047, 0}};
    const std::vector<Bytes> sent = Build(source);
    ASSERT_EQ(sent.size(), 1u);
    // 0A counts the 10 bytes after it. The first record is FF FF, y 200 and x 100. The second
    // comes 47 ms later, 2 ticks of 20 ms, moved by (+10, -5): 2 << 12 | (10 + 32) << 6 | (-5 +
    // 32) is 0x2A9B.
    EXPECT_EQ(Hex(sent[0]), "0A 03 01 FF FF 00 C8 00 64 2A 9B");
    EXPECT_EQ(source.clicks, 1);
    EXPECT_EQ(source.lastX, 110);
    EXPECT_EQ(source.lastSampleTime, 1047u);
}

// After a first sample at (100, 200) at 1000 ms, each encoding branch as the next message.
TEST_F(SampleMessageTest, EveryEncodingBranch)
{
    struct Case {
        const char* name;
        PointerSample sample;
        const char* expected;
    };
    // The two-byte form adds 32 to both deltas, so +40 no longer fits six bits and takes three
    // bytes: 0x80 | 5 ticks, then 40 + 128 = A8 and 0 + 128 = 80. A move too large for a byte
    // sends the position, y before x: C5 is 0xC0 | 5. From 32 ticks on the count sits in two bytes
    // under 0xE000, so 40 ticks give E0 28.
    const Case cases[] = {
        {"small delta", {110, 195, 1047, 0}, "04 07 00 2A 9B"},
        {"medium delta", {200, 100, 1100, 0}, "05 00 00 85 E4 1C"},
        {"far within 32 ticks", {1000, 300, 1100, 0}, "07 00 00 C5 01 2C 03 E8"},
        {"32 ticks or more", {101, 200, 1800, 0}, "08 00 00 E0 28 00 C8 00 65"},
        {"ticks masked to 13 bits", {101, 200, 1000 + 20 * 0x2001, 0}, "08 00 00 E0 01 00 C8 00 65"},
        {"off the window", {-5, 10, 1100, 0}, "07 00 00 C5 80 00 00 00"},
        {"clamped high", {70000, 200, 1100, 0}, "07 00 00 C5 00 C8 FF FE"},
        // 40 ms and (+3, -2); 100 ms and (+40, 0); a pause of 10 s (500 ticks).
        {"two-byte record", {103, 198, 1040, 0}, "04 00 00 28 DE"},
        {"three-byte record", {140, 200, 1100, 0}, "05 00 00 85 A8 80"},
        {"long pause", {101, 200, 11000, 0}, "08 00 00 E1 F4 00 C8 00 65"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        connection.sent.clear();
        ListSource source;
        source.samples = {{100, 200, 1000, 0}};
        Build(source);
        // The first Build only gave the source a last position and time; its message is dropped so
        // that the body below is the one under test.
        connection.sent.clear();
        source.samples = {c.sample};
        const std::vector<Bytes> sent = Build(source);
        ASSERT_EQ(sent.size(), 1u);
        // An x of -5 turns the position into 80 00 00 00, and 70000 is held at FF FE, 65534. Of
        // 0x2001 ticks the low 13 bits remain, 1, hence E0 01.
        EXPECT_EQ(Hex(sent[0]), c.expected);
    }
}

TEST_F(SampleMessageTest, SamePositionIsSkippedAndAnEmptyMessageIsNotSent)
{
    ListSource source;
    source.samples = {{100, 200, 1000, 0}};
    Build(source);
    connection.sent.clear();
    // Cut to whole pixels this is (100, 200) again, so it makes no record and the last sample time
    // stays at 1000.
    source.samples = {{100.7f, 200.2f, 1040, 0}};
    EXPECT_TRUE(Build(source).empty());
    EXPECT_EQ(source.clicks, 2);  // the click runs whether or not a message was built
    EXPECT_EQ(source.lastSampleTime, 1000u);
}

TEST_F(SampleMessageTest, ExtraBytesFollowEachSampleAndTheBodyStaysWithinItsLimit)
{
    for (std::int32_t extra : {0, 1}) {
        SCOPED_TRACE(extra);
        connection.sent.clear();
        ListSource source;
        source.extra = extra;
        // Switching x between 10 and 11 keeps neighbours different, since a repeated position
        // would be skipped.
        for (std::int32_t i = 0; i < 300; ++i)
            source.samples.push_back({static_cast<float>(i % 2 == 0 ? 10 : 11), 10, 1000u + i * 20u, 0xA5});
        const std::vector<Bytes> sent = Build(source);
        ASSERT_EQ(sent.size(), 1u);
        const Bytes& body = sent[0];
        EXPECT_EQ(body[0], body.size() - 1);
        // The last sample starts below 246 - extra bytes after the length byte.
        const std::size_t sampleBytes = 2 + extra;
        // Without the extra byte the batch is 2 + 6 + 119 * 2 = 246 bytes and its last sample
        // starts at 244. With it, 2 + 7 + 79 * 3 = 246, and the last starts at 243, below 245.
        EXPECT_LT(body.size() - 1 - sampleBytes, 246u - extra);
        EXPECT_GE(body.size() - 1, 246u - extra);
        if (extra == 1) {
            EXPECT_EQ(body[3 + 6], 0xA5);      // after the first sample
            EXPECT_EQ(body[3 + 7 + 2], 0xA5);  // after the second
        }
    }
}

// The sample that would have started past the limit stays queued for the next batch.
TEST_F(SampleMessageTest, AFullBatchLeavesTheNextSampleForTheNextOne)
{
    ListSource source;
    for (std::int32_t i = 0; i < 300; ++i)
        source.samples.push_back({static_cast<float>(i % 2 == 0 ? 10 : 11), 10, 1000u + i * 20u, 0});
    Build(source);
    // The first record takes 6 bytes, each later one 2: 120 records reach the 246 bytes.
    EXPECT_EQ(source.samples.size(), 180u);
    connection.sent.clear();
    // The last position has to survive from the first batch; otherwise this one would open with a
    // six-byte full record.
    const std::vector<Bytes> next = Build(source);
    ASSERT_EQ(next.size(), 1u);
    // Sample 120 (x 10) after sample 119 (x 11), one tick later: 0x1000 | 31 << 6 | 32.
    EXPECT_EQ(next[0][3], 0x17);
    EXPECT_EQ(next[0][4], 0xE0);
}

class ReporterTest : public ::testing::Test {
protected:
    // Sets up the two conditions Tick needs for sending, main state 30 and a live Game connection;
    // other tests break one of them.
    ReporterTest()
    {
        connection.connected[ConnectionKind::Game] = true;
        host.mainState = 30;
        reporter = std::make_unique<ClientInputReporter>(host);
        reporter->AttachMouse(&mouse);
    }

    std::vector<std::string> Sent(std::int32_t opcode, ConnectionKind kind = ConnectionKind::Game)
    {
        std::vector<std::string> texts;
        for (const Bytes& body : connection.Bodies(kind, opcode))
            texts.push_back(Hex(body));
        return texts;
    }

    testing::ServiceEventLog log;
    testing::FakeShellHost host{log};
    RecordingServerConnection& connection = host.AddPart<RecordingServerConnection>(ClientPart::ServerConnection);
    MouseState mouse{host.inputHandler, host.scaler, host.clock};
    // Declared last, so it is destroyed before the mouse and the host it was given.
    std::unique_ptr<ClientInputReporter> reporter;
};

TEST_F(ReporterTest, SourceAClicksCarryDelayButtonAndClampedPosition)
{
    host.clock.Set(5000);
    host.inputHandler.Raise<hal::InputEvent::LeftDown>(100.0f, 50.0f);
    reporter->Tick();
    mouse.AdvancePress();
    host.clock.Advance(300);
    host.inputHandler.Raise<hal::InputEvent::RightDown>(-5.0f, 70000.0f);
    reporter->Tick();
    mouse.AdvancePress();
    reporter->Tick();  // nothing left to send
    // 0x812C: 300 ms with bit 15 for the right button.
    EXPECT_EQ(Sent(6), (std::vector<std::string>{"7F 7F 32 00 64 00", "81 AC FF FF 00 00"}));
    // A waiting click makes the source ready, but no sample means no sample message.
    EXPECT_TRUE(Sent(4).empty());
}

TEST_F(ReporterTest, SourceBClicksAndTheHooksRecordOnlyWhileConnected)
{
    // Before any tick saw the connection, the hooks record nothing and leave the event.
    EXPECT_FALSE(host.inputHandler.Raise<hal::InputEvent::HookedMouseButton>(1, 2, 513u, 0u));
    // The hooks go by the connection state the last Tick saw, so one has to run before they take
    // events.
    reporter->Tick();
    EXPECT_TRUE(host.inputHandler.Raise<hal::InputEvent::HookedMouseButton>(100, 50, 513u, 0u));
    EXPECT_TRUE(host.inputHandler.Raise<hal::InputEvent::HookedMouseMove>(100, 50, 512u, 0x33u));
    host.clock.Advance(40);
    EXPECT_TRUE(host.inputHandler.Raise<hal::InputEvent::HookedMouseMove>(103, 52, 512u, 0x44u));
    reporter->Tick();
    EXPECT_EQ(Sent(56), (std::vector<std::string>{"FF FF 7E 64 00 32 00"}));
    // Message 51: each sample followed by the low byte of its hook flags.
    EXPECT_EQ(Sent(51), (std::vector<std::string>{"0C 00 00 FF FF 00 32 00 64 33 28 E2 44"}));

    connection.connected.erase(ConnectionKind::Game);
    // This Tick lets the reporter notice the loss. The click raised next is refused and must not
    // turn up after the reconnection.
    reporter->Tick();
    EXPECT_FALSE(host.inputHandler.Raise<hal::InputEvent::HookedMouseButton>(7, 7, 513u, 1u));
    connection.connected[ConnectionKind::Game] = true;
    reporter->Tick();
    EXPECT_EQ(Sent(56).size(), 1u);
}

TEST_F(ReporterTest, UnconsumedKeysWithDelays)
{
    auto& interfaces = host.AddPart<testing::RecordingInterfaceManager>(ClientPart::InterfaceManager);
    interfaces.keys = {{65, 1000}, {66, 1010}, {67, 1020}};
    reporter->Tick();
    interfaces.keys = {{68, 1020 + 0x2000000}};
    reporter->Tick();
    interfaces.keys.clear();
    reporter->Tick();
    // After a two-byte length, a key takes four bytes: its code and a 24-bit delay since the key
    // before. The first counts from zero, so 1000 gives 00 03 E8. The delay of 0x2000000 does not
    // fit and is held at FF FF FF.
    EXPECT_EQ(Sent(107), (std::vector<std::string>{"00 0C 41 00 03 E8 42 00 00 0A 43 00 00 0A", "00 04 44 FF FF FF"}));
}

TEST_F(ReporterTest, NothingOutsideStateThirtyOrWithoutTheGameConnection)
{
    auto& interfaces = host.AddPart<testing::RecordingInterfaceManager>(ClientPart::InterfaceManager);
    interfaces.keys = {{65, 1000}};
    host.mainState = 10;
    reporter->Tick();
    host.mainState = 30;
    connection.connected.erase(ConnectionKind::Game);
    reporter->Tick();
    EXPECT_TRUE(connection.sent.empty());
}

TEST_F(ReporterTest, CameraMovesWaitForTheCooldown)
{
    auto& scene = host.AddPart<testing::RecordingSceneTick>(ClientPart::SceneManager);
    scene.cameraMoved = true;
    scene.pitch = 300;
    scene.yaw = 1024;
    reporter->Tick();
    // Set once during the cooldown: the move has to wait for the 20th later tick and not get lost.
    // The bound of 50 below ends the loop if no second message comes.
    scene.cameraMoved = true;
    scene.yaw = 100;
    std::int32_t ticks = 0;
    while (connection.Bodies(ConnectionKind::Game, 108).size() < 2 && ticks < 50) {
        reporter->Tick();
        ++ticks;
    }
    EXPECT_EQ(ticks, 20);
    // (3072 - 1024) mod 2048 = 0; (3072 - 100) mod 2048 = 924.
    EXPECT_EQ(Sent(108), (std::vector<std::string>{"01 2C 00 00", "01 2C 03 9C"}));
}

TEST_F(ReporterTest, FocusOncePerChangeAndOneDisplayMessagePerWindowSwitch)
{
    reporter->Tick();
    host.windowFocused = false;
    reporter->Tick();
    reporter->Tick();
    host.windowFocused = true;
    reporter->Tick();
    reporter->Tick();
    EXPECT_EQ(Sent(126), (std::vector<std::string>{"00", "01"}));

    host.windowMode = 3;
    reporter->Tick();
    reporter->Tick();
    host.windowMode = 2;
    reporter->Tick();
    reporter->Tick();
    // The window mode comes first, then 0x0500 and 0x02D0, which are 1280 and 720. The second tick
    // after a switch adds nothing.
    EXPECT_EQ(Sent(29), (std::vector<std::string>{"03 05 00 02 D0 00", "02 05 00 02 D0 00"}));
}

TEST_F(ReporterTest, DisplaySizeGoesOnTheRightConnection)
{
    PreferencesScope prefs;
    prefs.preferences->graphics.antialiasingMode.Set(1);
    ASSERT_EQ(prefs.preferences->graphics.antialiasingMode.GetValue(), 1);
    host.preferences = prefs.preferences.get();
    struct Case {
        std::int32_t state;
        bool lobby, game, fallback;
        std::optional<ConnectionKind> expected;
    };
    // State 30 takes Game, then Fallback, and sends nothing when just Lobby is up. States 20 and
    // 23 take Lobby, and 20 moves to Game when Lobby is down.
    const Case cases[] = {
        {30, true, true, true, ConnectionKind::Game},       {20, true, true, true, ConnectionKind::Lobby},
        {23, true, false, false, ConnectionKind::Lobby},    {20, false, true, true, ConnectionKind::Game},
        {30, false, false, true, ConnectionKind::Fallback}, {30, true, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        connection.sent.clear();
        connection.connected.clear();
        if (c.lobby)
            connection.connected[ConnectionKind::Lobby] = true;
        if (c.game)
            connection.connected[ConnectionKind::Game] = true;
        if (c.fallback)
            connection.connected[ConnectionKind::Fallback] = true;
        host.mainState = c.state;
        reporter->SendDisplaySize();
        if (!c.expected) {
            EXPECT_TRUE(connection.sent.empty());
            continue;
        }
        ASSERT_EQ(connection.sent.size(), 1u);
        EXPECT_EQ(Sent(29, *c.expected), (std::vector<std::string>{"02 05 00 02 D0 01"}));
    }
    // Entering state 30 sends it at once.
    connection.sent.clear();
    connection.connected[ConnectionKind::Game] = true;
    reporter->OnMainStateChange(20, 30);
    EXPECT_EQ(Sent(29).size(), 1u);
}

TEST_F(ReporterTest, OptionBlockOnlyAfterTheSentFlagClears)
{
    PreferencesScope prefs;
    host.preferences = prefs.preferences.get();
    reporter->Tick();
    // The options count as sent from the start. Clearing the flag lets one tick send them and set
    // it again, so the next tick adds no copy.
    EXPECT_TRUE(Sent(41).empty());
    reporter->ClearOptionsSent();
    reporter->Tick();
    reporter->Tick();
    const std::vector<Bytes> sent = connection.Bodies(ConnectionKind::Game, 41);
    ASSERT_EQ(sent.size(), 1u);
    const ByteBuffer block = prefs.preferences->WriteClientOptionsMessage();
    ASSERT_EQ(sent[0].size(), block.Size() + 1);
    EXPECT_EQ(sent[0][0], block.Size());
    EXPECT_TRUE(std::equal(block.Data(), block.Data() + block.Size(), sent[0].begin() + 1));
    EXPECT_TRUE(reporter->IsOptionsSent());
}

}  // namespace
}  // namespace kor::shelltest
