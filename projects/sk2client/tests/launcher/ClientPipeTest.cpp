/*
 * Runs a real ClientPipe against a scripted fake launcher and a host that logs what it is told to
 * do. A test sets the launcher's first reply, connects, exchanges messages, then checks two
 * records: the frames the launcher received and the host calls in the event log. Pipe traffic runs
 * on other threads, while work for the host waits in a queue that the test itself must run. So
 * checks on the log follow RunUntil or RunPosted, and checks on sent frames follow a wait on the
 * launcher.
 */
#include "content/cache/LauncherMoveSink.h"
#include "sk2client/tests/launcher/LauncherTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace kor::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using launcher::LauncherSession;

// High byte first, the order the message bodies use: U16(3) gives 00 03.
Bytes U16(std::uint16_t value) { return {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)}; }

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Strings in a body end with a zero byte and carry no length, so an empty text still takes one
// byte.
Bytes Text(const std::string& text)
{
    Bytes out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

// The bytes count up from 1, so a shifted or zero-filled record cannot compare equal to the right
// one.
Bytes Placement(std::size_t size)
{
    Bytes record(size);
    for (std::size_t i = 0; i < size; ++i)
        record[i] = static_cast<std::uint8_t>(i + 1);
    return record;
}

// A client pipe against an in-process fake launcher (a real pipe pair, its own threads).
class ClientPipeTest : public ::testing::Test {
protected:
    ClientPipeTest() : m_id(NextPipeId()), m_launcher(std::make_unique<FakeLauncher>(m_id)), m_host(m_log) {}

    // Drops the pipe before the launcher, and both while m_host and m_log are still alive, since
    // the pipe was built on the host and its closing posts work there.
    ~ClientPipeTest() override
    {
        m_pipe.reset();
        m_launcher.reset();
    }

    // Starts both sides and waits for the pipe to settle in state 2 or 3.
    std::int32_t Connect()
    {
        m_launcher->Start();
        EXPECT_TRUE(WaitForLauncherPipes(m_id));
        m_pipe = std::make_unique<ClientPipe>(m_host, m_id);
        m_pipe->Start();
        // A refusal queues its stop just before the state turns failed: a stop seen while the
        // hello is still out waits for that state.
        EXPECT_TRUE(m_host.RunUntil([&] {
            const std::int32_t state = m_pipe->GetState();
            return state == LauncherSession::kReady || state == LauncherSession::kFailed ||
                   (StopCount() > 0 && state != LauncherSession::kHelloSent);
        }));
        // Runs what is still queued when the wait ends, so that host calls posted around the state
        // change are in the log before a test reads it.
        m_host.RunPosted();
        return m_pipe->GetState();
    }

    bool ConnectReady()
    {
        FakeLauncher::HelloFields hello;
        m_launcher->SetHelloReply(1, FakeLauncher::BuildHelloBody(hello));
        return Connect() == LauncherSession::kReady;
    }

    std::size_t StopCount() const { return m_log.Count("host", "StopClient"); }

    // A fresh launcher and pipe. The old pipe's closing posts a stop for the main thread: it is run
    // and forgotten here, so that it cannot end the next connection's wait early.
    void StartOver()
    {
        m_pipe.reset();
        m_launcher.reset();
        m_host.RunPosted();
        // Cleared only after the queue has run, since running the old stop writes it to the log.
        m_log.Clear();
        // The new id is stored in m_id as it is passed on, so that Connect gives the client the
        // same one.
        m_launcher = std::make_unique<FakeLauncher>(m_id = NextPipeId());
    }

    // Members are initialised in this order whatever the constructor's list says: m_launcher needs
    // m_id and m_host needs m_log, so those two must stay declared ahead of them.
    std::uint64_t m_id;
    ServiceEventLog m_log;
    std::unique_ptr<FakeLauncher> m_launcher;
    RecordingHost m_host;
    std::unique_ptr<ClientPipe> m_pipe;
};

TEST(ClientPipeNameTest, IdentifierInUpperCaseHexWithoutLeadingZeros)
{
    EXPECT_EQ(ClientPipe::MakeName(0x1A2B), "SK2LauncherConnection_1A2B");
    EXPECT_EQ(ClientPipe::MakeName(0xFFFFFFFFFFFFFFFFull), "SK2LauncherConnection_FFFFFFFFFFFFFFFF");
}

TEST_F(ClientPipeTest, HelloFrameAndPlainReplyReachReadyWithoutChanges)
{
    ASSERT_TRUE(ConnectReady());
    // Opcode 0 is the client's hello. Its payload reads as big-endian 16-bit numbers: opcode 0,
    // message version 4 and a body of 00 03.
    const std::optional<FakeLauncher::Frame> hello = m_launcher->WaitFor(0);
    ASSERT_TRUE(hello);
    // Payload of the frame "06 00 | 00 00 00 04 00 03" (the channel writes the length).
    EXPECT_EQ(hello->payload, (Bytes{0x00, 0x00, 0x00, 0x04, 0x00, 0x03}));
    EXPECT_EQ(m_pipe->GetSession().GetLauncherVersion(), 4);
    EXPECT_EQ(m_log.Count("host", "SetPreferencesStart"), 0u);
    EXPECT_EQ(m_log.Calls("host"), (std::vector<std::string>{"ApplyLauncherFolders(|)", "ApplyWindowFields()"}));
    EXPECT_EQ(StopCount(), 0u);
}

TEST_F(ClientPipeTest, LauncherBelowVersionFourIsRefusedWithoutFatalStop)
{
    struct Case {
        const char* name;
        Bytes body;
    };
    // The version sits behind 8 bytes and two texts. The first body ends before it; the second has
    // 00 03 at offset 8 + 1 + 1 = 10, one below the lowest version accepted.
    const Case cases[] = {
        {"eight bytes: version 1", Bytes(8, 0)},
        {"version 3", Cat({Bytes(8, 0), Text(""), Text(""), U16(3), U16(0)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartOver();
        m_launcher->SetHelloReply(1, c.body);
        EXPECT_EQ(Connect(), LauncherSession::kFailed);
        EXPECT_TRUE(m_host.RunUntil([&] { return StopCount() >= 1; }));
        EXPECT_TRUE(m_launcher->WaitClosed());
        EXPECT_EQ(m_log.Count("host", "ApplyWindowFields"), 0u);
        // The channel has closed by now, yet the state stays at kFailed and does not move on to
        // kClosed.
        EXPECT_EQ(m_pipe->GetState(), LauncherSession::kFailed);
    }
}

TEST_F(ClientPipeTest, HelloReplyFieldsReachTheHost)
{
    FakeLauncher::HelloFields hello;
    hello.cacheFolder = "/tmp/c";
    hello.userFolder = "/tmp/u";
    hello.preferencesStart = 1;
    hello.settingsFlags = 7;
    hello.title = "Skarnveil Beta";
    hello.sizes[4] = 1600;
    hello.sizes[5] = 900;
    hello.placement = Placement(34);
    m_launcher->SetHelloReply(2, FakeLauncher::BuildHelloBody(hello));
    ASSERT_EQ(Connect(), LauncherSession::kReady);
    EXPECT_EQ(m_log.Calls("host"), (std::vector<std::string>{
                                        "ApplyLauncherFolders(/tmp/c|/tmp/u)",
                                        "SetPreferencesStart(1)",
                                        "ApplyWindowFields(title=Skarnveil Beta;size=1600x900;placement=34;)",
                                    }));
    EXPECT_EQ(*m_host.lastFields.placement, Placement(34));
    // The folders of the hello are applied quietly: no 16 or 19.
    EXPECT_FALSE(m_launcher->WaitFor(16, 0));
}

// Bodies that end inside a field stop there; a placement other than 34 bytes is not taken.
TEST_F(ClientPipeTest, TruncatedHelloBodiesStopAtTheCut)
{
    FakeLauncher::HelloFields full;
    full.preferencesStart = 1;
    full.settingsFlags = 7;
    full.title = "T";
    full.sizes[4] = 800;
    full.sizes[5] = 600;
    full.placement = Placement(34);
    const Bytes body = FakeLauncher::BuildHelloBody(full);
    // 8 reserved, two empty folders (10), version 2 (12), start 1 (13), flags 2 (15), title 2 (17),
    // sizes 12 (29), length 2 (31), record 34 (65).
    struct Case {
        std::size_t length;
        const char* expected;  // ApplyWindowFields arguments; null: refused (no version)
        bool start;
    };
    // A field counts only when it is whole, and what came before the cut is kept. Length 16 holds
    // the T but not its zero byte, so there is no title; 22 ends 5 bytes into the sizes, so there
    // is no size; 42 has 42 - 31 = 11 of the 34 placement bytes, so there is no placement.
    const Case cases[] = {
        {9, nullptr, false},   // inside the folders
        {11, nullptr, false},  // inside the version
        {12, "", false},       // version only
        {14, "", true},        // inside the flags
        {16, "", true},        // inside the title
        {22, "title=T;", true},                       // inside the sizes
        {30, "title=T;size=800x600;", true},          // inside the placement length
        {42, "title=T;size=800x600;", true},          // inside the placement
        {body.size(), "title=T;size=800x600;placement=34;", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        StartOver();
        m_launcher->SetHelloReply(2, Bytes(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(c.length)));
        const std::int32_t state = Connect();
        if (!c.expected) {
            EXPECT_EQ(state, LauncherSession::kFailed);
            continue;
        }
        ASSERT_EQ(state, LauncherSession::kReady);
        EXPECT_EQ(m_log.Count("host", "SetPreferencesStart"), c.start ? 1u : 0u);
        EXPECT_EQ(m_log.Calls("host").back(), std::string("ApplyWindowFields(") + c.expected + ")");
    }

    // Nothing is cut here, but the record has 33 bytes instead of 34, so the placement alone is
    // left out.
    FakeLauncher::HelloFields odd = full;
    odd.placement = Placement(33);
    StartOver();
    m_launcher->SetHelloReply(2, FakeLauncher::BuildHelloBody(odd));
    ASSERT_EQ(Connect(), LauncherSession::kReady);
    EXPECT_EQ(m_log.Calls("host").back(), "ApplyWindowFields(title=T;size=800x600;)");
}

TEST_F(ClientPipeTest, FirstMessageOtherThanHelloReplyClosesAndStops)
{
    m_launcher->SetFirstMessage(20, {});
    // The returned state is not checked, as Connect may see the stop before the state reaches
    // kClosed; the next wait asks for both.
    Connect();
    EXPECT_TRUE(m_host.RunUntil([&] { return StopCount() >= 1 && m_pipe->GetState() == LauncherSession::kClosed; }));
    EXPECT_TRUE(m_launcher->WaitClosed());
    EXPECT_FALSE(m_launcher->WaitFor(21, 0));
}

TEST_F(ClientPipeTest, StopMessageAndLauncherExitStopTheClient)
{
    ASSERT_TRUE(ConnectReady());
    // Message 11 asks for a stop but leaves the pipe open; the launcher's exit then adds a second
    // stop and closes it.
    m_launcher->SendMessage(11, 1);
    EXPECT_TRUE(m_host.RunUntil([&] { return StopCount() == 1; }));
    EXPECT_EQ(m_pipe->GetState(), LauncherSession::kReady);

    m_launcher->Close();
    EXPECT_TRUE(m_host.RunUntil([&] { return StopCount() == 2 && m_pipe->GetState() == LauncherSession::kClosed; }));
}

TEST_F(ClientPipeTest, DiskUsageRequestIsAnsweredWithTheStoreSums)
{
    // Eight different bytes make the byte order visible: the reply holds two big-endian 64-bit
    // numbers, the cache sum and then the user sum, with 77 in the last byte.
    m_host.cacheBytes = 0x0102030405060708ull;
    m_host.userBytes = 77;
    ASSERT_TRUE(ConnectReady());
    m_launcher->SendMessage(20, 1);
    const std::optional<FakeLauncher::Frame> reply = m_launcher->WaitFor(21);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->version, 1);
    EXPECT_EQ(reply->body, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 77}));
}

TEST_F(ClientPipeTest, FoldersMessageReportsEachMoveBetweenSixteenAndNineteen)
{
    ASSERT_TRUE(ConnectReady());
    // Set after the connection, so the folders call made for the hello does not run it. The sink
    // is used while the host applies the new folders, which puts messages 17 and 18 between 16 and
    // 19.
    m_host.onFolders = [](const launcher::LauncherFolders&) {
        LauncherMoveSink* sink = GetLauncherMoveSink();
        ASSERT_NE(sink, nullptr);
        sink->SendFileMoving("/a/x", "/b/x");
        sink->SendMoveResult(hal::ErrorCode{2, 0x10003}, "/a/x", "/b/x");
    };
    m_launcher->SendMessage(14, 1, Cat({Text("/b"), Text("/u")}));
    ASSERT_TRUE(m_host.RunUntil([&] { return m_log.Count("host", "ApplyLauncherFolders") == 2; }));
    ASSERT_TRUE(m_launcher->WaitFor(19));
    std::vector<std::uint16_t> opcodes = m_launcher->Opcodes();
    EXPECT_EQ(opcodes, (std::vector<std::uint16_t>{0, 16, 17, 18, 19}));
    const std::vector<FakeLauncher::Frame> frames = m_launcher->Frames();
    EXPECT_EQ(frames[2].body, Cat({Text("/a/x"), Text("/b/x")}));
    // Only the low 16 bits of the code's second number are sent: 0x10003 becomes 00 03.
    EXPECT_EQ(frames[3].body, Cat({U16(2), U16(3), Text("/a/x"), Text("/b/x")}));
    EXPECT_EQ(m_pipe->GetSession().GetMovedItemCount(), 1);
}

TEST_F(ClientPipeTest, EmptyOrCutFoldersMessageChangesNothing)
{
    ASSERT_TRUE(ConnectReady());
    m_launcher->SendMessage(14, 1);
    m_launcher->SendMessage(14, 1, Text("/only-one"));
    m_launcher->SendMessage(20, 1);  // a marker: everything before it was dispatched
    ASSERT_TRUE(m_launcher->WaitFor(21));
    m_host.RunPosted();
    EXPECT_EQ(m_log.Count("host", "ApplyLauncherFolders"), 1u);  // the hello's
    EXPECT_EQ(m_launcher->Opcodes(), (std::vector<std::uint16_t>{0, 21}));
}

TEST_F(ClientPipeTest, CaptionsThenReadyBuildTheSixEntryMenu)
{
    ASSERT_TRUE(ConnectReady());
    m_launcher->SendMessage(28, 1, Cat({Text("Launcher"), Text("Settings"), Text("Quit"), Text("Support"), Text("Caf\xe9")}));
    m_launcher->SendMessage(20, 1);
    ASSERT_TRUE(m_launcher->WaitFor(21));
    // The 21 shows that the captions message was read, but its task still has to run on the host's
    // queue; OnClientReady before that would find no title and build no menu.
    ASSERT_TRUE(m_host.RunUntil([&] { return m_pipe->GetSession().GetCaptions()[0] == "Launcher"; }));
    m_pipe->OnClientReady();
    m_pipe->OnClientReady();  // once per pipe
    ASSERT_TRUE(m_launcher->WaitFor(3));
    ASSERT_TRUE(m_host.installedMenu);
    const launcher::LauncherMenu& menu = *m_host.installedMenu;
    EXPECT_EQ(menu.title, "Launcher");
    ASSERT_EQ(menu.entries.size(), 6u);
    const char* labels[] = {"Settings", "", "Support", "Caf\xc3\xa9", "", "Quit"};
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(menu.entries[i].label, labels[i]) << i;
    EXPECT_FALSE(menu.entries[1].command);
    menu.entries[0].command();
    menu.entries[2].command();
    menu.entries[3].command();
    ASSERT_TRUE(m_launcher->WaitFor(27) && m_launcher->WaitFor(29) && m_launcher->WaitFor(30));
    menu.entries[5].command();
    EXPECT_EQ(StopCount(), 1u);
    EXPECT_EQ(m_log.Count("host", "InstallMenu"), 1u);
    // The WaitFor(3) above has used up the first such message, so a hit here would come from the
    // second OnClientReady.
    EXPECT_FALSE(m_launcher->WaitFor(3, 0));
}

TEST_F(ClientPipeTest, ReadyWithoutMenuTitleBuildsNoMenu)
{
    ASSERT_TRUE(ConnectReady());
    m_pipe->OnClientReady();
    ASSERT_TRUE(m_launcher->WaitFor(3));
    EXPECT_EQ(m_log.Count("host", "InstallMenu"), 0u);
}

TEST_F(ClientPipeTest, BringForwardShowsOnlyWhenAsked)
{
    ASSERT_TRUE(ConnectReady());
    m_launcher->SendMessage(31, 1, {0});
    m_launcher->SendMessage(31, 1, {1});
    m_launcher->SendMessage(31, 1, {});  // no value: ignored
    m_launcher->SendMessage(20, 1);
    ASSERT_TRUE(m_launcher->WaitFor(21));
    ASSERT_TRUE(m_host.RunUntil([&] { return m_log.Count("host", "BringForward") == 2; }));
    std::vector<std::string> calls = m_log.Calls("host");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "BringForward(front)"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "BringForward(show)"), 1);
}

TEST_F(ClientPipeTest, ProgressAndShutdownStageAreSentOnlyWhenTheyChange)
{
    ASSERT_TRUE(ConnectReady());
    launcher::LauncherSession& session = m_pipe->GetSession();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(session.SendProgress(-1.0f));
    EXPECT_TRUE(session.SendProgress(3.0f));
    EXPECT_FALSE(session.SendProgress(3.0f));
    // NaN compares unequal to everything, itself included, so it counts as a change each time and
    // is sent twice.
    EXPECT_TRUE(session.SendProgress(nan));
    EXPECT_TRUE(session.SendProgress(nan));
    EXPECT_TRUE(session.SendShutdownStage(5));
    EXPECT_FALSE(session.SendShutdownStage(5));
    // Five frames: the hello, 3.0 once, NaN twice and the stage once. 3.0f has the bits
    // 0x40400000, sent high byte first.
    ASSERT_TRUE(m_launcher->WaitForCount(5));
    const std::vector<FakeLauncher::Frame> frames = m_launcher->Frames();
    EXPECT_EQ(frames[1].opcode, 13);
    EXPECT_EQ(frames[1].body, (Bytes{0x40, 0x40, 0x00, 0x00}));
    EXPECT_EQ(frames[2].opcode, 13);
    EXPECT_EQ(frames[3].opcode, 13);
    EXPECT_EQ(frames[4].opcode, 22);
    EXPECT_EQ(frames[4].body, (Bytes{5}));
}

TEST_F(ClientPipeTest, DeletedPipeLeavesNoMoveSinkAndItsQueuedWorkDoesNothing)
{
    ASSERT_TRUE(ConnectReady());
    EXPECT_NE(GetLauncherMoveSink(), nullptr);
    m_launcher->SendMessage(28, 1, Cat({Text("L"), Text("a"), Text("b"), Text("c"), Text("d")}));
    m_launcher->SendMessage(20, 1);
    // This waits on the launcher and not on the host's queue, so the captions task is queued but
    // has not run when the pipe is deleted.
    ASSERT_TRUE(m_launcher->WaitFor(21));
    m_pipe.reset();
    EXPECT_EQ(GetLauncherMoveSink(), nullptr);
    m_host.RunPosted();  // the captions task finds the session gone
}

}  // namespace
}  // namespace kor::testing
