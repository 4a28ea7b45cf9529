/*
 * Checks the marks laid over the minimap: player, NPC and entity dots, the destination flag and
 * the world markers. A fake source supplies the marks, the fixture runs a whole minimap frame
 * whose callback draws them, and the recording canvas shows what came out. Sprites are told apart
 * by width, since index i is made i + 1 pixels wide. The fixture clears the main recordings before
 * a frame, so expectations speak of the last Draw alone.
 */
#include "game/forgeline5/maps/minimap/MiniMapMarks.h"
#include "game/forgeline5/maps/minimap/testing/MiniMapFakes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kor::game {
namespace {

using testing::FakeMiniMapWorld;
using testing::RecordingMiniMapCanvas;

// Hands out whatever the test stored in its public fields. The list getters assign to the output
// vector, so anything the caller left in it is replaced, not added to.
class FakeMarkSource final : public MiniMapMarkSource {
public:
    void GetMarkedEntities(std::vector<MiniMapCoord>& out) override { out = marked; }
    void GetNpcs(std::vector<MiniMapNpcInfo>& out) override { out = npcs; }
    void GetPlayers(std::vector<MiniMapPlayerInfo>& out) override { out = players; }
    std::int32_t GetLocalTeam() const override { return team; }
    // Empty by default, so a destination cannot be reached until a test sets a position.
    std::optional<std::array<float, 2>> GetLocalPosition() const override { return local; }
    void GetWorldMarkers(std::vector<MiniMapMarkerInfo>& out) override { out = markers; }
    const std::vector<MiniMapSetSprite>& GetMapDots() override { return dots; }
    const std::vector<MiniMapSetSprite>& GetDestinationFlags() override { return flags; }
    const std::vector<MiniMapSetSprite>& GetMarkerSprites() override { return markerSprites; }
    const std::vector<MiniMapSetSprite>& GetMarkerArrows() override { return arrows; }
    // Differs from the 10, 20 that SpriteSet gives its sprites, so the flag test can tell which of
    // the two anchors was used.
    std::array<float, 2> GetFlagAnchor() const override { return {3.0f, 20.0f}; }
    std::uint32_t GetTick() const override { return tick; }
    void PostDestinationUpdate() override { ++updates; }
    const MiniMapElement* ResolveElement(std::int32_t) override { return nullptr; }

    std::vector<MiniMapCoord> marked;
    std::vector<MiniMapNpcInfo> npcs;
    std::vector<MiniMapPlayerInfo> players;
    std::int32_t team = 0;
    std::optional<std::array<float, 2>> local;
    std::vector<MiniMapMarkerInfo> markers;
    std::vector<MiniMapSetSprite> dots;
    std::vector<MiniMapSetSprite> flags;
    std::vector<MiniMapSetSprite> markerSprites;
    std::vector<MiniMapSetSprite> arrows;
    std::uint32_t tick = 0;
    int updates = 0;
};

// Centre of tile 10 in square 50: 3210 * 512 + 256 = 1643776, which a float holds exactly, as it
// does the small offsets the tests add.
constexpr float kFocus = (50 * 64 + 10) * 512 + 256;

// Sprite i of a set is i + 1 pixels wide, so a drawn sprite tells which index it was.
std::vector<MiniMapSetSprite> SpriteSet(int count, const void* texture)
{
    std::vector<MiniMapSetSprite> set;
    for (int i = 0; i < count; ++i)
        set.push_back({{texture, 0, 0, 1, 1, i + 1, 8}, 10, 20});
    return set;
}

class MiniMapMarksTest : public ::testing::Test {
protected:
    // The clock stands still at 5000, so no zoom transition can move the scale between frames. A
    // 200 x 200 component gets a final image 256 pixels across, which puts its centre at 128.
    MiniMapMarksTest() : m_minimap(m_canvas, [] { return std::uint64_t{5000}; }, 200, 200, 100)
    {
        // Loads squares 48 to 53 both ways, enough to cover the window around the focus in square
        // 50.
        for (std::int32_t x = 48; x < 54; ++x)
            for (std::int32_t z = 48; z < 54; ++z)
                m_world.At(x, z);
        // The fixture's own address serves as a texture pointer that is not null.
        m_source.dots = SpriteSet(9, this);
        m_source.flags = SpriteSet(2, this);
        m_source.markerSprites = SpriteSet(2, this);
        m_source.arrows = SpriteSet(2, this);
        Draw();
    }
    // Runs one frame with a new frame number and draws the marks from inside the minimap's
    // callback. Recordings not cleared here, such as lines and rectColours, go on growing from
    // frame to frame.
    void Draw()
    {
        m_canvas.sprites.clear();
        m_canvas.rects.clear();
        m_canvas.transformed.clear();
        m_minimap.Draw(++m_frame, 1, &m_world, {0, kFocus, 0.0f, kFocus}, 0.0f, 1.0f,
                       [this](MiniMap& minimap, const MiniMapCoord& focus) { m_marks.DrawMarks(minimap, focus); });
    }
    std::vector<std::int32_t> SpriteWidths() const
    {
        std::vector<std::int32_t> widths;
        for (const auto& sprite : m_canvas.sprites)
            widths.push_back(sprite.width);
        return widths;
    }

    RecordingMiniMapCanvas m_canvas;
    FakeMiniMapWorld m_world;
    FakeMarkSource m_source;
    MiniMapMarks m_marks{m_source};
    std::uint32_t m_frame = 0;
    // Declared last so that it is destroyed first: its destructor releases images to m_canvas,
    // which must still exist.
    MiniMap m_minimap;
};

TEST_F(MiniMapMarksTest, TheLocalPlayerIsAFourPixelWhiteSquareAtTheCentre)
{
    m_source.players = {{.local = true, .x = kFocus, .z = kFocus}};
    Draw();
    ASSERT_EQ(m_canvas.rects.size(), 1u);
    // The square starts at 128 - 2 = 126 and covers pixels 126 to 129, so the centre of the image
    // lies in its middle.
    EXPECT_EQ(m_canvas.rects[0], (MiniMapRect{256 / 2 - 2, 256 / 2 - 2, 4, 4}));
    EXPECT_EQ(m_canvas.rectColours[0], 0xFFFFFFFFu);
    // The local player without the group flag gets the filled rectangle instead of a dot sprite.
    EXPECT_TRUE(m_canvas.sprites.empty());
}

TEST_F(MiniMapMarksTest, PlayerMarksFollowTheFirstRuleThatAppliesAndDrawInTypeOrder)
{
    struct Case {
        MiniMapPlayerInfo player;
        std::int32_t sprite, type;
    };
    // Rows run from the strongest rule to the weakest, and several set a weaker field too, to
    // prove which one wins. The third player has markKind 1 and shares team 3, yet gets sprite 8
    // and type 4 from its mark kind; the fifth shares the team and has a status byte, and the team
    // decides.
    const Case cases[] = {
        {{.local = true, .groupMiniMapFlag = true}, 2, 8},
        {{.groupMiniMapFlag = true, .markKind = 1}, 1, 1},
        {{.markKind = 1, .team = 3}, 8, 4},
        {{.markKind = 2}, 6, 3},
        {{.team = 3, .statusByte = true, .channelMember = true}, 4, 2},
        {{.statusByte = true, .statusFlag = true}, 3, 7},
        {{.statusFlag = true, .channelMember = true}, 7, 5},
        {{.channelMember = true}, 5, 6},
        {{}, 2, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MiniMapMarks::ChoosePlayerMark(c.player, 3), (std::array<std::int32_t, 2>{c.sprite, c.type}));
    // With no team of its own the local player shares none.
    EXPECT_EQ(MiniMapMarks::ChoosePlayerMark({.team = 0}, 0), (std::array<std::int32_t, 2>{2, 0}));

    m_source.team = 3;
    // Listed out of type order on purpose: type 7 comes first and the plain type 0 last, so
    // drawing in list order would fail the check below.
    m_source.players = {{.statusByte = true, .x = kFocus, .z = kFocus},
                        {.team = 3, .channelMember = true, .x = kFocus, .z = kFocus},
                        {.hidden = true, .x = kFocus, .z = kFocus},
                        {.level = 1, .x = kFocus, .z = kFocus},
                        {.x = kFocus, .z = kFocus}};
    Draw();
    // Types 0 (sprite 2), 2 (sprite 4), 7 (sprite 3); the hidden and other-level players are left out.
    EXPECT_EQ(SpriteWidths(), (std::vector<std::int32_t>{3, 5, 4}));
}

TEST_F(MiniMapMarksTest, AMapDotBeyondTheSetDrawsNothing)
{
    // Three sprites give the valid indices 0 to 2; the player with markKind 1 asks for index 8 and
    // must be skipped without disturbing the others.
    m_source.dots = SpriteSet(3, this);
    // The second entity is on level 1 while the focus is on level 0, and the second NPC has
    // secondFlag off, so neither leaves a sprite.
    m_source.marked = {{0, kFocus, 0.0f, kFocus}, {1, kFocus, 0.0f, kFocus}};
    m_source.npcs = {{.hasDefinition = true, .x = kFocus, .z = kFocus},
                     {.hasDefinition = true, .secondFlag = false, .x = kFocus, .z = kFocus}};
    m_source.players = {{.markKind = 1, .x = kFocus, .z = kFocus}, {.x = kFocus, .z = kFocus}};
    Draw();
    // Marked entity (sprite 0), NPC (sprite 1), the plain player (sprite 2); sprite 8 is missing.
    EXPECT_EQ(SpriteWidths(), (std::vector<std::int32_t>{1, 2, 3}));
}

TEST_F(MiniMapMarksTest, ReachingTheDestinationRemovesTheFlagAndPostsOneUpdate)
{
    // Four tiles east of the focus (2048 / 512). Setting it posts the first update, and the draw
    // with the player still at the focus must post none.
    m_marks.SetDestination(static_cast<std::int32_t>(kFocus) + 2048, static_cast<std::int32_t>(kFocus));
    EXPECT_EQ(m_source.updates, 1);
    m_source.local = std::array<float, 2>{kFocus, kFocus};
    Draw();
    ASSERT_EQ(m_canvas.sprites.size(), 1u);
    EXPECT_EQ(m_canvas.sprites[0].width, 1);  // flag variant 0
    // The flag's anchor is its own: the point 3 pixels right of its left edge and 20 below its top.
    const std::array<float, 2> at = m_minimap.ProjectToImage(kFocus + 2048, kFocus);
    // Within one pixel, because positions are rounded to whole pixels on the way.
    EXPECT_NEAR(m_canvas.sprites[0].x, at[0] - 3.0f, 1.0f);
    EXPECT_NEAR(m_canvas.sprites[0].y, at[1] - 20.0f, 1.0f);
    // The player is 511 short on x and 300 off on z. That is about 592 in a straight line, so a
    // round reach of one tile (512) would not count it as an arrival.
    m_source.local = std::array<float, 2>{kFocus + 2048 - 511, kFocus + 300};
    Draw();
    EXPECT_TRUE(m_canvas.sprites.empty());
    EXPECT_FALSE(m_marks.HasDestination());
    EXPECT_EQ(m_source.updates, 2);
    // With the flag gone, another frame at the same spot must not post again.
    Draw();
    EXPECT_EQ(m_source.updates, 2);
}

TEST_F(MiniMapMarksTest, AWorldMarkerShowsOnTicksZeroToTenOfEveryTwenty)
{
    m_source.markers = {{.sprite = 1, .x = kFocus + 1024, .z = kFocus}};
    // Forty ticks cover two periods, so the wrap is checked as well: tick 10 shows the marker, 11
    // hides it and 20 shows it again.
    for (std::uint32_t tick = 0; tick < 40; ++tick) {
        m_source.tick = tick;
        Draw();
        EXPECT_EQ(m_canvas.sprites.size(), tick % 20 <= 10 ? 1u : 0u) << tick;
    }
    // Far away it becomes an edge arrow; a marker on an NPC that is gone is not drawn.
    m_source.tick = 0;
    // A million fine units is about 1953 tiles, far outside the image. The arrow goes through
    // DrawTransformed, so it lands in transformed and sprites stays empty.
    m_source.markers = {{.sprite = 1, .x = kFocus + 1000000, .z = kFocus},
                        {.targetKind = 1, .targetIndex = 4, .targetPresent = false, .x = kFocus, .z = kFocus}};
    Draw();
    EXPECT_TRUE(m_canvas.sprites.empty());
    EXPECT_EQ(m_canvas.transformed.size(), 1u);
}

}  // namespace
}  // namespace kor::game
