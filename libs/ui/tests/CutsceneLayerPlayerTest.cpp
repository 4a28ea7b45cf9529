/*
 * Checks the link between the cutscene player and the interface component that shows it. The side
 * object joins the two: a draw of the layer shows the player's current time and lets the next
 * Update advance the clock, while the end of a cutscene travels back through the side as a run of
 * the layer's finished hook. Destroying the layer in mid-play also ends the cutscene. Components
 * are created through a registered class, so the fixture sets that registration up and puts the
 * former one back.
 */
#include "ui/CutsceneLayerPlayer.h"

#include "ui/Cutscene2DPlayer.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/HookProperties.h"
#include "ui/components/testing/RecordingInterfaceCanvas.h"
#include "ui/components/testing/WidgetFakes.h"
#include "ui/testing/Cutscene2DFakes.h"
#include "ui/testing/Cutscene2DWriter.h"
#include "ui/testing/InterfaceFakes.h"

#include <gtest/gtest.h>

#include <memory>

namespace kor::ui {
namespace {

class CutsceneLayerPlayerTest : public ::testing::Test {
protected:
    // Registering returns the creator that was there before, which is kept so that the destructor
    // can restore it for other tests.
    CutsceneLayerPlayerTest() : previous(RegisterComponentClass(27, nullptr))
    {
        // One scene of 4 s whose image fades in over the first 2 s.
        services.AddImage(1);
        Cutscene2DDefinition definition;
        Cutscene2DScene& scene = definition.scenes.emplace_back();
        scene.start = 0;
        scene.end = 4;
        Cutscene2DLayer& layer = scene.layers.emplace_back();
        layer.imageId = 1;
        layer.alpha = testing::MakeCurve<ScalarCurve>({{0, 0}, {2, 1}});
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function and
        // cannot be used in a constructor.
        EXPECT_TRUE(testing::DecodeWrittenCutscene2D(player.GetDefinitions(), 9, definition));
        RegisterCutsceneLayerClass(&side);
    }
    ~CutsceneLayerPlayerTest() override
    {
        // The registration points to a member of this fixture, so it is withdrawn here, before the
        // members are destroyed.
        RegisterCutsceneLayerClass(nullptr);
        RegisterComponentClass(27, previous);
    }

    kor::shared_ptr<CutsceneLayer> MakeLayer(std::uint16_t index, std::uint16_t subIndex)
    {
        auto component = CreateComponent({}, 27, -1);
        // The cast relies on class 27 creating a CutsceneLayer, as registered in the constructor.
        // The result shares ownership with the component, so once this function returns the caller
        // holds the layer and a Reset can destroy it.
        kor::shared_ptr<CutsceneLayer> layer(component, static_cast<CutsceneLayer*>(component.Get()));
        layer->m_interfaceId = 40;
        layer->m_componentIndex = index;
        layer->m_subIndex = subIndex;
        layer->m_width = 400;
        layer->m_height = 300;
        layer->m_hooks = std::make_unique<game::HookProperties>();
        layer->m_hooks->m_table.Set(CutsceneLayerSide::kFinishedHook, ScriptHook{31, {kor::Variant(std::int32_t{6})}});
        return layer;
    }

    // The alpha byte of the cutscene's one sprite; -1 when none was drawn.
    int DrawnAlpha(CutsceneLayer& layer)
    {
        // Not a mere query: drawing the layer also counts as the draw that lets the next Update
        // move the clock. The alpha is the low byte of the colour, and a layer at alpha 0 draws no
        // sprite, so that too gives -1.
        testing::RecordingInterfaceCanvas canvas;
        DrawContext context;
        context.canvas = &canvas;
        layer.Draw(&context, 0, 0, 0.0f);
        int alpha = -1;
        for (const auto& call : canvas.sprites.calls)
            if (call.kind == testing::RecordingSpriteCanvas::Kind::Stretched)
                alpha = static_cast<int>(call.colour & 0xff);
        return alpha;
    }

    ComponentCreator previous;
    // The order matters: the player is built from the services, and the side from the player and
    // the runner, so the side is also the first of them to be destroyed.
    testing::FakeCutsceneServices services;
    Cutscene2DPlayer player{services};
    testing::RecordingHookRunner runner;
    PlayerCutsceneLayerSide side{player, runner, nullptr, nullptr};
};

TEST_F(CutsceneLayerPlayerTest, TheEndRunsHook54WithTheLayersReferenceAndTheReasonFirst)
{
    struct Case {
        std::uint16_t index, subIndex;
        std::uint64_t key;
    };
    // The low half is the interface id above the component index: 40 is 0x28, so index 5 gives
    // 0x00280005, and index 0xffff gives all ones whatever the interface. The high half is the sub
    // index plus one in 16 bits: 7 becomes 8, 0 becomes 1, and 0xffff wraps to 0.
    const Case cases[] = {
        {5, 0xffff, 0x0000'0000'0028'0005ull},
        {5, 7, 0x0000'0008'0028'0005ull},
        {0xffff, 0xffff, 0x0000'0000'ffff'ffffull},
        {0xffff, 0, 0x0000'0001'ffff'ffffull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The runner outlives each pass, so earlier runs are dropped for the count of one to hold.
        runner.m_runs.clear();
        auto layer = MakeLayer(c.index, c.subIndex);
        ASSERT_TRUE(player.Play(9, false));
        player.Stop(Cutscene2DPlayer::kScript);
        ASSERT_EQ(runner.m_runs.size(), 1u);
        const auto& run = runner.m_runs[0];
        EXPECT_EQ(run.hook, 54);
        EXPECT_EQ(run.scriptId, 31);
        EXPECT_EQ(run.key, c.key);
        EXPECT_EQ(run.component, layer.Get());
        EXPECT_EQ(run.eventInts[1], 1);
        EXPECT_EQ(run.budget, 500000);
    }
}

TEST_F(CutsceneLayerPlayerTest, DrawingShowsTheShownTimeAndLetsTheClockRun)
{
    auto layer = MakeLayer(1, 0xffff);
    EXPECT_EQ(DrawnAlpha(*layer), -1);  // nothing plays
    ASSERT_TRUE(player.Play(9, false));
    player.Update(0.0f);  // resources ready: visible
    EXPECT_EQ(DrawnAlpha(*layer), -1);  // alpha 0 at the start
    // The draw before it put no sprite on the canvas but still counted, so the clock moves.
    player.Update(1.0f);  // drawn: the clock runs
    EXPECT_FLOAT_EQ(player.GetTime(), 1.0f);
    player.Update(1.0f);  // not drawn since: it stands
    EXPECT_FLOAT_EQ(player.GetTime(), 1.0f);
    player.SetPaused(true);
    // Halfway through the 2 s fade alpha is 0.5, and 0.5 * 255 = 127.5 is cut to 127. This draw
    // would let the next Update advance, so the unchanged value after it is due to the pause
    // alone.
    EXPECT_EQ(DrawnAlpha(*layer), 127);
    player.Update(1.0f);
    EXPECT_EQ(DrawnAlpha(*layer), 127);  // paused: the stopped time
}

TEST_F(CutsceneLayerPlayerTest, DestroyingTheLayerMidCutsceneStopsItWithReason3)
{
    auto layer = MakeLayer(1, 0xffff);
    ASSERT_TRUE(player.Play(9, false));
    layer.Reset();
    EXPECT_EQ(player.GetCurrentId(), -1);
    ASSERT_EQ(runner.m_runs.size(), 1u);
    EXPECT_EQ(runner.m_runs[0].eventInts[1], 3);
    // The hook still runs, but without a component, as the layer is already going away.
    EXPECT_EQ(runner.m_runs[0].component, nullptr);
    EXPECT_EQ(side.GetFinishedHandlerOwner(), nullptr);
    // With no layer left to own the handler, a later cutscene plays and stops without another hook
    // run.
    ASSERT_TRUE(player.Play(9, false));
    player.Stop(Cutscene2DPlayer::kScript);
    EXPECT_EQ(runner.m_runs.size(), 1u);
}

// Without a layout of its own the side lays subtitles out with the draw context's label fonts: the
// line centred over the picture in the style's font, its box behind it; no fonts, no subtitles.
TEST_F(CutsceneLayerPlayerTest, SubtitlesUseTheDrawContextsLabelFonts)
{
    struct Texts final : Cutscene2DTextSource {
        std::string_view GetText(std::uint32_t) const override { return "Hello"; }
    };
    services.texts = std::make_shared<Texts>();
    Cutscene2DDefinition definition;
    // The same size as the layer, so that design units and drawn pixels agree in the positions
    // below.
    definition.designWidth = 400;
    definition.designHeight = 300;
    definition.subtitleEnumeration = 5;
    Cutscene2DScene& scene = definition.scenes.emplace_back();
    scene.end = 4;
    scene.subtitles.push_back({"", 1, 0.0f, 2.0f});
    ASSERT_TRUE(testing::DecodeWrittenCutscene2D(player.GetDefinitions(), 10, definition));
    player.SetSubtitleStyle(0, 3);  // the fixed-metric font
    auto layer = MakeLayer(1, 0xffff);
    ASSERT_TRUE(player.Play(10, false));
    player.Update(0.0f);

    // No update runs between the passes, so both draw time 0, when the subtitle is up; the fonts
    // are the sole difference.
    for (const bool withFonts : {true, false}) {
        SCOPED_TRACE(withFonts);
        testing::FixedFontSource fonts;
        testing::RecordingInterfaceCanvas canvas;
        DrawContext context;
        context.canvas = &canvas;
        context.fonts = withFonts ? &fonts : nullptr;
        layer->Draw(&context, 0, 0, 0.0f);
        std::size_t boxes = 0;
        for (const auto& call : canvas.calls)
            boxes += call.kind == testing::RecordingInterfaceCanvas::Kind::Fill && call.colour == kSubtitleBoxColour;
        if (!withFonts) {
            EXPECT_EQ(boxes, 0u);
            continue;
        }
        EXPECT_EQ(boxes, 1u);
        // Ascent 10 and margins 4: a block 4 high, its top 50 above the picture's bottom.
        ASSERT_EQ(fonts.font.lines.size(), 1u);
        EXPECT_EQ(fonts.font.lines[0].text, "Hello");
        EXPECT_EQ(fonts.font.lines[0].x, (400 - 5 * testing::FixedMetricFont::kCharWidth) / 2);
        // The top of the block is at 300 - 4 - 50 = 246, and the ascent of 10 puts the baseline at
        // 256.
        EXPECT_EQ(fonts.font.lines[0].y, 300 - 4 - 50 + 10);
        EXPECT_EQ(fonts.font.lines[0].colour, kSubtitleTextColour);
    }
}

}  // namespace
}  // namespace kor::ui
