/*
 * Applies edits to a small hand-built model and compares the result with separately computed
 * references: matrices for placement, bit formulas for colours and a floating-point interpolation
 * for ground heights. The fixture builds a cube, two billboards and three attachments through raw
 * pointers into one owned model, and its Positions and Colours helpers flatten these into lists of
 * fixed order that tests split by count. Tests take such a list before and after an edit, since
 * edits accumulate on the same model. The ground tests first check the free sampling and height
 * functions on their own, and then use those functions to predict what the model's own calls do.
 */
#include "graphics/models/Model.h"
#include "graphics/models/ModelEdits.h"
#include "graphics/models/testing/FakeModelDevice.h"
#include "graphics/models/testing/GeometryBuilder.h"

#include "core/math/Quaternion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <cmath>
#include <memory>
#include <vector>

namespace kor::graphics {
namespace {

using testing::BuilderQuad;
using testing::GeometryBuilder;

// Passed to the geometry decode in SetUp. The colour flag matters for the recolour and lightness
// tests, which read a colour list back from the primitive.
constexpr std::uint32_t kEditPrimitiveFlags = kPrimitiveFlag_Colours | kPrimitiveFlag_Alpha;

// A cube primitive (colours A and B), a group of two billboards (colour A) and one attachment of
// each kind, with draw ranges of materials 3, (-1, 7).
struct ModelEditsFixture : ::testing::Test {
    // The low seven bits are 64 for A and 80 for B. Doubling takes both past 127, so the cap is
    // exercised, while halving gives 32 and 40 with nothing lost to rounding.
    static constexpr std::uint16_t kColourA = 0x1240;
    static constexpr std::uint16_t kColourB = 0x2250;

    testing::FakeModelDevice device;
    // Held by pointer so that TearDown can destroy the model while the device still exists. The
    // reference below is valid only until that reset.
    std::unique_ptr<Model> owned = std::make_unique<Model>();
    Model& model = *owned;
    // Both pointers refer to parts owned by the model, and an edit that rebuilt the part lists
    // would leave them dangling. They are set in SetUp and must not be deleted.
    LodPrimitive* primitive = nullptr;
    MeshGroup* group = nullptr;

    void SetUp() override
    {
        // Even vertices get colour B and odd ones colour A, so each colour edit meets both values
        // within one primitive.
        GeometryBuilder cube;
        cube.AddCube(2.0f);
        for (std::uint32_t v = 0; v < cube.Level().size(); ++v)
            cube.SetColour(v, v % 2 ? kColourA : kColourB);
        auto data = PrimitiveData::Make();
        data->geometry = PrimitiveGeometry::Make();
        EXPECT_EQ(data->geometry->Decode(cube.PrimitiveBlock(), kEditPrimitiveFlags, cube.Level()), PrimitiveDecode::Ok);
        // The parts' boxes are computed here, but the model's own bounds are not. Tests that
        // depend on those call model.ComputeBounds themselves.
        data->geometry->ComputeBounds();
        primitive = &model.AddLodMesh().AddPrimitive(data);
        // The last two values are the material and the second material. One range has material 3
        // and one has none, which lets Retexture be tested on both; neither range names any
        // indices.
        primitive->drawRanges.push_back({0, 3, -1});
        primitive->drawRanges.push_back({0, -1, -1});

        GeometryBuilder quads;
        quads.AddQuad(BuilderQuad{{1.0f, 2.0f, 3.0f}, 1.0f, 1.0f, kColourA});
        quads.AddQuad(BuilderQuad{{-4.0f, 0.5f, 2.0f}, 1.0f, 1.0f, kColourA});
        group = &model.AddMeshGroup();
        EXPECT_TRUE(group->geometry->DecodeQuads(quads.GroupBlock()));
        group->geometry->ComputeBounds();
        group->drawRanges.push_back({0, -1, 7});

        auto threePoint = EmitterAttachment::Make();
        threePoint->kind = 1;
        auto single = EmitterAttachment::Make();
        auto effect = EffectAttachment::Make();
        // The emitter's points differ in x and the effect's in y, so mixed-up points show in a
        // comparison. The single-point emitter repeats one point three times, the same layout that
        // a decoded one has.
        for (int i = 0; i < 3; ++i) {
            SetPoint(threePoint->blocks[i], {1.0f + i, 2.0f, 3.0f});
            SetPoint(single->blocks[i], {5.0f, 6.0f, 7.0f});
            SetPoint(effect->blocks[i], {-1.0f, i * 1.0f, 2.0f});
        }
        model.emitters.push_back(threePoint);
        model.shortEmitters.push_back(single);
        model.effects.push_back(effect);
    }
    // The model has to go first: what it releases can then still be handled by the frame end and
    // the task run that follow. Unlike a local in a test body, a fixture member would otherwise
    // live on past these calls.
    void TearDown() override
    {
        owned.reset();
        device.EndFrame();
        device.RunQueuedTasks();
    }

    // Coordinates are stored as the bits of floats in integer slots 0 to 2. Slots 3 and 4 are left
    // alone; Point is the exact inverse for the first three.
    static void SetPoint(std::int32_t (&block)[5], math::Vector3 p)
    {
        block[0] = std::bit_cast<std::int32_t>(p.x);
        block[1] = std::bit_cast<std::int32_t>(p.y);
        block[2] = std::bit_cast<std::int32_t>(p.z);
    }
    static math::Vector3 Point(const std::int32_t (&block)[5])
    {
        return {std::bit_cast<float>(block[0]), std::bit_cast<float>(block[1]), std::bit_cast<float>(block[2])};
    }

    // Every position of the model: primitive vertices, billboards, attachment points.
    std::vector<math::Vector3> Positions() const
    {
        // The order is part of the contract with the tests: primitive vertices, then billboard
        // vertices, then exactly nine attachment points, with the emitter first, the single-point
        // emitter next and the effect last. Tests find the attachments by counting back from the
        // end.
        std::vector<math::Vector3> out;
        for (const VertexPosition& p : primitive->data->geometry->positions)
            out.push_back({p.x, p.y, p.z});
        for (const BillboardVertex& v : group->geometry->vertices)
            out.push_back({v.position[0], v.position[1], v.position[2]});
        for (const auto* blocks : {&model.emitters[0]->blocks, &model.shortEmitters[0]->blocks, &model.effects[0]->blocks}) {
            for (const auto& block : *blocks)
                out.push_back(Point(block));
        }
        return out;
    }
    // Uses the same part order as Positions, primitive before group, so the size of the
    // primitive's list is the point at which a test can split it again.
    std::vector<std::uint16_t> Colours() const
    {
        std::vector<std::uint16_t> out = primitive->data->geometry->colours;
        out.insert(out.end(), group->geometry->colours.begin(), group->geometry->colours.end());
        return out;
    }
};

// Positions after an edit against the matrix reference applied to the positions before it.
void ExpectTransformed(const std::vector<math::Vector3>& before, const std::vector<math::Vector3>& after,
                       const float m[3][3], const math::Vector3& t)
{
    // Points are row vectors: row 0 of the matrix is multiplied by x, row 1 by y and row 2 by z,
    // and the offset is added last. A size mismatch ends only this helper, as a gtest ASSERT
    // returns from the function it is in.
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        const math::Vector3& p = before[i];
        for (int k = 0; k < 3; ++k) {
            const float expected = p.x * m[0][k] + p.y * m[1][k] + p.z * m[2][k] + t[k];
            EXPECT_NEAR(after[i][k], expected, 1e-4f) << "position " << i << " axis " << k;
        }
    }
}

// Runs a chain of edits on one model, with a new list of positions taken before each step. Each
// step is therefore checked against the outcome of the one before and not against the starting
// shape.
TEST_F(ModelEditsFixture, PlacementEditsMatchMatrixReferences)
{
    const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::vector<math::Vector3> before = Positions();
    model.Translate({1.5f, -2.0f, 4.0f});
    ExpectTransformed(before, Positions(), identity, {1.5f, -2.0f, 4.0f});

    // Rotation by 90 degrees about y: (x, y, z) -> (z, y, -x) as rows of the row-vector matrix.
    before = Positions();
    // The sine and cosine of 45 degrees are both the square root of one half, and a quaternion
    // holds half the angle, so (0, half, 0, half) turns by 90 degrees.
    const float half = std::sqrt(0.5f);
    model.Rotate(math::Quaternion{0.0f, half, 0.0f, half});
    const float aboutY[3][3] = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    ExpectTransformed(before, Positions(), aboutY, {});

    // One quarter turn maps (x, z) to (z, -x); three turns the other way.
    before = Positions();
    model.RotateQuarterTurns(1);
    ExpectTransformed(before, Positions(), aboutY, {});
    before = Positions();
    model.RotateQuarterTurns(3);
    // Three turns map (x, y, z) to (-z, y, x); the point (1, 2, 3) goes to (-3, 2, 1). Zero turns
    // must leave every position as it was.
    const float back[3][3] = {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
    ExpectTransformed(before, Positions(), back, {});
    before = Positions();
    model.RotateQuarterTurns(0);
    ExpectTransformed(before, Positions(), identity, {});

    // Scale: every point, single-point emitter copies included.
    before = Positions();
    model.Scale(2.0f, 0.5f, -1.0f);
    const float scale[3][3] = {{2, 0, 0}, {0, 0.5f, 0}, {0, 0, -1}};
    ExpectTransformed(before, Positions(), scale, {});
    const auto& single = model.shortEmitters[0]->blocks;
    // The three copies started equal and must still be equal, which fails if only the first one is
    // scaled.
    EXPECT_EQ(Point(single[0]).x, Point(single[1]).x);
    EXPECT_EQ(Point(single[0]).z, Point(single[2]).z);
    // By now the cube spans -3.5 to 0.5 in z. Scaling by -1 gives 3.5 and -0.5, so the two ends
    // have to change places for the box to keep its minimum below its maximum.
    const ModelBounds& bounds = primitive->data->geometry->bounds;
    EXPECT_LE(bounds.minimum[2], bounds.maximum[2]);
    EXPECT_EQ(bounds.maximum[3], -1.0f);
}

// The parts' own transforms through their common interface: positions against the matrix
// reference, boxes around the moved positions, the geometry marked changed.
TEST_F(ModelEditsFixture, PartsTransformThroughTheirInterface)
{
    const float half = std::sqrt(0.5f);
    const float aboutY[3][3] = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    const float stretch[3][3] = {{2, 0, 0}, {0, 1, 0}, {0, 0, 3}};
    const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Only the entries that differ from identity are set, so the expected matrix relies on a new
    // Matrix4 being the identity. Row 3 holds the translation, as row vectors require.
    math::Matrix4 matrix;
    matrix.m[0][0] = 2.0f;
    matrix.m[2][2] = 3.0f;
    matrix.m[3][0] = -1.0f;
    matrix.m[3][1] = 5.0f;
    // Pairs an edit with its expected matrix and offset. The lambdas take the interface type, so
    // the same step runs on the primitive and on the group. Some capture locals by reference,
    // which is fine as long as the steps stay inside this test.
    struct Step {
        const char* what;
        std::function<void(Transformable&)> apply;
        const float (*m)[3];
        math::Vector3 t;
    };
    const Step steps[] = {
        {"Transform", [&](Transformable& part) { part.Transform(matrix); }, stretch, {-1.0f, 5.0f, 0.0f}},
        {"Translate", [](Transformable& part) { part.Translate({1.5f, -2.0f, 4.0f}); }, identity, {1.5f, -2.0f, 4.0f}},
        {"Rotate", [&](Transformable& part) { part.Rotate(math::Quaternion{0.0f, half, 0.0f, half}); }, aboutY, {}},
        {"TurnQuarter", [](Transformable& part) { part.TurnQuarter(1); }, aboutY, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const std::vector<math::Vector3> before = Positions();
        // Cleared before every step; otherwise the flag set by the first edit would let the later
        // ones pass without setting it.
        primitive->data->geometry->changed = false;
        group->geometry->changed = false;
        step.apply(*primitive);
        step.apply(*group);
        std::vector<math::Vector3> after = Positions();
        // The attachments belong to the model: the parts leave them.
        const std::size_t partPoints = after.size() - 9;
        // The last nine entries are the attachment points, three for each of three attachments.
        // What comes before them belongs to the two parts that were edited and is checked against
        // the step's matrix.
        ExpectTransformed(std::vector<math::Vector3>(before.begin(), before.begin() + partPoints),
                          std::vector<math::Vector3>(after.begin(), after.begin() + partPoints), step.m, step.t);
        EXPECT_TRUE(std::equal(before.begin() + partPoints, before.end(), after.begin() + partPoints,
                               [](const math::Vector3& a, const math::Vector3& b) { return a.x == b.x && a.z == b.z; }));
        EXPECT_TRUE(primitive->data->geometry->changed);
        EXPECT_TRUE(group->geometry->changed);
        // Both boxes hold every moved position of their part.
        const ModelBounds& box = primitive->data->geometry->bounds;
        const ModelBounds& groupBox = group->geometry->bounds;
        for (std::size_t i = 0; i < partPoints; ++i) {
            // The list starts with the primitive's positions, so an index below their count
            // belongs to the cube's box and the rest to the group's. The boxes must contain the
            // points but need not fit them tightly.
            const ModelBounds& around = i < primitive->data->geometry->positions.size() ? box : groupBox;
            for (int k = 0; k < 3; ++k) {
                EXPECT_GE(after[i][k], around.minimum[k] - 1e-4f) << i;
                EXPECT_LE(after[i][k], around.maximum[k] + 1e-4f) << i;
            }
        }
    }
}

// Rotating and scaling do not refresh the model's bounds, so a caller must run ComputeBounds
// before reading them. Translate is different: it shifts bounds that are already valid by the same
// offset.
TEST_F(ModelEditsFixture, BoundsStayStaleUntilComputed)
{
    model.ComputeBounds();
    const float maxX = model.boundsMax[0];
    // This quaternion has a w of 0, which is a half turn about y.
    model.Rotate(math::Quaternion{0.0f, 1.0f, 0.0f, 0.0f});
    model.RotateQuarterTurns(1);
    model.Scale(3.0f, 3.0f, 3.0f);
    EXPECT_EQ(model.boundsMax[0], maxX);
    model.ComputeBounds();
    EXPECT_NE(model.boundsMax[0], maxX);
    // Translate moves valid bounds with the model.
    const float maxY = model.boundsMax[1];
    model.Translate({0.0f, 10.0f, 0.0f});
    EXPECT_FLOAT_EQ(model.boundsMax[1], maxY + 10.0f);
}

// A bone count above 0 is enough to make the primitive skinned here. Its vertices stay put and the
// scale is stored in its skinning data instead.
TEST_F(ModelEditsFixture, SkinnedPrimitiveKeepsPositionsUnderScale)
{
    primitive->data->geometry->skinBoneCount = 2;
    const std::vector<VertexPosition> before = primitive->data->geometry->positions;
    model.Scale(2.0f, 3.0f, 4.0f);
    const std::vector<VertexPosition>& after = primitive->data->geometry->positions;
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(after[i].x, before[i].x);
    EXPECT_EQ(primitive->skinning.scale[1], 3.0f);
    // The group has no skinning, so its vertices are scaled directly: the first billboard's z goes
    // from 3 to 12.
    EXPECT_EQ(group->geometry->vertices[0].position[2], 3.0f * 4.0f);
}

// Negates z in vertices, billboards and attachment points. Because the order of the cube's
// vertices is not fixed afterwards, only the entries behind them are compared one by one.
TEST_F(ModelEditsFixture, MirrorNegatesZEverywhere)
{
    const std::vector<math::Vector3> before = Positions();
    // Kept from before the edit, because negation makes the old maximum the new minimum: a box
    // from 1 to 4 in z becomes one from -4 to -1.
    const float lowZ = group->geometry->bounds.minimum[2];
    const float highZ = group->geometry->bounds.maximum[2];
    model.Mirror();
    const float mirror[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
    // The primitive's vertices may be reordered by the winding fix; the rest in place.
    const std::vector<math::Vector3> after = Positions();
    const std::size_t primitiveCount = primitive->data->geometry->positions.size();
    ExpectTransformed(std::vector<math::Vector3>(before.begin() + static_cast<std::ptrdiff_t>(primitiveCount), before.end()),
                      std::vector<math::Vector3>(after.begin() + static_cast<std::ptrdiff_t>(primitiveCount), after.end()),
                      mirror, {});
    EXPECT_FLOAT_EQ(group->geometry->bounds.minimum[2], -highZ);
    EXPECT_FLOAT_EQ(group->geometry->bounds.maximum[2], -lowZ);
    // Without a fixed order the cube can be checked only for staying within its half size of 2.
    for (const VertexPosition& p : primitive->data->geometry->positions)
        EXPECT_LE(std::fabs(p.z), 2.0f);
}

// Factor 128 means unchanged. The low seven bits are multiplied by factor / 128 and stop at 127,
// and the nine bits above them stay; colour 0x1240 becomes 0x127F at factor 256 and 0x1220 at
// factor 64.
TEST_F(ModelEditsFixture, ScaleLightnessKeepsHighBitsAndCaps)
{
    const std::vector<std::uint16_t> original = Colours();
    struct Case {
        std::int32_t factor;
        // A plain function pointer is enough because none of the lambdas in the table captures
        // anything.
        std::uint16_t (*expected)(std::uint16_t);
    };
    const Case cases[] = {
        {128, [](std::uint16_t v) { return v; }},
        {256, [](std::uint16_t v) { return static_cast<std::uint16_t>((v & 0xFF80) | std::min(127, (v & 0x7F) * 2)); }},
        {0, [](std::uint16_t v) { return static_cast<std::uint16_t>(v & 0xFF80); }},
        {64, [](std::uint16_t v) { return static_cast<std::uint16_t>((v & 0xFF80) | ((v & 0x7F) / 2)); }},
    };
    for (const Case& c : cases) {
        // Puts the original colours back before each case. Without this the scaling would build
        // up, and after factor 0 the lightness bits could not be recovered.
        const auto split = static_cast<std::ptrdiff_t>(primitive->data->geometry->colours.size());
        primitive->data->geometry->colours.assign(original.begin(), original.begin() + split);
        group->geometry->colours.assign(original.begin() + split, original.end());
        model.ScaleLightness(c.factor);
        const std::vector<std::uint16_t> scaled = Colours();
        for (std::size_t i = 0; i < scaled.size(); ++i)
            EXPECT_EQ(scaled[i], c.expected(original[i])) << "factor " << c.factor;
        // The range stores the factor itself and not a running product: after 128 and then 256 it
        // holds 256.
        EXPECT_EQ(primitive->drawRanges[0].lightness, c.factor);
        EXPECT_EQ(group->drawRanges[0].lightness, c.factor);
    }
    // The lightness bits are already at 127, and doubling them gives 254, which is capped to the
    // same value. The bits above must not receive a carry.
    EXPECT_EQ(ScaleColourLightness(0xFF7F, 256), 0xFF7F);
    EXPECT_EQ(ScaleColourLightness(0x0041, 256), 0x007F);  // 130 capped at 127
}

// The model passes the tile placement to every primitive (low bytes of its seven values) and
// answers the level: the cube of half size 2 at tile base (300 -> 44, 7) lies in tiles 43 and 44
// of x (clamped to [43, 43 + 4 - 1]) and 6 and 7 of z.
TEST_F(ModelEditsFixture, SetTilePositionsReachesEveryPrimitive)
{
    // Replaces the fixture's two ranges, which name no indices, by one that covers the whole index
    // list, so that each cube vertex belongs to a range.
    primitive->drawRanges.assign(1, {0, 3, -1, -1, 64, 0, static_cast<std::uint32_t>(primitive->data->geometry->indices.size())});
    // Only the low byte of the level counts, so 0x105 is answered as 5.
    EXPECT_EQ(model.SetTilePositions(0x105, 300, 7, 43, 0, 4, 9), 5);
    const PrimitiveGeometry& geometry = *primitive->data->geometry;
    for (std::size_t v = 0; v < geometry.vertices.size(); ++v) {
        const ModelVertex& vertex = geometry.vertices[v];
        EXPECT_EQ(vertex.tileLevel, 5);
        // Corners at a negative coordinate belong to the tile before the base, which is where 43
        // and 6 come from. Both x tiles lie inside the clamp range of 43 to 46, so the clamp does
        // not alter them.
        EXPECT_EQ(vertex.tile[0], geometry.positions[v].x < 0.0f ? 43 : 44) << v;
        EXPECT_EQ(vertex.tile[1], geometry.positions[v].z < 0.0f ? 6 : 7) << v;
    }
}

// Later pairs see the result of earlier ones. With A to B followed by B to C, colour A also ends
// up as C; a single lookup per colour would leave it at B.
TEST_F(ModelEditsFixture, RecolourAndRetextureApplyPairsInOrder)
{
    const std::uint16_t kColourC = 0x3333;
    const std::uint16_t from[] = {kColourA, kColourB};
    const std::uint16_t to[] = {kColourB, kColourC};
    model.Recolour(from, to);
    for (std::uint16_t colour : Colours())
        EXPECT_EQ(colour, kColourC);
    // In these lists 0xFFFF stands for no material, which the draw ranges store as -1. It works in
    // both directions: here it is the value searched for, and further down it is the replacement.
    const std::uint16_t none[] = {0xFFFF};
    const std::uint16_t five[] = {5};
    model.Retexture(none, five);
    EXPECT_EQ(primitive->drawRanges[0].materialId, 3);
    EXPECT_EQ(primitive->drawRanges[1].materialId, 5);
    EXPECT_EQ(group->drawRanges[0].materialId, 5);
    EXPECT_EQ(group->drawRanges[0].secondMaterialId, 7);
    // The shorter list decides; empty lists change nothing.
    const std::uint16_t seven[] = {7, 3};
    const std::uint16_t toNone[] = {0xFFFF};
    model.Retexture(seven, toNone);
    EXPECT_EQ(group->drawRanges[0].secondMaterialId, -1);
    EXPECT_EQ(primitive->drawRanges[0].materialId, 3);
    model.Recolour({}, {});
}

// A CPU bilinear reference over a column-major grid (positions in grid units of 512).
double BilinearReference(const std::vector<std::int32_t>& heights, int rows, double gx, double gz)
{
    // Truncation picks the cell, so the inputs must not be negative. They must also stay below the
    // last column and row, because the neighbours i + 1 and j + 1 are read without a check.
    const int i = static_cast<int>(gx / 512);
    const int j = static_cast<int>(gz / 512);
    const double fx = (gx - i * 512) / 512;
    const double fz = (gz - j * 512) / 512;
    const auto h = [&](int c, int r) { return static_cast<double>(heights[static_cast<std::size_t>(c * rows + r)]); };
    return (1 - fx) * (1 - fz) * h(i, j) + fx * (1 - fz) * h(i + 1, j) + (1 - fx) * fz * h(i, j + 1) + fx * fz * h(i + 1, j + 1);
}

// A grid of two by two has a single cell, so positions far outside have to be pulled back into it.
// Any result is then a mix of the four corners and lies between 0 and 1536.
TEST(GroundHeightSample, TwoByTwoGridClampsToItsCell)
{
    const std::vector<std::int32_t> heights = {0, 512, 1024, 1536};  // column-major: h(0,0), h(0,1), h(1,0), h(1,1)
    const GroundGrid grid{2, 2, heights};
    for (const auto& [dx, dz] : {std::pair{-5000, -5000}, std::pair{5000, 5000}, std::pair{-5000, 5000}}) {
        const std::int32_t h = SampleGroundHeight(dx, dz, 0, 0, 0, grid, 0);
        EXPECT_GE(h, 0);
        EXPECT_LE(h, 1536);
    }
    // gx = dx + 512: dx -512 is the cell's corner (0, 0); far positions stop at 511 / 512 of it.
    EXPECT_EQ(SampleGroundHeight(-512, -512, 0, 0, 0, grid, 100), -100);
    // Column 0 has height 0 and column 1 has 1024 in this row. The position stops at 511 / 512 of
    // the way, which gives 1022 and not 1024. In the call above, the last argument is a base
    // height that is subtracted: 0 - 100.
    EXPECT_EQ(SampleGroundHeight(5000, -512, 0, 0, 0, grid, 0), 1024 * 511 / 512);
    // A grid without heights gives a special value, not 0, as 0 is a valid height. Callers must
    // test for it before adding the result to anything.
    EXPECT_EQ(SampleGroundHeight(0, 0, 0, 0, 0, GroundGrid{}, 0), kNoGroundHeight);
}

// With one column or one row there is no neighbour to interpolate towards in that direction, and
// the sampler must not read past the list for it.
TEST(GroundHeightSample, OneColumnOrRowStaysInsideTheGrid)
{
    const std::vector<std::int32_t> heights = {40, 80, 120};
    EXPECT_EQ(SampleGroundHeight(0, -512, 0, 0, 0, GroundGrid{1, 3, heights}, 0), 40);
    // Three columns and one row: the position stops in the last cell, between 80 and 120, at 511 /
    // 512. The integer result is 61400 / 512 = 119.
    EXPECT_EQ(SampleGroundHeight(5000, 5000, 0, 0, 0, GroundGrid{3, 1, heights}, 0), (80 + 511 * 120) / 512);
}

// The uneven heights, one of them negative, reveal swapped axes that a symmetric slope would hide.
TEST(GroundHeightSample, BilinearOnThreeByThreeMatchesReference)
{
    const std::vector<std::int32_t> heights = {0, 300, 900, 120, 600, 40, 1000, -200, 512};
    const GroundGrid grid{3, 3, heights};
    // The steps of 97 and 131 land at different fractions of a cell. The upper ends keep the
    // positions inside the two by two cells that the reference can read. The tolerance of 2 allows
    // for integer rounding in the sampler.
    for (int dx = -512; dx <= 500; dx += 97) {
        for (int dz = -512; dz <= 500; dz += 131) {
            const double expected = BilinearReference(heights, 3, dx + 512, dz + 512);
            EXPECT_NEAR(SampleGroundHeight(dx, dz, 0, 0, 0, grid, 0), expected, 2.0) << dx << "," << dz;
        }
    }
    // Footprint size and quarter turns move the sample: offset (a, b) turned once is (b, -a).
    EXPECT_EQ(SampleGroundHeight(100, 200, 0, 0, 1, grid, 0), SampleGroundHeight(200, -100, 0, 0, 0, grid, 0));
    // The footprint shifts the sample by half its size: 512 by 256 has the same effect as an
    // offset of (256, 128).
    EXPECT_EQ(SampleGroundHeight(0, 0, 512, 256, 0, grid, 0), SampleGroundHeight(256, 128, 0, 0, 0, grid, 0));
}

// Goes through the modes with one block, a slope below and a flat grid at 2000 above. With maxY
// 100 and height 200 the model reaches from -100 to 100.
TEST(GroundConform, ModesOnASlopedGrid)
{
    // Height rises 256 per tile in x: h(i, j) = 256 i.
    const std::vector<std::int32_t> heights = {0, 0, 0, 256, 256, 256, 512, 512, 512};
    const std::vector<std::int32_t> upperHeights(9, 2000);
    const GroundGrid ground{3, 3, heights};
    const GroundGrid upper{3, 3, upperHeights};
    GroundConformBlock block;
    block.maxY = 100;
    block.height = 200;
    // Offset 0 is 512 grid units from the corner, exactly on column 1, which gives 256. Since this
    // is a plain number, the expected values below can be followed by hand.
    const std::int32_t g = SampleGroundHeight(0, 0, 0, 0, 0, ground, 0);
    EXPECT_EQ(g, 256);
    EXPECT_EQ(ConformHeight(1, 0, block, ground, upper, 0, 50, 0), 50 + g);
    // Mode 2: the pull fades to nothing at fraction threshold.
    EXPECT_EQ(ConformHeight(2, 65535, block, ground, upper, 0, 0, 0), g);
    // At y = 50 the model is halfway to maxY, a fraction of 32767 out of 65535. What remains of
    // the pull is 256 * 32768 / 65535 = 128, so the result is 178.
    EXPECT_EQ(ConformHeight(2, 65535, block, ground, upper, 0, 50, 0), 50 + g * (65535 - 32767) / 65535);
    for (std::int32_t y : {50, 60, 100}) {
        EXPECT_EQ(ConformHeight(2, 32767, block, ground, upper, 0, y, 0), y);  // fraction reaches the threshold
    }
    EXPECT_EQ(ConformHeight(2, 0, block, ground, upper, 0, -10, 0), -10);  // threshold 0, negative fraction
    // Mode 4 hangs from the upper grid, mode 5 stretches between the two.
    EXPECT_EQ(ConformHeight(4, 0, block, ground, upper, 0, 50, 0), 2000 + 50 - 200);
    // The parameter 100 is taken off the space between the grids: 2000 - 256 - 100 = 1644. A
    // quarter of that, 50 / 200, is 411, and adding the ground gives 667.
    EXPECT_EQ(ConformHeight(5, 100, block, ground, upper, 0, 50, 0), (2000 - g - 100) * 50 / 200 + g);
    // A flat model has no height to divide by, so mode 5 falls back to ground plus y, 306 here.
    block.height = 0;
    EXPECT_EQ(ConformHeight(5, 100, block, ground, upper, 0, 50, 0), g + 50);
    // Mode 4 without an upper grid returns y as it came in, and so does mode 3 with this input.
    EXPECT_EQ(ConformHeight(4, 0, block, ground, GroundGrid{}, 0, 50, 0), 50);
    EXPECT_EQ(ConformHeight(3, 0, block, ground, upper, 0, 50, 0), 50);
}

// The ground is level, so the expected lift is 300 wherever a point lies in x and z. The upper
// grid can be empty because mode 1 does not use it.
TEST_F(ModelEditsFixture, ConformToGroundMovesVerticesAndAttachmentPoints)
{
    const std::vector<std::int32_t> heights(9, 300);
    const GroundGrid ground{3, 3, heights};
    model.ComputeBounds();
    const std::vector<math::Vector3> before = Positions();
    model.ConformToGround(1, 0, 0, 0, 0, ground, GroundGrid{}, 0);
    const std::vector<math::Vector3> after = Positions();
    const std::size_t singleFirst = after.size() - 6;  // the single emitter's three points
    for (std::size_t i = 0; i < after.size(); ++i) {
        // Of the single-point emitter's three copies only the first follows the ground; the other
        // two keep their height. For the points that move, y is cut to an integer before the lift,
        // so 0.5 becomes 300 and not 300.5.
        const bool kept = i == singleFirst + 1 || i == singleFirst + 2;
        EXPECT_FLOAT_EQ(after[i].y, kept ? before[i].y : std::trunc(before[i].y) + 300.0f) << i;
    }
    EXPECT_TRUE(primitive->data->geometry->changed);
}

TEST_F(ModelEditsFixture, ContourGroundConformsThroughTheBuildSeam)
{
    // Grid A rises 256 per tile in x; grid B is a flat ceiling. The contour type is the mode, its
    // parameter the threshold, the ground parameter the base height.
    const HeightGrid sloped{3, 3, {0, 0, 0, 256, 256, 256, 512, 512, 512}};
    const HeightGrid ceiling{3, 3, std::vector<std::int32_t>(9, 2000)};
    const GroundGrid ground{3, 3, sloped.heights};
    const GroundGrid upper{3, 3, ceiling.heights};
    // The bounds have to be valid before the conform calls, since the block below takes its top
    // and height from them.
    model.ComputeBounds();
    // Rebuilds from the call's arguments and the model's bounds the block that the call is
    // expected to use, so ConformHeight can serve as the reference.
    GroundConformBlock block;
    block.sizeX = 512;
    block.sizeZ = 256;
    block.rotation = 1;
    block.baseHeight = 40;
    block.maxY = static_cast<std::int32_t>(model.boundsMax[1]);
    block.height = static_cast<std::int32_t>(model.boundsMax[1] - model.boundsMin[1]);
    for (std::int32_t mode : {1, 4}) {
        SCOPED_TRACE(mode);
        // The second pass starts from the vertices that the first one moved, yet it uses the block
        // from before the loop. The test therefore also relies on a conform not refreshing the
        // model's bounds.
        const std::vector<math::Vector3> before = Positions();
        AssetModel& seam = model;
        seam.ContourGround(mode, 0, 512, 256, 1, sloped, ceiling, 40);
        const std::vector<math::Vector3> after = Positions();
        for (std::size_t v = 0; v < primitive->data->geometry->positions.size(); ++v) {
            const math::Vector3& p = before[v];
            const std::int32_t expected =
                ConformHeight(mode, 0, block, ground, upper, static_cast<std::int32_t>(p.x),
                              static_cast<std::int32_t>(p.y), static_cast<std::int32_t>(p.z));
            EXPECT_FLOAT_EQ(after[v].y, static_cast<float>(expected)) << v;
            // A call that did nothing could still match a reference that did nothing. Requiring a
            // move of more than 100 rules that out for every vertex.
            EXPECT_GT(std::abs(after[v].y - p.y), 100.0f) << v;
        }
        EXPECT_TRUE(primitive->data->geometry->changed);
    }
}

// The matrix is expected to stand a model upright on the slope: its row 1, the up axis, must equal
// the normal of the ground plane.
TEST(GroundTilt, UpAxisIsThePlaneNormal)
{
    // Planes sloped 1 in 4 along z, then along x: heights at 512 spacing over a 3 x 3 grid.
    for (int axis = 0; axis < 2; ++axis) {
        std::vector<std::int32_t> heights(9);
        // Heights are stored column by column, so i is the x column and j the z row. A rise of 128
        // over 512 units is the slope of 1 in 4.
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                heights[static_cast<std::size_t>(i * 3 + j)] = (axis == 0 ? j : i) * 128;
        }
        math::Matrix4 m;
        // A limit of 0 means no limit: the slope's angle of about 0.245 must come through whole
        // for the normal to match.
        ASSERT_TRUE(BuildGroundTiltMatrix(m, 256, 256, 0.0f, 0.0f, 0, GroundGrid{3, 3, heights}, 0));
        const float n = std::sqrt(1.0f + 1.0f / 16.0f);
        const math::Vector3 normal = axis == 0 ? math::Vector3{0.0f, 1.0f / n, -0.25f / n}
                                               : math::Vector3{-0.25f / n, 1.0f / n, 0.0f};
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(m.m[1][k], normal[k], 1e-4f) << "axis " << axis << " component " << k;
        // Lifted by the mean corner height along the up axis.
        EXPECT_NEAR(m.m[3][1], 160.0f * m.m[1][1], 1e-2f);
    }
    // A pitch limit caps the angle.
    std::vector<std::int32_t> steep = {0, 512, 1024, 0, 512, 1024, 0, 512, 1024};
    math::Matrix4 m;
    // The ground rises 512 per row, which is 45 degrees or about 0.785, far above the limit of
    // 0.1. The check gets the angle back from the z and y parts of the up axis.
    BuildGroundTiltMatrix(m, 256, 256, 0.1f, 0.0f, 0, GroundGrid{3, 3, steep}, 0);
    EXPECT_NEAR(std::atan2(-m.m[1][2], m.m[1][1]), 0.1f, 1e-4f);
}

}  // namespace
}  // namespace kor::graphics
