// The program's developer overlays: their panels in order, the network panel among them, and the
// diagnostics preference's switch over them, which stops acting once the overlays are gone.
#include "sk2client/services/ProgramDevOverlays.h"

#include "graphics/view/overlays/OverlayPanel.h"
#include "sk2client/console/NetStatsOverlay.h"
#include "sk2client/prefs/PreferenceClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kor {
namespace {

// Reports no content or lobby or game connection: both flags are false and both views are
// value-initialized, so the panel under test has a source but no live traffic.
class SilentNetSources final : public NetStatsSources {
public:
    bool HasContentConnection() const override { return false; }
    bool IsContentActive() const override { return false; }
    NetConnectionView GetGameConnection() const override { return {}; }
    NetConnectionView GetLobbyConnection() const override { return {}; }
};

// Keeps the manager's own order, so comparing the result checks sequence as well as membership.
std::vector<std::int32_t> PanelIds(const graphics::OverlayManager& manager)
{
    std::vector<std::int32_t> ids;
    for (const kor::shared_ptr<graphics::OverlayPanel>& panel : manager.GetPanels())
        ids.push_back(panel->GetId());
    return ids;
}

TEST(ProgramDevOverlaysTest, TheNetworkPanelFollowsTheOthersWhenTheClientHasConnections)
{
    ProgramDevOverlays without([] { return nullptr; });
    // The order is not numeric: 2 comes before 1. Without a sources argument, id 20 is absent.
    EXPECT_EQ(PanelIds(without.GetManager()), (std::vector<std::int32_t>{2, 1, 9, 11}));
    ProgramDevOverlays with([] { return nullptr; }, std::make_unique<SilentNetSources>());
    EXPECT_EQ(PanelIds(with.GetManager()), (std::vector<std::int32_t>{2, 1, 9, 11, 20}));
    // Passing sources adds panel 20 at the end but shows nothing: the panel and the whole overlay
    // both start hidden.
    EXPECT_FALSE(with.GetManager().FindPanel(20)->m_visible);
    EXPECT_FALSE(with.GetManager().m_shown);
}

TEST(ProgramDevOverlaysTest, DiagnosticsSwitchShowsTheNetworkPanelWithGraphsUntilTheOverlaysGo)
{
    auto overlays = std::make_unique<ProgramDevOverlays>([] { return nullptr; }, std::make_unique<SilentNetSources>());
    graphics::OverlayManager& manager = overlays->GetManager();
    // Cleared first so that the later true value can only come from the switch.
    manager.m_showGraphs = false;
    // This shared handle outlives the overlays below, whereas the manager reference must not be
    // used after the reset.
    const kor::shared_ptr<DiagnosticsPanels> panels = overlays->GetDiagnosticsPanels();
    panels->SetExpandOnHover(false);
    panels->ShowPanelsOfKind(20);
    // Hover and panel kind are chosen while the switch is still off; the checks after enabling
    // cover both.
    panels->SetEnabled(true);
    EXPECT_TRUE(manager.m_shown);
    EXPECT_TRUE(manager.m_showGraphs);
    EXPECT_FALSE(manager.m_hoverExpansion);
    EXPECT_TRUE(manager.FindPanel(20)->m_visible);
    panels->SetEnabled(false);
    EXPECT_FALSE(manager.m_shown);

    // The preference keeps its handle: switching it after the console went touches nothing.
    overlays.reset();
    // No expectations follow because the manager can no longer be read; the test passes if all
    // three calls return normally.
    panels->SetEnabled(true);
    panels->SetExpandOnHover(true);
    panels->ShowPanelsOfKind(20);
}

}  // namespace
}  // namespace kor
