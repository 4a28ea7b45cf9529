/*
 * Gathers network byte counts from a NetStatsSources and presents them as overlay rows, a report
 * line and a history graph. NetStatsPanel::Tick drives the sampling through NetStatsOverlay::Tick,
 * which stores rates and graph points; BuildLines and SummaryLine later combine those stored rates
 * with totals read fresh from the sources. Rates therefore change only on rate ticks, while totals
 * and connection states are current at the moment of drawing. The panel copies a new graph point
 * into its own drawn graph as soon as the tick that made it ends.
 */
#include "sk2client/console/NetStatsOverlay.h"

#include "core/math/Colour.h"
#include "core/net/Socket.h"
#include "graphics/view/overlays/OverlayManager.h"

#include <algorithm>
#include <limits>

#include <cstdarg>
#include <cstdio>

namespace kor {
namespace {

// Must stay a divisor of kRateEvery: the content rates are computed inside the graph branch, so a
// rate tick that was not also a graph tick would skip them.
constexpr std::uint32_t kGraphEvery = 10;
constexpr std::uint32_t kRateEvery = 50;
constexpr std::uint32_t kKilobyte = 1024;
constexpr std::uint32_t kMegabyte = 1048576;
// Keeps leading zeros of the colour in the "%X" output: 0x00FF00 alone would print as FF00, with
// this bit it prints as 100FF00.
constexpr std::uint32_t kPingColourFlag = 1u << 24;

// The format attribute lets the compiler check the arguments against the format string, which a
// plain variadic function would not get.
std::string FormatNetText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatNetText(const char* format, ...)
{
    // Text beyond 511 characters is cut, because vsnprintf counts the terminating zero in the
    // size. The returned string is built from the buffer before it goes out of scope.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

}  // namespace

std::uint64_t NetStatsSources::GetSocketBytesSent() const { return hal::SocketStats::Get().bytesSent.load(); }
std::uint64_t NetStatsSources::GetSocketBytesReceived() const { return hal::SocketStats::Get().bytesReceived.load(); }
std::uint64_t NetStatsSources::GetSocketBytesWaiting() const { return hal::SocketStats::Get().lastAvailable.load(); }

// The comparisons are strict, so a limit itself still prints in the smaller unit: 1024 gives "1024
// bytes", 1536 gives "1.500KB" and 1048576 gives "1024.000KB".
std::string NetStatsOverlay::LineSize(std::uint32_t bytes)
{
    if (bytes > kMegabyte)
        return FormatNetText("%.3fMB", static_cast<double>(static_cast<float>(bytes) / static_cast<float>(kMegabyte)));
    if (bytes > kKilobyte)
        return FormatNetText("%.3fKB", static_cast<double>(static_cast<float>(bytes) / static_cast<float>(kKilobyte)));
    // At most 1024 reaches this line, so the cast to a signed value cannot turn it negative.
    return FormatNetText("%d bytes", static_cast<std::int32_t>(bytes));
}

// Has no plain byte form, so small values become fractions: 512 gives "0.500KB" and 0 gives
// "0.000KB".
std::string NetStatsOverlay::SummarySize(std::uint32_t bytes)
{
    if (bytes > kMegabyte)
        return FormatNetText("%.3fMB", static_cast<double>(static_cast<float>(bytes) / static_cast<float>(kMegabyte)));
    return FormatNetText("%.3fKB", static_cast<double>(static_cast<float>(bytes) / static_cast<float>(kKilobyte)));
}

// Records changes only: the samples 0, 0, 500, 500, 0 leave three points, 0, 500 and 0. The time
// of a point is thus when its value first appeared, and a steady value adds nothing.
void NetStatsOverlay::AddGraphPoint(std::uint64_t now, std::uint32_t value)
{
    if (!m_graph.empty() && m_graph.back().value == value)
        return;
    // Dropping the oldest point before the push keeps the history at kGraphPoints or fewer, in
    // time order.
    if (m_graph.size() == kGraphPoints)
        m_graph.erase(m_graph.begin());
    m_graph.push_back({now, value});
}

// The counter rises before the tests, so the first graph sample falls on tick 10 and the first
// rates on tick 50. Content sampling needs a content connection; the game or lobby rates below do
// not depend on it.
void NetStatsOverlay::Tick(std::uint64_t now)
{
    ++m_tickCount;
    const bool rateTick = m_tickCount % kRateEvery == 0;
    if (m_tickCount % kGraphEvery == 0 && m_sources.HasContentConnection()) {
        AddGraphPoint(now, static_cast<std::uint32_t>(m_sources.GetSocketBytesWaiting()));
        // Stays 0 until the first graph tick with a content connection, the same branch that can
        // add the first point.
        m_graphMaximum = kGraphMaximum;
        if (rateTick) {
            const auto received = static_cast<std::uint32_t>(m_sources.GetSocketBytesReceived());
            const auto sent = static_cast<std::uint32_t>(m_sources.GetSocketBytesSent());
            // The totals are narrowed to 32 bits, and unsigned subtraction still gives the right
            // difference across a wrap: from 4294967000 to 200 is 496. This holds while fewer than
            // 4 GiB pass between two rate ticks.
            m_dataRecvRate = received - m_lastDataRecv;
            m_dataSentRate = sent - m_lastDataSent;
            m_lastDataRecv = received;
            m_lastDataSent = sent;
        }
    }
    if (!rateTick)
        return;
    // Game and lobby share one set of last values and rates; the lobby is measured only while the
    // game is not connected, the same choice BuildLines makes for its rows.
    NetConnectionView connection = m_sources.GetGameConnection();
    if (connection.state != NetConnectionView::kConnected)
        connection = m_sources.GetLobbyConnection();
    // With neither connected, the last values and rates stay as they were; ConnectionLine prints
    // the rates only for a connected server.
    if (connection.state != NetConnectionView::kConnected)
        return;
    // Counters below the last ones belong to a new connection: everything it counted is new.
    if (connection.sent < m_lastConnSent || connection.received < m_lastConnRecv) {
        // Both are cleared even if only one counter fell, since they belong to the same
        // connection. With 5000 sent last time and 300 now, the rate becomes 300 instead of a
        // wrapped huge number.
        m_lastConnSent = 0;
        m_lastConnRecv = 0;
    }
    m_connSentRate = connection.sent - m_lastConnSent;
    m_connRecvRate = connection.received - m_lastConnRecv;
    m_lastConnSent = connection.sent;
    m_lastConnRecv = connection.received;
}

// The rates come from the shared members, not from the connection passed in, so this must be
// called for the connection Tick measures.
NetStatsOverlay::Line NetStatsOverlay::ConnectionLine(const char* name, const NetConnectionView& connection,
                                                      std::uint32_t connectedColour) const
{
    Line line;
    line.besideGraph = true;
    line.colour = kYellow;
    if (connection.state == NetConnectionView::kConnected) {
        line.text = FormatNetText("%s : Sent: %s (%s/s) Rec: %s (%s/s)", name, LineSize(connection.sent).c_str(),
                                  LineSize(m_connSentRate).c_str(), LineSize(connection.received).c_str(),
                                  LineSize(m_connRecvRate).c_str());
        if (connection.ping != -1) {
            std::uint32_t colour = 0;
            HeatColour(colour, 1000 - static_cast<std::int32_t>(m_sources.GetFps()), 0, 1000);
            line.text += FormatNetText(" Ping: <col=%X>%dms", colour | kPingColourFlag, connection.ping);
        }
        line.colour = connectedColour;
    } else {
        line.text = FormatNetText("%s : %s", name,
                                  connection.state == NetConnectionView::kConnecting ? "Connecting" : "Disconnected");
    }
    return line;
}

// Gives two to four rows: data, perhaps a waiting archive, game, and the lobby while the game is
// not connected.
std::vector<NetStatsOverlay::Line> NetStatsOverlay::BuildLines() const
{
    std::vector<Line> lines;
    Line data;
    data.colour = m_sources.IsContentActive() ? kGreen : kYellow;
    if (m_sources.HasContentConnection()) {
        const auto sent = static_cast<std::uint32_t>(m_sources.GetSocketBytesSent());
        const auto received = static_cast<std::uint32_t>(m_sources.GetSocketBytesReceived());
        data.text = "Data : Sent: " + LineSize(sent) + " (" + LineSize(m_dataSentRate) + "/s) Rec: " + LineSize(received) +
                    " (" + LineSize(m_dataRecvRate) + "/s)";
    } else {
        data.text = "Data : Disconnected";
    }
    lines.push_back(std::move(data));
    if (m_sources.GetWaitingArchiveCount() > 0) {
        // The count can be above 0 while no waiting archive has a name yet; the row is then left
        // out.
        const std::string archive = m_sources.GetFirstWaitingArchive();
        if (!archive.empty())
            lines.push_back({"WAITING: " + archive, kRed, true});
    }
    // Read once, so the game row and the decision to add a lobby row rest on the same state.
    const NetConnectionView game = m_sources.GetGameConnection();
    lines.push_back(ConnectionLine("Game", game, kGreen));
    if (game.state != NetConnectionView::kConnected)
        lines.push_back(ConnectionLine("Lobby", m_sources.GetLobbyConnection(), kYellow));
    return lines;
}

// Replaces whatever the caller's string held. Fields start with a space, so optional ones can be
// left out without breaking the separation.
void NetStatsOverlay::SummaryLine(std::string& out) const
{
    out.clear();
    if (m_sources.HasContentConnection()) {
        out += " DataSentTotal:" + SummarySize(static_cast<std::uint32_t>(m_sources.GetSocketBytesSent()));
        out += " DataSentSpeed:" + SummarySize(m_dataSentRate) + "/s";
        out += " DataReceivedTotal:" + SummarySize(static_cast<std::uint32_t>(m_sources.GetSocketBytesReceived()));
        out += " DataReceivedSpeed:" + SummarySize(m_dataRecvRate) + "/s";
        out += " DataBuffered:" + SummarySize(0);
    }
    if (m_sources.GetWaitingArchiveCount() > 0)
        out += " IndexWaiting:" + m_sources.GetFirstWaitingArchive();
    const NetConnectionView game = m_sources.GetGameConnection();
    if (game.state == NetConnectionView::kConnected) {
        out += " GameConnection:Connected GameSentTotal:" + SummarySize(game.sent);
        out += " GameSentSpeed:" + SummarySize(m_connSentRate) + "/s";
        out += " GameReceivedTotal:" + SummarySize(game.received);
        out += " GameReceivedSpeed:" + SummarySize(m_connRecvRate) + "/s";
        if (game.ping != -1)
            out += FormatNetText(" Ping: %dms", game.ping);
    } else if (game.state == NetConnectionView::kConnecting) {
        out += " GameConnection:Connecting";
    } else {
        out += " GameConnection:Disconnected";
    }
}

// The statistics keep a reference to the sources, which must therefore outlive the panel.
NetStatsPanel::NetStatsPanel(graphics::OverlayManager& manager, const NetStatsSources& sources)
    : GraphOverlayPanel(manager, NetStatsOverlay::kKind, false), m_stats(sources)
{
}

std::string NetStatsPanel::GetText() const
{
    std::string out;
    m_stats.SummaryLine(out);
    return out;
}

bool NetStatsPanel::Sample(std::uint64_t)
{
    return true;
}

// Compares the history before and after the statistics tick to find out whether a point was added.
void NetStatsPanel::Tick(std::uint64_t now)
{
    const std::size_t points = m_stats.GetGraph().size();
    // Copied before the tick, because adding a point can move or erase the vector's elements.
    const std::uint64_t newest = points ? m_stats.GetGraph().back().time : 0;
    m_stats.Tick(now);
    const std::vector<NetStatsOverlay::GraphPoint>& graph = m_stats.GetGraph();
    // Size alone is not enough: a full history stays at 256 when a point replaces the oldest, and
    // only the newest time shows it. Below 256 the size grows, say from 12 to 13.
    if (graph.empty() || (graph.size() == points && graph.back().time == newest))
        return;
    // The graph takes signed samples; a waiting count above 2147483647 is capped here so that the
    // cast cannot make it negative.
    constexpr std::uint32_t kLargest = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    m_graph.AddSample(now, static_cast<std::int32_t>(std::min(graph.back().value, kLargest)));
    m_graph.m_fullScale = static_cast<std::int32_t>(m_stats.GetGraphMaximum());
}

void NetStatsPanel::SetLineHeight(std::int32_t height)
{
    // The base call comes first because m_lineHeight is read right after it.
    GraphOverlayPanel::SetLineHeight(height);
    m_expandedHeight = m_lineHeight;
}

void NetStatsPanel::DrawText(std::int32_t x, std::int32_t y)
{
    // m_width is read after each DrawLine, so the maximum is gathered here and written back at the
    // end; otherwise the panel would keep the width of its last row.
    std::int32_t widest = 0;
    // Starts from zero on every draw, since the loop adds the rows up again: three rows at a line
    // height of 15 end at 45.
    m_height = 0;
    for (const NetStatsOverlay::Line& line : m_stats.BuildLines()) {
        // Each row grows the panel by a line; DrawLine places it on the panel's last line.
        m_height += m_lineHeight;
        DrawLine(line.text, x, y, line.colour, 255, 2);
        widest = std::max(widest, m_width);
    }
    m_width = widest;
}

}  // namespace kor
