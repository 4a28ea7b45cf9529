/*
 * Checks vertex attributes from their hashes up to the layouts built from them. An attribute has
 * two hashes, one of the name alone and a key over the name and the other fields, so attributes
 * can share the first and differ in the second. The declaration table supplies attributes through
 * MakeVertexAttribute, and the last test feeds hand-written sets to VertexLayout to check strides
 * and offsets.
 */
#include "graphics/shaders/ShaderVariableNames.h"
#include "hal/render/vertex/VertexLayout.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

// Hashed by the compiler: no start-up order can expose a zero hash.
constexpr VertexAttribute kPos("aPos", 0, 2, false, 1, 0);
// Compile-time checks: a change to either hash stops the build before a test runs.
static_assert(kPos.nameHash == 0xD56C5B70u);
static_assert(kPos.key == 0xAF8FAE20E1BF254Full);

TEST(VertexAttributeTest, KeysHashEveryFieldWithFnv1a)
{
    EXPECT_EQ(VertexAttribute("aPos", 0, 2, false, 1, 0).key, 0xAF8FAE20E1BF254Full);
    const VertexAttribute texCoord1("aTexCoord1", 0, 1, false, 6, 1);
    EXPECT_EQ(texCoord1.key, 0xC8F512DC51F8756Full);
    EXPECT_EQ(texCoord1.nameHash, HashAttributeName("aTexCoord1"));

    // Each field moves the key on its own; the name hash stays.
    const VertexAttribute variants[] = {
        {"aTexCoord1", 1, 1, false, 6, 1}, {"aTexCoord1", 0, 2, false, 6, 1}, {"aTexCoord1", 0, 1, true, 6, 1},
        {"aTexCoord1", 0, 1, false, 15, 1}, {"aTexCoord1", 0, 1, false, 6, 0}, {"aTexCoord1", 0, 1, false, 6, 2},
    };
    // The set starts with the original key, so six variants with distinct keys make seven; any two
    // equal keys would leave fewer.
    std::set<std::uint64_t> keys{texCoord1.key};
    for (const VertexAttribute& v : variants) {
        EXPECT_EQ(v.nameHash, texCoord1.nameHash);
        keys.insert(v.key);
    }
    EXPECT_EQ(keys.size(), 7u);
}

TEST(VertexAttributeTest, DeclarationTable)
{
    const auto declarations = GetAttributeDeclarations();
    ASSERT_EQ(declarations.size(), 67u);
    // Declarations are a view into the general table, not a copy: they start after its 246
    // uniforms, and 246 + 67 = 313 is its size.
    EXPECT_EQ(declarations.data(), g_shaderVariableNames + 246);

    // The two "aTextureUV" declarations share the name hash, not the key.
    std::vector<const ShaderVariableName*> textureUV;
    for (const ShaderVariableName& d : declarations) {
        EXPECT_EQ(d.nameHash, HashAttributeName(d.name)) << d.name;
        if (std::string(d.name) == "aTextureUV")
            textureUV.push_back(&d);
    }
    ASSERT_EQ(textureUV.size(), 2u);
    EXPECT_EQ(textureUV[0]->type, 1);
    EXPECT_EQ(textureUV[1]->type, 21);
    const VertexAttribute a = MakeVertexAttribute(*textureUV[0], 0);
    const VertexAttribute b = MakeVertexAttribute(*textureUV[1], 0);
    EXPECT_EQ(a.nameHash, b.nameHash);
    EXPECT_NE(a.key, b.key);

    struct Row {
        std::size_t index;
        const char* name;
        std::uint8_t format, normalised, usage;
    };
    // Indices count from the first attribute, so row 41 is entry 287 of the whole table.
    const Row rows[] = {
        {0, "aVertexPosition2D", 14, 0, 1},      {8, "aVertexSkinWeights", 12, 1, 1},
        {12, "aVertexTangent", 8, 1, 7},         {18, "aVertexColour", 12, 1, 11},
        {41, "aDummy0", 17, 0, 16},              {47, "aVertexNormal", 7, 1, 4},
        {66, "aDummy3", 9, 0, 16},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const ShaderVariableName& d = declarations[r.index];
        EXPECT_STREQ(d.name, r.name);
        EXPECT_EQ(d.type, r.format);
        EXPECT_EQ(d.normalised, r.normalised);
        EXPECT_EQ(d.usage, r.usage);
    }
}

// The start-up attribute sets of the GL layer's primitive and copy programs, from their table.
TEST(VertexAttributeTest, StartupSetStrides)
{
    // Formats 2, 3 and 1 take 12, 16 and 8 bytes, as the single and paired sets below show.
    const VertexAttribute pos("aPos", 0, 2, false, 1, 0);
    const VertexAttribute colour("aColour", 0, 3, false, 11, 0);
    const VertexAttribute texCoord("aTexCoord", 0, 1, false, 6, 0);
    struct Set {
        std::vector<VertexAttribute> attributes;
        std::uint32_t stride;
        std::vector<std::uint32_t> offsets;
    };
    // Offsets add up in the order the attributes are given: in the largest set 12 + 4 * 8 = 44 is
    // where the weights begin, 44 + 16 = 60 the colour, and 60 + 16 = 76 the stride.
    const Set sets[] = {
        {{pos}, 12, {0}},
        {{pos, colour}, 28, {0, 12}},
        {{pos, texCoord}, 20, {0, 12}},
        {{pos, texCoord, colour}, 36, {0, 12, 20}},
        {{pos,
          {"aTexCoord0", 0, 1, false, 6, 0},
          {"aTexCoord1", 0, 1, false, 6, 1},
          {"aTexCoord2", 0, 1, false, 6, 2},
          {"aTexCoord3", 0, 1, false, 6, 3},
          {"aTexBlendWeights", 0, 3, false, 15, 0},
          colour},
         76,
         {0, 12, 20, 28, 36, 44, 60}},
        {{texCoord}, 8, {0}},
    };
    for (const Set& s : sets) {
        SCOPED_TRACE(s.stride);
        const render::VertexLayout layout(s.attributes.data(), s.attributes.size());
        ASSERT_TRUE(layout.IsValid());
        ASSERT_EQ(layout.GetStreamCount(), 1u);
        EXPECT_EQ(layout.GetStrides()[0], s.stride);
        // Sizes are compared first, as the loop reads the layout's offsets by the expected count.
        ASSERT_EQ(layout.GetOffsets().size(), s.offsets.size());
        for (std::size_t i = 0; i < s.offsets.size(); ++i)
            EXPECT_EQ(layout.GetOffsets()[i], s.offsets[i]);
    }
}

}  // namespace
}  // namespace kor::graphics
