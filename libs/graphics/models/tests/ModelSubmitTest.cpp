/*
 * Submits mesh groups and model primitives into in-memory bucket tables and checks what arrives:
 * the pass and bucket, the sort key, the program requested and the state recorded in the draw
 * item. A fixture holds the view, one target per pass and the model description; a test changes a
 * few of their fields, submits, then reads the tables back. Entries pile up from one submission to
 * the next, so tests clear the buckets between rounds. Programs come from a stand-alone source
 * with predictable serials, which lets expected keys be written out in full. The feature rules are
 * also checked directly, by resolving one pass entry without submitting.
 */
#include "graphics/models/DrawKeys.h"
#include "graphics/models/ModelSubmit.h"
#include "graphics/models/PassProgramSet.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/LightingEffects.h"
#include "graphics/view/DrawList.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

// A new program object per request; its id counts up from 7.
class SerialProgramSource final : public PassProgramSource {
public:
    // Hands out a program whatever the arguments, ignoring the registry and the vertex layout. The
    // mask is kept in the program, so tests can read back which features it was requested with.
    ProgramHandle GetProgram(std::uint32_t programType, EffectRegistry*, const FeatureMask& mask,
                             const render::VertexLayout&) override
    {
        ProgramHandle program = kor::MakeShared<ShaderProgram>(programType, mask, 0, 0);
        // The serial ends up in the draw key, so the order of requests decides the expected keys:
        // the first request gives 7, the second 8, and so on.
        program->serial = nextSerial++;
        types.push_back(programType);
        return program;
    }
    // Starts above 0 so that a key with a program differs from the key of an entry without one,
    // which holds 0.
    std::uint32_t nextSerial = 7;
    // One element per request, in order. Its size shows whether a second submission reused its
    // programs or asked for new ones.
    std::vector<std::uint32_t> types;
};

// Sets 64 bits through the first argument and 32 through the second, so a feature that ends up off
// was cleared by the view, the request or a rule.
FeatureMask AllFeatures() { return FeatureMask(~0ull, 0xFFFFFFFFull); }

// Takes the mask by value: the caller's mask stays as it was and the reduced copy is returned.
FeatureMask Without(FeatureMask mask, std::initializer_list<Feature> features)
{
    for (Feature f : features)
        mask.Clear(f);
    return mask;
}

// Where the entries of one submission went: (pass, bucket) per entry.
struct Placement {
    std::uint32_t pass;
    std::uint32_t bucket;
    // Compares both fields, so whole vectors of placements can be compared in one expectation,
    // with order and repeats counting.
    bool operator==(const Placement&) const = default;
};

// GoogleTest builds a new fixture for each test, so serials start again at 7 and the tables start
// empty. Within one test, changes to the view and the model last until the test undoes them.
class ModelSubmitTest : public ::testing::Test {
protected:
    ModelSubmitTest()
    {
        // Targets are added in table order, so m_targets[PassType_X] is the target of that pass.
        // The query pass alone gets true for its second field.
        for (std::uint32_t t = 0; t < kBucketTableCount; ++t)
            m_targets.push_back({t, t == PassType_Query, 0xFFFFFFFFu, 1});
        m_view.tables = m_tables;
        m_view.programs = &m_programs;
        // REFRACTION starts off in the view, so a test about refraction has to set it again
        // itself.
        m_view.features = Without(AllFeatures(), {Feature::TRANSITIONS, Feature::REFRACTION,
                                                  Feature::TEXTURE_ALBEDO_GLOBAL});
        m_view.passMask = 0xFFFFFFFFu;
        m_view.targets = m_targets;
        // The normal is +z and the offset 0, so a point's distance is its z. A group centred at z
        // 50 gets 50 in its key, while a primitive centred at 100 with extent 1 gets 99, its near
        // side.
        m_view.depthPlane = {0.0f, 0.0f, 1.0f, 0.0f};
        // The lowest quality in these tests at which reflection programs keep FL7_MATERIAL.
        m_view.reflectionQuality = 3;
        m_model.bounds.Grow({0.0f, 0.0f, 100.0f}, 10.0f);
        m_model.highlightAlpha = 1.0f;
    }
    // The body runs before the members are destroyed, so the tables still exist while they are
    // emptied.
    ~ModelSubmitTest() override { DrawList::ClearBuckets(m_tables); }

    // Walks the tables by pass, then by bucket, so expected lists must be written in that order,
    // whatever the order of submission.
    std::vector<Placement> Placements() const
    {
        std::vector<Placement> out;
        for (std::uint32_t t = 0; t < kBucketTableCount; ++t) {
            for (std::uint32_t b = 0; b < kBucketsPerTable; ++b) {
                // Adds one placement per entry: two entries in one bucket give two equal
                // placements, so an unwanted duplicate shows up in a comparison.
                for (std::size_t i = 0; i < m_tables[t][b].entries.size(); ++i)
                    out.push_back({t, b});
            }
        }
        return out;
    }

    // A primitive over a small box of geometry, wanted by every pass.
    std::unique_ptr<LodPrimitive> MakePrimitive()
    {
        kor::shared_ptr<PrimitiveData> data = PrimitiveData::Make();
        data->geometry = PrimitiveGeometry::Make();
        // Centre z 100 and extent 1 are where the distance 99 in the expected primitive keys comes
        // from.
        data->geometry->bounds.Grow({0.0f, 0.0f, 100.0f}, 1.0f);
        auto primitive = std::make_unique<LodPrimitive>(nullptr, std::move(data));
        primitive->programSet.m_passMask = 0xFFFFFFFFu;
        // The bits are added to those set at construction. Without the highlight bit the primitive
        // would put nothing in the highlight pass.
        primitive->programSet.m_materialFlags |= kMaterialFlag_Highlight | kMaterialFlag_OcclusionQuery;
        // Each pass requests every feature, which leaves the view and the rules to decide what
        // stays on. A test of the request itself clears a bit here afterwards.
        for (PassProgramEntry& entry : primitive->programSet.m_entries)
            entry.requested = AllFeatures();
        return primitive;
    }

    // Goes through the targets in pass order. The position becomes part of the range byte in the
    // main key and picks the query when the model has a query set.
    void SubmitToAll(LodPrimitive& primitive, std::uint8_t position = 0)
    {
        for (const PartSubmitTarget& target : m_targets)
            primitive.Submit(m_view, target, m_model, position);
    }

    // The reference points into the bucket's own entries, so it must not be used after the buckets
    // are cleared; callers copy the key at once.
    const DrawEntry& Only(std::uint32_t pass, std::uint32_t bucket)
    {
        EXPECT_EQ(m_tables[pass][bucket].entries.size(), 1u);
        return m_tables[pass][bucket].entries.front();
    }

    // Indexed by pass, then by bucket.
    BucketTable m_tables[kBucketTableCount];
    SerialProgramSource m_programs;
    std::vector<PartSubmitTarget> m_targets;
    // Holds pointers to m_tables and m_programs. Both are declared earlier, so they are destroyed
    // after it.
    PartSubmitView m_view;
    PartSubmitModel m_model;
};

// ---- mesh groups ----

TEST_F(ModelSubmitTest, GroupsGoToTheirPassesByAlphaMode)
{
    // Pairs an alpha mode with the full list of placements: mode 0 reaches three passes, mode 1
    // only forward lighting, and mode 2 forward lighting again but in bucket 2.
    struct Case {
        std::uint8_t alpha;
        std::vector<Placement> expected;
    };
    const Case cases[] = {
        {0, {{PassType_Geometry, 0}, {PassType_ForwardLighting, 0}, {PassType_Query, 0}}},
        {1, {{PassType_ForwardLighting, 0}}},
        {2, {{PassType_ForwardLighting, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.alpha));
        MeshGroup group(nullptr);
        group.geometry->bounds.Grow({0.0f, 0.0f, 50.0f}, 1.0f);
        group.programSet.m_alphaMode = c.alpha;
        group.programSet.m_passMask = 0xFFFFFFFFu;
        group.Submit(m_view, m_model);
        EXPECT_EQ(Placements(), c.expected);
        for (const Placement& p : c.expected) {
            const DrawEntry& entry = m_tables[p.pass][p.bucket].entries.front();
            EXPECT_EQ(entry.source, &group);
            // The entry holds a base pointer and the cast is unchecked. It is right here because a
            // group is the sole source of entries in this test.
            const auto* item = static_cast<const BillboardDrawItem*>(entry.item);
            EXPECT_EQ(item->group, &group);
            EXPECT_FLOAT_EQ(item->distance, 50.0f);
            EXPECT_EQ(item->m_flags, kDrawFlag_NeverOcclusionTested);
        }
        // Without this the next case would also count the entries of this one.
        DrawList::ClearBuckets(m_tables);
    }
    // This group keeps the pass mask and bounds it was constructed with; the difference from the
    // cases above shows that a pass must be asked for explicitly.
    MeshGroup unwanted(nullptr);
    unwanted.Submit(m_view, m_model);
    EXPECT_TRUE(Placements().empty());
}

// Checks the parts of a group's key one at a time, then submits the same group again to show that
// its programs are reused.
TEST_F(ModelSubmitTest, GroupKeysCarryProgramRangeByteAndDistance)
{
    MeshGroup group(nullptr);
    group.geometry->bounds.Grow({0.0f, 0.0f, 50.0f}, 1.0f);
    group.programSet.m_passMask = 1u << PassType_Geometry;
    group.Submit(m_view, m_model);
    // Kind 2 in geometry bucket 0: no ranges sort as range byte 255.
    const std::uint64_t key = Only(PassType_Geometry, 0).key;
    // 7 is the first serial handed out, so geometry was the first pass to request its program; 50
    // is the z of the group's centre.
    EXPECT_EQ(key, MakeDrawKey(2, kDrawCategory_Model, 7, 255, 50));
    // The pass mask only decides whether the group is submitted at all: it goes to every pass
    // that takes groups, each with its own program.
    EXPECT_EQ(Placements(), (std::vector<Placement>{{PassType_Geometry, 0}, {PassType_ForwardLighting, 0},
                                                    {PassType_Query, 0}}));
    // One request per pass, each for the billboard program; the serials 7, 8 and 9 are now used
    // up.
    EXPECT_EQ(m_programs.types, std::vector<std::uint32_t>(3, kBillboardProgram));
    DrawList::ClearBuckets(m_tables);

    DrawRange range;
    range.type = 9;
    group.drawRanges = {range};
    // The centre moves to 50 - 80 = -30 along the plane normal, and the key must hold 0 instead of
    // a negative distance.
    m_model.transform.m[3][2] = -80.0f;  // behind the camera: distance 0
    group.Submit(m_view, m_model);
    // The range type 9 replaces 255. The serial is still 7; a newly requested program would have
    // had 10.
    EXPECT_EQ(Only(PassType_Geometry, 0).key, MakeDrawKey(2, kDrawCategory_Model, 7, 9, 0));
    // Same effective masks: the programs are kept.
    EXPECT_EQ(m_programs.types.size(), 3u);
}

// ---- model primitives ----

TEST_F(ModelSubmitTest, BlendedPrimitivesGoToBucketTwoAndShadowProgramsTestAlpha)
{
    auto primitive = MakePrimitive();
    primitive->programSet.m_alphaMode = 2;
    SubmitToAll(*primitive);
    // Blending moves the entry to bucket 2 in the shadow passes as well as in the lit ones.
    for (std::uint32_t pass : {PassType_ShadowMap, PassType_PointLightShadowMap, PassType_Reflection,
                               PassType_Geometry, PassType_ForwardLighting, PassType_Minimap}) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(m_tables[pass][2].entries.size(), 1u);
    }
    EXPECT_TRUE(primitive->programSet.m_entries[PassType_ShadowMap].effective.Test(Feature::ALPHA_ENABLED));
    // Looks at the program itself as well, because the resolved mask must also be the one passed
    // on in the request.
    EXPECT_TRUE(primitive->programSet.m_entries[PassType_ShadowMap].program->mask.Test(Feature::ALPHA_ENABLED));

    auto opaque = MakePrimitive();
    DrawList::ClearBuckets(m_tables);
    SubmitToAll(*opaque);
    EXPECT_FALSE(opaque->programSet.m_entries[PassType_ShadowMap].effective.Test(Feature::ALPHA_ENABLED));
    // The primitive has no material set, and the atlas feature depends on one.
    EXPECT_FALSE(opaque->programSet.m_entries[PassType_ShadowMap].effective.Test(Feature::TEXTURE_ATLAS));
    EXPECT_EQ(m_tables[PassType_ShadowMap][0].entries.size(), 1u);
    // The point-light faces read the item's box and kind: it casts and takes shadows, and moves
    // while the model animates; the sun's pass items carry no kind.
    ASSERT_EQ(m_tables[PassType_PointLightShadowMap][0].entries.size(), 1u);
    const DrawObject* item = m_tables[PassType_PointLightShadowMap][0].entries[0].item;
    EXPECT_EQ(item->m_kind, kDrawKind_Caster | kDrawKind_Receiver);
    // The model's transform is left at its default here, so the world box and the item's own
    // bounds share a centre.
    EXPECT_FLOAT_EQ(item->m_worldBox.centre.x, item->m_bounds.Centre().x);
    EXPECT_EQ(m_tables[PassType_ShadowMap][0].entries[0].item->m_kind, 0u);
    DrawList::ClearBuckets(m_tables);
    m_model.animating = true;
    // A new primitive, so nothing resolved for the still model is carried into this submission.
    auto animated = MakePrimitive();
    SubmitToAll(*animated);
    std::size_t moving = 0;
    // Sums over the buckets, so the check holds whichever bucket the animated primitive lands in,
    // and exactly one entry must be marked as moving.
    for (std::uint32_t b = 0; b < kBucketsPerTable; ++b)
        for (const DrawEntry& entry : m_tables[PassType_PointLightShadowMap][b].entries)
            moving += (entry.item->m_kind & kDrawKind_Moving) != 0 ? 1 : 0;
    EXPECT_EQ(moving, 1u);
}

// The draw items keep what their draw needs of the model at submission: its matrix and fade, and
// for primitives its animation and uploaded draw block.
TEST_F(ModelSubmitTest, DrawItemsRecordTheModelAtSubmission)
{
    m_model.transform.m[3][0] = 250.0f;
    // Negative on purpose: the sign has to reach the item unchanged.
    m_model.fade = -0.5f;
    m_model.animating = true;
    // Any distinct address will do, since the test compares the pointer and does not read through
    // it.
    const auto* drawBlock = reinterpret_cast<const render::BufferInterface_OGL*>(&m_model);
    m_model.drawBlock = drawBlock;
    auto primitive = MakePrimitive();
    primitive->Submit(m_view, m_targets[0], m_model, 0);
    MeshGroup group(nullptr);
    group.geometry->bounds.Grow({0.0f, 0.0f, 50.0f}, 1.0f);
    group.programSet.m_passMask = 0xFFFFFFFFu;
    group.Submit(m_view, m_model);
    std::size_t primitives = 0;
    std::size_t groups = 0;
    for (std::uint32_t t = 0; t < kBucketTableCount; ++t) {
        for (std::uint32_t b = 0; b < kBucketsPerTable; ++b) {
            for (const DrawEntry& entry : m_tables[t][b].entries) {
                // The source tells the two item types apart. Entries not made by the group come
                // from the primitive, so the other branch can cast to ModelDrawItem.
                if (entry.source == &group) {
                    const auto* item = static_cast<const BillboardDrawItem*>(entry.item);
                    EXPECT_FLOAT_EQ(item->modelMatrix.m[3][0], 250.0f);
                    EXPECT_FLOAT_EQ(item->fade, -0.5f);
                    ++groups;
                } else {
                    const auto* item = static_cast<const ModelDrawItem*>(entry.item);
                    EXPECT_FLOAT_EQ(item->modelMatrix.m[3][0], 250.0f);
                    EXPECT_FLOAT_EQ(item->fade, -0.5f);
                    EXPECT_TRUE(item->animating);
                    EXPECT_EQ(item->drawBlock, drawBlock);
                    ++primitives;
                }
            }
        }
    }
    // Both counts must be above zero, or the loops could pass without having checked an item.
    EXPECT_GT(primitives, 0u);
    EXPECT_GT(groups, 0u);
}

TEST_F(ModelSubmitTest, PrimitivesThatCastNoShadowStayOutOfTheShadowPasses)
{
    auto primitive = MakePrimitive();
    primitive->programSet.m_materialFlags &= ~kMaterialFlag_CastsShadows;
    // Has to follow the change to the material bit, so that the primitive's own shadow state
    // agrees with it before submission.
    primitive->RefreshShadowFlags();
    SubmitToAll(*primitive);
    // Compares pass numbers, so it rejects PassType_PointLightShadowMap and every pass numbered
    // below it.
    for (const Placement& p : Placements())
        EXPECT_GT(p.pass, PassType_PointLightShadowMap);
    // The primitive is still drawn in forward lighting, so it lost its shadow and not its
    // visibility.
    EXPECT_EQ(m_tables[PassType_ForwardLighting][0].entries.size(), 1u);

    // Hidden primitives submit nothing.
    DrawList::ClearBuckets(m_tables);
    auto hidden = MakePrimitive();
    hidden->programSet.m_materialFlags |= kMaterialFlag_Hidden;
    SubmitToAll(*hidden);
    EXPECT_TRUE(Placements().empty());
}

// The range byte holds the range type in its high four bits and the position in the low four,
// which is why the position stops at 15.
TEST_F(ModelSubmitTest, MainKeyTakesThePositionUpToFifteen)
{
    auto primitive = MakePrimitive();
    DrawRange range;
    range.type = 3;
    primitive->drawRanges = {range};
    primitive->programSet.m_passMask = 1u << PassType_ForwardLighting;
    primitive->Submit(m_view, m_targets[PassType_ForwardLighting], m_model, 20);
    const std::uint64_t key = Only(PassType_ForwardLighting, 0).key;
    // Position 20 is cut to 15, so type 3 gives 0x3F. The key stores the byte inverted: 255 - 63 =
    // 192.
    EXPECT_EQ(key & 0xFF, 255u - 0x3Fu);
    EXPECT_EQ(key, MakeDrawKey(2, kDrawCategory_Model, 7, 0x3F, 99));
    DrawList::ClearBuckets(m_tables);
    primitive->Submit(m_view, m_targets[PassType_ForwardLighting], m_model, 4);
    // Position 4 fits, so the byte is 0x34 and the key ends in 255 - 52 = 203. A lower position
    // therefore gives a larger low byte.
    EXPECT_EQ(Only(PassType_ForwardLighting, 0).key & 0xFF, 255u - 0x34u);
}

// The view and the request both allow FL7_MATERIAL in every round, so the quality alone decides
// the outcome.
TEST_F(ModelSubmitTest, ReflectionKeepsFl7MaterialOnlyAtQualityThree)
{
    for (std::int32_t quality : {3, 2, 0}) {
        SCOPED_TRACE(quality);
        // Made anew each round, so its program is requested for this quality and not kept from the
        // last one.
        auto primitive = MakePrimitive();
        m_view.reflectionQuality = quality;
        primitive->Submit(m_view, m_targets[PassType_Reflection], m_model, 0);
        const PassProgramEntry& entry = primitive->programSet.m_entries[PassType_Reflection];
        // Stops the test here if there is no program, because the next line reads through it.
        ASSERT_TRUE(entry.program);
        EXPECT_EQ(entry.program->mask.Test(Feature::FL7_MATERIAL), quality >= 3);
        DrawList::ClearBuckets(m_tables);
    }
}

// Without a query set, the distance limit, the target's query switch and its mode each decide;
// with one, the entry goes to a bucket of its own and the limit no longer counts.
TEST_F(ModelSubmitTest, QuerySubmissionsObeyTheDistanceLimitAndTheQuerySet)
{
    auto primitive = MakePrimitive();
    const PartSubmitTarget& query = m_targets[PassType_Query];
    // The primitive is 99 away: a limit of 50 refuses it and one of 200 accepts it.
    m_view.queryDistanceLimit = 50.0f;
    primitive->Submit(m_view, query, m_model, 0);
    EXPECT_TRUE(Placements().empty());
    m_view.queryDistanceLimit = 200.0f;
    primitive->Submit(m_view, query, m_model, 0);
    EXPECT_EQ(Placements(), (std::vector<Placement>{{PassType_Query, 0}}));
    DrawList::ClearBuckets(m_tables);
    // A negative limit means no limit, so the primitive at 99 is accepted.
    m_view.queryDistanceLimit = -1.0f;
    primitive->Submit(m_view, query, m_model, 0);
    EXPECT_EQ(Placements(), (std::vector<Placement>{{PassType_Query, 0}}));
    DrawList::ClearBuckets(m_tables);

    // A target that takes no queries, or another query mode, gets nothing.
    PartSubmitTarget noQueries = query;
    noQueries.takesQueries = false;
    primitive->Submit(m_view, noQueries, m_model, 0);
    PartSubmitTarget otherMode = query;
    otherMode.queryMode = 0;
    primitive->Submit(m_view, otherMode, m_model, 0);
    EXPECT_TRUE(Placements().empty());

    // With a query set: bucket 9, the query of the primitive's position, whatever the distance.
    render::GpuQuery* queries[2] = {reinterpret_cast<render::GpuQuery*>(0x10), reinterpret_cast<render::GpuQuery*>(0x20)};
    m_model.hasQuerySet = true;
    m_model.queries = queries;
    m_model.queryCount = 2;
    // Far below 99, so an entry can appear only if the limit is ignored. The target used next is
    // the one whose mode was refused above.
    m_view.queryDistanceLimit = 1.0f;
    primitive->Submit(m_view, otherMode, m_model, 1);
    // Position 5 is past the two queries. The entry is still added, but with a null query.
    primitive->Submit(m_view, otherMode, m_model, 5);
    ASSERT_EQ(m_tables[PassType_Query][9].entries.size(), 2u);
    EXPECT_EQ(static_cast<ModelDrawItem*>(m_tables[PassType_Query][9].entries[0].item)->query, queries[1]);
    EXPECT_EQ(static_cast<ModelDrawItem*>(m_tables[PassType_Query][9].entries[1].item)->query, nullptr);
}

// Each highlight item also carries what it draws with: the outline item (highlight and colour
// flags) the model's colour and width, the silhouette item the colour with its alpha scaled by the
// silhouette switch, the plain items nothing; a non-zero mode byte draws highlight items over depth.
TEST_F(ModelSubmitTest, HighlightLayersFollowTheModelsHighlightState)
{
    // What one entry of the highlight pass should look like: where it was placed, then the values
    // its draw uses.
    struct Item {
        std::uint32_t bucket;
        std::uint32_t layer;
        std::uint8_t highlight;
        std::uint8_t colour;
        float tintAlpha;
        float scale;
        bool overDepth;
        bool operator==(const Item&) const = default;
    };
    // One row of model, view and material state, with the items expected from it in bucket order.
    struct Case {
        float alpha;
        float value;
        float fade;
        std::uint8_t mode;
        bool passSwitch;
        bool materialBit;
        std::vector<Item> expected;
    };
    // In the first row the outline keeps alpha 0.8 and width 4, and the silhouette gets 0.8 * 0.5
    // = 0.4. A zero fade drops the silhouette pair and a zero value the outline pair. The pass
    // switch or mode 2 drops the plain silhouette item. Zero alpha or a missing material bit
    // leaves nothing.
    const Case cases[] = {
        {1.0f, 4.0f, 0.5f, 1, false, true,
         {{10, 1, 1, 1, 0.8f, 4.0f, true}, {10, 16, 0, 1, 0.0f, 0.0f, false}, {11, 1, 1, 0, 0.4f, 0.0f, true},
          {12, 16, 0, 0, 0.0f, 0.0f, false}}},
        {1.0f, 4.0f, 0.0f, 0, false, true, {{10, 1, 1, 1, 0.8f, 4.0f, false}, {10, 16, 0, 1, 0.0f, 0.0f, false}}},
        {1.0f, 0.0f, 1.0f, 0, false, true, {{11, 1, 1, 0, 0.8f, 0.0f, false}, {12, 16, 0, 0, 0.0f, 0.0f, false}}},
        {1.0f, 0.0f, 1.0f, 0, true, true, {{11, 1, 1, 0, 0.8f, 0.0f, false}}},
        {1.0f, 0.0f, 1.0f, 2, false, true, {{11, 1, 1, 0, 0.8f, 0.0f, true}}},
        {0.0f, 1.0f, 1.0f, 1, false, true, {}},
        {1.0f, 1.0f, 1.0f, 1, false, false, {}},
    };
    // Taken out of the view so that finding TINT in the resolved mask proves that the highlight
    // pass adds it itself.
    m_view.features.Clear(Feature::TINT);
    for (const Case& c : cases) {
        auto primitive = MakePrimitive();
        if (!c.materialBit)
            primitive->programSet.m_materialFlags &= ~kMaterialFlag_Highlight;
        m_model.highlightAlpha = c.alpha;
        const float colour[4] = {0.2f, 0.4f, 0.6f, 0.8f};
        std::copy(std::begin(colour), std::end(colour), m_model.highlightColour);
        m_model.highlightValue = c.value;
        m_model.highlightFade = c.fade;
        m_model.highlightMode = c.mode;
        m_view.highlightSwitch = c.passSwitch;
        primitive->Submit(m_view, m_targets[PassType_ObjectHighlight], m_model, 0);
        std::vector<Item> items;
        for (std::uint32_t b = 0; b < kBucketsPerTable; ++b) {
            for (const DrawEntry& e : m_tables[PassType_ObjectHighlight][b].entries) {
                const auto* item = static_cast<const ModelDrawItem*>(e.item);
                const Bucket& bucket = m_tables[PassType_ObjectHighlight][b];
                // The layer's place in the key depends on the bucket's sort kind: bits 24 to 31
                // for kinds 4 and up, the top byte for the others.
                const std::uint64_t layer =
                    bucket.sortKind >= 4 ? (e.key >> 24) & 0xFF : e.key >> 56;
                items.push_back({b, static_cast<std::uint32_t>(layer), item->highlight, item->highlightColour,
                                 item->highlightTint[3], item->highlightScale, item->highlightOverDepth});
                // Plain items carry no tint, so the colour is compared on highlight items alone.
                if (item->highlight != 0) {
                    EXPECT_FLOAT_EQ(item->highlightTint[1], 0.4f);
                }
            }
        }
        EXPECT_EQ(items, c.expected);
        // The highlight program writes nothing but the tint: it takes TINT whatever the view has.
        if (!items.empty()) {
            EXPECT_TRUE(primitive->programSet.m_entries[PassType_ObjectHighlight].effective.Test(Feature::TINT));
        }
        DrawList::ClearBuckets(m_tables);
    }
}

// The forward and reflection items of a model standing on a square with a light grid carry that
// square's point-light index effect; other passes' items, and models on squares without a grid or
// off the map, carry none.
TEST_F(ModelSubmitTest, ForwardItemsCarryTheirSquaresPointLightEffect)
{
    PointLightIndicesEffect squareLights(nullptr);
    std::vector<std::uint32_t> asked;
    // Records each key it is asked for and knows a single square, (1 << 8) | 2 = 258; other keys
    // get null.
    const auto lookup = [&](std::uint32_t key) -> Effect* {
        asked.push_back(key);
        return key == ((1u << 8) | 2u) ? &squareLights : nullptr;
    };
    // Goes through the same lookup, so a question asked through either callback is recorded.
    m_view.squareHasPointLights = [&](std::uint32_t key) { return lookup(key) != nullptr; };
    m_view.squarePointLights = lookup;
    struct Case {
        math::Vector3 position;
        Effect* expected;
    };
    // A square with a grid, a square without one, and a negative x that lies off the map and must
    // not lead to a lookup.
    const Case cases[] = {
        {{70000.0f, 0.0f, 40000.0f}, &squareLights},
        {{10.0f, 0.0f, 10.0f}, nullptr},
        {{-10.0f, 0.0f, 40000.0f}, nullptr},
    };
    for (const Case& c : cases) {
        // Keys from the last case would otherwise hide that the off-map model asks for none.
        asked.clear();
        auto primitive = MakePrimitive();
        // Both the material bit and the draw flag are set so that the primitive casts shadows;
        // entries of passes that must carry no light effect are then there to be checked.
        primitive->programSet.m_materialFlags |= kMaterialFlag_CastsShadows;
        primitive->m_drawFlags |= 0x1;  // casts shadows
        m_model.position = c.position;
        SubmitToAll(*primitive);
        std::size_t forwardItems = 0;
        for (std::uint32_t t = 0; t < kBucketTableCount; ++t) {
            for (std::uint32_t b = 0; b < kBucketsPerTable; ++b) {
                for (const DrawEntry& e : m_tables[t][b].entries) {
                    const auto* item = static_cast<const ModelDrawItem*>(e.item);
                    const bool lit = t == PassType_ForwardLighting || t == PassType_Reflection;
                    EXPECT_EQ(item->pointLights, lit ? c.expected : nullptr) << "pass " << t;
                    forwardItems += lit ? 1 : 0;
                }
            }
        }
        // One forward and one reflection item. The count also proves that the lit branch above was
        // reached.
        EXPECT_EQ(forwardItems, 2u);
        EXPECT_EQ(asked.empty(), c.position.x < 0.0f) << "a model off the map asks for no square";
        DrawList::ClearBuckets(m_tables);
    }
}

TEST_F(ModelSubmitTest, ResolveFeaturesAppliesEachRule)
{
    // One rule per row: the set-up changes the inputs, and a single feature of the resolved mask
    // is then compared.
    struct Case {
        const char* name;
        Feature feature;
        // Blending is handed over as its own flag because ResolveFeatures takes it as an argument
        // and does not rely on the primitive's alpha mode for it.
        std::function<void(PartSubmitView&, LodPrimitive&, PartSubmitModel&, bool&)> setUp;
        bool expected;
    };
    const auto noop = [](PartSubmitView&, LodPrimitive&, PartSubmitModel&, bool&) {};
    const Case cases[] = {
        {"point lights, complete square", Feature::POINT_LIGHTING,
         [](PartSubmitView& v, LodPrimitive&, PartSubmitModel& m, bool&) {
             m.position = {70000.0f, 0.0f, 40000.0f};
             // Answers true for key 258, the square of this position. The next row keeps the
             // predicate and moves the model to a square it refuses.
             v.squareHasPointLights = [](std::uint32_t key) { return key == ((1u << 8) | 2u); };
         },
         true},
        {"point lights, incomplete square", Feature::POINT_LIGHTING,
         [](PartSubmitView& v, LodPrimitive&, PartSubmitModel& m, bool&) {
             m.position = {10.0f, 0.0f, 10.0f};
             v.squareHasPointLights = [](std::uint32_t key) { return key == ((1u << 8) | 2u); };
         },
         false},
        {"animation, still and unskinned", Feature::ANIMATION_VERTEX, noop, false},
        {"animation, animating", Feature::ANIMATION_VERTEX,
         [](PartSubmitView&, LodPrimitive&, PartSubmitModel& m, bool&) { m.animating = true; }, true},
        {"animation, bones", Feature::ANIMATION_VERTEX,
         [](PartSubmitView&, LodPrimitive& p, PartSubmitModel&, bool&) { p.GetGeometry()->boneCounter = 2; }, true},
        {"refraction, parameters 0", Feature::REFRACTION,
         [](PartSubmitView& v, LodPrimitive&, PartSubmitModel&, bool&) { v.features.Set(Feature::REFRACTION); },
         false},
        {"refraction, parameter 2", Feature::REFRACTION,
         [](PartSubmitView& v, LodPrimitive& p, PartSubmitModel&, bool&) {
             v.features.Set(Feature::REFRACTION);
             // One non-zero parameter is enough. The row before has the feature on in the view
             // with all parameters at zero, and it stays off.
             p.refraction[2] = 0.5f;
         },
         true},
        {"normal map, no material bit", Feature::NORMAL_MAP, noop, false},
        {"normal map, bit 5", Feature::NORMAL_MAP,
         [](PartSubmitView&, LodPrimitive& p, PartSubmitModel&, bool&) {
             p.programSet.m_materialFlags |= kMaterialFlag_NormalMapping;
         },
         true},
        {"scattering, opaque", Feature::VOLUMETRIC_SCATTERING,
         [](PartSubmitView& v, LodPrimitive&, PartSubmitModel&, bool&) { v.volumetricStrength = true; }, false},
        {"scattering, blended", Feature::VOLUMETRIC_SCATTERING,
         [](PartSubmitView& v, LodPrimitive&, PartSubmitModel&, bool& blended) {
             v.volumetricStrength = true;
             // Scattering needs both conditions; the rows on either side leave out one of them
             // each.
             blended = true;
         },
         true},
        {"scattering, blended without strength", Feature::VOLUMETRIC_SCATTERING,
         [](PartSubmitView&, LodPrimitive&, PartSubmitModel&, bool& blended) { blended = true; }, false},
        {"translucent shadows, opaque", Feature::TRANSLUCENT_SHADOWS, noop, true},
        {"translucent shadows, blended", Feature::TRANSLUCENT_SHADOWS,
         [](PartSubmitView&, LodPrimitive&, PartSubmitModel&, bool& blended) { blended = true; }, false},
        {"translucent shadows, no sun shadows", Feature::TRANSLUCENT_SHADOWS,
         [](PartSubmitView& v, LodPrimitive&, PartSubmitModel&, bool&) { v.features.Clear(Feature::SUNLIGHT_SHADOWS); },
         false},
        {"point-light shadows", Feature::POINT_LIGHT_SHADOWS, noop, true},
        {"point-light shadows, no point lighting", Feature::POINT_LIGHT_SHADOWS,
         [](PartSubmitView& v, LodPrimitive&, PartSubmitModel&, bool&) { v.features.Clear(Feature::POINT_LIGHTING); },
         false},
        {"ssao, opaque", Feature::SSAO, noop, true},
        {"ssao, blended", Feature::SSAO,
         [](PartSubmitView&, LodPrimitive&, PartSubmitModel&, bool& blended) { blended = true; }, false},
        {"ssao, refractive", Feature::SSAO,
         [](PartSubmitView& v, LodPrimitive& p, PartSubmitModel&, bool&) {
             v.features.Set(Feature::REFRACTION);
             // Uses another parameter than the refraction row, and here the primitive counts as
             // refractive and loses SSAO though it is opaque.
             p.refraction[0] = 1.0f;
         },
         false},
        {"caustics, no draw flag", Feature::CAUSTICS, noop, false},
        {"caustics overwater, draw flag", Feature::CAUSTICS_OVERWATER,
         [](PartSubmitView&, LodPrimitive& p, PartSubmitModel&, bool&) { p.m_drawFlags |= 0x10; }, true},
        {"texture atlas, no material set", Feature::TEXTURE_ATLAS, noop, false},
        {"texture atlas, material set", Feature::TEXTURE_ATLAS,
         [](PartSubmitView&, LodPrimitive& p, PartSubmitModel&, bool&) { p.programSet.m_materialSet = ModelMaterialSet::Make(); },
         true},
        {"alpha, opaque", Feature::ALPHA_ENABLED, noop, false},
        {"alpha, tested", Feature::ALPHA_ENABLED,
         [](PartSubmitView&, LodPrimitive& p, PartSubmitModel&, bool&) { p.programSet.m_alphaMode = 1; }, true},
        {"alpha, blended", Feature::ALPHA_ENABLED,
         [](PartSubmitView&, LodPrimitive&, PartSubmitModel&, bool& blended) { blended = true; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto primitive = MakePrimitive();
        // Copies, so a set-up cannot leak its changes into the next row; the primitive is made
        // anew for the same reason.
        PartSubmitView view = m_view;
        PartSubmitModel model = m_model;
        bool blended = false;
        c.setUp(view, *primitive, model, blended);
        PassProgramEntry& entry = primitive->programSet.m_entries[PassType_ForwardLighting];
        // Called directly, with no program request or entry, so the result depends on these four
        // arguments and the primitive.
        primitive->ResolveFeatures(entry, view, model, blended);
        EXPECT_EQ(entry.effective.Test(c.feature), c.expected);
        // Never more than the view and the request allow (apart from the alpha switch).
        FeatureMask extra = Without(entry.effective, {Feature::ALPHA_ENABLED});
        // A mask equal to its overlap with the view's features has no bit outside them.
        // ALPHA_ENABLED is removed first because the primitive's alpha state decides it.
        EXPECT_EQ(extra & view.features, extra);
    }
    // Features the entry does not request stay off.
    auto primitive = MakePrimitive();
    PassProgramEntry& entry = primitive->programSet.m_entries[PassType_ForwardLighting];
    // The opaque SSAO row above passes with the same view and model, so the missing request is the
    // one difference.
    entry.requested.Clear(Feature::SSAO);
    primitive->ResolveFeatures(entry, m_view, m_model, false);
    EXPECT_FALSE(entry.effective.Test(Feature::SSAO));
}

// A null program source must not stop submission: the entry is still placed and sorted, with 0
// where the program's serial would be.
TEST_F(ModelSubmitTest, UnbuiltProgramsStillSubmit)
{
    auto primitive = MakePrimitive();
    m_view.programs = nullptr;
    primitive->Submit(m_view, m_targets[PassType_Geometry], m_model, 0);
    // No ranges: range byte 255.
    EXPECT_EQ(Only(PassType_Geometry, 0).key, MakeDrawKey(2, kDrawCategory_Model, 0, 255, 99));
}

}  // namespace
}  // namespace kor::graphics
