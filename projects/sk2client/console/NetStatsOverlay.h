#pragma once

#include "graphics/view/overlays/OverlayPanel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kor {

// One server connection as the network panel reads it.
struct NetConnectionView {
    static constexpr std::int32_t kConnecting = 1;
    static constexpr std::int32_t kConnected = 2;
    std::int32_t state = 0;
    std::uint32_t sent = 0;
    std::uint32_t received = 0;
    std::int32_t ping = -1;  // ms; -1 unknown
};

// What the network panel reads of the client (never writes). Main thread.
class NetStatsSources {
public:
    virtual ~NetStatsSources() = default;
    // The socket layer's process-wide totals and the bytes its last poll found waiting.
    virtual std::uint64_t GetSocketBytesSent() const;
    virtual std::uint64_t GetSocketBytesReceived() const;
    virtual std::uint64_t GetSocketBytesWaiting() const;
    // The content transport holds its connection; the content client handled a worker message.
    virtual bool HasContentConnection() const = 0;
    virtual bool IsContentActive() const = 0;
    virtual NetConnectionView GetGameConnection() const = 0;
    virtual NetConnectionView GetLobbyConnection() const = 0;
    // The archives a login still waits for: their count and the first that has a name.
    virtual std::int32_t GetWaitingArchiveCount() const { return 0; }
    virtual std::string GetFirstWaitingArchive() const { return {}; }
    // The main thread's current frames per second.
    virtual float GetFps() const { return 0.0f; }
};

// The developer overlays' network panel (kind 20): the content transport's and the server
// connection's byte totals and rates per second, the ping time, and a history graph of the bytes
// waiting in the socket layer. Its counters run from creation whether it is shown or not. Main
// thread; the socket totals are read without a lock, so a rate may mix neighbouring moments.
class NetStatsOverlay {
public:
    static constexpr std::int32_t kKind = 20;
    static constexpr std::uint32_t kGraphMaximum = 4194304;  // 4 MiB: a fixed scale
    static constexpr std::size_t kGraphPoints = 256;
    static constexpr std::uint32_t kGreen = 0x40ff40ff;
    static constexpr std::uint32_t kYellow = 0xffff00ff;
    static constexpr std::uint32_t kRed = 0xff0000ff;

    struct Line {
        std::string text;
        std::uint32_t colour = 0;
        bool besideGraph = false;  // drawn right of the graph (the first line starts at the panel's x)
    };
    struct GraphPoint {
        std::uint64_t time = 0;
        std::uint32_t value = 0;
    };

    explicit NetStatsOverlay(const NetStatsSources& sources) : m_sources(sources) {}

    std::int32_t GetKind() const { return kKind; }
    // The panel interface's query that only this panel answers with true.
    bool IsNetworkPanel() const { return true; }

    // Once per client tick: the graph every 10 ticks, the rates every 50 (one second).
    void Tick(std::uint64_t now);
    // The panel's rows, top down.
    std::vector<Line> BuildLines() const;
    // One line for reports: " DataSentTotal:... GameConnection:...".
    void SummaryLine(std::string& out) const;

    // "%d bytes" up to 1,024, "%.3fKB" up to 1,048,576, then "%.3fMB".
    static std::string LineSize(std::uint32_t bytes);
    // "%.3fKB" up to 1,048,576, then "%.3fMB".
    static std::string SummarySize(std::uint32_t bytes);

    std::uint32_t GetTickCount() const { return m_tickCount; }
    const std::vector<GraphPoint>& GetGraph() const { return m_graph; }
    std::uint32_t GetGraphMaximum() const { return m_graphMaximum; }

private:
    void AddGraphPoint(std::uint64_t now, std::uint32_t value);
    Line ConnectionLine(const char* name, const NetConnectionView& connection, std::uint32_t connectedColour) const;

    const NetStatsSources& m_sources;
    std::uint32_t m_tickCount = 0;
    std::uint32_t m_dataRecvRate = 0;
    std::uint32_t m_lastDataRecv = 0;
    std::uint32_t m_dataSentRate = 0;
    std::uint32_t m_lastDataSent = 0;
    std::uint32_t m_connSentRate = 0;
    std::uint32_t m_connRecvRate = 0;
    std::uint32_t m_lastConnSent = 0;
    std::uint32_t m_lastConnRecv = 0;
    std::vector<GraphPoint> m_graph;
    std::uint32_t m_graphMaximum = 0;
};

// The network panel in the developer overlays (id 20, hidden until a display command or the
// diagnostics preference shows it): the rows of a NetStatsOverlay right-aligned left of its graph of
// the bytes waiting in the socket layer, one row under the other (the panel is as tall as its rows
// and does not expand under the mouse). Main thread.
class NetStatsPanel final : public graphics::GraphOverlayPanel {
public:
    NetStatsPanel(graphics::OverlayManager& manager, const NetStatsSources& sources);

    NetStatsOverlay& GetStats() { return m_stats; }
    std::string GetText() const override;
    void DrawText(std::int32_t x, std::int32_t y) override;
    // The counters run in Tick, shown or not.
    bool Sample(std::uint64_t now) override;
    void Tick(std::uint64_t now) override;
    void SetLineHeight(std::int32_t height) override;

private:
    NetStatsOverlay m_stats;
};

}  // namespace kor
