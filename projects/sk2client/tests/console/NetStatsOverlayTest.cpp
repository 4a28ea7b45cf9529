// The network panel over scripted sources: its size texts, the rates it measures once a second,
// the graph every ten ticks, and the rows and summary for each connection state.
#include "sk2client/console/NetStatsOverlay.h"

#include "core/math/Colour.h"
#include "graphics/view/overlays/OverlayManager.h"
#include "graphics/view/overlays/testing/RecordingOverlayRenderer.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace kor {
namespace {

// The getters read the public fields at the moment of the call, so a test changes a field between
// two steps and the panel sees it at its next read. The panels here keep using the object they are
// built from, so it is declared before them and outlives them.
class ScriptedNetSources final : public NetStatsSources {
public:
    std::uint64_t GetSocketBytesSent() const override { return socketSent; }
    std::uint64_t GetSocketBytesReceived() const override { return socketReceived; }
    std::uint64_t GetSocketBytesWaiting() const override { return socketWaiting; }
    bool HasContentConnection() const override { return contentUp; }
    bool IsContentActive() const override { return contentActive; }
    NetConnectionView GetGameConnection() const override { return game; }
    NetConnectionView GetLobbyConnection() const override { return lobby; }
    std::int32_t GetWaitingArchiveCount() const override { return waitingCount; }
    std::string GetFirstWaitingArchive() const override { return waitingName; }
    float GetFps() const override { return fps; }

    std::uint64_t socketSent = 0;
    std::uint64_t socketReceived = 0;
    std::uint64_t socketWaiting = 0;
    // Up by default, so a fresh panel shows sizes in its data row; the test of the disconnected
    // rows clears it first.
    bool contentUp = true;
    bool contentActive = false;
    NetConnectionView game;
    NetConnectionView lobby;
    std::int32_t waitingCount = 0;
    std::string waitingName;
    float fps = 1000.0f;
};

void TickTimes(NetStatsOverlay& panel, std::uint32_t ticks)
{
    // The time comes from the panel's own count before the tick, so a later call carries on where
    // the earlier one ended: the first tick runs at 0 and the tenth at 9 * 20 = 180.
    for (std::uint32_t i = 0; i < ticks; ++i)
        panel.Tick(panel.GetTickCount() * 20ull);
}

std::vector<std::string> Texts(const NetStatsOverlay& panel)
{
    std::vector<std::string> out;
    for (const NetStatsOverlay::Line& line : panel.BuildLines())
        out.push_back(line.text);
    return out;
}

TEST(NetStatsOverlayTest, SizeTexts)
{
    // The next unit starts strictly above the limit: 1024 is still written in bytes, while 1025 /
    // 1024 = 1.00098 gives 1.001KB. The summary form has no byte unit, so 0 reads 0.000KB. The
    // largest 32-bit value rounds up to 4096.000MB.
    const struct {
        std::uint32_t bytes;
        const char* line;
        const char* summary;
    } cases[] = {
        {0, "0 bytes", "0.000KB"},
        {1024, "1024 bytes", "1.000KB"},
        {1025, "1.001KB", "1.001KB"},
        {1048576, "1024.000KB", "1024.000KB"},
        {1048577, "1.000MB", "1.000MB"},
        {4294967295u, "4096.000MB", "4096.000MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(NetStatsOverlay::LineSize(c.bytes), c.line);
        EXPECT_EQ(NetStatsOverlay::SummarySize(c.bytes), c.summary);
    }
}

TEST(NetStatsOverlayTest, RatesAreMeasuredEveryFiftyTicks)
{
    ScriptedNetSources sources;
    sources.socketSent = 3000;
    // The low half is 0x400 = 1024, the total the data row shows.
    sources.socketReceived = 0x1'0000'0400ull;  // only the low 32 bits count
    // The last value is the ping; -1 leaves it out of the row.
    sources.game = {NetConnectionView::kConnected, 500, 700, -1};
    NetStatsOverlay panel(sources);
    // One tick short of the first measurement: totals are read live (3000 / 1024 = 2.930KB) while
    // the rates are still 0.
    TickTimes(panel, 49);
    EXPECT_EQ(Texts(panel).at(0), "Data : Sent: 2.930KB (0 bytes/s) Rec: 1024 bytes (0 bytes/s)");
    EXPECT_EQ(Texts(panel).at(1), "Game : Sent: 500 bytes (0 bytes/s) Rec: 700 bytes (0 bytes/s)");
    TickTimes(panel, 1);  // the first measurement counts everything since the start
    EXPECT_EQ(Texts(panel).at(0), "Data : Sent: 2.930KB (2.930KB/s) Rec: 1024 bytes (1024 bytes/s)");
    EXPECT_EQ(Texts(panel).at(1), "Game : Sent: 500 bytes (500 bytes/s) Rec: 700 bytes (700 bytes/s)");

    sources.socketSent += 100;
    sources.game.sent = 600;
    sources.game.received = 900;
    TickTimes(panel, 50);
    EXPECT_EQ(Texts(panel).at(0), "Data : Sent: 3.027KB (100 bytes/s) Rec: 1024 bytes (0 bytes/s)");
    EXPECT_EQ(Texts(panel).at(1), "Game : Sent: 600 bytes (100 bytes/s) Rec: 900 bytes (200 bytes/s)");

    // A new connection whose counters start below the old ones: its own values are the rate.
    sources.game = {NetConnectionView::kConnected, 40, 950, -1};
    // Keeps the measured data rate at 100 bytes/s, the value the next step expects to survive.
    sources.socketSent += 100;
    TickTimes(panel, 50);
    // Received only rose, from 900 to 950, yet its rate is 950 and not 50: the fall of sent from
    // 600 to 40 restarts both counters.
    EXPECT_EQ(Texts(panel).at(1), "Game : Sent: 40 bytes (40 bytes/s) Rec: 950 bytes (950 bytes/s)");

    // Without the content connection the data rates keep their values.
    sources.contentUp = false;
    sources.socketSent += 5000;
    TickTimes(panel, 50);
    // Put back before the rows are built, since the data row itself depends on the connection. The
    // total then includes the 5000 bytes (8200 / 1024 = 8.008KB), while the rate is the one
    // measured before.
    sources.contentUp = true;
    EXPECT_EQ(Texts(panel).at(0), "Data : Sent: 8.008KB (100 bytes/s) Rec: 1024 bytes (0 bytes/s)");
}

TEST(NetStatsOverlayTest, GraphTakesTheWaitingBytesEveryTenTicks)
{
    ScriptedNetSources sources;
    NetStatsOverlay panel(sources);
    sources.socketWaiting = 7;
    // Nine ticks give no sample and a maximum of 0; the tenth brings the first point and, with it,
    // the fixed maximum.
    TickTimes(panel, 9);
    EXPECT_TRUE(panel.GetGraph().empty());
    EXPECT_EQ(panel.GetGraphMaximum(), 0u);
    TickTimes(panel, 1);
    ASSERT_EQ(panel.GetGraph().size(), 1u);
    EXPECT_EQ(panel.GetGraph()[0].value, 7u);
    EXPECT_EQ(panel.GetGraph()[0].time, 9u * 20u);
    EXPECT_EQ(panel.GetGraphMaximum(), NetStatsOverlay::kGraphMaximum);
    TickTimes(panel, 10);  // the same value again is not a new point
    EXPECT_EQ(panel.GetGraph().size(), 1u);
    sources.socketWaiting = 9;
    TickTimes(panel, 10);
    EXPECT_EQ(panel.GetGraph().size(), 2u);
    // With the content connection down the sample is skipped, although 11 differs from the last
    // point.
    sources.contentUp = false;
    sources.socketWaiting = 11;
    TickTimes(panel, 10);
    EXPECT_EQ(panel.GetGraph().size(), 2u);
}

TEST(NetStatsOverlayTest, RowsFollowTheConnections)
{
    ScriptedNetSources sources;
    sources.contentUp = false;
    NetStatsOverlay panel(sources);
    EXPECT_EQ(Texts(panel), (std::vector<std::string>{"Data : Disconnected", "Game : Disconnected", "Lobby : Disconnected"}));
    const std::vector<NetStatsOverlay::Line> lines = panel.BuildLines();
    EXPECT_FALSE(lines[0].besideGraph);
    EXPECT_TRUE(lines[1].besideGraph && lines[2].besideGraph);
    EXPECT_EQ(lines[0].colour, NetStatsOverlay::kYellow);

    // Activity alone turns the data row green; contentUp is still false here.
    sources.contentActive = true;
    sources.waitingCount = 2;
    sources.waitingName = "models";
    sources.game.state = NetConnectionView::kConnecting;
    sources.lobby = {NetConnectionView::kConnected, 10, 20, 33};
    const std::vector<NetStatsOverlay::Line> waiting = panel.BuildLines();
    ASSERT_EQ(waiting.size(), 4u);
    EXPECT_EQ(waiting[0].colour, NetStatsOverlay::kGreen);
    EXPECT_EQ(waiting[1].text, "WAITING: models");
    EXPECT_EQ(waiting[1].colour, NetStatsOverlay::kRed);
    EXPECT_EQ(waiting[2].text, "Game : Connecting");
    // Compared only up to the colour tag, whose digits are worked out for the game row below.
    EXPECT_EQ(waiting[3].text.rfind("Lobby : Sent: 10 bytes (0 bytes/s) Rec: 20 bytes (0 bytes/s) Ping: <col=", 0), 0u);
    // A connected lobby row stays yellow, where a connected game row is green.
    EXPECT_EQ(waiting[3].colour, NetStatsOverlay::kYellow);

    // With the game connection up the lobby row is gone, even with the lobby up too.
    sources.game = {NetConnectionView::kConnected, 1, 2, 45};
    const std::vector<NetStatsOverlay::Line> game = panel.BuildLines();
    ASSERT_EQ(game.size(), 3u);
    EXPECT_EQ(game[2].colour, NetStatsOverlay::kGreen);
    // 1000 frames per second put the ping's colour at the ramp's low end, with bit 24 set.
    std::uint32_t heat = 0;
    HeatColour(heat, 0, 0, 1000);
    char tag[32];
    // Bit 24 keeps the leading zeros of a 24-bit colour in the %X form: 0x00FF00 prints as 100FF00
    // and not as FF00.
    std::snprintf(tag, sizeof tag, "<col=%X>", heat | 0x01000000u);
    EXPECT_EQ(game[2].text, "Game : Sent: 1 bytes (0 bytes/s) Rec: 2 bytes (0 bytes/s) Ping: " + std::string(tag) + "45ms");
    sources.contentUp = true;
    std::string summary;
    panel.SummaryLine(summary);
    EXPECT_EQ(summary, " DataSentTotal:0.000KB DataSentSpeed:0.000KB/s DataReceivedTotal:0.000KB DataReceivedSpeed:0.000KB/s"
                       " DataBuffered:0.000KB IndexWaiting:models GameConnection:Connected GameSentTotal:0.001KB"
                       " GameSentSpeed:0.000KB/s GameReceivedTotal:0.002KB GameReceivedSpeed:0.000KB/s Ping: 45ms");
    sources.contentUp = false;
    sources.waitingCount = 0;
    sources.game.state = NetConnectionView::kConnecting;
    // SummaryLine replaces the string it is given, so the text of the first call is gone. With
    // content down, nothing waiting and the game only connecting, the connection state is all that
    // is left.
    panel.SummaryLine(summary);
    EXPECT_EQ(summary, " GameConnection:Connecting");
}

// In the overlays: hidden until shown, its rows one under the other left of its graph, which takes
// the waiting bytes every ten ticks; the next panel starts below the last row.
TEST(NetStatsOverlayTest, PanelDrawsItsRowsDownwardsLeftOfItsGraph)
{
    ScriptedNetSources sources;
    sources.socketWaiting = 4096;
    graphics::RecordingOverlayRenderer renderer;
    graphics::OverlayManager manager(renderer, 10);
    auto panel = kor::MakeShared<NetStatsPanel>(manager, sources);
    manager.AddPanel(panel);
    manager.m_shown = true;
    manager.SetAnchor(500, 0);
    EXPECT_EQ(manager.FindPanel(20), panel.Get());
    EXPECT_FALSE(panel->m_visible);

    // Times start at 20 here, so the tenth tick falls at 200 and not at 180 as with TickTimes. The
    // hidden panel counts ticks and takes samples all the same.
    for (std::uint64_t tick = 1; tick <= 20; ++tick)
        manager.Tick(tick * 20);
    EXPECT_EQ(panel->GetStats().GetTickCount(), 20u);
    // One sample at tick 10; the repeated value at tick 20 is skipped.
    EXPECT_EQ(panel->GetGraph().GetSamples(), (std::vector<graphics::SampleGraph::Sample>{{4096, 200}}));
    EXPECT_EQ(panel->GetGraph().m_fullScale, static_cast<std::int32_t>(NetStatsOverlay::kGraphMaximum));

    const std::int32_t ids[] = {20};
    manager.ShowOnly(ids, 1);
    manager.Update(1000);
    // Line height 10 + 2; the graph five line heights wide.
    ASSERT_EQ(renderer.texts.size(), 3u);
    // 500 less 60 for the graph and 2 for the gap is 438, shared by the three rows.
    const std::int32_t right = 500 - 5 * 12 - 2;
    const char* rows[] = {"Data : Sent: 0 bytes (0 bytes/s) Rec: 0 bytes (0 bytes/s)", "Game : Disconnected",
                          "Lobby : Disconnected"};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(renderer.texts[i].text, rows[i]);
        EXPECT_EQ(renderer.texts[i].x, right);
        EXPECT_EQ(renderer.texts[i].y, static_cast<std::int32_t>(i) * 12);
        EXPECT_EQ(renderer.texts[i].alignment, 2);
        EXPECT_EQ(renderer.texts[i].colour & 0xFF, 0xFFu);
    }
    // Three rows of 12. The widest row sets the width: 57 characters at 6 each plus 62 for graph
    // and gap make 404.
    EXPECT_EQ(panel->m_height, 36);
    EXPECT_EQ(panel->m_width, 5 * 12 + 2 + static_cast<std::int32_t>(std::string(rows[0]).size()) * 6);
    std::string summary;
    panel->GetStats().SummaryLine(summary);
    EXPECT_EQ(panel->GetText(), summary);
}

}  // namespace
}  // namespace kor
