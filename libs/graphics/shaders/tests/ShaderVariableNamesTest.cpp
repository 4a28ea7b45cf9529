/*
 * Checks the two shader variable tables by position where the order matters and by name elsewhere,
 * and recomputes the stored hash of every entry. In the general table the first 246 entries are
 * the uniforms and the attributes follow, which is why the searches by name stop at 246. The
 * expected numbers are written out here, so adding, removing or moving an entry means changing
 * them too.
 */
#include "graphics/shaders/ShaderVariableNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor::graphics {
namespace {

// Returns every matching index in table order rather than the first, so that callers can tell a
// missing name (empty) from a duplicate (two or more). The names are compared as text because name
// is a std::string; two char pointers would compare addresses.
std::vector<std::size_t> Find(const ShaderVariableName* table, std::size_t count, const std::string& name)
{
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < count; ++i) {
        if (name == table[i].name)
            at.push_back(i);
    }
    return at;
}

TEST(ShaderVariableNamesTest, GeneralTableInOrder)
{
    static_assert(std::size(g_shaderVariableNames) == 313);
    static_assert(std::size(g_postProcessVariableNames) == 48);
    EXPECT_EQ(GetUniformNames().size(), 246u);
    EXPECT_STREQ(g_shaderVariableNames[0].name, "uModelMatrix");
    // The last uniform and the first attribute: 0 to 245 make the 246 uniforms counted above.
    EXPECT_STREQ(g_shaderVariableNames[245].name, "uSecondsSinceStart");
    EXPECT_STREQ(g_shaderVariableNames[246].name, "aVertexPosition2D");

    // "uZBufferParams" twice, vec3 then vec4, one hash: one cached location per program.
    const auto zBuffer = Find(g_shaderVariableNames, 246, "uZBufferParams");
    ASSERT_EQ(zBuffer.size(), 2u);
    EXPECT_EQ(zBuffer[0], 9u);
    EXPECT_EQ(g_shaderVariableNames[zBuffer[0]].type, 2);
    EXPECT_EQ(g_shaderVariableNames[zBuffer[1]].type, 3);
    EXPECT_EQ(g_shaderVariableNames[zBuffer[0]].nameHash, g_shaderVariableNames[zBuffer[1]].nameHash);

    struct Row {
        const char* name;
        std::uint8_t type;
    };
    const Row rows[] = {
        {"uModelMatrix", 25},           {"uPrevFrameViewProjMatrix", 25},
        {"uVolumetricDitherMat", 25},   {"uParticleEmitterTransforms", 25},
        {"uWaterRotMatrix", 24},        {"uWaterUVRotationMatrix", 24},
        {"uWaterNormalMapTexCoordParams[1].uvRotation", 23},
        {"uWaterNormalMapMacroTexCoordParams[2].flowRotation", 23},
        {"uDiffuseMap", 9},             {"uSkyBoxUseFirst", 9},
        {"uSampleCount", 9},            {"uTotalAccumulationFrames", 9},
        {"sDepthTex", 9},               {"sPrevFrameAccumulationTex", 0},
        {"uParticleEmitterTransformRanges", 26}, {"uDebugMode", 26},
    };
    // Each of these names must occur once among the uniforms; the ASSERT also guards at[0], which
    // an empty result would not have.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto at = Find(g_shaderVariableNames, 246, r.name);
        ASSERT_EQ(at.size(), 1u);
        EXPECT_EQ(g_shaderVariableNames[at[0]].type, r.type);
        EXPECT_EQ(g_shaderVariableNames[at[0]].usage, 15);
        EXPECT_EQ(g_shaderVariableNames[at[0]].normalised, 0);
    }
}

TEST(ShaderVariableNamesTest, HashesAreFnv1AndAlreadyThere)
{
    // FNV-1 (multiply, then XOR), not FNV-1a; the empty name hashes to the offset basis.
    EXPECT_EQ(HashAttributeName(""), 2166136261u);
    // Offset basis 0x811C9DC5 times the prime 0x01000193 is 0x050C5D1F in 32 bits; XOR with 'a'
    // (0x61) gives 0x050C5D7E.
    EXPECT_EQ(HashAttributeName("a"), 0x050C5D7Eu);
    for (const auto* table : {g_shaderVariableNames, g_postProcessVariableNames}) {
        // The list holds plain pointers, so the array sizes are lost and the count is picked by
        // address.
        const std::size_t count = table == g_shaderVariableNames ? 313 : 48;
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t h = 2166136261u;
            for (const char* p = table[i].name; *p; ++p)
                h = (h * 16777619u) ^ static_cast<std::uint8_t>(*p);
            EXPECT_EQ(table[i].nameHash, h) << table[i].name;
        }
    }
}

TEST(ShaderVariableNamesTest, PostProcessTableInOrder)
{
    EXPECT_STREQ(g_postProcessVariableNames[0].name, "sSceneHDRTex");
    EXPECT_STREQ(g_postProcessVariableNames[11].name, "uZBufferParams");
    EXPECT_STREQ(g_postProcessVariableNames[47].name, "sFocusTex");
    struct Row {
        std::size_t index;
        const char* name;
        std::uint8_t type;
    };
    const Row rows[] = {{4, "sDepthTex", 9},          {38, "uOutlineAndShadowFlags", 26},
                        {28, "uFxaaQualityRcpFrame", 1}, {44, "uFocusSize", 1},
                        {23, "uSamplePixelSizeAndIteration", 2}, {5, "uMinBlackLum", 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(g_postProcessVariableNames[r.index].name, r.name);
        EXPECT_EQ(g_postProcessVariableNames[r.index].type, r.type);
    }
}

}  // namespace
}  // namespace kor::graphics
