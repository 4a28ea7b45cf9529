/*
 * Checks how map elements, map scenes, lights and inventories are decoded from binary records, and
 * how map elements behave afterwards. Records are written by hand or with RecordWriter, decoded,
 * and compared field by field. Polygons go a step further: PolygonRecord encodes an outline,
 * PostDecode or Triangulate processes it, and ExpectTriangulated proves the triangles by summing
 * areas. Visibility, transforms and sprites run against fake variable providers and a sprite
 * source that logs its loads, so the order of sprite requests decides the expected log.
 */
#include "game/forgeline5/config/MapTypes.h"

#include "content/testing/SyntheticContent.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/DefinitionLists.h"
#include "game/forgeline5/config/DefinitionPolicies.h"
#include "game/forgeline5/config/SmallDefinitionTypes.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/config/testing/OpcodeTable.h"
#include "game/forgeline5/config/testing/RecordWriter.h"
#include "game/forgeline5/config/tests/FakeDefinitionSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <set>
#include <vector>

namespace {

using kor::LoadResult;
using kor::config::InventoryType;
using kor::config::LightType;
using kor::config::MapElementPolygon;
using kor::config::MapElementType;
using kor::config::MapSceneType;
using kor::config::testing::DecodeRecord;
using kor::config::testing::FakeDefinitionSource;
using kor::config::testing::FakeVariableProvider;
using kor::config::testing::OpcodeCase;
using kor::config::testing::RecordWriter;
using kor::config::testing::RunOpcodeTable;
using kor::config::testing::SentinelOpcode;
using Bytes = std::vector<std::uint8_t>;
using Point = std::array<std::int32_t, 2>;

TEST(MapTypesTest, MapElementOpcodesBetweenTwoSentinels)
{
    // Opcode 6 carries textSize and frames each case with payloads 1 and 9. Ending on 9 shows that
    // the case between them consumed exactly its own bytes; one byte too many or too few would
    // shift the second sentinel.
    const SentinelOpcode<MapElementType> sentinel{6, {1}, {9}, [](const MapElementType& m) { EXPECT_EQ(m.textSize, 9); }};
    using M = const MapElementType&;
    // Colours are kept with alpha in the lowest byte: three-byte forms get 0xFF there, while
    // four-byte forms lead with alpha, so 80 12 34 56 becomes 0x12345680. Offsets are signed and
    // scaled by 512, so 0xFFFF is -1 and gives -512, and 2 gives 1024. Opcode 12 fills only the
    // third of the five options.
    const std::vector<OpcodeCase<MapElementType>> cases = {
        {"sprite", 1, RecordWriter().SmartId(70000).Take(), [](M m) { EXPECT_EQ(m.sprite, 70000); }},
        {"alt sprite", 2, RecordWriter().SmartId(3).Take(), [](M m) { EXPECT_EQ(m.altSprite, 3); }},
        {"text", 3, RecordWriter().String("Bank").Take(), [](M m) { EXPECT_EQ(m.text, "Bank"); }},
        {"colour A", 4, {0x12, 0x34, 0x56}, [](M m) { EXPECT_EQ(m.colourA, 0x123456FFu); }},
        {"colour B", 5, {1, 2, 3}, [](M m) { EXPECT_EQ(m.colourB, 0x010203FFu); }},
        {"flags clear A", 7, {0}, [](M m) { EXPECT_FALSE(m.flagA); EXPECT_FALSE(m.flagB); }},
        {"flags set B", 7, {3}, [](M m) { EXPECT_TRUE(m.flagA); EXPECT_TRUE(m.flagB); }},
        {"flag C", 8, {0}, [](M m) { EXPECT_FALSE(m.flagC); }},
        {"condition A", 9, RecordWriter().U16(0xFFFF).U16(4).I32(-2).I32(7).Take(),
         [](M m) {
             EXPECT_EQ(m.conditionA.varbit, -1);
             EXPECT_EQ(m.conditionA.varp, 4);
             EXPECT_EQ(m.conditionA.min, -2);
             EXPECT_EQ(m.conditionA.max, 7);
         }},
        {"option", 12, RecordWriter().String("Look").Take(),
         [](M m) { EXPECT_EQ(m.options, (std::vector<std::string>{"", "", "Look", "", ""})); }},
        {"flag D", 16, {}, [](M m) { EXPECT_FALSE(m.flagD); }},
        {"label", 17, RecordWriter().String("x").Take(), [](M m) { EXPECT_EQ(m.label, "x"); }},
        {"sprite C", 18, RecordWriter().SmartId(-1).Take(), [](M m) { EXPECT_EQ(m.spriteC, -1); }},
        {"value A", 19, {0, 5}, [](M m) { EXPECT_EQ(m.valueA, 5); }},
        {"condition B", 20, RecordWriter().U16(2).U16(0xFFFF).I32(1).I32(3).Take(),
         [](M m) { EXPECT_EQ(m.conditionB.varbit, 2); EXPECT_EQ(m.conditionB.max, 3); }},
        {"colour D", 21, {0x80, 0x12, 0x34, 0x56}, [](M m) { EXPECT_EQ(m.colourD, 0x12345680u); }},
        {"colour C", 22, {0xFF, 1, 2, 3}, [](M m) { EXPECT_EQ(m.colourC, 0x010203FFu); }},
        {"polygon bytes", 23, {1, 2, 3},
         [](M m) {
             ASSERT_TRUE(m.polygon);
             EXPECT_EQ(m.polygon->byteA, 1);
             EXPECT_EQ(m.polygon->byteC, 3);
             // Opcode 23 creates the polygon by itself, so code that reads one must cope with an
             // empty point list.
             EXPECT_TRUE(m.polygon->points.empty());
         }},
        {"offset", 24, {0xFF, 0xFF, 0, 2}, [](M m) { EXPECT_EQ(m.offsetX, -512); EXPECT_EQ(m.offsetZ, 1024); }},
        {"aux sprite", 25, RecordWriter().SmartId(8).Take(), [](M m) { EXPECT_EQ(m.auxSprite, 8); }},
        {"transforms", 26, RecordWriter().U16(1).U16(0xFFFF).U8(1).U16(5).U16(0xFFFF).Take(),
         [](M m) {
             // The count byte is one less than the entries that follow: 1 announces 5 and 0xFFFF.
             // The last element is the default, -1 here because opcode 26 carries none; opcode 27
             // reads it before the count.
             EXPECT_EQ(m.transforms, (std::vector<std::int32_t>{5, -1, -1}));
             // Opcode 26 stores its variable in conditionA, the field opcode 9 also fills.
             EXPECT_EQ(m.conditionA.varbit, 1);
         }},
        {"transforms with default", 27, RecordWriter().U16(0xFFFF).U16(2).U16(0xFFFF).U8(0).U16(4).Take(),
         [](M m) { EXPECT_EQ(m.transforms, (std::vector<std::int32_t>{4, -1})); }},
        {"byte A", 28, {4}, [](M m) { EXPECT_EQ(m.byteA, 4); }},
        {"byte B", 29, {0}, [](M m) { EXPECT_EQ(m.byteB, 0); }},
        {"byte C", 30, {0}, [](M m) { EXPECT_EQ(m.byteC, 0); }},
        {"unknown", 99, {}, nullptr},
    };
    RunOpcodeTable(sentinel, cases);
}

// Encodes an outline as opcode 15: a count byte, signed 16-bit coordinate pairs, a colour, a
// counted list of point colours and one signed byte per point. The count byte limits it to 255
// points.
Bytes PolygonRecord(const std::vector<Point>& tiles)
{
    RecordWriter record;
    record.U8(15).U8(static_cast<std::uint32_t>(tiles.size()));
    for (const Point& p : tiles)
        record.I16(p[0]).I16(p[1]);
    // Both colours come back with their top byte moved to the bottom: 0x80FF0000 is expected as
    // 0xFF000080, and 0xFF00FF00 as 0x00FF00FF.
    record.U32(0x80FF0000u).U8(1).U32(0xFF00FF00u);
    for (std::size_t i = 0; i < tiles.size(); ++i)
        record.I8(static_cast<std::int32_t>(i));
    return record.End().Take();
}

// Shoelace sum, left doubled so that it stays an exact integer. The sign gives the turning
// direction, positive for counter-clockwise with the second axis pointing up. The square (0,0),
// (1024,0), (1024,1024), (0,1024) yields 0 + 1048576 + 1048576 + 0 = 2097152. An empty list yields
// 0.
std::int64_t TwiceArea(const std::vector<Point>& points)
{
    std::int64_t area = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Point& p = points[i];
        const Point& q = points[(i + 1) % points.size()];
        area += static_cast<std::int64_t>(p[0]) * q[1] - static_cast<std::int64_t>(q[0]) * p[1];
    }
    return area;
}

// The triangles cover the polygon once: n - 2 of them, every one turning the polygon's way, their
// areas adding up to the polygon's.
void ExpectTriangulated(const MapElementPolygon& polygon)
{
    // Needs at least three points: n is unsigned, so n - 2 would wrap for fewer than two. The
    // ASSERT below leaves only this helper, and the calling test carries on.
    const std::size_t n = polygon.points.size();
    ASSERT_EQ(polygon.triangles.size(), (n - 2) * 3);
    const std::int64_t polygonArea = TwiceArea(polygon.points);
    std::int64_t sum = 0;
    for (std::size_t t = 0; t < polygon.triangles.size(); t += 3) {
        const std::vector<Point> triangle{polygon.points[static_cast<std::size_t>(polygon.triangles[t])],
                                          polygon.points[static_cast<std::size_t>(polygon.triangles[t + 1])],
                                          polygon.points[static_cast<std::size_t>(polygon.triangles[t + 2])]};
        const std::int64_t area = TwiceArea(triangle);
        EXPECT_GT(area, 0) << "triangle " << t / 3;
        sum += area;
    }
    // Triangles must have positive area even when the outline runs clockwise and its own area is
    // negative, hence the absolute value: an outline of -2097152 is matched by two triangles of
    // 1048576 each.
    EXPECT_EQ(sum, std::llabs(polygonArea));
}

TEST(MapTypesTest, PolygonsAreReadBoundedAndTriangulated)
{
    // A square whose last point repeats the first: 4 points kept, 2 triangles.
    auto element = DecodeRecord<MapElementType>(PolygonRecord({{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}}));
    // After this call the points are in units of 512 per tile, the tile bounds are filled and the
    // triangles exist. The bounds stay in tiles, so maxTileX is 2 where the point is at 1024.
    element->PostDecode();
    ASSERT_TRUE(element->polygon);
    const MapElementPolygon& square = *element->polygon;
    EXPECT_EQ(square.points, (std::vector<Point>{{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}));
    EXPECT_EQ(square.colour, 0xFF000080u);
    EXPECT_EQ(square.pointColours, (std::vector<std::uint32_t>{0x00FF00FFu}));
    // Dropping the closing point does not shorten this list, which still has one value for each of
    // the five encoded points.
    EXPECT_EQ(square.pointValues.size(), 5u);
    EXPECT_EQ(square.triangles.size(), 6u);
    ExpectTriangulated(square);
    EXPECT_EQ(square.minTileX, 0);
    EXPECT_EQ(square.maxTileX, 2);

    // The bounds take the points at odd positions too.
    element = DecodeRecord<MapElementType>(PolygonRecord({{1, 1}, {-5, 9}, {3, 2}}));
    element->PostDecode();
    EXPECT_EQ(element->polygon->minTileX, -5);
    EXPECT_EQ(element->polygon->maxTileZ, 9);
    EXPECT_EQ(element->polygon->maxTileX, 3);

    // Fewer than three points, and collinear or repeated points, end without triangles.
    for (const std::vector<Point>& degenerate :
         {std::vector<Point>{}, std::vector<Point>{{5, 5}}, std::vector<Point>{{0, 0}, {1, 1}},
          std::vector<Point>{{0, 0}, {1, 0}, {2, 0}, {3, 0}},
          std::vector<Point>{{0, 0}, {0, 0}, {0, 0}}}) {
        MapElementPolygon polygon;
        polygon.points = degenerate;
        polygon.Triangulate();
        EXPECT_TRUE(polygon.triangles.empty());
    }

    // A five-pointed star has as many reflex corners as convex ones: counting them cannot tell its
    // turning direction, the signed area can.
    std::vector<Point> star;
    // Ten points, 36 degrees apart, counter-clockwise from straight up: k = 0 gives (0, 1000), k =
    // 1 gives (-235, 324).
    for (int k = 0; k < 10; ++k) {
        const double angle = 3.141592653589793 / 2 + k * 3.141592653589793 / 5;
        // A line between neighbouring tips passes the centre at about 809, so the points at 400
        // lie well inside it and form five real notches.
        const double radius = k % 2 ? 400.0 : 1000.0;
        star.push_back({static_cast<std::int32_t>(std::lround(radius * std::cos(angle))),
                        static_cast<std::int32_t>(std::lround(radius * std::sin(angle)))});
    }
    for (bool clockwise : {false, true}) {
        SCOPED_TRACE(clockwise ? "star clockwise" : "star counter-clockwise");
        MapElementPolygon starPolygon;
        starPolygon.points = star;
        if (clockwise)
            std::reverse(starPolygon.points.begin(), starPolygon.points.end());
        starPolygon.Triangulate();
        ExpectTriangulated(starPolygon);
    }

    // Random star-shaped polygons, concave, in both turning directions.
    std::mt19937 random(46);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        // One jittered angle per sector keeps every gap below half a turn: star-shaped around the origin.
        const int n = 4 + static_cast<int>(random() % 30);
        // Point i lies between i and i + 0.95 sectors, so the angles rise strictly and neighbours
        // are less than 1.95 sectors apart. With the smallest n, 4, that is 1.95 * 90 = 175.5
        // degrees; with n = 3 it could reach 234 and pass half a turn.
        const double sector = 2.0 * 3.141592653589793 / n;
        std::vector<double> angles(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            angles[static_cast<std::size_t>(i)] = sector * (i + std::uniform_real_distribution<double>(0.0, 0.95)(random));
        std::vector<Point> points;
        for (double angle : angles) {
            const double radius = std::uniform_real_distribution<double>(100.0, 10000.0)(random);
            // The casts cut off fractions, so two close points can land on the same coordinates;
            // the check below drops such repeats.
            const Point p{static_cast<std::int32_t>(radius * std::cos(angle)), static_cast<std::int32_t>(radius * std::sin(angle))};
            if (points.empty() || points.back() != p)
                points.push_back(p);
        }
        if (points.size() < 3 || TwiceArea(points) == 0)
            continue;
        if (round % 2)
            std::reverse(points.begin(), points.end());
        MapElementPolygon polygon;
        polygon.points = points;
        polygon.Triangulate();
        // Three collinear neighbours may leave a corner without an ear; then fewer triangles, never wrong ones.
        if (polygon.triangles.size() == (points.size() - 2) * 3)
            ExpectTriangulated(polygon);
        else
        {
            // A round short of triangles fails the test, and the printed coordinates let the
            // polygon be replayed on its own. The remaining rounds still run.
            std::string text;
            for (const Point& p : points)
                text += "(" + std::to_string(p[0]) + "," + std::to_string(p[1]) + ") ";
            ADD_FAILURE() << "left " << polygon.triangles.size() / 3 << " of " << points.size() - 2 << " triangles: " << text;
        }
    }
}

TEST(MapTypesTest, VisibilityFollowsTheConditionsAndTransforms)
{
    FakeDefinitionSource source;
    source.knownVariables[3] = true;
    source.knownVariables[4] = true;
    FakeVariableProvider provider;
    struct Case {
        const char* name;
        Bytes record;
        std::int32_t valueA;
        std::int32_t valueB;
        bool visible;
    };
    // Starts a record with condition A: no varbit, variable 3, allowed from 2 to 5. It takes and
    // returns the writer by value, so each row extends its own copy.
    const auto withA = [](RecordWriter w) { return w.U8(9).U16(0xFFFF).U16(3).I32(2).I32(5); };
    // The first row leaves variable 4 at 9, outside B's range of 1 to 1, and is still visible
    // because B counts only once A is set. Value 1 passing that range shows that both limits are
    // inclusive. For transforms the variable is the index: 0 picks 5, 1 picks -1, and 9 falls past
    // the entries to the default 6. In the last row 7 is outside 2 to 5, so a default of 6 does
    // not help.
    const Case cases[] = {
        {"A unset: B untested", RecordWriter().U8(20).U16(0xFFFF).U16(4).I32(1).I32(1).End().Take(), 0, 9, true},
        {"A in range", withA(RecordWriter()).End().Take(), 3, 0, true},
        {"A below", withA(RecordWriter()).End().Take(), 1, 0, false},
        {"A above", withA(RecordWriter()).End().Take(), 6, 0, false},
        {"A in range, B out", withA(RecordWriter()).U8(20).U16(0xFFFF).U16(4).I32(1).I32(1).End().Take(), 3, 2, false},
        {"A in range, B in", withA(RecordWriter()).U8(20).U16(0xFFFF).U16(4).I32(1).I32(1).End().Take(), 3, 1, true},
        // Transforms (5, -1, 6) on variable 3.
        {"entry shown", RecordWriter().U8(27).U16(0xFFFF).U16(3).U16(6).U8(1).U16(5).U16(0xFFFF).End().Take(), 0, 0, true},
        {"entry -1 hidden", RecordWriter().U8(27).U16(0xFFFF).U16(3).U16(6).U8(1).U16(5).U16(0xFFFF).End().Take(), 1, 0, false},
        {"out of range takes the default", RecordWriter().U8(27).U16(0xFFFF).U16(3).U16(6).U8(1).U16(5).U16(0xFFFF).End().Take(), 9, 0, true},
        {"out of range, default -1", RecordWriter().U8(26).U16(0xFFFF).U16(3).U8(0).U16(5).End().Take(), 4, 0, false},
        {"out of range outside A's range",
         withA(RecordWriter()).U8(27).U16(0xFFFF).U16(3).U16(6).U8(0).U16(5).End().Take(), 7, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto element = DecodeRecord<MapElementType>(c.record);
        provider.variables[3] = kor::Variant(c.valueA);
        provider.variables[4] = kor::Variant(c.valueB);
        // Starts as the opposite of the expected answer, so a call that never writes its result
        // fails.
        bool visible = !c.visible;
        EXPECT_TRUE(element->IsVisible(visible, &provider, source).IsReady());
        EXPECT_EQ(visible, c.visible);
    }
    // Without a provider: visible when A is unset, Failed otherwise.
    bool visible = false;
    EXPECT_TRUE(DecodeRecord<MapElementType>({0})->IsVisible(visible, nullptr, source).IsReady());
    EXPECT_TRUE(visible);
    EXPECT_TRUE(DecodeRecord<MapElementType>(cases[1].record)->IsVisible(visible, nullptr, source).IsFailed());
    EXPECT_FALSE(visible);
}

// A sprite source of ids, recording its loads.
class MapSpriteSource final : public kor::config::OverheadSpriteSource {
public:
    struct Sprite final : kor::config::CachedObject {
        explicit Sprite(std::int32_t spriteId) : id(spriteId) {}
        std::int32_t id;
    };
    const LoadResult& Load(std::int32_t spriteId, kor::shared_ptr<kor::config::CachedObject>& out) override
    {
        // Logged before the pending check, so unfinished attempts count as loads too.
        loads.push_back(spriteId);
        if (pending.count(spriteId))
            return LoadResult::Pending();
        out = kor::MakeShared<Sprite>(spriteId);
        return LoadResult::Ready();
    }
    bool IsValid(const kor::config::CachedObject&) const override { return true; }

    std::vector<std::int32_t> loads;
    std::set<std::int32_t> pending;
};

std::int32_t MapSpriteId(const kor::shared_ptr<kor::config::CachedObject>& sprite)
{
    return sprite ? static_cast<const MapSpriteSource::Sprite&>(*sprite).id : -1;
}

TEST(MapTypesTest, ElementTransformsAndSpritesGoThroughTheirList)
{
    // Map elements 0 to 3 in group 36 of archive 2; 0 has transforms (2, -1, 3) on varbit 1.
    kor::content::testing::ArchiveBuilder builder(2);
    kor::content::testing::GroupSpec group;
    group.id = 36;
    // A file's position in the group is its element id. Element 0 gets sprites 10, 11 and 12 as
    // plain, alternative and auxiliary; the other three hold just the terminator and keep their
    // defaults.
    group.files = {RecordWriter().U8(1).SmartId(10).U8(2).SmartId(11).U8(25).SmartId(12)
                       .U8(27).U16(1).U16(0xFFFF).U16(3).U8(1).U16(2).U16(0xFFFF).End().Take(),
                   Bytes{0}, Bytes{0}, Bytes{0}};
    builder.AddGroup(group);
    const auto archive = builder.Build();
    kor::config::testing::FakeKx5Client content;
    content.AddArchive(archive);
    kor::config::ArchiveDescriptor descriptor;
    descriptor.id = archive.id;
    const kor::config::TypeDescriptor type{36, 0, 0};
    kor::config::SideCacheList<kor::config::RecordSideCache> list(nullptr, nullptr, content, descriptor, type, 0);
    kor::config::InstallDefinitionPolicy<MapElementType>(list, 2, 0);
    // The work happens in the condition: each LoadStep advances the list. The limit of 100 keeps a
    // list that never gets ready from hanging the test.
    for (int step = 0; step < 100 && !list.LoadStep().IsReady(); ++step) {
    }
    auto* policy = list.GetPolicyOf<MapElementType>();
    ASSERT_NE(policy, nullptr);
    const auto element = policy->Get(0);
    ASSERT_TRUE(element);

    FakeDefinitionSource source;
    source.knownVarbits[1] = true;
    FakeVariableProvider provider;
    auto idOf = [](const kor::shared_ptr<MapElementType>& e) { return e ? e->GetId() : -1; };
    // Value 1 hits the -1 entry and resolves to nothing. Values 2 and -1 are outside the two
    // entries and resolve to element 2, the first entry, rather than the default 3; having no
    // provider gives the same.
    const struct {
        std::int32_t value;
        std::int32_t shown;
    } cases[] = {{0, 2}, {1, -1}, {2, 2}, {-1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        provider.varbits[1] = c.value;
        EXPECT_EQ(idOf(element->ResolveTransform(&provider, source)), c.shown);
    }
    EXPECT_EQ(idOf(element->ResolveTransform(nullptr, source)), 2);
    EXPECT_EQ(policy->Get(1)->ResolveTransform(&provider, source).Get(), policy->Get(1).Get());

    MapSpriteSource sprites;
    sprites.pending.insert(11);
    EXPECT_EQ(MapSpriteId(element->GetSprite(sprites, false)), 10);
    EXPECT_EQ(MapSpriteId(element->GetSprite(sprites, true)), -1);  // alt sprite not loaded yet
    sprites.pending.clear();
    EXPECT_EQ(MapSpriteId(element->GetSprite(sprites, true)), 11);
    EXPECT_EQ(MapSpriteId(element->GetAuxSprite(sprites)), 12);
    // Cached sprites are not loaded again; the plain sprite stands in without an alt sprite.
    EXPECT_EQ(MapSpriteId(element->GetSprite(sprites, false)), 10);
    EXPECT_EQ(MapSpriteId(policy->Get(1)->GetSprite(sprites, true)), -1);
    // In order: plain 10, alternative 11 while pending, 11 again once available, auxiliary 12. A
    // pending load is retried on the next request, while a finished one is kept by the element.
    EXPECT_EQ(sprites.loads, (std::vector<std::int32_t>{10, 11, 11, 12}));
}

TEST(MapTypesTest, ScenesLightsAndInventories)
{
    auto scene = DecodeRecord<MapSceneType>({0});
    EXPECT_EQ(scene->sprite, -1);
    scene = DecodeRecord<MapSceneType>(RecordWriter().U8(1).SmartId(40).U8(2).U24(0x102030).U8(3).U8(5).End().Take());
    EXPECT_EQ(scene->sprite, 40);
    EXPECT_EQ(scene->colour, 0x102030);
    EXPECT_TRUE(scene->sizeToFootprint);
    EXPECT_TRUE(scene->flag);
    EXPECT_EQ(DecodeRecord<MapSceneType>(RecordWriter().U8(1).SmartId(40).U8(4).End().Take())->sprite, -1);

    auto light = DecodeRecord<LightType>({0});
    EXPECT_FLOAT_EQ(light->fA, 15.0f);
    EXPECT_FLOAT_EQ(light->fB, 3.5f);
    EXPECT_EQ(light->paramB, 2048);
    EXPECT_FLOAT_EQ(light->fG, 1.0f);
    RecordWriter lightRecord;
    // Opcode 2 fills paramC and opcode 3 fills paramB, the reverse of what the letters suggest;
    // opcode 4 is signed and opcode 9 has no payload.
    lightRecord.U8(1).U8(3).U8(2).U16(100).U8(3).U16(200).U8(4).I16(-7).U8(9);
    const float floats[] = {1.5f, -2.25f, 3.0f, 4.0f, 5.5f, 6.0f, 7.0f, 8.0f};
    // 9 is left out because that opcode is the flag written above. The floats travel as their raw
    // 32-bit patterns and pair up with the opcodes by position: opcode 8 brings 4.0 to fD and
    // opcode 10 brings 5.5 to fE.
    const std::uint8_t floatOpcodes[] = {5, 6, 7, 8, 10, 11, 12, 13};
    for (std::size_t i = 0; i < 8; ++i)
        lightRecord.U8(floatOpcodes[i]).U32(std::bit_cast<std::uint32_t>(floats[i]));
    const Bytes lightBytes = lightRecord.End().Take();
    kor::io::ByteReader lightReader(lightBytes);
    auto decoded = std::make_unique<LightType>(nullptr, 1);
    EXPECT_TRUE(decoded->DecodeAll(lightReader).IsReady());
    EXPECT_EQ(decoded->kind, 3);
    EXPECT_EQ(decoded->paramC, 100);
    EXPECT_EQ(decoded->paramB, 200);
    EXPECT_EQ(decoded->phase, -7);
    EXPECT_EQ(decoded->flag, 1);
    EXPECT_FLOAT_EQ(decoded->fA, 1.5f);
    EXPECT_FLOAT_EQ(decoded->fB, -2.25f);
    EXPECT_FLOAT_EQ(decoded->fD, 4.0f);
    EXPECT_FLOAT_EQ(decoded->fE, 5.5f);
    EXPECT_FLOAT_EQ(decoded->fH, 8.0f);
    // Kept as the content means it: an opcode outside 1 to 13 never lets the record load.
    const Bytes unknownBytes{1, 2, 14, 0};
    kor::io::ByteReader unknown(unknownBytes);
    EXPECT_TRUE(std::make_unique<LightType>(nullptr, 1)->DecodeAll(unknown).IsPending());

    auto inventory = DecodeRecord<InventoryType>(
        RecordWriter().U8(2).U16(28).U8(4).U8(3).U16(5).U16(1).U16(9).U16(2).U16(5).U16(3).End().Take());
    EXPECT_EQ(inventory->size, 28);
    // The record lists id 5 twice, with 1 and then 3. The later amount replaces the earlier one,
    // so two entries remain while entryCount keeps the 3 that was encoded.
    EXPECT_EQ(inventory->entryCount, 3);
    EXPECT_EQ(inventory->GetEntry(5), 3);
    EXPECT_EQ(inventory->GetEntry(9), 2);
    EXPECT_EQ(inventory->GetEntry(6), 0);
    EXPECT_EQ(inventory->entries.size(), 2u);
}

}  // namespace
