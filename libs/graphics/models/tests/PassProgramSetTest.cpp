/*
 * Checks how a set of shader programs, one entry per pass, requests features and fetches, shares
 * and drops its programs. An entry goes through three stages: a requested mask, an effective mask
 * that the caller narrows to what the view offers, and the program RefreshProgram fetches for it.
 * The fetching tests use a source that makes a distinct program for each request, so a needless
 * fetch shows as a changed handle, serial or request count. The feature tests need no source and
 * read the requested masks and the pass mask directly.
 */
#include "graphics/models/PassProgramSet.h"

#include "graphics/models/ModelParts.h"
#include "graphics/models/ModelVertexLayouts.h"
#include "graphics/shaders/Feature.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kor::graphics {
namespace {

// Hands out a new program object per request and counts the requests.
class CountingProgramSource final : public PassProgramSource {
public:
    // Nothing is cached here: asking twice for the same mask gives two different objects. That is
    // what lets a test tell a program that was kept from one that was fetched again.
    ProgramHandle GetProgram(std::uint32_t programType, EffectRegistry*, const FeatureMask& mask,
                             const render::VertexLayout&) override
    {
        ++requests;
        ProgramHandle program = kor::MakeShared<ShaderProgram>(programType, mask, 0, 0);
        program->serial = nextSerial++;
        return program;
    }

    int requests = 0;
    // Starts above 0 because an entry without a program reports id 0; a real program must never
    // look like an empty entry.
    std::uint32_t nextSerial = 7;
};

FeatureMask FeaturesOf(std::initializer_list<Feature> features)
{
    FeatureMask mask;
    for (Feature f : features)
        mask.Set(f);
    return mask;
}

TEST(PassProgramSetTest, ANewSetWantsNoPassAndHoldsNoProgram)
{
    PassProgramSet set;
    EXPECT_EQ(set.m_passMask, 0u);
    EXPECT_FALSE(set.WantsPasses(0xFFFFFFFFu));
    EXPECT_EQ(set.m_materialSwitch, 1);
    EXPECT_EQ(set.m_textureId, -1);
    EXPECT_EQ(set.m_secondTextureId, -1);
    for (const PassProgramEntry& entry : set.m_entries) {
        EXPECT_TRUE(entry.requested.IsEmpty());
        EXPECT_FALSE(entry.program);
        EXPECT_EQ(entry.GetProgramId(), 0);
    }
    // No pass is wanted, so the set counts as built although no entry holds a program.
    EXPECT_TRUE(set.AreProgramsBuilt());

    // A primitive's set casts shadows from the start; a group's does not.
    EXPECT_EQ(PrimitiveProgramSet().m_materialFlags, kMaterialFlag_CastsShadows);
    EXPECT_EQ(MeshGroupProgramSet().m_materialFlags, 0u);
}

TEST(PassProgramSetTest, ClearingACopyLeavesTheOriginalsProgramsAlive)
{
    CountingProgramSource source;
    MeshGroupProgramSet set;
    // 0x28 is bits 3 and 5, so the set wants two passes, though only entry 3 gets a program below.
    set.m_passMask = 0x28;
    set.m_alphaThreshold = 100;
    set.m_entries[3].requested = FeaturesOf({Feature::LOW_PRECISION});
    // The effective mask has to be in place before RefreshProgram, which goes by it and not by the
    // requested one.
    set.m_entries[3].effective = set.m_entries[3].requested;
    set.RefreshProgram(3, source, 5, nullptr, *GetBillboardVertexLayout(false));
    const auto program = set.m_entries[3].program;
    ASSERT_TRUE(program);
    // The two owners are the entry and the local handle, which keeps the program observable
    // whatever happens to the sets.
    EXPECT_EQ(program.UseCount(), 2);

    {
        MeshGroupProgramSet copy(set);
        // Copying a set shares the program object instead of fetching another: entry, local handle
        // and the copy's entry make 3.
        EXPECT_EQ(program.UseCount(), 3);
        EXPECT_EQ(copy.m_passMask, 0x28u);
        EXPECT_EQ(copy.m_alphaThreshold, 100);
        copy.Clear();
        EXPECT_FALSE(copy.m_entries[3].program);
        EXPECT_TRUE(copy.m_entries[3].requested.IsEmpty());
        EXPECT_EQ(copy.m_passMask, 0x28u);  // the header and pass mask stay
        // Counted while the copy still exists, so it is Clear and not the destructor that gave the
        // reference up.
        EXPECT_EQ(program.UseCount(), 2);
    }
    EXPECT_EQ(set.m_entries[3].program, program);
    EXPECT_EQ(set.m_entries[3].requested, FeaturesOf({Feature::LOW_PRECISION}));
}

TEST(PassProgramSetTest, AProgramIsFetchedOnlyWhenTheEffectiveMaskChanges)
{
    CountingProgramSource source;
    PrimitiveProgramSet set;
    const auto& layout = *GetModelVertexLayout();
    PassProgramEntry& entry = set.m_entries[5];
    entry.requested = FeaturesOf({Feature::FOG_DISTANCE, Feature::SUNLIGHT_SHADOWS});
    const FeatureMask viewWithShadows = FeaturesOf({Feature::FOG_DISTANCE, Feature::SUNLIGHT_SHADOWS, Feature::HDR_SCALE});
    const FeatureMask viewWithoutShadows = FeaturesOf({Feature::FOG_DISTANCE, Feature::HDR_SCALE});

    // HDR_SCALE drops out here because the entry never requested it, leaving fog and sunlight
    // shadows.
    entry.effective = entry.requested & viewWithShadows;
    const std::uint16_t first = set.RefreshProgram(5, source, 1, nullptr, layout);
    const auto firstProgram = entry.program;
    // Works out to the same mask as before, so the refresh has to return the held program's id and
    // leave the source alone.
    entry.effective = entry.requested & viewWithShadows;
    EXPECT_EQ(set.RefreshProgram(5, source, 1, nullptr, layout), first);
    EXPECT_EQ(entry.program, firstProgram);
    EXPECT_EQ(source.requests, 1);
    // The returned id is the program's serial, and the first one handed out is 7.
    EXPECT_EQ(first, 7);

    // Only fog survives this view. The mask differs from the one the held program was fetched for,
    // so a second request replaces it.
    entry.effective = entry.requested & viewWithoutShadows;
    EXPECT_NE(set.RefreshProgram(5, source, 1, nullptr, layout), first);
    EXPECT_NE(entry.program, firstProgram);
    EXPECT_EQ(entry.program->mask, FeaturesOf({Feature::FOG_DISTANCE}));
    EXPECT_EQ(source.requests, 2);

    // A pass beyond the entries changes nothing.
    EXPECT_EQ(set.RefreshProgram(11, source, 1, nullptr, layout), 0);
    // The refresh of pass 11 returned 0, the id of an entry without a program, and did so before
    // reaching the source.
    EXPECT_EQ(source.requests, 2);
}

TEST(PassProgramSetTest, ViewFilterFollowsTheGlobalAlbedoFeature)
{
    const FeatureMask plain = FeaturesOf({Feature::FOG_DISTANCE});
    const FeatureMask global = FeaturesOf({Feature::FOG_DISTANCE, Feature::TEXTURE_ALBEDO_GLOBAL});
    ASSERT_TRUE(global.Test(8));
    struct Case {
        std::uint8_t filter;
        bool inPlain;
        bool inGlobal;
    };
    // Filter 0 shows the set in both views, 1 only where the global albedo feature is absent, and
    // 2 only where it is present.
    for (const Case& c : {Case{0, true, true}, Case{1, true, false}, Case{2, false, true}}) {
        PassProgramSet set;
        set.m_viewFilter = c.filter;
        EXPECT_EQ(set.IsShownInView(plain), c.inPlain) << int(c.filter);
        EXPECT_EQ(set.IsShownInView(global), c.inGlobal) << int(c.filter);
    }
}

TEST(PassProgramSetTest, ForwardFeaturesOfAGroupFollowItsBonesAndMaterial)
{
    MeshGroupProgramSet set;
    set.RequestForwardFeatures(true);
    // A reference into the entry, so it also sees whatever a later request writes there.
    const FeatureMask& requested = set.m_entries[5].requested;
    // Requesting the forward features also marks pass 5 as wanted, and no other pass.
    EXPECT_EQ(set.m_passMask, 1u << 5);
    for (std::uint32_t f : {95u, 59u, 9u, 10u, 29u, 38u, 39u, 46u, 50u, 31u, 32u, 16u, 11u, 12u, 13u, 14u, 15u, 55u, 56u})
        EXPECT_TRUE(requested.Test(f)) << f;
    EXPECT_FALSE(requested.Test(Feature::FL7_MATERIAL));

    set.m_materialFlags |= kMaterialFlag_Fl7Material;
    // Called again on the same set, now without bones and with the layered material flag.
    set.RequestForwardFeatures(false);
    EXPECT_TRUE(set.m_entries[5].requested.Test(Feature::FL7_MATERIAL));
    EXPECT_FALSE(set.m_entries[5].requested.Test(Feature::ANIMATION_VERTEX));
    EXPECT_FALSE(set.m_entries[5].requested.Test(Feature::ANIMATION_BILLBOARD));
    int count = 0;
    set.m_entries[5].requested.ForEachSetBit([&](std::uint32_t) { ++count; });
    // The second call replaces the mask instead of adding to it: the first left at least the 19
    // bits listed above, and only 18 remain.
    EXPECT_EQ(count, 18);
}

// A primitive's passes: each with its list, layered materials and the atlas only where they belong.
TEST(PrimitivePassFeaturesTest, ListsFollowTheMaterialSwitchesAndTheMaterialSet)
{
    using F = Feature;
    PrimitiveProgramSet plain;
    plain.BuildPassFeatures();
    // Passes 4, 7 and 8 are left out of the mask; the bits add up to 0x66F.
    EXPECT_EQ(plain.m_passMask, (1u << 0) | (1u << 1) | (1u << 2) | (1u << 3) | (1u << 5) | (1u << 6) | (1u << 9) |
                                    (1u << 10));
    const FeatureMask& forward = plain.m_entries[5].requested;
    EXPECT_TRUE(forward.Test(F::SUNLIGHT_SHADOWS));
    EXPECT_TRUE(forward.Test(F::TIME));
    EXPECT_FALSE(forward.Test(F::FL7_MATERIAL));
    EXPECT_FALSE(forward.Test(F::POINT_LIGHTING_SPECULAR));
    EXPECT_FALSE(forward.Test(F::TEXTURE_ATLAS));
    EXPECT_FALSE(forward.Test(F::CLIP_PLANE));
    // Reflection is not a copy of the forward list: it gains the clip plane and loses the stipple
    // cutout.
    const FeatureMask& reflection = plain.m_entries[2].requested;
    EXPECT_TRUE(reflection.Test(F::CLIP_PLANE));
    EXPECT_FALSE(reflection.Test(F::STIPPLE_TRANSPARENCY_CUTOUT));
    EXPECT_TRUE(forward.Test(F::STIPPLE_TRANSPARENCY_CUTOUT));
    EXPECT_TRUE(plain.m_entries[3].requested.Test(F::DEPTH_ONLY_GEOMETRY_PASS));
    EXPECT_TRUE(plain.m_entries[0].requested.Test(F::TEXTURE_ATLAS)) << "the sun's shadow map always";
    EXPECT_FALSE(plain.m_entries[1].requested.Test(F::TEXTURE_ATLAS));
    EXPECT_FALSE(plain.m_entries[10].requested.Test(F::TEXTURE_ATLAS));
    EXPECT_TRUE(plain.m_entries[9].requested.Test(F::TINT));

    PrimitiveProgramSet layered;
    // Flags, material set and alpha mode must be set before BuildPassFeatures, which derives the
    // lists from them.
    layered.m_materialFlags |= kMaterialFlag_Fl7Material;
    layered.m_materialSet = ModelMaterialSet::Make();
    layered.m_alphaMode = 1;
    layered.BuildPassFeatures();
    EXPECT_TRUE(layered.m_entries[5].requested.Test(F::FL7_MATERIAL));
    EXPECT_TRUE(layered.m_entries[5].requested.Test(F::POINT_LIGHTING_SPECULAR));
    EXPECT_TRUE(layered.m_entries[2].requested.Test(F::FL7_MATERIAL));
    // With a material set and a non-opaque alpha mode, the atlas reaches each of the eight wanted
    // passes.
    for (std::uint32_t pass : {0u, 1u, 2u, 3u, 5u, 6u, 9u, 10u})
        EXPECT_TRUE(layered.m_entries[pass].requested.Test(F::TEXTURE_ATLAS)) << pass;

    PrimitiveProgramSet opaque;
    opaque.m_materialSet = ModelMaterialSet::Make();
    opaque.BuildPassFeatures();
    // The material set alone does not bring the atlas to pass 1; the layered set above, which has
    // it there, also changed its alpha mode.
    EXPECT_FALSE(opaque.m_entries[1].requested.Test(F::TEXTURE_ATLAS)) << "an opaque primitive's point shadow";
}

}  // namespace
}  // namespace kor::graphics
