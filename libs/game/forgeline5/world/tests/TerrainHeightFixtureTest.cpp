/*
 * Compares terrain heights built by the game code with heights worked out separately and kept in a
 * text file. A fixture description is parsed into levels of default and special corners, written
 * out as a terrain file, built and handed to a MapSquareTerrain. Each line of the expected file
 * then asks that terrain either for a corner of its height grid or for the ground height at a
 * point.
 */
#include "game/forgeline5/world/MapSquareTerrain.h"
#include "game/forgeline5/world/TerrainBuilder.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "game/forgeline5/world/testing/TerrainFileWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace kor::game {
namespace {

using testing::TerrainFileWriter;
using testing::TerrainRecordSpec;

// Corners missing from the map get defaultValue as a plain height; the key is (row, column), as in
// the writer's callback.
struct FixtureLevel {
    std::int16_t defaultValue = 1;
    std::map<std::pair<int, int>, TerrainRecordSpec> corners;
};

// Drops blank lines and lines starting with '#'. A file that cannot be opened gives an empty list,
// so both callers need a check that something was read.
std::vector<std::string> ReadLines(const std::string& name)
{
    std::ifstream file(std::string(KOR_WORLD_TEST_DATA) + "/" + name);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        if (!line.empty() && line[0] != '#')
            lines.push_back(line);
    return lines;
}

// The fixture's heights as tools/terrain-heights/terrain_heights.py works them out from the same
// description (height_fixture_expected.txt is its output), against the terrain file built from it.
TEST(TerrainHeightFixture, BuiltHeightsMatchTheIndependentComputation)
{
    std::map<int, FixtureLevel> levels;
    // Points into the map at the level being read. Adding further levels to a std::map does not
    // move the existing ones, so the pointer stays good; corner and water lines before the first
    // level line are ignored.
    FixtureLevel* current = nullptr;
    for (const std::string& line : ReadLines("height_fixture.txt")) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        int a = 0, b = 0, c = 0, d = 0;
        if (word == "level") {
            std::string ignored;
            in >> a >> ignored >> b;
            current = &levels[a];
            current->defaultValue = static_cast<std::int16_t>(b);
        } else if (word == "corner" && current) {
            in >> a >> b >> c;
            current->corners[{a, b}] = testing::Height(static_cast<std::int16_t>(c));
        } else if (word == "water" && current) {
            in >> a >> b >> c >> d;
            TerrainRecordSpec spec;
            spec.full = true;
            spec.water = true;
            spec.height = static_cast<std::int16_t>(c);
            spec.waterHeight = static_cast<std::int16_t>(d);
            current->corners[{a, b}] = spec;
        }
    }
    // Also catches a missing or unreadable description, which would leave no levels at all.
    ASSERT_EQ(levels.size(), 2u);
    TerrainFileWriter writer;
    // The init capture is there because C++17 does not allow a structured binding to be captured
    // by its name alone.
    for (const auto& [level, spec] : levels)
        writer.AddLevel(static_cast<std::uint8_t>(level), [&spec = spec](int r, int c) {
            const auto found = spec.corners.find({r, c});
            return found != spec.corners.end() ? found->second : testing::Height(spec.defaultValue);
        });
    MapSquareTerrain terrain(graphics::SceneNode::Create(0), shared_ptr<WorldServices>());
    auto result = testing::BuildTerrainResult(writer.bytes);
    ASSERT_TRUE(result);
    terrain.TakeBuildResult(result.Get());

    const std::vector<std::string> expected = ReadLines("height_fixture_expected.txt");
    ASSERT_FALSE(expected.empty());
    for (const std::string& line : expected) {
        SCOPED_TRACE(line);
        std::istringstream in(line);
        std::string kind;
        int level = 0, a = 0, b = 0, height = 0;
        in >> kind >> level >> a >> b >> height;
        if (kind == "corner") {
            ASSERT_TRUE(terrain.GetHeightGrid(level));
            EXPECT_EQ((*terrain.GetHeightGrid(level))[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)], height);
        } else {
            // For other kinds, a and b are a position passed to GetGroundHeight rather than grid
            // indices.
            std::int32_t h = 0;
            ASSERT_TRUE(terrain.GetGroundHeight(h, level, a, b, false, 0).IsReady());
            EXPECT_EQ(h, height);
        }
    }
}

}  // namespace
}  // namespace kor::game
