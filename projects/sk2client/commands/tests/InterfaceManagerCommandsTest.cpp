/*
 * Checks the script commands that work on the interface manager: opening, finding and closing
 * mounts, scene, drag, pan and target state, the input region, and the scale, sizes and rectangle
 * of the display. A test sets up state on the manager, the scaler or m_sides, runs a command by
 * number through RunRow with the stack before, the result code and the stack expected after, and
 * then reads the state the command left. Rows within a test build on each other, so their order
 * matters. Commands that need a display get one only after GiveScaler has run.
 */
#include "game/forgeline5/entities/TextPanel.h"
#include "graphics/ui/gui/UIScaler.h"
#include "sk2client/commands/testing/CommandHarness.h"
#include "ui/SubInterfaceMount.h"
#include "ui/components/Component.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;
using ui::SubInterfaceMount;

constexpr std::uint16_t kIsMounted = 40;
// Held to the same answers as kIsMounted; the mount test loops over both numbers.
constexpr std::uint16_t kIsMountedToo = 581;
constexpr std::uint16_t kCloseModals = 654;
constexpr std::uint16_t kOpenSub = 1509;
constexpr std::uint16_t kCloseSub = 1147;
constexpr std::uint16_t kHasSub = 1837;
constexpr std::uint16_t kGameView = 1199;
constexpr std::uint16_t kWorldView = 1567;
constexpr std::uint16_t kLoadingOverlay = 1066;
constexpr std::uint16_t kGetCursor = 1850;
constexpr std::uint16_t kSetDragStarted = 1454;
constexpr std::uint16_t kClearDragStarted = 1268;
constexpr std::uint16_t kResetPan = 144;
constexpr std::uint16_t kIsDragging = 1780;
constexpr std::uint16_t kIsPanning = 502;
constexpr std::uint16_t kIsTargetMode = 864;
constexpr std::uint16_t kEndTargetMode = 1046;
constexpr std::uint16_t kScaleFromSize = 117;
// Held to the same results as kScaleFromSize in the scale test's loop.
constexpr std::uint16_t kScaleFromSizeToo = 1063;
constexpr std::uint16_t kBackBuffer = 391;
constexpr std::uint16_t kGetDpi = 754;
constexpr std::uint16_t kMetrics = 43;
constexpr std::uint16_t kScalerValue = 489;
constexpr std::uint16_t kGetTargetRect = 1876;
constexpr std::uint16_t kSetTargetRect = 24;
constexpr std::uint16_t kResetTargetRect = 1193;
constexpr std::uint16_t kSetInputRegion = 1856;
constexpr std::uint16_t kClearInputRegion = 677;
constexpr std::uint16_t kHoverHooks = 392;

// A display whose size and DPI are plain public fields, so that a test can change either between
// two rows.
class FixedDisplay final : public graphics::ScalerDisplay {
public:
    Size GetBackBufferSize() const override { return m_size; }
    std::optional<std::int32_t> GetMainWindowDpi() const override { return m_dpi; }
    Size m_size{1920, 1080};
    // Emptied by a test to stand for a window whose DPI is not known; kGetDpi then answers 96.
    std::optional<std::int32_t> m_dpi = 144;
};

// Adds a game connection that records what it is sent, a scaler over a settable display, and a way
// to place mounts of a chosen type. The scaler is not handed over at construction, so a test can
// also see the answers given before the first frame.
class InterfaceManagerCommandsTest : public CommandFixture {
protected:
    InterfaceManagerCommandsTest()
    {
        // The body arrives as a span, which owns nothing, so its bytes are copied for the later
        // comparison. The list is separate from m_sent, which lets a test tell the game connection
        // from the active one.
        m_sides.sendGameMessage = [this](std::int32_t opcode, std::span<const std::uint8_t> body) {
            m_gameMessages.push_back({opcode, std::vector<std::uint8_t>(body.begin(), body.end())});
        };
    }
    // The drawing's scaler over the display, as the first frame hands it to the manager.
    void GiveScaler()
    {
        // The pointer has to be in place before the refresh, because the refresh is where the
        // manager takes up the frame services.
        ui::testing::ManagerFixture::m_client.m_frameServices.scaler = &m_scaler;
        m_manager->RefreshFrameServices();
    }
    // Writes the record straight into the manager's map, bypassing the open command, which makes
    // script mounts only. A record already under parentId is replaced.
    shared_ptr<SubInterfaceMount> AddMount(std::int32_t interfaceId, std::int32_t parentId, std::int32_t type)
    {
        auto mount = MakeShared<SubInterfaceMount>(interfaceId, parentId, type, false);
        // Must be open: a record in the closed state counts as no mount for the queries.
        mount->m_state = SubInterfaceMount::kStateOpen;
        m_manager->m_mounts[parentId] = mount;
        return mount;
    }

    FixedDisplay m_display;
    // Declared after m_display because members are constructed in declaration order and the scaler
    // is given the display. Later changes to m_display show through the scaler.
    graphics::UIScaler m_scaler{nullptr, m_display};
    std::vector<SentMessage> m_gameMessages;
    // Component 2, since the fixture already has kOther mounted under component 1.
    const std::int32_t m_parent = ui::PackComponentId(kMounted, 2);
};

TEST_F(InterfaceManagerCommandsTest, OpensScriptMountsSilentlyAndAnswersForThem)
{
    // Drops whatever the fixture's setup recorded, so that the emptiness checks below speak for
    // the open command alone.
    m_hooks.m_runs.clear();
    m_hooks.m_loads.clear();
    RunRow({kOpenSub, 0, {{m_parent, kOther}}, ScriptError::kContinue, {}});
    const shared_ptr<SubInterfaceMount>& mount = m_manager->FindMount(m_parent);
    ASSERT_TRUE(mount);
    EXPECT_EQ(mount->m_mountType, SubInterfaceMount::kTypeScript);
    EXPECT_EQ(mount->m_state, SubInterfaceMount::kStateOpen);
    EXPECT_TRUE(m_hooks.m_loads.empty()) << "no load hooks";
    EXPECT_TRUE(m_hooks.m_runs.empty()) << "no hook 41";

    // Both ids have to match: another interface under the right parent answers 0, and so does the
    // right interface under a parent without a mount.
    for (std::uint16_t opcode : {kIsMounted, kIsMountedToo}) {
        RunRow({opcode, 0, {{m_parent, kOther}}, ScriptError::kContinue, {{1}}});
        RunRow({opcode, 0, {{m_parent, kLocal}}, ScriptError::kContinue, {{0}}});
        RunRow({opcode, 0, {{ui::PackComponentId(kMounted, 3), kOther}}, ScriptError::kContinue, {{0}}});
    }
    RunRow({kHasSub, 0, {{m_parent}}, ScriptError::kContinue, {{1}}});
    RunRow({kHasSub, 0, {{ui::PackComponentId(kMounted, 3)}}, ScriptError::kContinue, {{0}}});
    // A record being closed answers as none, even with matching ids.
    mount->m_state = SubInterfaceMount::kStateClosed;
    RunRow({kIsMounted, 0, {{m_parent, kOther}}, ScriptError::kContinue, {{0}}});
    RunRow({kHasSub, 0, {{m_parent}}, ScriptError::kContinue, {{0}}});
    // Too few ints: a stack fault.
    RunRow({kIsMounted, 0, {{kOther}}, ScriptError::kError});
}

TEST_F(InterfaceManagerCommandsTest, RefusedMountChangesNothing)
{
    // The parent's own interface, and one that the parent is mounted under.
    RunRow({kOpenSub, 0, {{m_parent, kMounted}}, ScriptError::kContinue, {}});
    // A refusal is not a script error: the row above still expects kContinue, and only the absent
    // record shows that nothing was opened.
    EXPECT_FALSE(m_manager->FindMount(m_parent));
    // kOther already sits under kMounted:1, so mounting kMounted inside kOther would close a loop.
    const std::int32_t insideOther = ui::PackComponentId(kOther, 1);
    RunRow({kOpenSub, 0, {{insideOther, kMounted}}, ScriptError::kContinue, {}});
    EXPECT_FALSE(m_manager->FindMount(insideOther));
}

TEST_F(InterfaceManagerCommandsTest, ClosesOnlyScriptMountsAndTheirScriptChildren)
{
    // The fixture's mount of kOther under kMounted:1 is of type 1: not the command's to close.
    const std::int32_t fixtureParent = ui::PackComponentId(kMounted, 1);
    // Closing a mount of the wrong type leaves it alone and the script carries on.
    RunRow({kCloseSub, 0, {{fixtureParent}}, ScriptError::kContinue, {}});
    EXPECT_TRUE(m_manager->FindMount(fixtureParent));
    // A modal mount is not closed either.
    AddMount(kLocal, m_parent, SubInterfaceMount::kTypeModal);
    RunRow({kCloseSub, 0, {{m_parent}}, ScriptError::kContinue, {}});
    EXPECT_TRUE(m_manager->FindMount(m_parent));

    // A script mount closes with the script mounts inside it; a modal one inside stays.
    m_manager->m_mounts.erase(fixtureParent);
    // m_parent still holds the modal mount from above. Opening puts a script mount in its place;
    // were the modal one still there, the close below would leave it standing.
    RunRow({kOpenSub, 0, {{m_parent, kOther}}, ScriptError::kContinue, {}});
    // Both parents are components of kOther, so these mounts lie one level below the one at
    // m_parent and are reached only through it.
    const std::int32_t scriptInside = ui::PackComponentId(kOther, 1);
    const std::int32_t modalInside = ui::PackComponentId(kOther, 0);
    RunRow({kOpenSub, 0, {{scriptInside, kLocal}}, ScriptError::kContinue, {}});
    AddMount(kLocal, modalInside, SubInterfaceMount::kTypeModal);
    m_hooks.m_runs.clear();
    RunRow({kCloseSub, 0, {{m_parent}}, ScriptError::kContinue, {}});
    EXPECT_FALSE(m_manager->FindMount(m_parent));
    EXPECT_FALSE(m_manager->FindMount(scriptInside));
    EXPECT_TRUE(m_manager->FindMount(modalInside));
    EXPECT_TRUE(m_hooks.m_runs.empty()) << "closing silently raises no hook 41";
}

TEST_F(InterfaceManagerCommandsTest, CloseModalsSendsOnTheGameConnectionAndClosesModalsOnly)
{
    // The manager's own way out for messages, installed to show that the command does not send 58
    // there as well.
    ui::testing::RecordingMessageSink sink;
    m_manager->SetMessageSink(&sink);
    AddMount(kLocal, m_parent, SubInterfaceMount::kTypeModal);
    // The same interface is mounted under both parents, so only the mount type can decide which
    // one closes.
    const std::int32_t scriptParent = ui::PackComponentId(kMounted, 3);
    AddMount(kLocal, scriptParent, SubInterfaceMount::kTypeScript);
    RunRow({kCloseModals, 0, {}, ScriptError::kContinue, {}});
    EXPECT_EQ(m_gameMessages, (std::vector<SentMessage>{{58, {}}}));
    EXPECT_TRUE(sink.m_sent.empty()) << "message 58 is sent once, on the game connection";
    EXPECT_TRUE(m_sent.empty()) << "not on whatever connection is active";
    EXPECT_FALSE(m_manager->FindMount(m_parent));
    EXPECT_TRUE(m_manager->FindMount(scriptParent));
    // The sink is local to this test, so the manager must let go of it before it is destroyed.
    m_manager->SetMessageSink(nullptr);
}

TEST_F(InterfaceManagerCommandsTest, WorldViewGameViewAndCursor)
{
    // Both flags start off, so the value 1 has to switch on each of them.
    m_manager->m_sceneEnabled = false;
    m_manager->m_sceneShown = false;
    RunRow({kWorldView, 0, {{1}}, ScriptError::kContinue, {}});
    EXPECT_TRUE(m_manager->m_sceneEnabled && m_manager->m_sceneShown);
    // Any other value disables; "shown" stays latched.
    RunRow({kWorldView, 0, {{2}}, ScriptError::kContinue, {}});
    EXPECT_FALSE(m_manager->m_sceneEnabled);
    EXPECT_TRUE(m_manager->m_sceneShown);
    // Cleared by hand, as disabling does not clear it; the row with 0 then shows that disabling
    // does not set it either.
    m_manager->m_sceneShown = false;
    RunRow({kWorldView, 0, {{0}}, ScriptError::kContinue, {}});
    EXPECT_FALSE(m_manager->m_sceneEnabled || m_manager->m_sceneShown);

    // Without a game view the answer is -1, otherwise the packed id of the component.
    RunRow({kGameView, 0, {}, ScriptError::kContinue, {{-1}}});
    const shared_ptr<ui::Component> view = ComponentAt(kMounted, 2);
    m_manager->m_gameView = view;
    RunRow({kGameView, 0, {}, ScriptError::kContinue, {{IdOf(*view)}}});

    m_manager->m_cursor = 37;
    RunRow({kGetCursor, 0, {}, ScriptError::kContinue, {{37}}});
}

TEST_F(InterfaceManagerCommandsTest, DragPanAndTargetModeState)
{
    RunRow({kSetDragStarted, 0, {}, ScriptError::kContinue, {}});
    EXPECT_TRUE(m_manager->m_dragging);
    RunRow({kClearDragStarted, 0, {}, ScriptError::kContinue, {}});
    EXPECT_FALSE(m_manager->m_dragging);

    const shared_ptr<ui::Component> target = ComponentAt(kMounted, 2);
    RunRow({kIsDragging, 0, {}, ScriptError::kContinue, {{0}}});
    // m_dragging is false at this point, so the answer 1 comes from the drag component and not
    // from the flag that the two commands above switch.
    m_manager->m_dragComponent = target;
    RunRow({kIsDragging, 0, {}, ScriptError::kContinue, {{1}}});

    RunRow({kIsPanning, 0, {}, ScriptError::kContinue, {{0}}});
    m_manager->m_scrollDrag.component = target;
    m_manager->m_scrollDrag.sampleCount = 3;
    RunRow({kIsPanning, 0, {}, ScriptError::kContinue, {{1}}});
    // Cleared so that the check below shows the pan reset running no hook.
    m_hooks.m_runs.clear();
    RunRow({kResetPan, 0, {}, ScriptError::kContinue, {}});
    EXPECT_EQ(m_manager->m_scrollDrag.sampleCount, 0u);
    RunRow({kIsPanning, 0, {}, ScriptError::kContinue, {{0}}});
    EXPECT_TRUE(m_hooks.m_runs.empty());

    RunRow({kIsTargetMode, 0, {}, ScriptError::kContinue, {{0}}});
    // Target mode is set by hand here, so the component needs an end hook for the command to have
    // something to queue.
    ui::testing::ManagerFixture::GiveHook(*target, ui::InterfaceManager::kHookTargetEnd);
    m_manager->m_targeting = true;
    m_manager->m_targetPackedId = IdOf(*target);
    m_manager->m_targetSubIndex = -1;
    RunRow({kIsTargetMode, 0, {}, ScriptError::kContinue, {{1}}});
    // Leaves only the requests queued by ending target mode, which makes the count of 1 below
    // exact.
    m_manager->m_hookRequests.clear();
    RunRow({kEndTargetMode, 0, {}, ScriptError::kContinue, {}});
    EXPECT_FALSE(m_manager->m_targeting);
    ASSERT_EQ(m_manager->m_hookRequests.size(), 1u);
    EXPECT_EQ(m_manager->m_hookRequests[0].hook, ui::InterfaceManager::kHookTargetEnd);
}

TEST_F(InterfaceManagerCommandsTest, InputRegionAndHoverHooks)
{
    RunRow({kSetInputRegion, 0, {{1, 2, 3, 4}}, ScriptError::kContinue, {}});
    EXPECT_EQ(std::vector<std::int32_t>(std::begin(m_manager->m_inputRect), std::end(m_manager->m_inputRect)),
              (std::vector<std::int32_t>{1, 2, 3, 4}));
    RunRow({kClearInputRegion, 0, {}, ScriptError::kContinue, {}});
    EXPECT_EQ(std::vector<std::int32_t>(std::begin(m_manager->m_inputRect), std::end(m_manager->m_inputRect)),
              (std::vector<std::int32_t>{0, 0, 0, 0}));
    RunRow({kSetInputRegion, 0, {{1, 2, 3}}, ScriptError::kError});

    // Only 1 enables. The 2 comes right after the 1, so a command that merely ignored unknown
    // values would leave the hooks on and fail.
    for (const auto& [flag, expected] : std::vector<std::pair<std::int32_t, bool>>{{0, false}, {1, true}, {2, false}}) {
        RunRow({kHoverHooks, 0, {{flag}}, ScriptError::kContinue, {}});
        EXPECT_EQ(m_manager->m_hoverHooksEnabled, expected) << flag;
    }
}

TEST_F(InterfaceManagerCommandsTest, DisplayReadersWithAndWithoutAScaler)
{
    // Before the first frame there is no back buffer; the DPI is the default one.
    RunRow({kBackBuffer, 0, {}, ScriptError::kContinue, {{0, 0}}});
    RunRow({kGetDpi, 0, {}, ScriptError::kContinue, {{96}}});
    GiveScaler();
    RunRow({kBackBuffer, 0, {}, ScriptError::kContinue, {{1920, 1080}}});
    RunRow({kGetDpi, 0, {}, ScriptError::kContinue, {{144}}});
    // The scaler is still there but the display no longer knows its DPI, which gives the same 96
    // as having no scaler.
    m_display.m_dpi.reset();
    RunRow({kGetDpi, 0, {}, ScriptError::kContinue, {{96}}});
}

TEST_F(InterfaceManagerCommandsTest, ScaleFromSize)
{
    GiveScaler();
    for (std::uint16_t opcode : {kScaleFromSize, kScaleFromSizeToo}) {
        // Reset for each number, so that the second command cannot pass on the scale left by the
        // first.
        m_scaler.SetRequestedScale(0.0f);
        RunRow({opcode, 0, {{1280, 720}}, ScriptError::kContinue, {}});
        // 1280 / 1920 and 720 / 1080 are both 0.6667, so width and height agree on the scale.
        EXPECT_NEAR(m_scaler.GetRequestedScale(), 0.6667f, 1e-4f);
    }
    // A scale not above 0 changes nothing, nor does a back buffer without width or height.
    for (const std::array<std::int32_t, 2>& size :
         std::vector<std::array<std::int32_t, 2>>{{0, 720}, {-1280, 720}, {1280, 0}}) {
        // The expected 0.6667 is what the loop above left behind. A zero or negative value on one
        // side is enough to keep it, even when the other side is valid.
        RunRow({kScaleFromSize, 0, {{size[0], size[1]}}, ScriptError::kContinue, {}});
        EXPECT_NEAR(m_scaler.GetRequestedScale(), 0.6667f, 1e-4f) << size[0] << " x " << size[1];
    }
    m_display.m_size = {0, 1080};
    RunRow({kScaleFromSize, 0, {{1920, 1080}}, ScriptError::kContinue, {}});
    EXPECT_NEAR(m_scaler.GetRequestedScale(), 0.6667f, 1e-4f);
    RunRow({kScaleFromSize, 0, {{1920}}, ScriptError::kError});
}

// The three results are x, y and the length of the pair, each times 100. For (3, 4) the length is
// 5, giving 500. For (0.5, 0.5) it is about 0.707, which is cut to 0 before the multiplication and
// so gives 0, not 70.
TEST_F(InterfaceManagerCommandsTest, ApplicationMetricsTruncateTheLengthFirst)
{
    RunRow({kMetrics, 0, {}, ScriptError::kContinue, {{0, 0, 0}}});
    m_sides.applicationPair = {3.0f, 4.0f};
    RunRow({kMetrics, 0, {}, ScriptError::kContinue, {{300, 400, 500}}});
    m_sides.applicationPair = {0.5f, 0.5f};
    RunRow({kMetrics, 0, {}, ScriptError::kContinue, {{50, 50, 0}}});
}

TEST_F(InterfaceManagerCommandsTest, ScalerValueAndTargetRect)
{
    GiveScaler();
    // After -5 the value reads 0, while 7 is kept as it is.
    RunRow({kScalerValue, 0, {{-5}}, ScriptError::kContinue, {}});
    EXPECT_EQ(m_scaler.GetViewportValue(), 0);
    RunRow({kScalerValue, 0, {{7}}, ScriptError::kContinue, {}});
    EXPECT_EQ(m_scaler.GetViewportValue(), 7);

    // The values are x, y, width and height in push order, and the reader returns them in the same
    // order.
    RunRow({kSetTargetRect, 0, {{10, 20, 640, 360}}, ScriptError::kContinue, {}});
    const graphics::InterfaceViewport& rect = m_scaler.GetViewport();
    EXPECT_EQ((std::array<std::int32_t, 4>{rect.x, rect.y, rect.width, rect.height}),
              (std::array<std::int32_t, 4>{10, 20, 640, 360}));
    RunRow({kGetTargetRect, 0, {}, ScriptError::kContinue, {{10, 20, 640, 360}}});
    RunRow({kResetTargetRect, 0, {}, ScriptError::kContinue, {}});
    RunRow({kGetTargetRect, 0, {}, ScriptError::kContinue, {{0, 0, 0, 0}}});
    RunRow({kSetTargetRect, 0, {{1, 2, 3}}, ScriptError::kError});
}

TEST_F(InterfaceManagerCommandsTest, LoadingOverlayTakesElevenValuesInPushOrder)
{
    // 99 lies beneath the arguments; finding it alone afterwards proves that exactly eleven values
    // were taken, with or without a panel.
    StackImage in{{99}};
    // Each value equals its position in push order, so the ids 7, 8 and 9 requested below are the
    // seventh to ninth values pushed.
    for (std::int32_t value = 1; value <= 11; ++value)
        in.ints.push_back(value);
    RunRow({kLoadingOverlay, 0, in, ScriptError::kContinue, {{99}}});  // no status box: dropped
    game::TextPanel panel;
    std::vector<std::int32_t> requested;
    panel.SetSources({nullptr, nullptr, [&requested](std::int32_t id) { requested.push_back(id); }});
    m_sides.statusPanel = &panel;
    RunRow({kLoadingOverlay, 0, in, ScriptError::kContinue, {{99}}});
    EXPECT_TRUE(panel.IsEnabled());
    EXPECT_EQ(requested, (std::vector<std::int32_t>{7, 8, 9}));  // the three sprite ids
    RunRow({kLoadingOverlay, 0, {{1, 2, 3}}, ScriptError::kError});
}

}  // namespace
}  // namespace kor::opcode::testing
