/*
 * Runs the minimap frame by frame against the fake world and canvas, and checks its images, zoom,
 * window of squares, caches, walls, icons, arrows and projection. The fixture owns a clock and a
 * tick that move only when a test moves them, so transitions and refreshes happen on chosen
 * frames. The first frame of a new window leaves scenery to the following ones, so many tests draw
 * twice before they look. Expected positions are worked out from tile coordinates: 64 tiles to a
 * square, 512 fine units to a tile.
 */
#include "game/forgeline5/maps/minimap/MiniMap.h"
#include "game/forgeline5/maps/minimap/testing/MiniMapFakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace kor::game {
namespace {

using testing::FakeMiniMapWorld;
using testing::RecordingMiniMapCanvas;

// The fine coordinate of the centre of tile t (within square s).
float FineAt(std::int32_t square, std::int32_t tile)
{
    // Square 50, tile 10 gives 3210 * 512 + 256 = 1643776. The sum is done in integers and
    // converted at the end, and a value of this size is still exact in a float, so tests may
    // compare with EXPECT_EQ.
    return static_cast<float>((square * 64 + tile) * 512 + 256);
}

MiniMapCoord Focus(std::int32_t sx, std::int32_t tx, std::int32_t sz, std::int32_t tz, std::int32_t level = 0)
{
    return {level, FineAt(sx, tx), 0.0f, FineAt(sz, tz)};
}

class MiniMapTest : public ::testing::Test {
protected:
    // The clock reads m_now anew at each call, so a test moves time by adding to it. m_minimap is
    // the last member, so the canvas it releases its images to outlives it.
    MiniMapTest() : m_minimap(m_canvas, [this] { return m_now; }, 200, 200, 100) {}

    // Each call is a new frame, but m_tick stays put, so no periodic refresh starts unless the
    // test moves the tick on.
    void Draw(const MiniMapCoord& focus, float yaw = 0.0f, float zoom = 1.0f)
    {
        m_minimap.Draw(++m_frame, m_tick, &m_world, focus, yaw, zoom, m_marks);
    }
    // Squares (48..51) x (48..51) all loaded, settled, without scenery.
    void LoadWindow()
    {
        // Covers 46 to 53, wider than the window itself, so that a window recentred two squares
        // further east still finds its squares loaded.
        for (std::int32_t x = 46; x < 54; ++x)
            for (std::int32_t z = 46; z < 54; ++z)
                m_world.At(x, z);
    }

    RecordingMiniMapCanvas m_canvas;
    FakeMiniMapWorld m_world;
    std::uint64_t m_now = 1000;
    std::uint32_t m_tick = 1;
    std::uint32_t m_frame = 0;
    MiniMap::MarksHandler m_marks;
    MiniMap m_minimap;
};

TEST(MiniMapSizeTest, EveryComponentSizeGivesFourSquaresAcrossAndAFinalImageOfItsPowerOfTwo)
{
    struct Case {
        std::int32_t width, height, finalSize;
    };
    // The final side is the smallest power of two that holds the longer edge: 300 x 200 gives 512,
    // exactly 512 stays 512, and 513 x 40 goes up to 1024. The square image does not depend on the
    // component.
    for (const Case c : {Case{1, 1, 1}, Case{300, 200, 512}, Case{512, 512, 512}, Case{513, 40, 1024},
                         Case{1920, 1080, 2048}}) {
        RecordingMiniMapCanvas canvas;
        MiniMap minimap(canvas, nullptr, c.width, c.height, 100);
        EXPECT_EQ(minimap.GetSquaresAcross(), 4) << c.width;
        EXPECT_EQ(minimap.GetSquareSize(), 2048) << c.width;
        EXPECT_EQ(canvas.sides[MiniMapImage::Square], 2048);
        EXPECT_EQ(minimap.GetFinalSize(), c.finalSize) << c.width;
        EXPECT_EQ(canvas.sides[MiniMapImage::Final], c.finalSize);
    }
}

TEST_F(MiniMapTest, ResizeSwapsTheFinalImageAndTheDestructorGivesBothBack)
{
    m_minimap.Resize(300, 200);
    EXPECT_EQ(m_canvas.sides[MiniMapImage::Final], 512);
    // The release stands second to last in the log, so exactly one call comes after it.
    EXPECT_EQ(m_canvas.calls[m_canvas.calls.size() - 2], "release mc");
    {
        RecordingMiniMapCanvas canvas;
        { MiniMap other(canvas, nullptr, 10, 10, 100); }
        // The inner braces destroy the minimap while its canvas still lives; an empty map means
        // that both images were given back.
        EXPECT_TRUE(canvas.sides.empty());
    }
}

TEST_F(MiniMapTest, TheZoomMovesTheScaleLinearlyOver200MsAndAChangeStartsFromTheCurrentValue)
{
    LoadWindow();
    const MiniMapCoord focus = Focus(50, 10, 50, 10);
    Draw(focus, 0.0f, 1.0f);
    m_now += 500;
    Draw(focus, 0.0f, 1.0f);
    // At rest the scale is half the zoom: zoom 1 gives 0.5, zoom 2 gives 1.0 and zoom 4 gives 2.0.
    EXPECT_FLOAT_EQ(m_minimap.GetScale(), 0.5f);
    // The frame that first sees a new zoom starts the transition and leaves the scale where it
    // was; elapsed time counts from here.
    Draw(focus, 0.0f, 2.0f);
    EXPECT_FLOAT_EQ(m_minimap.GetScale(), 0.5f);
    m_now += 100;
    Draw(focus, 0.0f, 2.0f);
    EXPECT_FLOAT_EQ(m_minimap.GetScale(), 0.75f);
    m_now += 100;
    Draw(focus, 0.0f, 2.0f);
    EXPECT_FLOAT_EQ(m_minimap.GetScale(), 1.0f);
    // Half-way back down, then up again from where it stands.
    Draw(focus, 0.0f, 1.0f);
    m_now += 100;
    Draw(focus, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(m_minimap.GetScale(), 0.75f);
    Draw(focus, 0.0f, 4.0f);
    m_now += 100;
    Draw(focus, 0.0f, 4.0f);
    // From 0.75 towards 2.0, half of the 200 ms gone: 0.75 + 1.25 * 0.5 = 1.375. Starting from the
    // old target of 0.5 would give 1.25 instead.
    EXPECT_FLOAT_EQ(m_minimap.GetScale(), 0.75f + (2.0f - 0.75f) * 0.5f);
}

TEST_F(MiniMapTest, TheWindowRecentresOnlyPastTheMiddleOfItsOuterColumns)
{
    LoadWindow();
    Draw(Focus(50, 0, 50, 10));
    // The upper ends are exclusive: 48 and 52 mean squares 48 to 51 on both axes.
    EXPECT_EQ(m_minimap.GetWindow(), (std::array<std::int32_t, 4>{48, 52, 48, 52}));
    const float anchorX = m_minimap.GetWindowAnchor().x;
    // East through the middle columns and into the last one up to its tile 32: no recentre.
    for (const auto& [square, tile] : {std::pair{50, 40}, std::pair{51, 0}, std::pair{51, 32}}) {
        Draw(Focus(square, tile, 50, 10));
        EXPECT_EQ(m_minimap.GetWindowAnchor().x, anchorX) << square << "/" << tile;
    }
    // One tile past the middle of the last column. The anchor jumps to the focus, and the window
    // is centred on the nearest square edge, 52, so it starts at 50.
    Draw(Focus(51, 33, 50, 10));
    EXPECT_EQ(m_minimap.GetWindowAnchor().x, FineAt(51, 33));
    // The squares around the new centre are loaded, so the recentre completes within the same Draw
    // and nothing is left waiting.
    EXPECT_FALSE(m_minimap.IsRecentrePending());
    EXPECT_EQ(m_minimap.GetWindow()[0], 50);
    // Back west to tile 31 of the new first column.
    Draw(Focus(50, 32, 50, 10));
    EXPECT_EQ(m_minimap.GetWindowAnchor().x, FineAt(51, 33));
    // The western limit mirrors the eastern one: tile 32 of the first column is still inside, tile
    // 31 is not.
    Draw(Focus(50, 31, 50, 10));
    EXPECT_EQ(m_minimap.GetWindowAnchor().x, FineAt(50, 31));
}

TEST_F(MiniMapTest, ALevelChangeRecentresOnTheSameFrame)
{
    LoadWindow();
    Draw(Focus(50, 10, 50, 10));
    Draw(Focus(50, 12, 50, 10));
    // Taken after a move of two tiles, which stays inside the window, so the one extra clear below
    // can come only from the level change.
    const std::size_t clears = std::count(m_canvas.calls.begin(), m_canvas.calls.end(), "clear mb");
    Draw(Focus(50, 12, 50, 10, 1));
    EXPECT_EQ(m_minimap.GetWindowAnchor().level, 1);
    EXPECT_EQ(std::count(m_canvas.calls.begin(), m_canvas.calls.end(), "clear mb"), clears + 1);
}

TEST_F(MiniMapTest, NothingIsDrawnAtTheOriginSquareWithoutAWorldOrWithoutALevel)
{
    // Creating the minimap already logged calls, so the test compares with this count, not with
    // zero.
    const std::size_t before = m_canvas.calls.size();
    // Both coordinates are below 64 * 512 = 32768, which puts the focus in square (0, 0); 32767 is
    // the last whole unit there.
    Draw({0, 100.0f, 0.0f, 32767.0f});
    m_minimap.Draw(1, 1, nullptr, Focus(50, 1, 50, 1), 0.0f, 1.0f, nullptr);
    m_world.ready = false;
    Draw(Focus(50, 1, 50, 1));
    m_world.ready = true;
    Draw(Focus(50, 1, 50, 1, -1));
    EXPECT_EQ(m_canvas.calls.size(), before);
}

TEST_F(MiniMapTest, ComposeDrawsTheSquareImageFlippedAndTurnedAboutTheCentre)
{
    LoadWindow();
    MiniMapCoord focus = Focus(50, 10, 50, 10);
    Draw(focus, 0.25f);
    // Well past the 200 ms of a zoom transition, so the scale is at its resting 0.5.
    m_now += 1000;
    focus.x += 512.0f;  // one tile east of the anchor: the image moves 8 pixels west at scale 0.5
    int marks = 0;
    // Set after the first frame, so a count of 1 at the end means one call of the handler per
    // frame.
    m_marks = [&marks](MiniMap&, const MiniMapCoord&) { ++marks; };
    Draw(focus, 0.25f);
    ASSERT_FALSE(m_canvas.squareImages.empty());
    const auto& quad = m_canvas.squareImages.back();
    // P = 256, S = 2048, s = 0.5: left = 128 - (1024 + 8) x 0.5.
    EXPECT_EQ(quad.x0, 128 - 516);
    // Left is 128 - 516 = -388 and right 636, which makes 1024, the 2048 image at half size. The
    // one-tile offset moves both edges west by 4.
    EXPECT_EQ(quad.x1, 128 + 508);
    EXPECT_EQ(quad.y0, 128 - 512);
    EXPECT_EQ(quad.y1, 128 + 512);
    // v runs from 1 at the top to 0 at the bottom, which turns the image upside down. The angle is
    // the negated yaw.
    EXPECT_EQ(quad.v0, 1.0f);
    EXPECT_EQ(quad.v1, 0.0f);
    EXPECT_FLOAT_EQ(quad.angle, -0.25f);
    EXPECT_EQ(quad.pivotX, 128);
    EXPECT_EQ(marks, 1);
}

// ---- square images ----

TEST_F(MiniMapTest, ResetCachesOrdersTheWindowByManhattanDistanceStably)
{
    LoadWindow();
    Draw(Focus(50, 10, 50, 10));
    // Window 48..51 both ways, centre (50, 50); equal distances keep x-major order.
    const auto& pending = m_minimap.GetPending();
    // All sixteen are still waiting after the first frame, even without scenery; finishing takes a
    // later pass.
    ASSERT_EQ(pending.size(), 16u);
    std::vector<std::pair<std::int32_t, std::int32_t>> order;
    for (const MiniMapSquareCell& cell : pending)
        order.emplace_back(cell.squareX, cell.squareZ);
    // Grouped by distance from (50, 50): one square at 0, four at 1, six at 2, four at 3 and one
    // at 4. Within a group x counts first and then z, so an unstable sort could break this list.
    const std::vector<std::pair<std::int32_t, std::int32_t>> expected = {
        {50, 50}, {49, 50}, {50, 49}, {50, 51}, {51, 50}, {48, 50}, {49, 49}, {49, 51},
        {50, 48}, {51, 49}, {51, 51}, {48, 49}, {48, 51}, {49, 48}, {51, 48}, {48, 48}};
    EXPECT_EQ(order, expected);
}

TEST_F(MiniMapTest, AResetPutsTheWindowBackInOrderAndRedrawsItAndANewWindowGetsItsOwnOrder)
{
    // One location in one square makes scenery renders countable: a complete redraw must add
    // exactly one.
    LoadWindow();
    m_world.At(50, 50).locations.push_back({0, 3, 3, 10, 0, -1, -1, false});
    const auto order = [this](const auto& cells) {
        std::vector<std::pair<std::int32_t, std::int32_t>> out;
        for (const MiniMapSquareCell& cell : cells)
            out.emplace_back(cell.squareX, cell.squareZ);
        return out;
    };
    // A square that loads late finishes last.
    m_world.At(49, 50).state = FakeMiniMapWorld::SquareState::NoRecord;
    Draw(Focus(50, 10, 50, 10));
    const auto first = order(m_minimap.GetPending());
    for (int i = 0; i < 3; ++i)
        Draw(Focus(50, 10, 50, 10));
    m_world.At(49, 50).state = FakeMiniMapWorld::SquareState::Loaded;
    // By now the other fifteen squares are done, so (49, 50) joins the finished list at its end,
    // although it was second in the pending order.
    for (int i = 0; i < 3; ++i)
        Draw(Focus(50, 10, 50, 10));
    ASSERT_EQ(m_minimap.GetFinished().size(), 16u);
    ASSERT_EQ(order(m_minimap.GetFinished()).back(), std::make_pair(49, 50));
    const std::size_t terrain = m_world.terrainRenders.size();
    const std::size_t cells = m_world.cellRenders.size();

    // Restarts the window without moving it. The order must be the original one, not the order in
    // which squares finished.
    m_minimap.ResetCachesAtAnchor();
    EXPECT_EQ(order(m_minimap.GetPending()), first);
    EXPECT_TRUE(m_minimap.GetFinished().empty());
    for (int i = 0; i < 6; ++i)
        Draw(Focus(50, 10, 50, 10));
    EXPECT_EQ(m_minimap.GetFinished().size(), 16u);
    EXPECT_EQ(m_world.terrainRenders.size(), terrain + 16);
    EXPECT_EQ(m_world.cellRenders.size(), cells + 1);

    // Past the middle of the last column: the window moves one square east, centred on (52, 50).
    Draw(Focus(51, 33, 50, 10));
    // The window now covers x 50 to 53 and z 48 to 51. (50, 48) comes last at distance 2 + 2 = 4,
    // and the new column x = 53 supplies four squares.
    const auto moved = order(m_minimap.GetPending());
    ASSERT_EQ(moved.size(), 16u);
    EXPECT_EQ(moved.front(), std::make_pair(52, 50));
    EXPECT_EQ(moved.back(), std::make_pair(50, 48));
    EXPECT_EQ(std::count_if(moved.begin(), moved.end(), [](const auto& at) { return at.first == 53; }), 4);
}

TEST_F(MiniMapTest, APassRunsTheRestForAtMostNineCellsAndAThousandDraws)
{
    LoadWindow();
    for (auto& [key, square] : m_world.squares) {
        square.nodesPerCell = 300;
        // Locations at tiles 1, 9, 17, 25 and 33 fall into five different blocks of eight tiles.
        for (std::int32_t i = 0; i < 5; ++i)
            square.locations.push_back({0, i * 8 + 1, 1, 10, 0, -1, -1, false});
    }
    Draw(Focus(50, 10, 50, 10));
    // Reset after the first frame, so the count covers the second pass alone.
    m_world.sceneryStages = 0;
    Draw(Focus(50, 10, 50, 10));
    // 300 draws a block: the first cell's fifth block finds the budget spent and every later cell
    // stops at once; nine cells were tried, none finished.
    EXPECT_EQ(m_minimap.GetSceneryDraws(), 1200);
    EXPECT_EQ(m_world.sceneryStages, 9);
    EXPECT_TRUE(m_minimap.GetFinished().empty());
    // The whole window now costs 16 * 5 = 80 draws, far below the budget, so only the limit on
    // cells still spreads the work over passes.
    for (auto& [key, square] : m_world.squares)
        square.nodesPerCell = 1;
    // Finished cells shorten the list the limit is taken from: a few passes finish the window.
    int passes = 0;
    // The bound of ten ends the loop if the window never finishes, so the test fails at the checks
    // below instead of hanging.
    while (m_minimap.IsSquarePassPending() && passes < 10) {
        m_world.sceneryStages = 0;
        Draw(Focus(50, 10, 50, 10));
        EXPECT_LE(m_world.sceneryStages, 9);
        ++passes;
    }
    EXPECT_EQ(m_minimap.GetFinished().size(), 16u);
    EXPECT_LE(passes, 6);
}

TEST_F(MiniMapTest, ASquareWithoutSceneryLocationsFinishesAndItsGroundIsDrawnOnce)
{
    LoadWindow();
    for (int i = 0; i < 6; ++i)
        Draw(Focus(50, 10, 50, 10));
    EXPECT_EQ(m_minimap.GetFinished().size(), 16u);
    EXPECT_EQ(m_world.terrainRenders.size(), 16u);
    Draw(Focus(50, 10, 50, 10));
    // A finished window costs nothing more: another frame on the same tick must not touch the
    // ground again.
    EXPECT_EQ(m_world.terrainRenders.size(), 16u);
}

TEST_F(MiniMapTest, AfterARefreshUnchangedSquaresFinishWithoutDrawing)
{
    LoadWindow();
    // Shape 0 is a wall, so this one location leaves both a scenery render and a line, and the
    // test can see whether either is repeated.
    m_world.At(50, 51).locations.push_back({0, 3, 3, 0, 0, -1, -1, false});
    for (int i = 0; i < 6; ++i)
        Draw(Focus(50, 10, 50, 10));
    ASSERT_EQ(m_minimap.GetFinished().size(), 16u);
    const std::size_t terrain = m_world.terrainRenders.size();
    const std::size_t cells = m_world.cellRenders.size();
    const std::size_t lines = m_canvas.lines.size();
    // One tick beyond the interval, so the next Draw starts a refresh; the squares go through
    // their stages again but find nothing changed.
    m_tick += MiniMap::kRefreshTicks + 1;
    for (int i = 0; i < 5; ++i)
        Draw(Focus(50, 10, 50, 10));
    EXPECT_EQ(m_minimap.GetFinished().size(), 16u);
    EXPECT_EQ(m_world.terrainRenders.size(), terrain);
    EXPECT_EQ(m_world.cellRenders.size(), cells);
    EXPECT_EQ(m_canvas.lines.size(), lines);
    // A terrain whose load state dropped is drawn again.
    m_world.At(50, 51).terrain.dirty = true;
    m_tick += MiniMap::kRefreshTicks + 1;
    Draw(Focus(50, 10, 50, 10));
    // The refresh looks at the whole window again, yet just the dirty square is drawn.
    EXPECT_EQ(m_world.terrainRenders.size(), terrain + 1);
}

TEST_F(MiniMapTest, ALocationChangeWithAnUnloadedDefinitionIsRetriedEveryPass)
{
    LoadWindow();
    m_world.At(50, 51).locations.push_back({0, 3, 3, 10, 0, -1, -1, false});
    Draw(Focus(50, 10, 50, 10));
    // Gives the world tile, the rotation (1) and the location id (77). The cleared area needs the
    // size of 77, which the world does not know yet, so the change is put aside instead of being
    // dropped.
    m_minimap.InvalidateSquare(m_world, {50 * 64 + 5, 51 * 64 + 6, 1, 77});
    EXPECT_EQ(m_minimap.GetDeferred().size(), 1u);
    Draw(Focus(50, 10, 50, 10));
    EXPECT_EQ(m_minimap.GetDeferred().size(), 1u);
    EXPECT_TRUE(m_canvas.depthClears.empty());
    // Once the size is known the next pass clears the area and takes the change off the deferred
    // list.
    m_world.locationSizes[77] = {2, 3};
    Draw(Focus(50, 10, 50, 10));
    EXPECT_TRUE(m_minimap.GetDeferred().empty());
    // 2 x 3 turned once: 24 x 16 pixels from the top-down camera's corner (anchor - extent / 2).
    ASSERT_EQ(m_canvas.depthClears.size(), 1u);
    const std::int32_t originX = static_cast<std::int32_t>(FineAt(50, 10)) - 65536;
    const std::int32_t originZ = static_cast<std::int32_t>(FineAt(50, 10)) - 65536;
    // Worked out: x is (3205 * 512 - 1578240) / 64 = 980 and z is (3270 * 512 - 1578240) / 64 =
    // 1500. A tile is 8 pixels wide, so 3 x 2 tiles make 24 x 16.
    const MiniMapRect expected{((50 * 64 + 5) * 512 - originX) / 64, ((51 * 64 + 6) * 512 - originZ) / 64, 24, 16};
    EXPECT_EQ(m_canvas.depthClears[0], expected);
    // The window was queued again.
    EXPECT_EQ(m_minimap.GetPending().size() + m_minimap.GetFinished().size(), 16u);
    // A change outside the window is ignored.
    m_minimap.InvalidateSquare(m_world, {10 * 64, 10 * 64, 0, 77});
    EXPECT_TRUE(m_minimap.GetDirtyRects().empty());
}

TEST_F(MiniMapTest, WallsFollowShapeAndRotationAndTheCornerIsADot)
{
    LoadWindow();
    const std::int32_t sx = 50;
    const std::int32_t sz = 51;
    auto& locations = m_world.At(sx, sz).locations;
    locations.push_back({0, 4, 4, 3, 2, -1, -1, false});   // corner: dot at (x + s, z + s)
    locations.push_back({0, 6, 6, 0, 1, -1, -1, true});    // straight, red: (x, z + s)-(x + s, z + s)
    locations.push_back({0, 8, 8, 9, 3, -1, -1, false});   // diagonal: (x, z + s)-(x + s, z)
    locations.push_back({0, 9, 9, 10, 0, -1, -1, false});  // not a wall
    locations.push_back({1, 2, 2, 0, 0, -1, -1, false});   // another level
    Draw(Focus(50, 10, 50, 10));
    Draw(Focus(50, 10, 50, 10));
    // Five locations leave three lines, in the order they were added: shape 10 is not a wall, and
    // the last one is on level 1.
    ASSERT_EQ(m_canvas.lines.size(), 3u);
    const float ox = FineAt(50, 10) - 65536.0f;
    const float oz = FineAt(50, 10) - 65536.0f;
    // One pixel of the square image is 64 fine units. For tile 4 plus 1 this gives (3205 * 512 -
    // 1578240) / 64 = 980.
    const auto px = [&](std::int32_t tile, std::int32_t plus) { return ((sx * 64 + tile + plus) * 512 - ox) / 64.0f; };
    const auto pz = [&](std::int32_t tile, std::int32_t plus) { return ((sz * 64 + tile + plus) * 512 - oz) / 64.0f; };
    const auto& dot = m_canvas.lines[0];
    EXPECT_FLOAT_EQ(dot.x0, px(4, 1));
    EXPECT_FLOAT_EQ(dot.y0, pz(4, 1));
    // The dot is a line of no length, made visible by its width of 1.5 alone.
    EXPECT_EQ(dot.x0, dot.x1);
    EXPECT_EQ(dot.y0, dot.y1);
    EXPECT_EQ(dot.width, 1.5f);
    EXPECT_EQ(dot.colour, 0xFFFFFFFFu);
    const auto& straight = m_canvas.lines[1];
    EXPECT_FLOAT_EQ(straight.x0, px(6, 0));
    EXPECT_FLOAT_EQ(straight.y0, pz(6, 1));
    EXPECT_FLOAT_EQ(straight.x1, px(6, 1));
    EXPECT_FLOAT_EQ(straight.y1, pz(6, 1));
    // The last field of the location, true for this one alone, turns the wall from white to red.
    EXPECT_EQ(straight.colour, 0xFF0000FFu);
    const auto& diagonal = m_canvas.lines[2];
    EXPECT_FLOAT_EQ(diagonal.y0, pz(8, 1));
    EXPECT_FLOAT_EQ(diagonal.y1, pz(8, 0));
}

TEST(MiniMapLevelTest, TheTileFlagsDecideWhichLevelALocationShowsOn)
{
    struct Case {
        std::int32_t flags, location, view;
        bool shown;
    };
    // Flags of -1 show the location. Bit 8 puts it on level 0 whatever its own level. Bit 2 moves
    // it one level down, so level 1 shows on 0 and no longer on 1, while level 0 stays. Without
    // either bit it shows on its own level. Flags 10 carry both: bit 2 alone would move level 3 to
    // level 2, so bit 8 goes first.
    const Case cases[] = {
        {-1, 2, 0, true}, {8, 1, 0, true},  {8, 0, 1, false}, {2, 1, 0, true}, {2, 1, 1, false},
        {2, 0, 0, true},  {0, 1, 1, true},  {0, 1, 0, false}, {0, 0, 0, true}, {10, 3, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MiniMap::IsShownOnLevel(c.flags, c.location, c.view), c.shown)
            << c.flags << " L" << c.location << " V" << c.view;
}

TEST(MiniMapLevelTest, IconsOfOtherLevelsFollowTheRuleAndWallsOfTheFocusLevelToo)
{
    struct Case {
        std::int32_t flags, location, view;
        std::size_t icons, walls;
    };
    // A bridge tile: the level-1 location shows on level 0 (icon) but its wall is left out on level 1.
    const Case cases[] = {{2, 1, 0, 1, 0}, {2, 1, 1, 1, 0}, {0, 1, 0, 0, 0}, {0, 1, 1, 1, 1}, {8, 0, 0, 1, 1}};
    // In the first case the rule shows the location on level 0, so it gets an icon, but no wall
    // because it belongs to level 1. In the second it is on the viewed level, which is enough for
    // the icon, while the rule still keeps the wall out.
    for (const Case& c : cases) {
        RecordingMiniMapCanvas canvas;
        FakeMiniMapWorld world;
        MiniMap minimap(canvas, nullptr, 100, 100, 100);
        for (std::int32_t x = 48; x < 54; ++x)
            for (std::int32_t z = 48; z < 54; ++z)
                world.At(x, z);
        // The 42 in place of -1 gives the location an icon; shape 0 makes it a wall as well, so
        // one location tests both.
        world.At(50, 50).locations.push_back({c.location, 5, 5, 0, 0, 42, -1, false});
        world.tileFlags[{c.location, 50 * 64 + 5, 50 * 64 + 5}] = c.flags;
        const MiniMapCoord focus{c.view, FineAt(50, 10), 0.0f, FineAt(50, 10)};
        minimap.Draw(1, 1, &world, focus, 0.0f, 1.0f, nullptr);
        // Scenery is handled in a pass after the ground, hence the second frame. Both run with an
        // empty clock.
        minimap.Draw(2, 1, &world, focus, 0.0f, 1.0f, nullptr);
        EXPECT_EQ(minimap.GetSceneryIcons().size(), c.icons) << c.flags << " L" << c.location << " V" << c.view;
        EXPECT_EQ(canvas.lines.size(), c.walls) << c.flags << " L" << c.location << " V" << c.view;
    }
}

// ---- icons and marks ----

TEST(MiniMapChunkTest, ElementsOfACopiedChunkTurnAboutItsCentre)
{
    // One turn takes (x, z) to (z, 8 - x). Repeating it leads from (1, 2) to (2, 7), (7, 6) and
    // (6, 1), as listed.
    EXPECT_EQ(MiniMap::RotateChunkPoint(1, 2, 0), (std::array<std::int32_t, 2>{1, 2}));
    EXPECT_EQ(MiniMap::RotateChunkPoint(1, 2, 1), (std::array<std::int32_t, 2>{2, 7}));
    EXPECT_EQ(MiniMap::RotateChunkPoint(1, 2, 2), (std::array<std::int32_t, 2>{7, 6}));
    EXPECT_EQ(MiniMap::RotateChunkPoint(1, 2, 3), (std::array<std::int32_t, 2>{6, 1}));
}

TEST_F(MiniMapTest, WorldMapIconsOfACopiedChunkLandOnTheirWorldTile)
{
    LoadWindow();
    std::vector<MiniMapChunk>& chunks = m_world.At(50, 51).chunks;
    chunks.resize(64);
    // Chunk (16, 24) of the square copies source chunk (100, 200) of plane 0, turned once.
    chunks[2 * 8 + 3] = {0, 100, 200, 1};
    // Source chunk (100, 200) covers tiles 800 to 807 and 1600 to 1607. The first element lies
    // inside it at offset (1, 2); the second is on plane 1 and the third, at 809, is in the next
    // chunk, so one icon remains.
    m_world.areas[{800 >> 6, 1600 >> 6}] = {{0, 801, 1602, 5}, {1, 801, 1602, 5}, {0, 809, 1602, 5}};
    m_world.elements[5] = {};
    Draw(Focus(50, 10, 50, 10));
    Draw(Focus(50, 10, 50, 10));
    ASSERT_EQ(m_minimap.GetWorldMapIcons().size(), 1u);
    // Offset (1, 2) turned once is (2, 7), added to the corner (16, 24) of the target chunk.
    EXPECT_EQ(m_minimap.GetWorldMapIcons()[0].x, (50 * 64 + 16 + 2) * 512);
    EXPECT_EQ(m_minimap.GetWorldMapIcons()[0].z, (51 * 64 + 24 + 7) * 512);
}

TEST_F(MiniMapTest, ElementSpritesScaleWithTheDefaultAndTheZoomAndPolygonsDrawTheirEdges)
{
    LoadWindow();
    Draw(Focus(50, 10, 50, 10));
    m_now += 1000;
    // This frame starts the zoom and the one a second later finishes it, so the scale is exactly
    // 1.0 when sizes are measured.
    Draw(Focus(50, 10, 50, 10), 0.0f, 2.0f);
    m_now += 1000;
    Draw(Focus(50, 10, 50, 10), 0.0f, 2.0f);
    ASSERT_FLOAT_EQ(m_minimap.GetScale(), 1.0f);
    MiniMapElement element;
    element.sprite = {&element, 0, 0, 1, 1, 20, 20};
    element.horizontalAlign = 1;
    element.verticalAlign = 2;
    m_canvas.sprites.clear();
    // Drawn at the focus, which projects to the centre (128, 128), so the offsets below come from
    // the alignment alone.
    m_minimap.DrawMapElement(element, static_cast<std::int32_t>(FineAt(50, 10)), static_cast<std::int32_t>(FineAt(50, 10)));
    ASSERT_EQ(m_canvas.sprites.size(), 1u);
    EXPECT_EQ(m_canvas.sprites[0].width, 33);
    EXPECT_EQ(m_canvas.sprites[0].height, 33);
    // Horizontal alignment 1 centres the sprite, with 33 / 2 cut to 16; vertical alignment 2 puts
    // its bottom edge on the point, so the top is at 95.
    EXPECT_EQ(m_canvas.sprites[0].x, 128.0f - 16.0f);
    EXPECT_EQ(m_canvas.sprites[0].y, 128.0f - 33.0f);
    element.scalePercent = 200;
    m_minimap.DrawMapElement(element, 0, 0);
    EXPECT_EQ(m_canvas.sprites.back().width, 66);

    MiniMapElement::Polygon polygon;
    // Five points as x, z pairs. The three triangles fan out from point 0, and edge i runs from
    // point i to the next one, the last back to point 0.
    polygon.points = {0, 0, 512, 0, 512, 512, 0, 512, -256, 256};
    polygon.triangles = {0, 1, 2, 0, 2, 3, 0, 3, 4};
    polygon.edgeColourIndex = {0, 1, 0, 1, -1};
    polygon.colourTable = {0x112233FFu, 0x445566FFu};
    element.polygon = &polygon;
    m_canvas.lines.clear();
    m_minimap.DrawMapElement(element, 0, 0);
    EXPECT_EQ(m_canvas.polygons.size(), 1u);
    // The last edge has colour index -1 and is still drawn, so five edges give five lines.
    ASSERT_EQ(m_canvas.lines.size(), 5u);
    EXPECT_EQ(m_canvas.lines[1].colour, 0x445566FFu);
    EXPECT_EQ(m_canvas.lines[4].x1, m_canvas.polygons[0][0]);  // the closing edge
}

TEST(MiniMapArrowTest, TheCornerAngleIsFortyFiveDegreesForASquareAndZeroForAWiderComponent)
{
    // These are pi / 4 for equal sides, 0 when the width exceeds the height, and pi / 2 for the
    // very narrow component.
    EXPECT_FLOAT_EQ(MiniMap::CornerAngle(200, 200), 0.78539819f);
    EXPECT_FLOAT_EQ(MiniMap::CornerAngle(300, 200), 0.0f);
    EXPECT_FLOAT_EQ(MiniMap::CornerAngle(4, 200), 1.5707964f);  // narrower than one step: no division by 0
}

TEST_F(MiniMapTest, AWiderComponentPlacesEveryArrowByTheHeightRule)
{
    LoadWindow();
    m_minimap.Resize(300, 200);
    Draw(Focus(50, 10, 50, 10));
    Draw(Focus(50, 10, 50, 10));
    // An arrow 10 wide and 20 high. The final image for 300 x 200 is 512 across, so its centre is
    // 256.
    const MiniMapFrame frame{&m_canvas, 0, 0, 1, 1, 10, 20};
    // Straight north (bearing 0): a = pi / 2, d = 100; the arrow's top edge 100 pixels above the centre.
    m_minimap.DrawEdgeArrow(0.0f, frame, 10, 20, FineAt(50, 10), FineAt(50, 10) + 100000.0f);
    ASSERT_EQ(m_canvas.transformed.size(), 1u);
    EXPECT_EQ(m_canvas.transformed[0].x0, 256 - 5);
    // Comes to 156, which is 256 - 100: the top edge touches half the component's height. The
    // bottom edge is 20 lower, at 176.
    EXPECT_EQ(m_canvas.transformed[0].y0, 256 - 10 - 100 + 10);
    EXPECT_EQ(m_canvas.transformed[0].y1, 256 + 10 - 100 + 10);
    // Due east (bearing pi / 2) uses the height too: a = pi, d = |100 / sin(pi)| is huge.
    m_minimap.DrawEdgeArrow(1.5707964f, frame, 10, 20, FineAt(50, 10) + 100000.0f, FineAt(50, 10));
    EXPECT_LT(m_canvas.transformed[1].y0, -100000);
}

TEST_F(MiniMapTest, ProjectToImageMatchesTheIconCameraWorkedOutByHand)
{
    LoadWindow();
    const MiniMapCoord focus = Focus(50, 10, 50, 10);
    for (const float yaw : {0.0f, 0.7f, -2.0f}) {
        Draw(focus, yaw);
        // Ends any zoom transition, so the scale read below is settled.
        m_now += 1000;
        Draw(focus, yaw);
        const float s = m_minimap.GetScale();
        const float p = static_cast<float>(m_minimap.GetFinalSize());
        // The camera looks straight down from 16,384 above the ground; depth -512 maps to 0 and
        // -32,768 to 1, so the ground lies at 15,872 / 32,256 and p / h over that.
        const float h = static_cast<float>(static_cast<std::int32_t>(p * 64.0f / s));
        const float depth = 15872.0f / 32256.0f;
        for (const auto& [ox, oz] : {std::pair{0.0f, 0.0f}, std::pair{5120.0f, 0.0f}, std::pair{-2048.0f, 7168.0f}}) {
            // North up and east right at yaw 0, the ground turned by -yaw about the focus on screen
            // (y down) as the square image is.
            const float vx = std::cos(yaw) * ox - std::sin(yaw) * oz;
            const float vy = -(std::sin(yaw) * ox + std::cos(yaw) * oz);
            // Example at yaw 0, 5120 units east: p = 256 and s = 0.5 give h = 32768, so 5120 /
            // 32768 = 0.15625, over the depth of 0.492 about 0.3175, and (0.3175 + 1) * 0.5 * 256
            // is about 168.6, rounded to 169.
            const std::array<float, 2> got = m_minimap.ProjectToImage(focus.x + ox, focus.z + oz);
            const float ex = std::round((vx / h / depth + 1.0f) * 0.5f * p);
            const float ey = std::round((vy / h / depth + 1.0f) * 0.5f * p);
            // One pixel of slack, as both sides round to whole pixels and may fall on different
            // sides of a half.
            EXPECT_NEAR(got[0], ex, 1.0f) << yaw << " " << ox << "," << oz;
            EXPECT_NEAR(got[1], ey, 1.0f) << yaw << " " << ox << "," << oz;
        }
    }
}

}  // namespace
}  // namespace kor::game
