/*
 * Checks the markers that a list places in the world: how they fade, which of them a new request
 * keeps or replaces, how high they stand and how they are drawn. A fake environment supplies the
 * clock, ground, icons and models, and the tests steer the markers by changing its fields. Removal
 * takes two steps, first starting a fade, then dropping the marker once its time has passed. Until
 * then the pointers returned by Create stay usable, and the tests rely on that.
 */
#include "game/forgeline5/entities/WorldMarker.h"
#include "game/forgeline5/entities/testing/RootedWorld.h"
#include "game/forgeline5/entities/WorldServices.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "core/math/AABB.h"
#include "graphics/ui/gui/testing/RecordingGuiCanvas.h"

#include <gtest/gtest.h>

#include <functional>

namespace kor::game {
namespace {

using graphics::SceneNode;

struct Icon final : MarkerIcon {
    std::int32_t GetFrameWidth() const override { return 20; }
    std::int32_t GetFrameHeight() const override { return 10; }
};

struct Model final : MarkerModel {
    bool IsDecoded() const override { return true; }
    math::AABB GetLocalBounds() const override { return {{-10.0f, 0.0f, -10.0f}, {10.0f, 20.0f, 10.0f}}; }
    shared_ptr<MarkerModel> Copy() const override { return shared_ptr<MarkerModel>(new Model()); }
};

struct MarkerEnvironment final : WorldMarkerEnvironment {
    shared_ptr<WorldServices> world = testing::RootedWorld::Make();
    std::uint64_t now = 1000;
    bool terrainLoaded = true;
    // Replaceable during a test, so the ground can move under a marker that already exists.
    std::function<std::int32_t(float, float)> ground = [](float, float) { return 0; };
    shared_ptr<WorldServices> GetCurrentWorld() override { return world; }
    std::uint64_t NowMs() override { return now; }
    bool IsTerrainLoadedAt(float, float) override { return terrainLoaded; }
    std::int32_t GetGroundHeight(std::int32_t, float x, float z) override { return ground(x, z); }
    shared_ptr<MarkerIcon> GetIcon(std::int32_t) override { return shared_ptr<MarkerIcon>(new Icon()); }
    const LoadResult& LoadModel(std::int32_t, shared_ptr<MarkerModel>& model) override
    {
        model = shared_ptr<MarkerModel>(new Model());
        return LoadResult::Ready();
    }
};

// An entity of a kind at a fine point, optionally with a local box of tiles wide x deep and a height.
shared_ptr<Entity> Target(EntityKind kind, float x, float z, float y = 0.0f, float tilesX = 0.0f,
                          float tilesZ = 0.0f, float height = 0.0f, std::int32_t level = 0)
{
    shared_ptr<Entity> entity(new Entity(SceneNode::Create(0), {}, static_cast<std::int8_t>(kind), level));
    entity->GetNode()->SetOwner(entity.Get());
    entity->SetPosition({x, y, z});
    // Without tiles or height the node keeps no box. Otherwise the box starts at the entity's
    // position and grows towards positive x, y and z, so 3 tiles reach from 0 to 1536.
    if (tilesX > 0.0f || height > 0.0f) {
        math::AABB box;
        box.min = {0.0f, 0.0f, 0.0f};
        box.max = {tilesX * 512.0f, height, tilesZ * 512.0f};
        entity->GetNode()->SetLocalBounds(box);
    }
    return entity;
}

MarkerCoordinate Tile(std::int32_t x, std::int32_t z, std::int32_t level = 0)
{
    // The middle of the tile, at 512 units to a tile: tile 10 gives 10 x 512 + 256 = 5376.
    return {level, x * 512 + 256, 0, z * 512 + 256};
}

struct WorldMarkerTest : ::testing::Test {
    WorldMarkerTest() { list.SetAppearance(3, -1); }

    MarkerEnvironment environment;
    // Keeps using the environment it is given, so it is declared after it and destroyed first.
    WorldMarkerList list{environment};
};

TEST_F(WorldMarkerTest, FadesInThenOutFromTheCurrentValue)
{
    WorldMarker* marker = list.Create(Tile(10, 10), {}, -1);
    ASSERT_NE(marker, nullptr);
    EXPECT_FLOAT_EQ(marker->GetFade(1000), 0.0f);
    EXPECT_FLOAT_EQ(marker->GetFade(1050), 0.5f);
    EXPECT_FLOAT_EQ(marker->GetFade(1100), 1.0f);

    environment.now = 1050;
    list.FadeOutAll();
    // The fade-out starts from the 0.5 reached at 1050, not from 1, and takes 200 ms: after 100 of
    // them half of it is left, 0.25.
    EXPECT_FLOAT_EQ(marker->GetFade(1150), 0.25f);

    // Made and faded in the same millisecond: from 0, gone once the 200 ms have passed.
    environment.now = 2000;
    WorldMarker* at = list.Create(Tile(20, 20), {}, -1);
    list.FadeOutAll();
    EXPECT_FLOAT_EQ(at->GetFade(2000), 0.0f);
    environment.now = 2199;
    list.RemoveFaded();
    // The first marker has been fading since 1050 and was due at 1250, so it is gone. The second
    // FadeOutAll did not restart its fade, or two would be left here.
    EXPECT_EQ(list.Size(), 1u);
    environment.now = 2200;
    list.RemoveFaded();
    EXPECT_EQ(list.Size(), 0u);
    // Removal also has to take the marker's node out of the scene, not just shorten the list.
    EXPECT_EQ(environment.world->GetRootNode()->GetChildren().Size(), 0u);
}

TEST_F(WorldMarkerTest, NeedsWorldAndIconOrModel)
{
    list.SetAppearance(-1, -1);
    EXPECT_EQ(list.Create(Tile(1, 1), {}, -1), nullptr);
    list.SetAppearance(-1, 9);
    list.LoadModel();
    WorldMarker* marker = list.Create(Tile(1, 1), {}, -1);
    ASSERT_NE(marker, nullptr);
    EXPECT_TRUE(marker->GetModel());
    EXPECT_FALSE(marker->GetIcon());
    environment.world.Reset();
    EXPECT_EQ(list.Create(Tile(1, 1), {}, -1), nullptr);
    // Emptying the list has to work with the world already gone.
    list.Reset();
    EXPECT_EQ(list.Size(), 0u);
}

TEST_F(WorldMarkerTest, MoveToKeepsExactMatchesAndReplacesNearOnes)
{
    WorldMarker* first = list.Create(Tile(10, 10), {}, -1);
    first->SetTint({0.1f, 0.2f, 0.3f, 1.0f});
    EXPECT_TRUE(list.MoveTo(Tile(10, 10), {}, 0));
    EXPECT_EQ(list.Size(), 1u);
    EXPECT_FALSE(first->IsFadingOut());

    // Same tile, ground far above the marker: near; the copy takes the icon and tint.
    environment.ground = [](float, float) { return 3000; };
    EXPECT_TRUE(list.MoveTo(Tile(10, 10), {}, 0));
    ASSERT_EQ(list.Size(), 2u);
    EXPECT_TRUE(first->IsFadingOut());
    // The copy is added behind the old marker, which stays in the list while it fades.
    WorldMarker& made = list.At(1);
    EXPECT_EQ(made.GetIcon(), first->GetIcon());
    EXPECT_FLOAT_EQ(made.GetTint().y, 0.2f);
    EXPECT_FLOAT_EQ(made.GetPosition().y, 3025.0f);

    // Elsewhere: no match.
    EXPECT_FALSE(list.MoveTo(Tile(12, 10), {}, 0));
    list.SetEnabled(false);
    // Tile (10, 10) would match the copy, so the false comes from the list being disabled.
    EXPECT_FALSE(list.MoveTo(Tile(10, 10), {}, 0));
}

TEST_F(WorldMarkerTest, MatchRules)
{
    struct Case {
        const char* name;
        shared_ptr<Entity> target;
        MarkerCoordinate markerAt;
        MarkerCoordinate first;
        MarkerCoordinate second;
        std::int64_t request;
        std::int32_t ground;
        // 0 stands for no match, 1 for a near one and 2 for an exact one.
        std::int32_t expected;
    };
    // The shift binds before the or, so this holds 7 in the upper 32 bits and 3 in the lower.
    const std::int64_t npc7 = std::int64_t{7} << 32 | 3;
    shared_ptr<Entity> npc = Target(EntityKind::Npc, 0, 0);
    // Without a target the marker's own tile and height decide. It stands at 25, so ground at 1074
    // gives 1074 - 25 - 25 = 1024, still exact, and 1075 gives 1025, only near. Scenery goes by
    // the target's tile and level: 5 x 512 + 10 = 2570 lies in tile 5, and the marker's tile (4,
    // 4) has no say. Player and pile targets stand at 0, so the marker's distance counts: (7, 7)
    // is two tiles from (5, 5) on both axes and matches, (8, 7) is three away on x and does not.
    const Case cases[] = {
        {"none, same tile", {}, Tile(5, 5), Tile(5, 5), {}, 0, 0, 2},
        {"none, next tile", {}, Tile(5, 5), Tile(6, 5), {}, 0, 0, 0},
        {"none, 1,024 below", {}, Tile(5, 5), Tile(5, 5), {}, 0, 1049 + 25, 2},
        {"none, 1,025 below", {}, Tile(5, 5), Tile(5, 5), {}, 0, 1050 + 25, 1},
        {"kind differs", {}, Tile(5, 5), Tile(5, 5), {}, 1, 0, 0},
        {"scenery same tile", Target(EntityKind::Scenery, 5 * 512 + 10, 5 * 512 + 10), Tile(4, 4), Tile(5, 5),
         Tile(5, 5), 1, 0, 2},
        {"scenery other tile", Target(EntityKind::Scenery, 6 * 512 + 10, 5 * 512 + 10), Tile(6, 5), Tile(5, 5),
         Tile(5, 5), 1, 0, 0},
        {"scenery other level", Target(EntityKind::Scenery, 5 * 512 + 10, 5 * 512 + 10), Tile(5, 5), Tile(5, 5),
         Tile(5, 5, 1), 1, 0, 0},
        {"player within 3", Target(EntityKind::Player, 0, 0), Tile(7, 7), Tile(5, 5), Tile(5, 5), 4, 0, 2},
        {"player 3 away", Target(EntityKind::Player, 0, 0), Tile(8, 7), Tile(5, 5), Tile(5, 5), 4, 0, 0},
        {"pile within 3", Target(EntityKind::GroundItemPile, 0, 0), Tile(6, 6), Tile(5, 5), Tile(5, 5), 2, 0, 2},
        {"npc by index", npc, Tile(50, 50), Tile(5, 5), Tile(5, 5), npc7, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        environment.ground = [](float, float) { return 0; };
        list.Reset();
        WorldMarker* marker = list.Create(c.markerAt, c.target, -1);
        ASSERT_NE(marker, nullptr);
        // Goes to the base class, because the marker's own SetPosition would replace the height by
        // one derived from ground and target, and the cases need exactly 25.
        marker->Entity::SetPosition({static_cast<float>(c.markerAt.x), 25.0f, static_cast<float>(c.markerAt.z)});
        const std::int32_t ground = c.ground;
        // Changed only once the marker stands, so that Match sees its height differ from the
        // ground. The value is captured by copy, as the function stays in the environment after
        // this pass.
        environment.ground = [ground](float, float) { return ground; };
        EXPECT_EQ(marker->Match(c.first, c.second, c.request), c.expected);
    }
}

TEST_F(WorldMarkerTest, StandsAboveGroundWithinItsTarget)
{
    environment.ground = [](float, float) { return 100; };
    WorldMarker* plain = list.Create(Tile(3, 3), {}, -1);
    EXPECT_FLOAT_EQ(plain->GetPosition().y, 125.0f);
    EXPECT_FALSE(plain->IsHeightFromTarget());
    // Without loaded terrain there is no ground to stand on, so the given height stays as it is.
    environment.terrainLoaded = false;
    plain->SetPosition({10.0f, 7.0f, 20.0f});
    EXPECT_FLOAT_EQ(plain->GetPosition().y, 7.0f);
    environment.terrainLoaded = true;

    // Ground below the target's feet: the feet. Above its middle: its top.
    shared_ptr<Entity> raised = Target(EntityKind::Npc, 2000, 2000, 300.0f, 1, 1, 200.0f);
    WorldMarker* onRaised = list.Create(Tile(3, 3), raised, 0);
    onRaised->SetPosition(raised->GetPosition());
    // The target's box spans 300 to 500. Ground at 100 is below its feet, so the marker stands at
    // 300 + 25.
    EXPECT_FLOAT_EQ(onRaised->GetPosition().y, 325.0f);
    EXPECT_TRUE(onRaised->IsHeightFromTarget());
    environment.ground = [](float, float) { return 450; };
    onRaised->SetPosition(raised->GetPosition());
    // 450 is above the middle of the box at 400, so the top counts: 500 + 25.
    EXPECT_FLOAT_EQ(onRaised->GetPosition().y, 525.0f);
    environment.ground = [](float, float) { return 350; };
    WorldMarker* within = list.Create(Tile(3, 3), Target(EntityKind::Npc, 0, 0, 300.0f, 1, 1, 200.0f), 0);
    within->SetPosition({0.0f, 0.0f, 0.0f});
    // 350 lies between the feet at 300 and the middle at 400, so the ground itself is used: 350 +
    // 25. The y of 0 passed in has no effect.
    EXPECT_FLOAT_EQ(within->GetPosition().y, 375.0f);
    EXPECT_FALSE(within->IsHeightFromTarget());
}

TEST_F(WorldMarkerTest, ScaleAndColourFollowTheTarget)
{
    struct Case {
        EntityKind kind;
        float tilesX, tilesZ;
        float scale;
        std::int32_t r, g, b;
    };
    // The npc of 2 x 1 tiles and the player of 1 x 4 both get 1.25, while scenery of 3 x 3 grows
    // to 3. A pile of half a tile still gets 1.
    const Case cases[] = {
        {EntityKind::Npc, 2, 1, 1.25f, 240, 200, 0},          {EntityKind::Scenery, 3, 3, 3.0f, 19, 232, 220},
        {EntityKind::SceneryGroupInstance, 1, 1, 1.0f, 19, 232, 220},
        {EntityKind::GroundItemPile, 0.5f, 0.5f, 1.0f, 224, 166, 90},
        {EntityKind::Player, 1, 4, 1.25f, 240, 224, 133},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        WorldMarker* marker = list.Create(Tile(1, 1), Target(c.kind, 0, 0, 0, c.tilesX, c.tilesZ, 10.0f), 0);
        EXPECT_FLOAT_EQ(marker->GetScale(), c.scale);
        EXPECT_FLOAT_EQ(marker->GetTint().x, static_cast<float>(c.r) / 255.0f);
        EXPECT_FLOAT_EQ(marker->GetTint().y, static_cast<float>(c.g) / 255.0f);
        EXPECT_FLOAT_EQ(marker->GetTint().z, static_cast<float>(c.b) / 255.0f);
    }
    WorldMarker* none = list.Create(Tile(1, 1), {}, -1);
    none->UpdateColour();
    EXPECT_FLOAT_EQ(none->GetScale(), 1.0f);
    EXPECT_FLOAT_EQ(none->GetTint().z, 133.0f / 255.0f);
}

// A marker with a model gives its node the model's box at the marker's scale, which the view culls
// it by; one without a model leaves the node without a box.
TEST_F(WorldMarkerTest, TheModelsBoxAtTheMarkersScaleIsTheNodes)
{
    WorldMarker* iconOnly = list.Create(Tile(1, 1), {}, -1);
    iconOnly->Update(nullptr, 0, {});
    EXPECT_FALSE(iconOnly->GetNode()->HasFlag(SceneNode::kHasBounds));
    list.SetAppearance(3, 9);
    list.LoadModel();
    WorldMarker* marker = list.Create(Tile(1, 1), Target(EntityKind::Scenery, 0, 0, 0, 3, 3, 10.0f), 0);
    marker->Update(nullptr, 0, {});
    ASSERT_TRUE(marker->GetNode()->HasFlag(SceneNode::kHasBounds));
    const math::AABB& box = marker->GetNode()->GetLocalBounds();
    // Scenery of 3 x 3 tiles gives a scale of 3, so the model's -10, 20 and 10 become -30, 60 and
    // 30.
    EXPECT_FLOAT_EQ(box.min.x, -30.0f);
    EXPECT_FLOAT_EQ(box.max.y, 60.0f);
    EXPECT_FLOAT_EQ(box.max.z, 30.0f);
}

TEST_F(WorldMarkerTest, IconPulses)
{
    WorldMarker* marker = list.Create(Tile(1, 1), {}, -1);
    // The first swing falls from 0.5 to 0 over 375 ms: at its end t = 0, factor 0.9.
    const IconRect bottom = marker->PlaceIcon(100.0f, 100.0f, 200, 100, 1375);
    // 0.9 x 200 = 180 and 0.9 x 100 = 90, centred on the point, so the top lies 45 above it.
    EXPECT_EQ(bottom.right - bottom.left, 180);
    EXPECT_EQ(bottom.bottom - bottom.top, 90);
    EXPECT_EQ(bottom.top, 100 - 45);
    // Then 0 to 1 over 750 ms: t = 1, full size, 8 units higher.
    const IconRect top = marker->PlaceIcon(100.0f, 100.0f, 200, 100, 2125);
    EXPECT_EQ(top.right - top.left, 200);
    EXPECT_EQ(top.left, 0);
    EXPECT_EQ(top.top, 100 - 8 - 50);
    // And back down.
    const IconRect down = marker->PlaceIcon(100.0f, 100.0f, 200, 100, 2875);
    EXPECT_EQ(down.right - down.left, 180);
}

// The icon's frame goes to the 2-D renderer at the pulsing rectangle, its alpha the fade value: half
// way through the fade-in 127, full once it is in, 127 again half way out. Without a picture or a
// size nothing is drawn.
TEST_F(WorldMarkerTest, IconIsDrawnAtItsRectangleWithTheFadeAsAlpha)
{
    struct PictureIcon final : MarkerIcon {
        std::int32_t GetFrameWidth() const override { return width; }
        std::int32_t GetFrameHeight() const override { return 10; }
        graphics::SpriteRef GetSprite() const override { return sprite; }
        std::int32_t width = 20;
        graphics::SpriteRef sprite = MakeShared<graphics::Sprite>();
    };
    WorldMarker* marker = list.Create(Tile(1, 1), {}, -1);
    ASSERT_NE(marker, nullptr);
    graphics::RecordingGuiCanvas canvas;
    EXPECT_FALSE(marker->DrawIcon(canvas, 100.0f, 100.0f, 1050)) << "the icon has no picture";

    auto icon = MakeShared<PictureIcon>();
    marker->SetIcon(icon);
    // At 1050 the fade-in is at 0.5, and 0.5 x 255 = 127.5 is cut to 127. At 1375 it is complete,
    // and the pulse is at its low end, so the frame of 20 x 10 is drawn at 18 x 9.
    for (const auto& [now, alpha] : std::vector<std::pair<std::uint64_t, std::uint32_t>>{{1050, 127}, {1375, 255}}) {
        canvas.entries.clear();
        // What PlaceIcon gives at that time, from a second marker pulsing in step.
        WorldMarker* twin = list.Create(Tile(1, 1), {}, -1);
        // The clock still reads 1000, so the twin starts its pulse at the same time as the marker.
        ASSERT_NE(twin, nullptr);
        const IconRect expected = twin->PlaceIcon(100.0f, 100.0f, 20, 10, now);
        ASSERT_TRUE(marker->DrawIcon(canvas, 100.0f, 100.0f, now));
        ASSERT_EQ(canvas.entries.size(), 1u);
        const graphics::RecordingGuiCanvas::Entry& drawn = canvas.entries[0];
        EXPECT_EQ(drawn.call, graphics::RecordingGuiCanvas::Call::DrawSprite);
        EXPECT_EQ(drawn.x0, expected.left) << now;
        EXPECT_EQ(drawn.y0, expected.top) << now;
        // In the recorded entry x1 and y1 hold the width and height, not the far corner.
        EXPECT_EQ(drawn.x1, expected.right - expected.left) << now;
        EXPECT_EQ(drawn.y1, expected.bottom - expected.top) << now;
        EXPECT_EQ(drawn.colour, 0xFFFFFF00u | alpha) << now;
        EXPECT_EQ(drawn.blendMode, 1);
        EXPECT_EQ(drawn.sprite, icon->sprite.Get());
    }
    environment.now = 2000;
    marker->StartFadeOut(2000);
    // Cleared so that entry 0 is the draw at 2100, 100 ms into the fade-out of 200 ms.
    canvas.entries.clear();
    ASSERT_TRUE(marker->DrawIcon(canvas, 100.0f, 100.0f, 2100));
    EXPECT_EQ(canvas.entries[0].colour & 0xFFu, 127u);

    // The marker shares this icon, so the change reaches it without another SetIcon.
    icon->width = 0;
    EXPECT_FALSE(marker->DrawIcon(canvas, 100.0f, 100.0f, 2100)) << "a frame of no size";
}

}  // namespace
}  // namespace kor::game
