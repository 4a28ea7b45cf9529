/*
 * Checks how 2D cutscene files are decoded, how their curves are evaluated and how the picture is
 * fitted into a rectangle. Definitions are built in memory, written to bytes by the testing writer
 * and decoded back through a byte reader into a store keyed by id, so writer and decoder must
 * agree on the format. Bad versions, cut files and oversized counts must leave the store as it
 * was. The curve tests cover interpolation, odd key times and key storage across resizes, and the
 * fit tests use plain pixel arithmetic.
 */
#include "ui/Cutscene2DDefinition.h"
#include "ui/Cutscene2DFit.h"

#include "core/io/ByteReader.h"
#include "ui/testing/Cutscene2DWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kor::ui {
namespace {

using testing::WriteCutscene2DFile;

// Each scalar key is {time, value}; a pair key is {time, x, y}.
ScalarCurve DefScalar(std::initializer_list<ScalarCurve::Key> keys) { return testing::MakeCurve<ScalarCurve>(keys); }
Vec2Curve DefPair(std::initializer_list<Vec2Curve::Key> keys) { return testing::MakeCurve<Vec2Curve>(keys); }

// Two scenes, the first with two layers, a sound and a subtitle; names with bytes above 127 kept raw.
Cutscene2DDefinition TwoSceneCutscene()
{
    Cutscene2DDefinition d;
    d.designWidth = 1280;
    d.designHeight = 720;
    d.subtitleEnumeration = 4107;
    Cutscene2DScene& a = d.scenes.emplace_back();
    a.name = "intro\xE9";
    a.start = 0.0f;
    a.end = 4.5f;
    Cutscene2DLayer& sky = a.layers.emplace_back();
    sky.name = "sky";
    sky.width = 1280;
    sky.height = 720;
    sky.imageId = 9001;
    sky.alpha = DefScalar({{0, 0}, {1, 1}});
    sky.rotation = DefScalar({{0, 90}});
    sky.position = DefPair({{0, 640, 360}, {4, 600, 360}, {4.5f, 10, 20}});
    sky.scale = DefPair({{0, 1, 1}});
    // Name, size and curves stay at their defaults, so the round trip also covers a layer with
    // absent text and no keys.
    Cutscene2DLayer& fog = a.layers.emplace_back();
    fog.imageId = -2;
    a.sounds.push_back({"wind", 77});
    // The subtitle runs from 4 to 6, past its scene's end at 4.5, and must come back unclipped.
    a.subtitles.push_back({"", 3, 4.0f, 6.0f});
    Cutscene2DScene& b = d.scenes.emplace_back();
    // Overlaps the first scene, which ends at 4.5. The duration expected later is this scene's
    // end, 9.25.
    b.start = 3.0f;
    b.end = 9.25f;
    return d;
}

// Reads from the first byte of the vector, which the reader is given by pointer and size. Returns
// whether the definition was accepted under the id.
bool DecodeInto(Cutscene2DDefinitions& defs, std::uint32_t id, const std::vector<std::uint8_t>& bytes)
{
    io::ByteReader reader(bytes.data(), bytes.size());
    return defs.Decode(id, reader);
}

TEST(Cutscene2DDefinitionTest, FileRoundTripsEveryField)
{
    const Cutscene2DDefinition want = TwoSceneCutscene();
    Cutscene2DDefinitions defs;
    ASSERT_TRUE(DecodeInto(defs, 66, WriteCutscene2DFile(want)));
    // Find gives null for an id that holds nothing, so the pointer is checked before the fields
    // are read through it.
    const Cutscene2DDefinition* got = defs.Find(66);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->designWidth, 1280);
    EXPECT_EQ(got->designHeight, 720);
    EXPECT_EQ(got->subtitleEnumeration, 4107);
    ASSERT_EQ(got->scenes.size(), 2u);
    const Cutscene2DScene& a = got->scenes[0];
    EXPECT_EQ(a.name, "intro\xE9");
    EXPECT_EQ(a.end, 4.5f);
    ASSERT_EQ(a.layers.size(), 2u);
    EXPECT_EQ(a.layers[0].name, "sky");
    EXPECT_EQ(a.layers[0].imageId, 9001);
    // A lone key at time 0 holds its value for later times, so 7 still gives 90.
    EXPECT_EQ(a.layers[0].rotation.Evaluate(7), 90.0f);
    ASSERT_EQ(a.layers[0].position.keys.size(), 3u);
    EXPECT_EQ(a.layers[0].position.keys[2].y, 20.0f);
    EXPECT_EQ(a.layers[1].imageId, -2);
    EXPECT_TRUE(a.layers[1].alpha.keys.empty());
    ASSERT_EQ(a.sounds.size(), 1u);
    EXPECT_EQ(a.sounds[0].name, "wind");
    EXPECT_EQ(a.sounds[0].soundId, 77);
    ASSERT_EQ(a.subtitles.size(), 1u);
    EXPECT_EQ(a.subtitles[0].textKey, 3u);
    EXPECT_EQ(a.subtitles[0].end, 6.0f);
    EXPECT_EQ(got->scenes[1].start, 3.0f);
    EXPECT_EQ(got->GetDuration(), 9.25f);
    // Names must match whole and byte for byte: dropping the last byte finds nothing and gives -1.
    // The empty name finds the unnamed second scene, index 1.
    EXPECT_EQ(got->FindScene("intro\xE9"), 0);
    EXPECT_EQ(got->FindScene("intro"), -1);
    EXPECT_EQ(got->FindScene(""), 1);
}

// A first byte of 0 announces text up to a terminating zero; the other first bytes tried, 1 and 7,
// mean no text and leave the bytes after them unread.
TEST(Cutscene2DDefinitionTest, PresenceStringsTakeOneByteWhenAbsent)
{
    // The position is the reader's offset after the call. For {0, 'a', 'b', 0, 9} it is 4: marker,
    // two characters and terminator, with the 9 left for the next read.
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string text;
        std::size_t position;
        bool failed;
    };
    const Case cases[] = {
        {{1, 'x', 0}, "", 1, false},
        {{7}, "", 1, false},
        {{0, 'a', 'b', 0, 9}, "ab", 4, false},
        {{0, 0}, "", 2, false},
        {{0, 'a', 'b'}, "", 3, true},  // no terminator inside the bytes
        {{0}, "", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        io::ByteReader reader(c.bytes.data(), c.bytes.size());
        // Starts with old text so that an absent or failed read is seen to clear the output
        // instead of leaving it alone.
        std::string out = "old";
        EXPECT_EQ(ReadPresenceString(reader, out), c.text.size());
        EXPECT_EQ(out, c.text);
        EXPECT_EQ(reader.Position(), c.position);
        EXPECT_EQ(reader.HasFailed(), c.failed);
    }
}

TEST(Cutscene2DDefinitionTest, VersionReplacementAndShortFiles)
{
    Cutscene2DDefinition first = TwoSceneCutscene();
    Cutscene2DDefinition second;
    // 0x0780 is 1920 and 0x0438 is 1080. The two bytes of each differ, so a swapped byte order
    // could not pass.
    second.designWidth = 0x0780;
    second.designHeight = 0x0438;
    Cutscene2DDefinitions defs;

    // The second argument writes version 2, which must be refused without creating an entry.
    EXPECT_FALSE(DecodeInto(defs, 5, WriteCutscene2DFile(first, 2)));
    EXPECT_EQ(defs.Find(5), nullptr);

    ASSERT_TRUE(DecodeInto(defs, 5, WriteCutscene2DFile(first)));
    ASSERT_TRUE(DecodeInto(defs, 2, WriteCutscene2DFile(second)));
    // Decoding again under id 5 replaces its entry, so the store still counts two. The empty scene
    // list below proves that nothing of the first definition was kept.
    ASSERT_TRUE(DecodeInto(defs, 5, WriteCutscene2DFile(second)));
    EXPECT_EQ(defs.Size(), 2u);
    ASSERT_NE(defs.Find(5), nullptr);
    EXPECT_TRUE(defs.Find(5)->scenes.empty());
    EXPECT_EQ(defs.Find(5)->GetDuration(), 0.0f);
    EXPECT_EQ(defs.Find(2)->designWidth, 1920);
    EXPECT_EQ(defs.Find(2)->subtitleEnumeration, Cutscene2DDefinition::kNoEnumeration);

    // Every cut of a whole file is dropped and leaves the earlier definition in place.
    const std::vector<std::uint8_t> whole = WriteCutscene2DFile(first);
    // Sizes run from 0 up to one byte short of the whole file, so the complete file is not among
    // them.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_FALSE(DecodeInto(defs, 5, cut));
        // Id 5 holds the definition without scenes, while the cut file has two. An empty list
        // therefore shows that no partly read scene got in.
        EXPECT_TRUE(defs.Find(5)->scenes.empty());
    }
    // A key count far beyond the bytes is refused.
    const std::vector<std::uint8_t> greedy{
        1, 0, 1, 0, 1, 0xFF, 0xFF, 1,  // version, 1 x 1, no enumeration, one scene
        1, 0, 0, 0, 0, 0, 0, 0, 0, 1,  // absent name, start, end, one layer
        1, 0, 1, 0, 1, 0, 0, 0, 0, 0xFF};  // absent name, 1 x 1, image 0, 255 alpha keys
    EXPECT_FALSE(DecodeInto(defs, 6, greedy));
    // Id 6 was unused before, so a refused file must not leave even an empty entry behind.
    EXPECT_EQ(defs.Find(6), nullptr);
}

TEST(Cutscene2DDefinitionTest, CurvesInterpolateClampAndJump)
{
    const ScalarCurve fade = DefScalar({{0, 0}, {1, 1}, {2, 1}, {3, 0}});
    // Two keys share time 1. Just before it, at 0.999, the curve is still climbing to 0.2 and
    // gives 0.1998; at 1 the later key wins and gives 0.8.
    const ScalarCurve jump = DefScalar({{0, 0}, {1, 0.2f}, {1, 0.8f}, {2, 0.8f}});
    // With one key the time does not matter: both -100 and 100 give 0.25.
    const ScalarCurve constant = DefScalar({{5, 0.25f}});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const ScalarCurve badTimes = DefScalar({{0, 0}, {nan, 5}, {2, 1}, {-inf, 3}, {4, 7}, {inf, 2}});
    // Long enough to be searched rather than scanned: the value at i is i squared.
    const ScalarCurve squares =
        DefScalar({{0, 0}, {1, 1}, {2, 4}, {3, 9}, {4, 16}, {5, 25}, {6, 36}, {7, 49}, {8, 64}, {9, 81}});
    struct Case {
        const ScalarCurve* curve;
        float t;
        float want;
    };
    // Between keys the value is linear: squares at 4.5 lies halfway from 16 to 25, which is 20.5,
    // and at 8.75 it is 64 + 0.75 * 17 = 76.75. Outside the keys the nearest end value holds, so
    // 12 gives 81.
    const Case cases[] = {
        {&fade, 0.5f, 0.5f},  {&fade, 2.5f, 0.5f},   {&fade, -1, 0},      {&fade, 10, 0},
        {&jump, 0.999f, 0.1998f}, {&jump, 1, 0.8f}, {&constant, -100, 0.25f}, {&constant, 100, 0.25f},
        {&fade, nan, 0},  // no key is later than NaN: the last value
        {&fade, 1.5f, 1}, {&squares, 4.5f, 20.5f}, {&squares, 8.75f, 76.75f}, {&squares, 12, 81},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_NEAR(c.curve->Evaluate(c.t), c.want, 1e-5f);
    }
    // Key times that are not finite never give a value that is not.
    for (float t : {-1.0f, 0.0f, 1.0f, 1.5f, 2.0f, 3.0f, 5.0f})
        EXPECT_TRUE(std::isfinite(badTimes.Evaluate(t))) << t;

    // A curve without keys returns the fallback passed in, so the caller decides what empty means:
    // 0 for alpha, 1 by 1 for scale.
    EXPECT_EQ(ScalarCurve{}.Evaluate(3, kEmptyAlpha), 0.0f);
    EXPECT_EQ(Vec2Curve{}.Evaluate(3, kEmptyScale), (Vec2f{1, 1}));
    const Vec2Curve path = DefPair({{0, 0, 100}, {2, 10, 0}});
    EXPECT_EQ(path.Evaluate(1), (Vec2f{5, 50}));
    EXPECT_EQ(path.Evaluate(9), (Vec2f{10, 0}));
    // A held pair, and a held zero, which is +0 whatever the sign of its keys.
    EXPECT_EQ(DefPair({{0, 3, 4}, {2, 3, 4}, {3, 0, 0}}).Evaluate(1), (Vec2f{3, 4}));
    // Tries the four sign pairs. The sign bit is tested because -0 compares equal to +0, so an
    // equality check would miss it.
    for (const float from : {0.0f, -0.0f}) {
        for (const float to : {0.0f, -0.0f}) {
            EXPECT_FALSE(std::signbit(DefScalar({{0, from}, {1, to}}).Evaluate(0.5f))) << from << " " << to;
            const Vec2f held = DefPair({{0, from, from}, {1, to, to}}).Evaluate(0.5f);
            EXPECT_FALSE(std::signbit(held.x) || std::signbit(held.y)) << from << " " << to;
        }
    }
}

TEST(Cutscene2DDefinitionTest, CurveKeysStayContiguousAcrossResizes)
{
    ScalarCurve curve = DefScalar({{1, 7}});
    curve.keys.resize(3);
    EXPECT_EQ(curve.keys[0].value, 7.0f);
    curve.keys[2] = {4, 9};
    curve.keys.resize(1);
    // Time 0 lies before the only key left, at 1, so its value 7 is held backwards.
    EXPECT_EQ(curve.Evaluate(0), 7.0f);
    curve.keys.resize(0);
    EXPECT_EQ(curve.Evaluate(0, -1), -1.0f);

    // Short curves keep their keys in place, long ones on the heap: keys survive the move both ways,
    // and keys that come back after a shrink are new, zero ones.
    Vec2Curve path;
    path.keys.resize(3);
    for (std::size_t i = 0; i < 3; ++i)
        path.keys[i] = {float(i), float(10 * i), 1};
    // Growing from 3 to 10 keys must carry the first three over and zero the rest, which the loop
    // checks before it fills them.
    path.keys.resize(10);
    ASSERT_EQ(path.keys.size(), 10u);
    for (std::size_t i = 3; i < 10; ++i) {
        EXPECT_EQ(path.keys[i].y, 0.0f) << i;
        path.keys[i] = {float(i), float(10 * i), 1};
    }
    // Iterator distance equals the size, as it must for keys that lie in one block.
    EXPECT_EQ(path.keys.end() - path.keys.begin(), 10);
    EXPECT_EQ(path.Evaluate(8.5f), (Vec2f{85, 1}));  // searched
    path.keys.resize(5);
    EXPECT_EQ(path.Evaluate(3.5f), (Vec2f{35, 1}));  // scanned in the heap
    path.keys.resize(2);
    EXPECT_EQ(path.keys[1].x, 10.0f);
    EXPECT_EQ(path.Evaluate(0.25f), (Vec2f{2.5f, 1}));
    // Keys 2 and 3 held 20 and 30 before the shrink to two. They must read as zero now, not as the
    // old values.
    path.keys.resize(4);
    EXPECT_EQ(path.keys[1].x, 10.0f);
    EXPECT_EQ(path.keys[2].x, 0.0f);
    EXPECT_EQ(path.keys[3].y, 0.0f);
    // Taken while the curve is empty. It must stay empty although the original grows to six keys
    // afterwards.
    const ScalarCurve copy = curve;
    curve.keys.resize(6);
    curve.keys[5] = {5, 3};
    ScalarCurve longCopy = curve;
    // Changes the original after the copy was made; the copy keeps 3, so the two do not share
    // storage.
    curve.keys[5].value = 4;
    EXPECT_EQ(longCopy.keys[5].value, 3.0f);
    EXPECT_TRUE(copy.keys.empty());
}

TEST(Cutscene2DFitTest, PictureKeepsItsAspectInsideTheRectangle)
{
    struct Case {
        std::uint16_t dw, dh;
        PixelRect rect;
        PixelRect picture;
        bool draws;
        std::int32_t lines;
    };
    // For 1000 x 1000 the height is 1000 * 9 / 16 = 562.5, rounded to 563, and the bar above is
    // (1000 - 563) / 2 = 218 after dropping the half, so y is 20 + 218 = 238. For 2000 x 500 the
    // width rounds to 889 and x is 5 + 555 = 560. A zero size gives back the rectangle and draws
    // nothing.
    const Case cases[] = {
        {1920, 1080, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, true, 0},
        {1920, 1080, {10, 20, 1000, 1000}, {10, 238, 1000, 563}, true, 2},
        {1920, 1080, {0, 0, 3840, 1080}, {960, 0, 1920, 1080}, true, 2},
        {1920, 1080, {5, 5, 2000, 500}, {560, 5, 889, 500}, true, 2},
        {0, 1080, {0, 0, 100, 100}, {0, 0, 100, 100}, false, 0},
        {1920, 0, {0, 0, 100, 100}, {0, 0, 100, 100}, false, 0},
        {1920, 1080, {0, 0, 0, 100}, {0, 0, 0, 100}, false, 0},
        {1920, 1080, {0, 0, 1, 1}, {0, 0, 1, 1}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dw << "x" << c.dh << " in " << c.rect.w << "x" << c.rect.h);
        const Cutscene2DFit fit = FitCutscene2D(c.dw, c.dh, c.rect);
        EXPECT_EQ(fit.picture, c.picture);
        EXPECT_EQ(fit.drawsPicture, c.draws);
        EXPECT_EQ(GetCutscene2DEdgeLines(fit, c.rect).count, c.lines);
    }
    const PixelRect square{0, 0, 1000, 1000};
    // The lines lie on the picture's own first and last rows: 218, and 218 + 563 - 1 = 780.
    const Cutscene2DEdgeLines rows = GetCutscene2DEdgeLines(FitCutscene2D(1920, 1080, square), square);
    EXPECT_EQ(rows.lines[0], (PixelRect{0, 218, 1000, 1}));
    EXPECT_EQ(rows.lines[1], (PixelRect{0, 780, 1000, 1}));
    const PixelRect wide{0, 0, 3840, 1080};
    // The same with bars at the sides: columns 960 and 960 + 1920 - 1 = 2879.
    const Cutscene2DEdgeLines columns = GetCutscene2DEdgeLines(FitCutscene2D(1920, 1080, wide), wide);
    EXPECT_EQ(columns.lines[0], (PixelRect{960, 0, 1, 1080}));
    EXPECT_EQ(columns.lines[1], (PixelRect{2879, 0, 1, 1080}));
}

}  // namespace
}  // namespace kor::ui
