// The world-space HUD against recording entities and a recording 2-D renderer, seen through a fixed
// camera at the origin looking along +z (90 degrees, square view).
#include "sk2client/hud/WorldSpaceHud.h"
#include "sk2client/services/MovingEntitySide.h"
#include "sk2client/services/ProgramWorldHud.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "hal/render/view/ViewTransforms.h"
#include "sk2client/hud/WorldSpaceHudPart.h"
#include "sk2client/testing/StraightAheadHudView.h"
#include "game/forgeline5/config/DefaultsFiles.h"
#include "game/forgeline5/config/SmallDefinitionTypes.h"
#include "game/forgeline5/entities/OverheadMarkers.h"
#include "game/forgeline5/entities/SpriteSetCache.h"
#include "core/io/ByteReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

namespace kor {
namespace {

using FixedView = testing::StraightAheadHudView;

// One recorded drawing call in a form shared by all kinds. For text, id is the font, y the
// baseline and the sizes stay 0; for an unclipped sprite clipW equals w. The entries are built by
// position, so the field order matters to each push_back below.
struct HudCall {
    std::string kind;  // "sprite", "clipped", "fill", "text"
    std::int32_t id = 0;
    std::int32_t x = 0, y = 0, w = 0, h = 0;
    std::int32_t clipW = 0;
    std::uint32_t colour = 0;
    std::string text;
    std::int32_t frame = 0;
};

// Answers size questions from maps that the test fills and appends each drawing call to one list,
// so a test can check both what was drawn and in which order. An id missing from the maps counts
// as a sprite that is not there.
class RecordingHudCanvas final : public WorldHudCanvas {
public:
    static constexpr std::int32_t kCharWidth = 6;

    std::optional<HudSpriteSize> GetSprite(std::int32_t id) override
    {
        const auto found = sprites.find(id);
        return found == sprites.end() ? std::nullopt : std::optional<HudSpriteSize>(found->second);
    }
    void DrawSprite(std::int32_t id, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                    std::uint32_t colour) override
    {
        calls.push_back({"sprite", id, x, y, w, h, w, colour, {}});
    }
    // The clip height is not recorded; a test can check just the clipped width.
    void DrawSpriteClipped(std::int32_t id, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                           std::int32_t clipW, std::int32_t, std::uint32_t colour) override
    {
        calls.push_back({"clipped", id, x, y, w, h, clipW, colour, {}});
    }
    void FillRect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint32_t colour) override
    {
        calls.push_back({"fill", 0, x, y, w, h, w, colour, {}});
    }
    std::optional<HudSpriteSize> GetSpriteFrame(std::int32_t id, std::int32_t frame) override
    {
        // Looked up by set and frame together, separately from the plain sprites, so a test must
        // register a head icon's size here and not in the sprites map.
        const auto found = frames.find({id, frame});
        return found == frames.end() ? std::nullopt : std::optional<HudSpriteSize>(found->second);
    }
    void DrawSpriteFrame(std::int32_t id, std::int32_t frame, std::int32_t x, std::int32_t y, std::int32_t w,
                         std::int32_t h, std::uint32_t colour) override
    {
        // Recorded under the same kind as a plain sprite, with the frame number filled in, so
        // Of("sprite") returns both sorts in drawing order.
        calls.push_back({"sprite", id, x, y, w, h, w, colour, {}, frame});
    }
    void DrawShadowedText(std::int32_t font, std::string_view text, std::int32_t x, std::int32_t baseline,
                          std::uint32_t colour, std::span<const game::OverheadCharOffset> moves) override
    {
        // Shares the kind "text" with DrawText, so tests find a text whichever way it was drawn;
        // the character moves are kept apart and replaced by each shadowed text.
        calls.push_back({"text", font, x, baseline, 0, 0, 0, colour, std::string(text)});
        offsets.assign(moves.begin(), moves.end());
    }
    std::optional<HudFontMetrics> GetFont(std::int32_t id) override
    {
        // A single font exists, 12 high with its baseline 10 below the top. The 12 and the 10 come
        // back in the expected text positions throughout this file.
        return id == fontId ? std::optional<HudFontMetrics>(HudFontMetrics{12, 10}) : std::nullopt;
    }
    std::int32_t TextWidth(std::int32_t, std::string_view text) override
    {
        // Fixed-width text makes the expected positions easy to work out: "hello" is 5 x 6 = 30
        // wide in any font.
        return static_cast<std::int32_t>(text.size()) * kCharWidth;
    }
    void DrawText(std::int32_t font, std::string_view text, std::int32_t x, std::int32_t baseline,
                  std::uint32_t colour) override
    {
        calls.push_back({"text", font, x, baseline, 0, 0, 0, colour, std::string(text)});
    }

    // Filters by kind and keeps the order of the calls, which lets tests take index 0 as the
    // background and 1 as the fill of a bar.
    std::vector<HudCall> Of(const std::string& kind) const
    {
        std::vector<HudCall> out;
        for (const HudCall& call : calls) {
            if (call.kind == kind)
                out.push_back(call);
        }
        return out;
    }

    std::map<std::int32_t, HudSpriteSize> sprites;
    // The last shadowed text's character moves.
    std::vector<game::OverheadCharOffset> offsets;
    // Head icons' pictures by set and frame.
    std::map<std::pair<std::int32_t, std::int32_t>, HudSpriteSize> frames;
    std::vector<HudCall> calls;
    std::int32_t fontId = 1;
};

// An entity whose answers are plain fields set by the test. Its health bars are handed out as a
// mutable pointer, so the HUD's removal of ended updates shows in the field afterwards. Overhead
// texts are recorded here and not on the canvas, which ties each one to its owner.
class RecordingEntity final : public HudEntity {
public:
    math::Vector3 GetPosition() const override { return position; }
    std::int32_t GetHeight() const override { return height; }
    std::int32_t GetLevel() const override { return level; }
    const HudSceneView* GetSceneView() const override { return view; }
    std::int32_t GetOverheadIndex() const override { return overheadIndex; }
    bool SuppressesOverhead() const override { return suppressed; }
    // An empty string stands for having no text and is reported as null.
    const std::string* GetOverheadText(std::uint32_t) override { return text.empty() ? nullptr : &text; }
    void DrawOverheadText(WorldHudCanvas&, std::string_view shown, std::int32_t x, std::int32_t top, std::int32_t width,
                          std::int32_t, std::uint32_t) override
    {
        // Keeps the x and the top exactly as the HUD passes them: x is the anchor's column, not
        // the left edge of the text.
        drawnTexts.push_back({"overhead", 0, x, top, width, 0, 0, 0, std::string(shown)});
    }
    std::span<const HudHeadIcon> GetHeadIcons() override { return icons; }
    std::vector<HudBarSlot>* GetHealthBars() override { return &bars; }
    std::int32_t GetBarState(const HudBarDefinition&, std::int32_t) override { return barState; }
    std::span<const HudHitMark> GetHitMarks() override { return hitMarks; }
    // An icon id of -1 means that the entity has no marker at all.
    HudNpcMarker* GetMarker() override { return marker.iconId == -1 ? nullptr : &marker; }

    math::Vector3 position{0.0f, 0.0f, 1000.0f};
    std::int32_t height = 200;
    std::int32_t level = 0;
    const HudSceneView* view = nullptr;
    std::int32_t overheadIndex = 0;
    bool suppressed = false;
    std::string text;
    std::vector<HudHeadIcon> icons;
    std::vector<HudBarSlot> bars;
    std::int32_t barState = 0;
    std::vector<HudHitMark> hitMarks;
    HudNpcMarker marker;
    std::vector<HudCall> drawnTexts;
};

// The HUD's questions about the game, answered from fields: time, fonts, hit mark definitions, the
// NPC list, the pointer and the menu. Menu entries are only noted by entity, so a test can count
// how often an NPC was offered.
class RecordingHudSides final : public WorldHudSides {
public:
    std::uint32_t GetTick() override { return tick; }
    std::int32_t GetOverheadFont() override { return 1; }
    std::int32_t GetDefaultHitMarkFont() override { return 1; }
    // No replacement is given, and the HUD then shows the text as it was.
    std::optional<std::string> FilterText(const std::string&) override { return std::nullopt; }
    const HudHitMarkDefinition* GetHitMarkDefinition(std::int32_t type) override
    {
        const auto found = hitMarks.find(type);
        return found == hitMarks.end() ? nullptr : &found->second;
    }
    std::span<const std::array<std::int32_t, 2>> GetHitMarkSlotOffsets() override { return slotOffsets; }
    std::size_t GetNpcCount() override { return npcs.size(); }
    kor::shared_ptr<HudEntity> GetNpc(std::size_t index) override { return npcs.at(index); }
    std::array<std::int32_t, 2> GetPointer() override { return pointer; }
    // All NPCs count as local except the one that foreign points to.
    bool IsInLocalWorldInstance(HudEntity& npc) override { return &npc != foreign; }
    void AddNpcMenuEntries(HudEntity& npc) override { menuEntries.push_back(&npc); }
    bool IsMenuShown() override { return menuShown; }

    std::uint32_t tick = 100;
    std::map<std::int32_t, HudHitMarkDefinition> hitMarks;
    std::vector<std::array<std::int32_t, 2>> slotOffsets;
    std::vector<kor::shared_ptr<HudEntity>> npcs;
    // Far outside the view, so no marker is hovered unless a test moves the pointer.
    std::array<std::int32_t, 2> pointer{-1000, -1000};
    HudEntity* foreign = nullptr;
    std::vector<HudEntity*> menuEntries;
    bool menuShown = false;
};

class WorldSpaceHudTest : public ::testing::Test {
protected:
    // The HUD is built on the recording sides and canvas, which are declared before it. With no
    // line height, an 800 x 600 view and a default entity 200 high at depth 1,000, the head lands
    // at x = 400 and y = (1 - 0.2) x 300 = 240, the anchor that most expectations use.
    WorldSpaceHudTest() : hud(sides, canvas)
    {
        hud.m_lineHeight = 0;
        hud.BeginPass({0, 0, 800, 600});
    }

    kor::shared_ptr<RecordingEntity> Entity()
    {
        auto entity = kor::MakeShared<RecordingEntity>();
        // Without a view an entity could not be projected; the view belongs to the fixture and
        // outlives the entity.
        entity->view = &view;
        return entity;
    }

    FixedView view;
    RecordingHudCanvas canvas;
    RecordingHudSides sides;
    WorldSpaceHud hud;
};

// Works out each projection a second time in double precision, straight from the matrices, and
// compares both the position and whether there is one at all.
TEST_F(WorldSpaceHudTest, ProjectionMatchesTheFormulaForRandomPoints)
{
    // A camera moved and turned a little, so every matrix entry counts.
    view.view.m[3][0] = -30.0f;
    view.view.m[3][2] = 5.0f;
    view.view.m[0][2] = 0.1f;
    view.viewProjection.m[0][1] = 0.05f;
    view.viewProjection.m[3][0] = 12.0f;
    const WorldSpaceHud::Rect rect{10, 20, 640, 480};
    // A fixed seed gives the same points on each run, so a failing index can be looked at again.
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> coordinate(-1500.0f, 1500.0f);
    int shown = 0;
    for (int i = 0; i < 1000; ++i) {
        const math::Vector3 point{coordinate(random), coordinate(random), coordinate(random)};
        double clip[4] = {};
        // The depth comes from the third column of the view matrix alone: its translation here,
        // the three axis terms in the loop below.
        double depth = view.view.m[3][2];
        const double p[4] = {point.x, point.y, point.z, 1.0};
        for (int j = 0; j < 4; ++j) {
            // The point is a row vector: clip[j] sums p[k] times m[k][j], so the translation sits
            // in row 3 of the matrix.
            for (int k = 0; k < 4; ++k)
                clip[j] += p[k] * view.viewProjection.m[k][j];
        }
        for (int k = 0; k < 3; ++k)
            depth += p[k] * view.view.m[k][2];
        std::optional<std::array<std::int32_t, 2>> expected;
        const double ndcX = clip[0] / clip[3];
        // Negated because screen rows grow downward while the projected y grows upward.
        const double ndcY = -clip[1] / clip[3];
        // A point counts as visible if w and the depth are not negative and both coordinates lie
        // within -1 to 1, the edges included.
        if (clip[3] >= 0 && std::abs(ndcX) <= 1 && std::abs(ndcY) <= 1 && depth >= 0) {
            // Maps -1 to 1 onto the rectangle and cuts to whole pixels: ndcX = 0.5 gives 640 x 1.5
            // x 0.5 + 10 = 490.
            expected = std::array<std::int32_t, 2>{static_cast<std::int32_t>(rect.width * (ndcX + 1) * 0.5 + rect.x),
                                                   static_cast<std::int32_t>((ndcY + 1) * 0.5 * rect.height + rect.y)};
            ++shown;
        }
        const auto actual = WorldSpaceHud::Project(view, point, rect);
        ASSERT_EQ(actual.has_value(), expected.has_value()) << i;
        if (expected) {
            // One pixel of tolerance: float and double results can fall on either side of a whole
            // number before the cut.
            EXPECT_NEAR((*actual)[0], (*expected)[0], 1) << i;
            EXPECT_NEAR((*actual)[1], (*expected)[1], 1) << i;
        }
    }
    EXPECT_GT(shown, 100);  // the set exercises both outcomes
}

// The head and the middle of an entity are projected separately. The first entity has both behind
// the camera and shows nothing; the second has only its head outside the view.
TEST_F(WorldSpaceHudTest, HiddenHeadsDrawNothingButHitMarksAtHalfHeightStillShow)
{
    sides.hitMarks[3] = HudHitMarkDefinition{};
    auto behind = Entity();
    behind->position = {0.0f, 0.0f, -1000.0f};
    behind->text = "hello";
    // A mark of type 3 and amount 5 that ends at tick 150 and lasts 100 ticks, so it is running at
    // tick 100.
    behind->hitMarks = {{3, 5, 150, -1, 0, 100}};
    hud.DrawEntity(*behind, 100);
    EXPECT_TRUE(canvas.calls.empty());
    EXPECT_TRUE(behind->drawnTexts.empty());

    auto tall = Entity();
    // At depth 1,000 the view reaches 1,000 up. Half the height gives 850 + 100 = 950, which is
    // inside.
    tall->position = {0.0f, 850.0f, 1000.0f};  // head at 1,050: above the view; half height inside
    tall->text = "hello";
    tall->icons = {{7, 1.0f}};
    // The icon's picture does exist, so the missing sprite call below is due to the hidden head
    // and not to a missing size.
    canvas.sprites[7] = {10, 10, 0};
    tall->hitMarks = {{3, 5, 150, -1, 0, 100}};
    hud.DrawEntity(*tall, 100);
    EXPECT_TRUE(tall->drawnTexts.empty());
    EXPECT_TRUE(canvas.Of("sprite").empty());
    ASSERT_EQ(canvas.Of("text").size(), 1u);
    EXPECT_EQ(canvas.Of("text")[0].text, "5");
}

// Places texts at one anchor until the view is full, then one in a different column. The boxes
// already placed are state kept for the whole pass, so the order of the draws decides who gets
// which row.
TEST_F(WorldSpaceHudTest, OverheadTextsStackDownwardAndLeaveTheViewNever)
{
    auto first = Entity();
    first->text = "first";
    auto second = Entity();
    second->text = "other";
    hud.DrawEntity(*first, 100);
    hud.DrawEntity(*second, 100);
    ASSERT_EQ(first->drawnTexts.size(), 1u);
    ASSERT_EQ(second->drawnTexts.size(), 1u);
    // Anchor (400, 240): first at top 240 + 4 - 10; the second 2 below its 12-high box.
    EXPECT_EQ(first->drawnTexts[0].x, 400);
    EXPECT_EQ(first->drawnTexts[0].y, 234);
    EXPECT_EQ(second->drawnTexts[0].y, 234 + 12 + 2);
    EXPECT_EQ(hud.m_placedTexts.size(), 2u);

    // Texts at one anchor stack until the next would end below the view: in a view 258 high the
    // anchor is at 103, boxes start at 97, 111, ... 237; the twelfth would sit at 251 with its
    // baseline at 261, below 258, and is dropped.
    hud.FinishPass();
    // Ending the pass forgets the placed boxes; otherwise the stack below would have to make room
    // for these two.
    EXPECT_TRUE(hud.m_placedTexts.empty());
    // Changed directly and without a new BeginPass; the anchor becomes 0.8 x 129 = 103 after the
    // cut.
    hud.m_view.height = 258;
    std::vector<kor::shared_ptr<RecordingEntity>> stacked;
    for (int i = 0; i < 12; ++i) {
        stacked.push_back(Entity());
        stacked.back()->text = "stack" + std::to_string(i);
        hud.DrawEntity(*stacked.back(), 100);
    }
    for (int i = 0; i < 11; ++i) {
        ASSERT_EQ(stacked[static_cast<std::size_t>(i)]->drawnTexts.size(), 1u) << i;
        // Each box is 12 high with a gap of 2, hence steps of 14; the eleventh starts at 97 + 140
        // = 237.
        EXPECT_EQ(stacked[static_cast<std::size_t>(i)]->drawnTexts[0].y, 97 + 14 * i);
    }
    EXPECT_TRUE(stacked[11]->drawnTexts.empty());
    // The dropped text leaves no box behind, so it cannot push later texts away.
    EXPECT_EQ(hud.m_placedTexts.size(), 11u);

    // Texts in other columns of the view never move for these.
    auto aside = Entity();
    aside->position = {900.0f, 0.0f, 1000.0f};  // anchor x 0.5 x 800 x 1.9 = 760
    aside->text = "aside";
    hud.DrawEntity(*aside, 100);
    ASSERT_EQ(aside->drawnTexts.size(), 1u);
    EXPECT_EQ(aside->drawnTexts[0].y, 97);
}

// Repeats the placement with a simple search over a list of its own and demands the same row, or
// the same refusal, for each of 300 texts. It guards whatever shortcut the HUD takes to find
// overlapping boxes.
TEST_F(WorldSpaceHudTest, CrowdedTextsLandWhereAPlainSearchOverAllPlacedTextsPutsThem)
{
    std::mt19937 random(77);
    std::uniform_real_distribution<float> spread(-900.0f, 900.0f);
    std::uniform_int_distribution<int> length(1, 30);
    std::vector<WorldSpaceHud::Rect> placed;  // the plain search's own list
    for (int i = 0; i < 300; ++i) {
        auto entity = Entity();
        // Heads then lie between -520 and 920 high and within 900 to either side at depth 1,000,
        // so they all project into the view; a missing text means that it was crowded out.
        entity->position = {spread(random), spread(random) * 0.8f, 1000.0f};
        entity->text = std::string(static_cast<std::size_t>(length(random)), 'x');
        hud.DrawEntity(*entity, 100);

        const auto anchor = WorldSpaceHud::Project(view, {entity->position.x, entity->position.y + 200.0f, 1000.0f},
                                                   hud.m_view);
        std::optional<std::int32_t> top;
        if (anchor) {
            const std::int32_t width = static_cast<std::int32_t>(entity->text.size()) * RecordingHudCanvas::kCharWidth;
            // The box used for the overlap test reaches one full text width to the left of the
            // anchor, and its top is the anchor + 4 less the baseline's 10.
            WorldSpaceHud::Rect candidate{(*anchor)[0] - width, (*anchor)[1] + 4 - 10, width, 12};
            bool dropped = false;
            // Starts over after a pass that moved the box, because moving down past one box can
            // bring it onto another that was checked before. It ends with a pass without overlap
            // or with the text dropped.
            for (bool moved = true; moved && !dropped;) {
                moved = false;
                for (const WorldSpaceHud::Rect& other : placed) {
                    // The comparisons are strict, so boxes that merely touch do not overlap.
                    const bool overlap = candidate.x < other.x + other.width && other.x < candidate.x + candidate.width &&
                                         candidate.y < other.y + other.height && other.y < candidate.y + candidate.height;
                    if (!overlap)
                        continue;
                    // Moves to 2 below the box in the way: one at 95 and 12 high puts the
                    // candidate at 95 + 12 + 2 = 109.
                    candidate.y = other.y + other.height + 2;
                    // The baseline, not the box's bottom, has to stay in the view: a top of 590
                    // still fits 600, 591 does not.
                    if (candidate.y + 10 > 600) {
                        dropped = true;
                        break;
                    }
                    moved = true;
                }
            }
            if (!dropped) {
                // Only a text that found room takes space away from later ones.
                placed.push_back(candidate);
                top = candidate.y;
            }
        }
        if (top) {
            ASSERT_EQ(entity->drawnTexts.size(), 1u) << i;
            EXPECT_EQ(entity->drawnTexts[0].y, *top) << i;
        } else {
            EXPECT_TRUE(entity->drawnTexts.empty()) << i;
        }
    }
    EXPECT_EQ(hud.m_placedTexts.size(), placed.size());
    // Makes sure that the run really was crowded with placed texts, and not mostly refusals.
    EXPECT_GT(placed.size(), 100u);
}

// Follows one bar through its move, its fade and its end, then checks where bars are stacked. The
// move lasts 10 ticks from tick 100, and the bar stays for displayTicks after it.
TEST_F(WorldSpaceHudTest, HealthBarFillFollowsTheSteppedTransitionAndFades)
{
    canvas.sprites[10] = {100, 8, 0};  // background
    canvas.sprites[11] = {100, 8, 0};  // fill
    HudBarDefinition bar;
    // The three entries name the same sprite, so the result does not depend on which of them is
    // picked.
    bar.background = {10, 10, 10};
    bar.fill = {11, 11, 11};
    bar.displayTicks = 20;
    bar.fadeStart = 10;
    auto entity = Entity();
    // Draws one fresh update at the given elapsed time and returns the fill's width and alpha. The
    // background is drawn first and the fill second; a count other than two is returned as width
    // -1, meaning that no bar was drawn.
    auto fillAt = [&](std::int32_t step, std::int32_t previous, std::int32_t next, std::uint32_t elapsed) {
        bar.step = step;
        // Set again for each call, because drawing may remove the update from the entity.
        entity->bars = {{{{100, previous, next, 10, &bar, nullptr, 0, 0}}}};
        canvas.calls.clear();
        hud.DrawEntity(*entity, 100 + elapsed);
        const std::vector<HudCall> sprites = canvas.Of("sprite");
        return sprites.size() == 2 ? std::pair{sprites[1].w, sprites[1].colour & 0xFF} : std::pair{-1, 0u};
    };
    // Three of ten ticks take 30 of the 100 pixels away and leave 70.
    EXPECT_EQ(fillAt(3, 255, 0, 4), std::pair(70, 255u));   // elapsed rounded down to 3
    EXPECT_EQ(fillAt(0, 255, 0, 9), std::pair(100, 255u));  // no step: full until the end
    EXPECT_EQ(fillAt(0, 0, 1, 12), std::pair(2, 255u));     // 1 of 255 still shows 2 pixels
    // Zero is the exception to the 2 pixel minimum: an empty bar shows no fill at all.
    EXPECT_EQ(fillAt(0, 0, 0, 12), std::pair(0, 255u));
    // After the transition: alpha ((20 - e + 10) x 256) / (20 - 10), clamped.
    EXPECT_EQ(fillAt(0, 0, 255, 10).second, 255u);
    // (20 - 24 + 10) x 256 / 10 = 153.6, cut to 153.
    EXPECT_EQ(fillAt(0, 0, 255, 24).second, 153u);
    // Tick 30 is the last one on which the bar exists, already at alpha 0; one tick later it is
    // removed.
    EXPECT_EQ(fillAt(0, 0, 255, 30).second, 0u);
    EXPECT_EQ(fillAt(0, 0, 255, 31).first, -1);  // ended: dropped
    // The slot itself goes too, not just the update in it.
    EXPECT_TRUE(entity->bars.empty());

    // The bar sits centred over the anchor with its bottom on it; the next slot stacks above.
    HudBarDefinition spaced = bar;
    spaced.spacing = 3;
    entity->bars = {{{{100, 255, 255, 0, &spaced, nullptr, 0, 0}}}, {{{100, 255, 255, 0, &spaced, nullptr, 0, 0}}}};
    canvas.calls.clear();
    hud.DrawEntity(*entity, 101);
    const std::vector<HudCall> sprites = canvas.Of("sprite");
    ASSERT_EQ(sprites.size(), 4u);
    EXPECT_EQ(sprites[0].x, 350);
    EXPECT_EQ(sprites[0].y, 240 - 8);
    // The spacing is applied between the two slots: the second bar's top is at 240 - 8 - 3 - 8 =
    // 221.
    EXPECT_EQ(sprites[2].y, 240 - 8 - 3 - 8);
}

// At tick 100 the updates from 90 and 95 have both started and the one from 120 has not. The
// latest started one wins and older ones are deleted, while a future one must be kept.
TEST_F(WorldSpaceHudTest, LaterStartedBarUpdatesSupersedeEarlierOnes)
{
    canvas.sprites[10] = {100, 8, 0};
    HudBarDefinition bar;
    bar.background = bar.fill = {10, 10, 10};
    bar.displayTicks = 50;
    auto entity = Entity();
    entity->bars = {{{{90, 255, 200, 0, &bar, nullptr, 0, 0},
                      {95, 200, 100, 0, &bar, nullptr, 0, 0},
                      {120, 100, 0, 0, &bar, nullptr, 0, 0}}}};
    hud.DrawEntity(*entity, 100);
    ASSERT_EQ(entity->bars.size(), 1u);
    ASSERT_EQ(entity->bars[0].updates.size(), 2u);  // the started 95 and the pending 120
    EXPECT_EQ(entity->bars[0].updates[0].startTick, 95u);
    // The update from 95 has no duration, so it shows its end value at once: 100 of 255 gives 39
    // of the 100 pixels.
    EXPECT_EQ(canvas.Of("sprite").at(1).w, 100 * 100 / 255);
}

// Checks the number shown, the fade over the last ticks and the exact layout, first for a bare
// text and then with an icon and a frame around it.
TEST_F(WorldSpaceHudTest, HitMarksFadeAndShowTheScaledValue)
{
    HudHitMarkDefinition mark;
    mark.text = "-%1!";
    // The amount is scaled before it replaces %1: 12 x 10 / 3 = 40.
    mark.multiplier = 10;
    mark.divisor = 3;
    mark.fadeStart = 20;
    mark.colour = 0xFF8000;
    sides.hitMarks[4] = mark;
    auto entity = Entity();
    // Draws a mark that ends at tick 1000 and lasts 40 ticks, with the given number of ticks left.
    // It is there for 1 to 40 ticks left; at 0 it is over and at 41 it has yet to begin.
    auto drawnAt = [&](std::uint32_t left) -> std::optional<HudCall> {
        entity->hitMarks = {{4, 12, 1000, -1, 0, 40}};
        canvas.calls.clear();
        hud.DrawEntity(*entity, 1000 - left);
        const std::vector<HudCall> texts = canvas.Of("text");
        return texts.empty() ? std::nullopt : std::optional<HudCall>(texts[0]);
    };
    ASSERT_TRUE(drawnAt(30));
    EXPECT_EQ(drawnAt(30)->text, "-40!");
    // The definition's colour has no alpha; the HUD shifts it up and puts the alpha in the lowest
    // byte.
    EXPECT_EQ(drawnAt(30)->colour, 0xFF8000FFu);
    EXPECT_EQ(drawnAt(20)->colour & 0xFF, 255u);
    // Alpha is the ticks left x 255 / 20 in whole numbers: 10 gives 127.5, cut to 127, and 1 gives
    // 12.75, cut to 12.
    EXPECT_EQ(drawnAt(10)->colour & 0xFF, 127u);
    EXPECT_EQ(drawnAt(1)->colour & 0xFF, 12u);
    EXPECT_FALSE(drawnAt(0));   // ended
    EXPECT_FALSE(drawnAt(41));  // not started
    // Centred on the anchor at half height (400, 0.45 x 600 = 270), 12 above it; the text's line
    // 15 below that row with the font's baseline.
    const HudCall text = *drawnAt(40);
    EXPECT_EQ(text.x, 400 - 4 * RecordingHudCanvas::kCharWidth / 2);
    EXPECT_EQ(text.y, 270 - 12 + 15 + 10);

    // With sprites: icon, 2 apart, left end (less its own offset), middle tiles under the centred
    // text, right end; the whole line centred on the anchor.
    HudHitMarkDefinition framed = mark;
    framed.fadeStart = -1;
    framed.icon = 20;
    framed.leftEnd = 21;
    framed.middle = 22;
    framed.rightEnd = 23;
    framed.offsetY = 3;
    sides.hitMarks[5] = framed;
    canvas.sprites[20] = {10, 10, 0};
    // The third number is the sprite's own x offset. It moves the drawing from 386 to 385 but does
    // not change where the next piece starts.
    canvas.sprites[21] = {4, 10, 1};
    canvas.sprites[22] = {8, 10, 0};
    canvas.sprites[23] = {4, 10, 0};
    entity->hitMarks = {{5, 12, 1000, -1, 0, 40}};
    canvas.calls.clear();
    hud.DrawEntity(*entity, 960);
    // Text "-40!" 24 wide: 4 tiles of 8; line 10 + 2 + 4 + 32 + 4 = 52 wide, from 400 - 26.
    std::vector<std::array<std::int32_t, 3>> sprites;
    for (const HudCall& call : canvas.Of("sprite"))
        sprites.push_back({call.id, call.x, call.y});
    // The frame's pieces share one row: the anchor row 270, 12 up, then the definition's offset of
    // 3 down.
    const std::int32_t row = 270 - 12 + 3;
    EXPECT_EQ(sprites, (std::vector<std::array<std::int32_t, 3>>{
                           {20, 374, row}, {21, 385, row}, {22, 390, row}, {22, 398, row}, {22, 406, row},
                           {22, 414, row}, {23, 422, row}}));
    ASSERT_EQ(canvas.Of("text").size(), 1u);
    // The middle spans 390 to 422; a text 24 wide centred in these 32 pixels starts at 390 + 4 =
    // 394.
    EXPECT_EQ(canvas.Of("text")[0].x, 394);

    HudHitMarkDefinition unscaled;
    unscaled.divisor = 0;  // a broken definition shows 0, never a division fault
    EXPECT_EQ(HitMarkText(unscaled, 12), "0");
}

// Runs the two halves of the marker pass one after the other: collecting groups the NPCs by tile,
// places their markers and handles the pointer; drawing then uses what was collected.
TEST_F(WorldSpaceHudTest, MarkersOfOneTileFormAGridAndHoverAddsLocalEntries)
{
    canvas.sprites[50] = {18, 18, 0};
    std::vector<kor::shared_ptr<RecordingEntity>> npcs;
    for (int i = 0; i < 6; ++i) {
        auto npc = Entity();
        npc->marker.iconId = 50;
        // The first five stand between x = 0 and 40, inside one tile of 512 units; the sixth at
        // 600 falls into the next tile and is alone there.
        npc->position = i < 5 ? math::Vector3{10.0f * i, 0.0f, 1000.0f} : math::Vector3{600.0f, 0.0f, 1000.0f};
        npcs.push_back(npc);
        sides.npcs.push_back(npc);
    }
    hud.CollectNpcMarkers();
    const std::int32_t x = npcs[0]->marker.screenX;
    const std::int32_t y = npcs[0]->marker.screenY;
    // A column holds four markers, each step being the 18 pixel sprite + 2; the fifth opens a
    // second column 20 to the right.
    const std::array<std::int32_t, 2> expected[] = {{0, 0}, {0, 20}, {0, 40}, {0, 60}, {20, 0}};
    for (int i = 0; i < 5; ++i) {
        // Each NPC's own anchor plus its place in the grid.
        const auto anchor = WorldSpaceHud::Project(view, {10.0f * i, 200.0f, 1000.0f}, hud.m_view);
        EXPECT_EQ(npcs[static_cast<std::size_t>(i)]->marker.screenX, (*anchor)[0] + expected[i][0]) << i;
        EXPECT_EQ(npcs[static_cast<std::size_t>(i)]->marker.screenY, (*anchor)[1] + expected[i][1]) << i;
    }
    hud.DrawNpcMarkers();
    const std::vector<HudCall> fills = canvas.Of("fill");
    ASSERT_EQ(fills.size(), 5u);  // the lone sixth marker is not drawn
    // The square reaches one pixel beyond the sprite on each side, so 18 becomes 20.
    EXPECT_EQ((std::array{fills[0].x, fills[0].y, fills[0].w, fills[0].h}), (std::array{x - 1, y - 1, 20, 20}));
    EXPECT_EQ(fills[0].colour, 0xFFFF00FFu);
    EXPECT_EQ(canvas.Of("sprite").size(), 5u);
    EXPECT_EQ(canvas.Of("sprite")[0].w, 18);

    // Hover: inside [x, x + 18] both ways, only for the local world instance, and not while the
    // menu is shown (its rows would no longer be the lines it opened with).
    struct Hover {
        std::array<std::int32_t, 2> pointer;
        bool foreign;
        bool menuShown;
        std::size_t entries;
    };
    // Both far edges still count: 18 beyond the corner is a hit and 19 is a miss.
    for (const Hover& hover : {Hover{{x, y}, false, false, 1}, Hover{{x + 18, y + 18}, false, false, 1},
                               Hover{{x + 19, y}, false, false, 0}, Hover{{x, y}, true, false, 0},
                               Hover{{x, y}, false, true, 0}}) {
        sides.menuEntries.clear();
        sides.pointer = hover.pointer;
        sides.foreign = hover.foreign ? npcs[0].Get() : nullptr;
        sides.menuShown = hover.menuShown;
        hud.CollectNpcMarkers();
        // Counts the entries of the first NPC alone, so that a neighbour's marker under the
        // pointer could not change the result.
        EXPECT_EQ(std::count(sides.menuEntries.begin(), sides.menuEntries.end(), npcs[0].Get()),
                  static_cast<std::ptrdiff_t>(hover.entries))
            << hover.pointer[0] << "," << hover.pointer[1];
    }

    // A destroyed NPC's marker is skipped; a suppressed one keeps its sprite but loses its square.
    sides.pointer = {-1000, -1000};
    hud.CollectNpcMarkers();
    // Together with the Reset below this drops the test's references to the first NPC. The
    // collected marker must not keep it alive, or it would still be drawn.
    sides.npcs.clear();
    // Set after the collection, so it has no effect on this drawing; it would count at the next
    // collection.
    npcs[1]->suppressed = true;
    npcs[0].Reset();
    canvas.calls.clear();
    hud.DrawNpcMarkers();
    EXPECT_EQ(canvas.Of("sprite").size(), 4u);
    EXPECT_EQ(canvas.Of("fill").size(), 4u);  // the suppressed flag was read when placed
}

TEST(WorldSpaceHudTileKeyTest, FieldsAreMaskedNeverShiftedIntoTheSign)
{
    // Units are divided by 512 to get tiles. The level takes the bits from 28 up, the tile's x the
    // 14 bits from 14 up, and its y the lowest 14.
    EXPECT_EQ(WorldSpaceHud::TileKey(1, 512 * 3, 512 * 5), (1 << 28) | (3 << 14) | 5);
    EXPECT_EQ(WorldSpaceHud::TileKey(3, 512 * 0x3FFF, 512 * 0x3FFF), 0x3FFFFFFF);
    EXPECT_GE(WorldSpaceHud::TileKey(7, 0, 0), 0);
    // Two bits are kept of the level, so 7 and 3 give the same key.
    EXPECT_EQ(WorldSpaceHud::TileKey(7, 0, 0), WorldSpaceHud::TileKey(3, 0, 0));
    EXPECT_GE(WorldSpaceHud::TileKey(-1, -512, -512), 0);
    // -512 is tile -1, and masking with 0x3FFF leaves all 14 bits set.
    EXPECT_EQ(WorldSpaceHud::TileKey(0, -512, 0), 0x3FFF << 14);
    EXPECT_GE(WorldSpaceHud::TileKey(0, INT32_MAX, INT32_MIN), 0);
    EXPECT_EQ(WorldSpaceHud::TileKey(0, 511, -511), 0);  // divisions truncate toward zero
}

// The part is given a tick and nothing else: no canvas, no mark definitions and no NPC source. A
// complete pass must then run through without drawing or collecting.
TEST(WorldSpaceHudPartTest, StartsVisibleTogglesAndPassesSafelyWithNothingHandedOver)
{
    std::uint32_t tick = 7;
    WorldSpaceHudPart part([&tick] { return tick; });
    EXPECT_TRUE(part.IsVisible());
    part.ToggleVisible();
    EXPECT_FALSE(part.IsVisible());
    part.ToggleVisible();
    EXPECT_TRUE(part.IsVisible());
    WorldSpaceHud& hud = part.GetHud();
    FixedView view;
    RecordingEntity player;
    player.view = &view;
    player.text = "hi";
    // A mark that is running at tick 7 does not matter either, since its definition cannot be
    // looked up yet.
    player.hitMarks = {{1, 5, 100, -1, 0, 50}};
    hud.BeginPass({0, 0, 800, 600});
    hud.CollectNpcMarkers();
    hud.DrawPlayer(player);
    hud.FinishPass();
    EXPECT_TRUE(player.drawnTexts.empty());  // no overhead font yet
    EXPECT_TRUE(hud.m_markers.empty());
}

// The game view's camera as the renderer builds it: a head in front of it gets its text at the
// view's centre column, a head behind it none.
TEST_F(WorldSpaceHudTest, TheProgramViewProjectsThroughTheGameViewsCamera)
{
    render::CameraTransform camera;
    camera.aspect = 800.0f / 600.0f;
    camera.position = {100.0f, 50.0f, 2000.0f};
    render::ViewTransforms transforms;
    render::ViewTransforms::SetFromCamera(transforms, camera);
    const ProgramHudView programView(transforms);
    // The view's z in world space (its projection takes depth along +z), and points 1,000 units
    // ahead and behind.
    const math::Matrix4& v = transforms.uViewMatrix;
    // Read from the third column because points are multiplied as row vectors: the view's z is the
    // product of the point with that column.
    const math::Vector3 forward{v.m[0][2], v.m[1][2], v.m[2][2]};
    // A point at the given distance in front of the camera, or behind it if negative, and raised
    // by up in world space.
    const auto along = [&camera, &forward](float distance, float up) {
        return math::Vector3{camera.position.x + forward.x * distance, camera.position.y + forward.y * distance + up,
                             camera.position.z + forward.z * distance};
    };

    const auto ahead = WorldSpaceHud::Project(programView, along(1000.0f, 0.0f), {0, 0, 800, 600});
    ASSERT_TRUE(ahead.has_value());
    EXPECT_EQ((*ahead)[0], 400);
    EXPECT_EQ((*ahead)[1], 300);
    const auto above = WorldSpaceHud::Project(programView, along(1000.0f, 100.0f), {0, 0, 800, 600});
    ASSERT_TRUE(above.has_value());
    // Higher in the world must mean a smaller screen row; a missing sign change would show here.
    EXPECT_LT((*above)[1], 300);
    EXPECT_FALSE(WorldSpaceHud::Project(programView, along(-1000.0f, 0.0f), {0, 0, 800, 600}));

    auto front = Entity();
    front->view = &programView;
    // Placed 200 below the camera's axis, because the entity's height of 200 is added before the
    // projection; its head then lies exactly on the axis.
    front->position = along(1000.0f, -200.0f);
    front->text = "ahead";
    auto behind = Entity();
    behind->view = &programView;
    behind->position = along(-1000.0f, -200.0f);
    behind->text = "behind";
    hud.DrawNpc(*front);
    hud.DrawNpc(*behind);
    ASSERT_EQ(front->drawnTexts.size(), 1u);
    EXPECT_EQ(front->drawnTexts[0].x, 400);
    EXPECT_TRUE(behind->drawnTexts.empty());
}

// A client NPC through the program's entity view: its overhead text centred over its head in
// yellow, nothing once the text is gone.
TEST_F(WorldSpaceHudTest, AClientNpcsOverheadTextIsCentredOverItsHead)
{
    ClientNpc npc(graphics::SceneNode::Create(0), {}, 17, game::GetStillPathingContext());
    // The first number in the position is the level, which the entity reports below.
    npc.Teleport(0, {1, 5120.0f, 0.0f, 6144.0f}, true);
    const math::Vector3 position = npc.GetPosition();
    render::CameraTransform camera;
    camera.aspect = 800.0f / 600.0f;
    // Level with the head and 1,000 units in front of it along z, so the head projects to the
    // view's centre column at x = 400.
    camera.position = {position.x, position.y + PathingHudEntity::kHeight, position.z - 1000.0f};
    render::ViewTransforms transforms;
    render::ViewTransforms::SetFromCamera(transforms, camera);
    const ProgramHudView programView(transforms);

    PathingHudEntity entity(npc, &programView);
    EXPECT_EQ(entity.GetLevel(), 1);
    EXPECT_EQ(entity.GetOverheadText(0), nullptr);
    // Drawn once without a text, to show that the later call comes from SetOverheadText.
    hud.DrawNpc(entity);
    EXPECT_TRUE(canvas.Of("text").empty());

    npc.SetOverheadText("Hello there");
    ASSERT_NE(entity.GetOverheadText(0), nullptr);
    hud.DrawNpc(entity);
    const std::vector<HudCall> texts = canvas.Of("text");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Hello there");
    // The entity gets the anchor's column and centres the text itself: 11 x 6 = 66 wide, so it
    // starts at 400 - 33 = 367.
    EXPECT_EQ(texts[0].x, 400 - 11 * RecordingHudCanvas::kCharWidth / 2);
    EXPECT_EQ(texts[0].colour, PathingHudEntity::kOverheadColour);
}

// Mark and bar types a test defines by id.
class HudTestOverheadTypes final : public game::OverheadTypeLookup {
public:
    shared_ptr<config::OverheadMarkType> FindMarkerType(std::int32_t id) override
    {
        const auto found = marks.find(id);
        // An unknown id gives an empty pointer rather than an error.
        return found == marks.end() ? shared_ptr<config::OverheadMarkType>() : found->second;
    }
    shared_ptr<config::OverheadBarType> FindBarType(std::int32_t id) override
    {
        const auto found = bars.find(id);
        return found == bars.end() ? shared_ptr<config::OverheadBarType>() : found->second;
    }

    std::map<std::int32_t, shared_ptr<config::OverheadMarkType>> marks;
    std::map<std::int32_t, shared_ptr<config::OverheadBarType>> bars;
};

// A client NPC's hit mark and health bar as its update blocks give them, read through the program's
// entity view and the mark and bar types, drawn by the HUD part's pass; the bar's ended state goes
// from the NPC itself.
TEST(WorldSpaceHudProgramTest, AClientNpcsHitMarksAndHealthBarsComeFromItsUpdates)
{
    HudTestOverheadTypes types;
    auto mark = MakeShared<config::OverheadMarkType>(nullptr, 3);
    mark->text = "%1";
    mark->multiplier = 10;
    mark->divisor = 3;
    mark->settingD1 = 40;  // shown 40 ticks
    mark->settingF1 = 20;  // fading over its last 20
    types.marks[3] = mark;
    auto bar = MakeShared<config::OverheadBarType>(nullptr, 5);
    // The fill's sprite is named first and the background's second, the reverse of the order in
    // which they are drawn.
    bar->variants[0] = {11, 10};
    bar->displayTime = 20;
    bar->stretched = true;
    types.bars[5] = bar;

    ClientNpc npc(graphics::SceneNode::Create(0), {}, 17, game::GetStillPathingContext());
    npc.GetOverheadMarks().UseTypes(&types);
    npc.Teleport(0, {0, 5120.0f, 0.0f, 6144.0f}, true);
    const math::Vector3 position = npc.GetPosition();
    render::CameraTransform camera;
    camera.aspect = 800.0f / 600.0f;
    camera.position = {position.x, position.y + PathingHudEntity::kHeight, position.z - 1000.0f};
    render::ViewTransforms transforms;
    render::ViewTransforms::SetFromCamera(transforms, camera);
    const ProgramHudView programView(transforms);

    // The store for marks and bars does not exist until the first mark or bar arrives.
    EXPECT_EQ(npc.GetOverheadMarks().Get(), nullptr);
    // Type 3 and amount 12 from tick 100 without a delay; with the type's 40 ticks it ends at 140.
    npc.AddHitsplat(3, 12, -1, -1, 100, 0);
    game::HealthBarUpdate update;
    update.type = 5;
    update.startCycle = 100;
    update.start = 255;
    update.end = 0;
    update.duration = 10;
    npc.SetHealthBar(update);
    ASSERT_NE(npc.GetOverheadMarks().Get(), nullptr);

    // The part reads this variable through its reference, so assigning to it moves the HUD's time
    // forward.
    std::uint32_t tick = 104;
    WorldSpaceHudPart part([&tick] { return tick; });
    RecordingHudCanvas canvas;
    // The part asks for font 0, whereas the fixture's sides use font 1.
    canvas.fontId = 0;
    canvas.sprites[10] = {100, 8, 0};
    canvas.sprites[11] = {100, 8, 0};
    ProgramHudDefinitions definitions;
    config::GameplayDefaults defaults;
    // Only the first mark slot is moved: 5 to the right and 4 up.
    defaults.markX = {5, 0};
    defaults.markY = {-4, 0};
    definitions.SetSources(&types, &defaults);
    part.UseFrameCanvas(&canvas);
    part.UseFrameMarks(&definitions);
    WorldSpaceHud& hud = part.GetHud();
    hud.m_lineHeight = 0;
    // Draws one complete pass. The entity view is made anew because it takes the tick of its
    // frame, while the marks and bars it reads stay with the NPC between passes.
    const auto draw = [&] {
        canvas.calls.clear();
        hud.BeginPass({0, 0, 800, 600});
        PathingHudEntity entity(npc, &programView, npc.GetOverheadMarks().Get(), &definitions, part.GetTick());
        hud.DrawNpc(entity);
        hud.FinishPass();
    };

    draw();
    std::vector<HudCall> texts = canvas.Of("text");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "40");
    // 140 - 104 = 36 ticks are left, more than the 20 of the fade, so the mark is still opaque.
    EXPECT_EQ(texts[0].colour, 0xFFFFFFFFu);
    // Centred on the head's x with the first slot's offset.
    EXPECT_EQ(texts[0].x, 400 + 5 - 2 * RecordingHudCanvas::kCharWidth / 2);
    std::vector<HudCall> sprites = canvas.Of("sprite");
    ASSERT_EQ(sprites.size(), 2u);
    EXPECT_EQ(sprites[0].id, 10);
    EXPECT_EQ(sprites[1].id, 11);
    EXPECT_EQ(sprites[1].w, 100 - 100 * 4 / 10);  // 255 -> 0 over 10 ticks, 4 gone

    // The bar ran until 100 + 10 + 20 = 130, and the mark has 9 ticks left.
    tick = 131;  // the bar's move and display time are over; the mark fades
    draw();
    EXPECT_TRUE(canvas.Of("sprite").empty());
    // Drawing the ended bar also released its track in the NPC's own store.
    EXPECT_EQ(npc.GetOverheadMarks().Get()->GetTracksInUse(), 0u);
    texts = canvas.Of("text");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].colour & 0xFF, 9u * 255 / 20);

    tick = 140;
    draw();
    EXPECT_TRUE(canvas.calls.empty());
    // The canvas and the definitions were declared after the part and are destroyed before it, so
    // the part must let go of them first.
    part.UseFrameMarks(nullptr);
    part.UseFrameCanvas(nullptr);
}

// A client player keeps what its update blocks give as an NPC does; a removed bar type's track goes.
TEST(WorldSpaceHudProgramTest, AClientPlayerKeepsItsHitMarksAndBars)
{
    HudTestOverheadTypes types;
    types.marks[3] = MakeShared<config::OverheadMarkType>(nullptr, 3);
    types.bars[5] = MakeShared<config::OverheadBarType>(nullptr, 5);
    ClientPlayer player(graphics::SceneNode::Create(0), {}, 3, 0, game::GetStillPathingContext());
    player.GetOverheadMarks().UseTypes(&types);
    // Removing a bar from a player who holds none must do nothing, not even create the store.
    player.RemoveHealthBar(5);  // nothing held yet
    EXPECT_EQ(player.GetOverheadMarks().Get(), nullptr);
    player.AddHitsplat(3, 7, -1, -1, 100, 5);
    game::HealthBarUpdate update;
    update.type = 5;
    update.startCycle = 100;
    player.SetHealthBar(update);
    const game::OverheadMarkers* marks = player.GetOverheadMarks().Get();
    ASSERT_NE(marks, nullptr);
    // The mark slots exist in full as soon as the store does; the first mark takes slot 0.
    ASSERT_EQ(marks->GetMarkers().size(), static_cast<std::size_t>(EntityOverheadMarks::kDefaultMarkSlots));
    EXPECT_EQ(marks->GetMarkers()[0].amount, 7);
    EXPECT_EQ(marks->GetMarkers()[0].endTick, 100u + 70 + 5);  // the type's default 70 ticks after the delay
    EXPECT_EQ(marks->GetTracksInUse(), 1u);
    player.RemoveHealthBar(5);
    // Read through the pointer taken earlier: removing the last bar frees the track and leaves the
    // store in place.
    EXPECT_EQ(marks->GetTracksInUse(), 0u);
}

// Sprite sets of a test: pictures of the given sizes (each with a sprite) by set id.
struct HudTestSpriteSets {
    std::map<std::int32_t, shared_ptr<game::SpriteSet>> sets;

    void Add(std::int32_t id, std::vector<std::pair<std::int32_t, std::int32_t>> sizes, RecordingHudCanvas& canvas)
    {
        auto set = MakeShared<game::SpriteSet>();
        for (const auto& [w, h] : sizes) {
            // The frame number is the count of entries so far, so pictures are numbered from 0 in
            // the order given. The size goes to the canvas and the sprite to the set, and both are
            // needed for an icon to be drawn.
            canvas.frames[{id, static_cast<std::int32_t>(set->entries.size())}] = {w, h, 0};
            set->entries.push_back({w, h, MakeShared<graphics::Sprite>()});
        }
        sets[id] = set;
    }
    PathingHudIcons Icons(std::uint64_t nowMs = 0)
    {
        // The lookup captures this object, so the returned icons must not outlive it.
        return {[this](std::int32_t id) {
                    const auto found = sets.find(id);
                    return found == sets.end() ? shared_ptr<game::SpriteSet>() : found->second;
                },
                nowMs};
    }
};

// A camera 1,000 units behind a fine point at the HUD's head height: the head is the centre of
// an 800 x 600 view.
ProgramHudView HudViewBehind(const math::Vector3& position)
{
    render::CameraTransform camera;
    camera.aspect = 800.0f / 600.0f;
    camera.position = {position.x, position.y + PathingHudEntity::kHeight, position.z - 1000.0f};
    render::ViewTransforms transforms;
    render::ViewTransforms::SetFromCamera(transforms, camera);
    return ProgramHudView(transforms);
}

// An NPC's head icons: its definition's default, then the update's icon in the next slot, stacked
// upward over its head; a player's from its head-icon block; an unloaded set draws nothing.
TEST(WorldSpaceHudProgramTest, NpcAndPlayerHeadIconsStackOverTheirHeads)
{
    RecordingHudCanvas canvas;
    HudTestSpriteSets sets;
    sets.Add(30, {{4, 4}, {10, 12}}, canvas);
    sets.Add(31, {{8, 6}}, canvas);
    const PathingHudIcons icons = sets.Icons();
    WorldSpaceHudPart part([] { return std::uint32_t{0}; });
    part.UseFrameCanvas(&canvas);
    WorldSpaceHud& hud = part.GetHud();
    hud.m_lineHeight = 0;
    hud.BeginPass({0, 0, 800, 600});

    ClientNpc npc(graphics::SceneNode::Create(0), {}, 17, game::GetStillPathingContext());
    npc.Teleport(0, {0, 5120.0f, 0.0f, 6144.0f}, true);
    const ProgramHudView view = HudViewBehind(npc.GetPosition());
    PathingHudEntity entity(npc, &view);
    entity.SetIcons(&icons);
    npc.SetDefinitionId(4);
    game::NpcDefinitionInfo definition;
    // Index 1 of set 30 is its second picture, 10 x 12, not the 4 x 4 one.
    definition.headIconSets = {30};
    definition.headIconIndexes = {1};
    npc.BindDefinition(definition);
    std::array<std::int32_t, 8> ids, indexes;
    // -1 marks a slot without an icon; just slots 1 and 2 are filled below.
    ids.fill(-1);
    indexes.fill(-1);
    ids[1] = 31;
    indexes[1] = 0;
    ids[2] = 99;  // not loaded
    indexes[2] = 0;
    npc.OverrideDefinitionPairs(ids, indexes);
    hud.DrawNpc(entity);
    std::vector<HudCall> drawn = canvas.Of("sprite");
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].id, 30);
    EXPECT_EQ(drawn[0].frame, 1);
    // Each icon is centred for its own width, 10 here and 8 for the one above it.
    EXPECT_EQ(drawn[0].x, 400 - 5);
    EXPECT_EQ(drawn[0].y, 300 - 12);
    EXPECT_EQ(drawn[0].colour, 0xFFFFFFFFu);
    EXPECT_EQ(drawn[1].id, 31);
    EXPECT_EQ(drawn[1].x, 400 - 4);
    // The second icon stands 2 above the first: 300 - 12 - 2 - 6 = 280. The set that is not loaded
    // takes up no space.
    EXPECT_EQ(drawn[1].y, 300 - 12 - 2 - 6);

    // The same id written again drops the update's icons; the definition's stays.
    npc.SetDefinitionId(4);
    canvas.calls.clear();
    hud.DrawNpc(entity);
    ASSERT_EQ(canvas.Of("sprite").size(), 1u);
    // Without sprite sets nothing is drawn.
    entity.SetIcons(nullptr);
    canvas.calls.clear();
    hud.DrawNpc(entity);
    EXPECT_TRUE(canvas.Of("sprite").empty());

    ClientPlayer player(graphics::SceneNode::Create(0), {}, 3, 0, game::GetStillPathingContext());
    player.Teleport(0, {0, 5120.0f, 0.0f, 6144.0f}, true);
    // Slot 0: icon 0 of set 31, no fades.
    const std::uint8_t block[] = {1, 0, 0, 31, 0, 0, 0, 0, 0, 0, 0, 0};
    io::ByteReader reader(block, sizeof block);
    // The player's icons come from decoding a block of bytes, so this also ties the decoder's
    // result to what the HUD draws.
    ASSERT_TRUE(player.headIcons.Decode(reader, 0));
    PathingHudEntity playerEntity(player, &view);
    playerEntity.SetIcons(&icons);
    canvas.calls.clear();
    hud.DrawPlayer(playerEntity);
    drawn = canvas.Of("sprite");
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].id, 31);
    EXPECT_EQ(drawn[0].frame, 0);
    EXPECT_EQ(drawn[0].y, 300 - 6);
    hud.FinishPass();
    part.UseFrameCanvas(nullptr);
}

// The NPCs the program hands the HUD's marker pass: each as the entity it keeps for the HUD.
class HudTestNpcs final : public WorldHudNpcSource {
public:
    std::size_t GetNpcCount() override { return npcs.size(); }
    kor::shared_ptr<HudEntity> GetNpc(std::size_t i) override
    {
        ClientNpc* npc = npcs[i];
        // An NPC that is gone leaves its place in the list, which is answered with an empty
        // pointer.
        if (!npc)
            return {};
        // The entity is made once and kept by its NPC, so it lives exactly as long as the NPC's
        // handle does and later passes get the same object.
        if (!npc->HudHandle())
            npc->HudHandle() = MakeShared<PathingHudEntity>(*npc, nullptr);
        // What changes from frame to frame, the view and the icons, is renewed on the kept entity
        // at each request.
        static_cast<PathingHudEntity&>(*npc->HudHandle()).SetFrame(view, nullptr, nullptr, 0, icons);
        return npc->HudHandle();
    }
    std::array<std::int32_t, 2> GetPointer() override { return pointer; }
    bool IsInLocalWorldInstance(HudEntity&) override { return true; }
    void AddNpcMenuEntries(HudEntity& npc) override
    {
        hovered.push_back(static_cast<PathingHudEntity&>(npc).GetEntity().GetIndex());
    }
    bool IsMenuShown() const override { return false; }

    std::vector<ClientNpc*> npcs;
    const HudSceneView* view = nullptr;
    const PathingHudIcons* icons = nullptr;
    std::array<std::int32_t, 2> pointer{-1, -1};
    std::vector<std::int32_t> hovered;
};

// Two client NPCs whose definition names a marker share a tile: both markers are drawn in a column
// over the first's head, each placed in its NPC's icon holder, which loads the marker's set once;
// the hovered one adds its entries; a lone marker is not drawn; an NPC gone between the collection
// and the drawing draws nothing.
TEST(WorldSpaceHudProgramTest, ClientNpcsSharingATileShowTheirMarkers)
{
    RecordingHudCanvas canvas;
    canvas.sprites[50] = {18, 18, 0};
    HudTestSpriteSets sets;
    sets.Add(50, {{18, 18}}, canvas);
    std::vector<std::int32_t> setsAsked;
    PathingHudIcons icons = sets.Icons();
    // Wraps the set lookup to note each request. The old function is copied into the capture
    // before the assignment, so the wrapper calls that and not itself.
    icons.sets = [&setsAsked, lookup = icons.sets](std::int32_t id) {
        setsAsked.push_back(id);
        return lookup(id);
    };
    WorldSpaceHudPart part([] { return std::uint32_t{0}; });
    HudTestNpcs source;
    part.UseFrameCanvas(&canvas);
    part.UseFrameNpcs(&source);
    WorldSpaceHud& hud = part.GetHud();

    game::NpcDefinitionInfo marked;
    marked.markerSprite = 50;
    std::vector<std::unique_ptr<ClientNpc>> npcs;
    // 5120 is tile 10 for the first two NPCs; 9000 is tile 17, where the third stands alone.
    for (const auto& [index, x] : {std::pair{1, 5120.0f}, std::pair{2, 5120.0f}, std::pair{3, 9000.0f}}) {
        auto npc = std::make_unique<ClientNpc>(graphics::SceneNode::Create(0), shared_ptr<game::WorldServices>(),
                                               index, game::GetStillPathingContext());
        npc->Teleport(0, {0, x, 0.0f, 6144.0f}, true);
        npc->SetDefinitionId(7);
        npc->BindDefinition(marked);
        source.npcs.push_back(npc.get());
        npcs.push_back(std::move(npc));
    }
    const ProgramHudView view = HudViewBehind(npcs[0]->GetPosition());
    source.view = &view;
    source.icons = &icons;
    source.pointer = {402, 325};  // over the second marker (the first's anchor + 20 down)

    hud.BeginPass({0, 0, 800, 600});
    hud.CollectNpcMarkers();
    EXPECT_EQ(source.hovered, (std::vector<std::int32_t>{2}));
    // Ending the pass is what draws the collected markers; there is no separate call for it here.
    hud.FinishPass();
    std::vector<HudCall> squares = canvas.Of("fill");
    std::vector<HudCall> markers = canvas.Of("sprite");
    ASSERT_EQ(markers.size(), 2u);
    ASSERT_EQ(squares.size(), 2u);
    // The marker's left edge, not its centre, lies on the head's column.
    EXPECT_EQ(markers[0].x, 400);
    EXPECT_EQ(markers[1].y, markers[0].y + 20);
    EXPECT_EQ(squares[1].x, markers[1].x - 1);
    EXPECT_EQ(squares[1].colour, WorldSpaceHud::kMarkerSquareColour);
    for (std::size_t i = 0; i < 2; ++i) {
        // The position and the loaded sprite are written into the holder that the NPC itself
        // keeps, not into a copy inside the HUD.
        const kor::shared_ptr<game::NpcIconHolder>& holder = npcs[i]->GetIconHolder();
        ASSERT_TRUE(holder);
        EXPECT_EQ(holder->iconId, 50);
        EXPECT_EQ(holder->screenX, markers[i].x) << i;
        EXPECT_EQ(holder->screenY, markers[i].y) << i;
        EXPECT_TRUE(holder->icon) << i;
    }

    // The second NPC goes after the collection: only the first's marker is drawn.
    canvas.calls.clear();
    hud.BeginPass({0, 0, 800, 600});
    hud.CollectNpcMarkers();
    // The source forgets the NPC before it is destroyed, so that no pointer to it is left for the
    // rest of the pass.
    source.npcs[1] = nullptr;
    npcs[1].reset();
    hud.FinishPass();
    // The first marker still shows although it is now alone: whether a tile is shared is decided
    // when collecting.
    EXPECT_EQ(canvas.Of("sprite").size(), 1u);
    // Two passes have been collected by now, yet each holder asked for its set a single time.
    EXPECT_EQ(setsAsked, (std::vector<std::int32_t>{50, 50})) << "once per holder";

    // Without its definition's marker an NPC places none.
    canvas.calls.clear();
    // The third NPC now stands on the first one's tile, but its new definition id has no
    // definition bound to it. It adds no marker, so the first NPC's marker counts as alone and is
    // left out.
    npcs[2]->Teleport(0, {0, 5120.0f, 0.0f, 6144.0f}, true);
    npcs[2]->SetDefinitionId(8);
    hud.BeginPass({0, 0, 800, 600});
    hud.CollectNpcMarkers();
    hud.FinishPass();
    EXPECT_TRUE(canvas.Of("sprite").empty());
    part.UseFrameNpcs(nullptr);
    part.UseFrameCanvas(nullptr);
}

// A player's chat text with colour code 9 and motion 1 through the pass's text drawing: its
// characters wave from the anchor's top, its colour follows its age; the step moves once a frame.
TEST(WorldSpaceHudProgramTest, OverheadTextEffectsGoThroughTheTextDrawing)
{
    RecordingHudCanvas canvas;
    canvas.fontId = 0;
    WorldSpaceHudPart part([] { return std::uint32_t{0}; });
    part.UseFrameCanvas(&canvas);
    WorldSpaceHud& hud = part.GetHud();
    hud.m_lineHeight = 0;
    ClientPlayer player(graphics::SceneNode::Create(0), {}, 3, 0, game::GetStillPathingContext());
    player.Teleport(0, {0, 5120.0f, 0.0f, 6144.0f}, true);
    const ProgramHudView view = HudViewBehind(player.GetPosition());
    player.ShowOverheadText("waves", 9, 1);
    // The times below are counted back from the expiry, so the test does not depend on the moment
    // at which the text was shown.
    const std::uint64_t expiry = player.GetOverheadText()->expiry;
    game::OverheadTextDrawer drawer;
    PathingHudIcons frame;
    frame.texts = &drawer;
    std::vector<game::OverheadCharOffset> expected;
    std::int32_t top = 0;
    for (std::int32_t pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        // The frame number changes with each pass, which lets the animation step advance once for
        // each of them: step 0 in the first, step 1 in the second.
        frame.frame = pass;
        // The first pass comes 3,600 ms before the expiry and the second 900 ms later, a quarter
        // of that time.
        frame.textNowMs = expiry - 3600 + static_cast<std::uint64_t>(pass - 1) * 900;
        // The entity is new in each pass; the age and the step carry over because they are kept in
        // the player's own text record.
        PathingHudEntity entity(player, &view);
        entity.SetIcons(&frame);
        canvas.calls.clear();
        hud.BeginPass({0, 0, 800, 600});
        hud.DrawPlayer(entity);
        hud.FinishPass();
        const std::vector<HudCall> texts = canvas.Of("text");
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].x, 400 - 5 * RecordingHudCanvas::kCharWidth / 2);
        if (pass == 1)
            top = texts[0].y;
        EXPECT_EQ(texts[0].y, top);  // the wave stands on the text's top, not its baseline
        // Aged 0 at its first drawing, then a quarter of the 3.6 s left: n = 150, then 150 - 37.
        const game::OverheadTextAge age{pass == 1 ? 0.0 : 0.25, pass == 1 ? 150 : 113};
        // The age is checked first, so that a wrong colour below points to the colour rule and not
        // to the timing.
        ASSERT_EQ(game::AgeOverheadText(*player.GetOverheadText(), frame.textNowMs).n, age.n);
        EXPECT_EQ(texts[0].colour, game::OverheadTextColour(9, pass - 1, age.n));
        game::OverheadTextOffsets(1, pass - 1, age.t, 5, expected);
        // The moves given to the canvas must equal those worked out directly for five characters
        // at the same step and age.
        EXPECT_EQ(canvas.offsets, expected);
    }
    // A character really has moved in the second pass; otherwise comparing two lists of zero
    // offsets would prove nothing.
    EXPECT_NE(canvas.offsets[1], (game::OverheadCharOffset{}));
    part.UseFrameCanvas(nullptr);
}

}  // namespace
}  // namespace kor
