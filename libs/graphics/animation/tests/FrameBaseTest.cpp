#include "graphics/animation/FrameBase.h"

#include "graphics/animation/BoneTransform.h"
#include "graphics/animation/tests/AnimationTestSupport.h"

#include <glm/gtc/matrix_transform.hpp>

namespace {

using namespace kor::game;
using namespace kor::game::testing;
using kor::math::Matrix4;

// Two origins driving bones 0 and 1: entries origin(0) translate(1,2) origin(3) rotate(4) scale(5)
// colour(9) texture(12).
BaseSpec TwoOriginBase()
{
    BaseSpec spec;
    spec.entries = {{0, {0}}, {1, {1, 2}}, {0, {3}}, {6, {4}}, {3, {5}}, {7, {9}}, {8, {12}}};
    spec.setCount = 1;
    spec.bones = {{0xFFFF, {kIdentity16}, {}}, {0xFFFF, {Translation16(0, 100, 0)}, {}}};
    spec.originBones = {0, 1};
    return spec;
}

std::vector<std::uint8_t> Encoded(const FrameBase& base)
{
    std::vector<std::uint8_t> out(base.types);
    for (const std::uint16_t label : base.labels)
        out.push_back(static_cast<std::uint8_t>(label));
    for (const auto& set : base.skeletonSets) {
        for (const SkeletonBone& bone : set)
            out.push_back(static_cast<std::uint8_t>(bone.parentIndex));
    }
    return out;
}

TEST(FrameBaseTest, PlainAndVersionFiveWithoutPointsDecodeAlike)
{
    BaseSpec plain = TwoOriginBase();
    BaseSpec extended = plain;
    extended.version = 5;
    const auto a = DecodeBase(plain);
    const auto b = DecodeBase(extended);
    EXPECT_EQ(Encoded(*a), Encoded(*b));
    EXPECT_TRUE(b->points.empty());
    EXPECT_EQ(a->ready.load(), 1);
    // The stored rotation (6) reads as 2.
    EXPECT_EQ(a->types[3], kEntryRotate);
    EXPECT_EQ(a->maxLabel, 12);
    EXPECT_EQ(a->maxColourLabel, 9);
    EXPECT_EQ(a->maxChannelLabel, 12);
}

TEST(FrameBaseTest, ParentsOriginsAndLabelBones)
{
    const auto base = DecodeBase(TwoOriginBase());
    ASSERT_EQ(base->skeletonSets.size(), 1u);
    EXPECT_EQ(base->skeletonSets[0][0].parentIndex, -1);
    EXPECT_EQ(base->skeletonSets[0][1].parentIndex, 0);
    EXPECT_EQ(base->skeletonSets[0][1].parent, &base->skeletonSets[0][0]);
    EXPECT_EQ(base->originOfBone, (std::vector<std::uint16_t>{0, 2}));
    EXPECT_EQ(base->originIndexOfEntry, (std::vector<std::int16_t>{0, 0, 1, 1, 1, 1, 1}));
    // Bone j moves the labels of the entry after its origin.
    std::vector<std::uint16_t> expected(13, 0);
    expected[4] = 1;
    EXPECT_EQ(base->labelBone, expected);
}

// Labels go to the bone whose origin precedes their entry; of several, the later bone.
TEST(FrameBaseTest, LaterBonesTakeSharedLabels)
{
    BaseSpec spec;
    spec.entries = {{0, {0}}, {1, {5, 6}}, {0, {1}}, {1, {6}}};
    spec.bones = {{0xFFFF, {}, {}}, {0, {}, {}}, {0, {}, {}}};  // bone 2 has no origin: entry 0's
    spec.originBones = {0, 1};
    const auto base = DecodeBase(spec);
    std::vector<std::uint16_t> expected(7, 0);
    expected[5] = 2;
    expected[6] = 2;
    EXPECT_EQ(base->labelBone, expected);
}

// The bone section: per bone its u16 parent, then one 76-byte record (16 floats of the local
// matrix row by row, three more floats) for each skeleton set in turn.
TEST(FrameBaseTest, BoneSectionHoldsEachBonesParentThenOneRecordPerSet)
{
    BaseSpec spec;
    spec.setCount = 2;
    spec.bones = {{0xFFFF, {Translation16(1, 0, 0), Translation16(2, 0, 0)}, {7, 8, 9}},
                  {0, {Translation16(3, 0, 0), Translation16(4, 0, 0)}, {}}};
    const Bytes bytes = WriteBase(spec);
    // u16 n = 0, u16 bone count, u8 set count, then 2 x (2 + 2 x 76) bytes, then u16 m = 0.
    ASSERT_EQ(bytes.size(), 2u + 3u + 2u * (2u + 2u * 76u) + 2u);
    EXPECT_EQ(bytes[5], 0xFF);                        // bone 0's parent
    EXPECT_EQ(bytes[5 + 2 + 12 * 4], 0x3F);           // set 0's translation x (1.0f = 3F800000)
    EXPECT_EQ(bytes[5 + 2 + 76 + 12 * 4], 0x40);      // set 1's translation x (2.0f = 40000000)
    EXPECT_EQ(bytes[5 + 2 + 2 * 76 + 1], 0x00);       // bone 1's parent (0)
    const auto base = DecodeBase(spec);
    EXPECT_EQ(base->skeletonSets[0][0].restTranslation[0], 1.0f);
    EXPECT_EQ(base->skeletonSets[1][0].restTranslation[0], 2.0f);
    EXPECT_EQ(base->skeletonSets[0][1].restTranslation[0], 3.0f);
    EXPECT_EQ(base->skeletonSets[1][1].restTranslation[0], 4.0f);
    EXPECT_EQ(base->skeletonSets[1][0].extra[0], 9.0f);  // kept in reverse order
}

TEST(FrameBaseTest, NamedPointsKeepKeyOrderAndARepeatedKeyReplaces)
{
    BaseSpec spec;
    spec.version = 6;
    spec.points = {{"tip", 9, 1, {}}, {std::nullopt, 3, 2, {}}, {"again", 9, 5, {1, 2, 3, 4, 5, 6, 7}}};
    const auto base = DecodeBase(spec);
    ASSERT_EQ(base->points.size(), 2u);
    EXPECT_EQ(base->points[0].key, 3);
    EXPECT_EQ(base->points[0].name, "");
    EXPECT_EQ(base->points[1].key, 9);
    EXPECT_EQ(base->points[1].name, "again");
    EXPECT_EQ(base->points[1].value, 5);
    EXPECT_EQ(base->points[1].values[6], 7.0f);
}

TEST(FrameBaseTest, BadRecordsAreRefusedWhole)
{
    struct Case {
        const char* name;
        Bytes bytes;
    };
    BaseSpec laterParent = TwoOriginBase();
    laterParent.bones.push_back({3, {kIdentity16}, {}});
    BaseSpec selfParent = TwoOriginBase();
    selfParent.bones[1].parent = 1;
    BaseSpec rootParent = TwoOriginBase();
    rootParent.bones[0].parent = 1;
    BaseSpec highParent = TwoOriginBase();
    highParent.bones[1].parent = 0x8000;
    BaseSpec originOutside = TwoOriginBase();
    originOutside.originBones = {0, 2};
    Bytes overlong = WriteBase(TwoOriginBase());
    overlong.push_back(0);
    Bytes shortened = WriteBase(TwoOriginBase());
    shortened.resize(shortened.size() - 3);
    Bytes hugeCounts = {0x00, 0x01, 0x01, 0, 0, 0, 0xFF, 0xFF};
    const Case cases[] = {
        {"parent after the bone", WriteBase(laterParent)},
        {"own parent", WriteBase(selfParent)},
        {"root with a parent", WriteBase(rootParent)},
        {"parent index past 32767", WriteBase(highParent)},
        {"origin bone outside", WriteBase(originOutside)},
        {"overlong", overlong},
        {"short", shortened},
        {"label count beyond the record", hugeCounts},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kor::io::ByteReader reader(c.bytes);
        FrameBase base;
        std::string error;
        EXPECT_FALSE(base.Decode(3, reader, &error));
        EXPECT_EQ(base.ready.load(), 0);
        EXPECT_NE(error.find("frame base 3"), std::string::npos) << error;
    }
}

// The rest angles read back from the inverse local matrix, by an independent construction.
TEST(SkeletonBoneTest, RestValuesFromTheLocalMatrix)
{
    const float pi = std::numbers::pi_v<float>;
    struct Case {
        float pitch, yaw, roll;
        float expectPitch, expectYaw, expectRoll;
    };
    const Case cases[] = {
        {0.3f, -0.7f, 1.1f, 0.3f, -0.7f, 1.1f},
        // The gimbal branch: pitch at +pi/2 folds roll into yaw.
        {pi / 2, 0.4f, 0.0f, pi / 2, 0.4f, 0.0f},
        // Read back as pitch = yaw = -pi/2, roll 0, which is stored with yaw +pi/2.
        {-pi / 2, pi / 2, 0.0f, -pi / 2, pi / 2, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        // The inverse local rotation is yaw · pitch · roll built with GLM (column vectors), whose
        // rows read as the row-vector matrix of angles (pitch about x, yaw about y, roll about z).
        glm::mat4 inverse(1.0f);
        inverse = glm::rotate(inverse, -c.roll, glm::vec3(0, 0, 1));
        inverse = glm::rotate(inverse, -c.pitch, glm::vec3(1, 0, 0));
        inverse = glm::rotate(inverse, -c.yaw, glm::vec3(0, 1, 0));
        const glm::mat4 local = glm::inverse(inverse);
        BaseSpec spec;
        spec.setCount = 1;
        Matrix16 rows{};
        for (int r = 0; r < 4; ++r) {
            for (int col = 0; col < 4; ++col)
                rows[static_cast<std::size_t>(r * 4 + col)] = local[r][col] * (r < 3 ? 2.0f : 1.0f);
        }
        rows[12] = 5.0f;
        rows[13] = -6.0f;
        rows[14] = 7.0f;
        spec.bones = {{0xFFFF, {rows}, {1, 2, 3}}};
        const auto base = DecodeBase(spec);
        const SkeletonBone& bone = base->skeletonSets[0][0];
        // Scaled by 2, the angles must still come back: read them from the unscaled form too.
        BaseSpec unit = spec;
        for (int i = 0; i < 12; ++i)
            unit.bones[0].locals[0][static_cast<std::size_t>(i)] /= 2.0f;
        const auto unitBase = DecodeBase(unit);
        const SkeletonBone& plain = unitBase->skeletonSets[0][0];
        EXPECT_NEAR(plain.restEuler[0], c.expectPitch, 2e-3f);
        EXPECT_NEAR(plain.restEuler[1], c.expectYaw, 2e-3f);
        EXPECT_NEAR(plain.restEuler[2], c.expectRoll, 2e-3f);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(bone.restScale[k], 2.0f, 1e-5f);
        EXPECT_EQ(bone.restTranslation[0], 5.0f);
        EXPECT_EQ(bone.restTranslation[1], -6.0f);
        EXPECT_EQ(bone.restTranslation[2], 7.0f);
        EXPECT_EQ(bone.extra[0], 3.0f);
        EXPECT_EQ(bone.extra[2], 1.0f);
    }
}

TEST(SkeletonBoneTest, WorldBindsAndInversesAgreeWithGlm)
{
    BaseSpec spec;
    spec.setCount = 1;
    Matrix16 turned{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1};
    spec.bones = {{0xFFFF, {Translation16(1, 2, 3)}, {}}, {0, {turned}, {}}, {1, {Translation16(0, 100, 0)}, {}}};
    const auto base = DecodeBase(spec);
    const auto& bones = base->skeletonSets[0];
    // Root: local · diag(1, 1, -1, 1); children: local · parent's world bind.
    Matrix16 rootWorld = Translation16(1, 2, -3);
    rootWorld[10] = -1.0f;
    ExpectNear(bones[0].worldBindMatrix, FromRows(rootWorld), 0.0f);
    Matrix4 expected = FromGlm(ToGlm(bones[0].worldBindMatrix) * ToGlm(FromRows(turned)));
    ExpectNear(bones[1].worldBindMatrix, expected, 1e-5f);
    for (const SkeletonBone& bone : bones) {
        ExpectNear(bone.inverseWorldBindMatrix, FromGlm(glm::inverse(ToGlm(bone.worldBindMatrix))), 1e-5f);
        ExpectNear(bone.inverseLocalMatrix, FromGlm(glm::inverse(ToGlm(bone.localMatrix))), 1e-5f);
    }
}

TEST(SkeletonBoneTest, SetTransformMovesOneSetOntoAnother)
{
    BaseSpec spec;
    spec.setCount = 2;
    spec.bones = {{0xFFFF, {Translation16(1, 0, 0), Translation16(4, 0, 0)}, {}}};
    const auto base = DecodeBase(spec);
    ExpectNear(base->SkeletonSetTransform(0, 1, 0), FromRows(Translation16(3, 0, 0)), 1e-6f);
    ExpectNear(base->SkeletonSetTransform(0, 0, 0), Matrix4{}, 0.0f);
    ExpectNear(base->SkeletonSetTransform(0, -1, 0), Matrix4{}, 0.0f);
    ExpectNear(base->SkeletonSetTransform(0, 5, 0), Matrix4{}, 0.0f);
}

}  // namespace
