/*
 * Checks that frames prepared ahead of time as per-label transforms give the same poses as
 * applying the decoded frames directly, and that a frame list prepares its frames only from a
 * certain label upwards and while the memory budget allows. TranslateFrame decodes the simple
 * inputs. The pose tests take one FrameLabelMaxima from the first frame, build every PreparedFrame
 * with it, and compare Blend with ApplyBlendedFrames or with fixed numbers. Memory use and budget
 * are static in PreparedFrame, so they carry over from one test to the next.
 */
#include "graphics/animation/PreparedFrame.h"

#include "graphics/animation/SequenceFrames.h"
#include "graphics/animation/tests/AnimationTestSupport.h"

namespace {

using namespace kor::game;
using namespace kor::game::testing;

// Both ends are included: Labels(0, 20) gives 21 labels.
std::vector<std::uint16_t> Labels(std::uint16_t first, std::uint16_t last)
{
    std::vector<std::uint16_t> labels;
    for (std::uint16_t l = first; l <= last; ++l)
        labels.push_back(l);
    return labels;
}

// A translate frame over labels 0..largest, with a colour, a transparency and a texture entry.
kor::shared_ptr<Frame> TranslateFrame(std::uint16_t largest, std::int32_t x, std::uint8_t extraFlag = 1)
{
    BaseSpec spec;
    spec.entries = {{1, Labels(0, largest)}, {7, {0}}, {5, {1}}, {8, {2}}};
    std::vector<std::int32_t> values = {x};
    if (extraFlag)
        values.insert(values.end(), {4, 5, 6});
    // The four flags belong to the four entries in order, and each set bit consumes values from
    // the list. The translate flag 1 reads only x; the other entries read 4, 5 and 6 only when
    // extraFlag is 1, so flags and values have to change together.
    return DecodeFrame(DecodeBase(spec), {1, 0, {1, extraFlag, extraFlag, extraFlag}, values});
}

TEST(PreparedFrameTest, FrameListsArePreparedFromLabelTwentyWithinTheBudget)
{
    const std::uint64_t before = PreparedFrame::GetMemoryInUse();
    {
        // The inner block destroys every frame list before the last check, which holds only if the
        // prepared frames give back all the memory they counted.
        SequenceFrames small;
        small.BuildFrameList({TranslateFrame(19, 1), TranslateFrame(19, 2)}, {3, 4}, nullptr);
        EXPECT_TRUE(small.preparedFrames.empty());
        // This is the largest label, not the number of labels, which is 20 here.
        EXPECT_EQ(small.maxTransforms, 19);
        // The durations 3 and 4 add up to 7, and each start is the sum of the durations before it:
        // 0, then 3.
        EXPECT_EQ(small.length, 7);
        EXPECT_EQ(small.frameStarts, (std::vector<std::int32_t>{0, 3}));
        EXPECT_EQ(small.colourMode, 0);
        EXPECT_EQ(small.hasTransparency, 1);
        EXPECT_EQ(small.hasTexture, 1);
        EXPECT_TRUE(small.IsLoaded());

        SequenceFrames large;
        large.BuildFrameList({TranslateFrame(20, 1), TranslateFrame(20, 2)}, {3, 4}, nullptr);
        // One label more than in the small list is enough to have both frames prepared.
        ASSERT_EQ(large.preparedFrames.size(), 2u);
        EXPECT_EQ(large.preparedFrames[1]->start, 3);
        // labelCount also holds the largest label: labels 0 to 20 are 21 labels, yet the value is
        // 20.
        EXPECT_EQ(large.preparedFrames[1]->labelCount, 20);
        EXPECT_EQ(large.colourMode, 0);
        EXPECT_EQ(large.hasTransparency, 1);
        EXPECT_EQ(large.hasTexture, 1);
        EXPECT_GT(PreparedFrame::GetMemoryInUse(), before);

        SequenceFrames plain;
        plain.BuildFrameList({TranslateFrame(20, 1, 0)}, {1}, nullptr);
        // The base still lists colour, transparency and texture entries, but their flags are 0.
        // The three results therefore follow what the frames set, not what the base could hold.
        EXPECT_EQ(plain.colourMode, 2);
        EXPECT_EQ(plain.hasTransparency, 0);
        EXPECT_EQ(plain.hasTexture, 0);

        // With the budget equal to the present use there is no room for one more frame, so a list
        // that reaches label 20 still loads without prepared frames.
        PreparedFrame::SetBudget(PreparedFrame::GetMemoryInUse());
        SequenceFrames overBudget;
        overBudget.BuildFrameList({TranslateFrame(20, 1)}, {1}, nullptr);
        EXPECT_TRUE(overBudget.preparedFrames.empty());
        // The budget outlives this test, so the tight limit must not stay in force.
        PreparedFrame::SetBudget(0);
    }
    EXPECT_EQ(PreparedFrame::GetMemoryInUse(), before);
}

void ExpectSameLabels(const SkeletalPose& a, const SkeletalPose& b, std::size_t labels, float tolerance)
{
    for (std::size_t i = 0; i < labels; ++i) {
        for (std::size_t k = 0; k < SkeletalPose::kBoneFloats; ++k)
            EXPECT_NEAR(a.Bone(i)[k], b.Bone(i)[k], tolerance) << "label " << i << " float " << k;
    }
}

TEST(PreparedFrameTest, BlendAndDirectApplicationAgree)
{
    const auto f10 = TranslateFrame(24, 10);
    // Sharing the base of f10 gives all three frames the same entries and labels. Only the
    // translate flag is set, so a single value is enough.
    const auto f20 = DecodeFrame(f10->base, {1, 0, {1, 0, 0, 0}, {20}});
    const auto f30 = DecodeFrame(f10->base, {1, 0, {1, 0, 0, 0}, {30}});
    FrameLabelMaxima maxima;
    // One set of maxima serves all three frames because they share a base. The colour maximum of 1
    // comes from the transparency entry on label 1, above the colour entry on label 0.
    maxima.Compute(*f10);
    EXPECT_EQ(maxima.maxTransformLabel, 24);
    EXPECT_EQ(maxima.maxColourLabel, 1);
    EXPECT_EQ(maxima.maxChannelLabel, 2);
    const PreparedFrame p10(maxima, f10, 0, nullptr, false);
    const PreparedFrame p20(maxima, f20, 1, nullptr, false);
    const PreparedFrame p30(maxima, f30, 2, nullptr, false);
    for (const float fraction : {0.0f, 0.3f, 0.5f, 1.0f}) {
        SCOPED_TRACE(fraction);
        // The first pair starts from a frame that sets the extra entries and ends at one that does
        // not; in the second pair neither frame sets them.
        for (const auto& [a, b, pa, pb] : {std::tuple{f10, f20, &p10, &p20}, std::tuple{f20, f30, &p20, &p30}}) {
            SkeletalPose blended;
            // Labels 0 to 24 need 25 bones, one more than the maximum.
            blended.Resize(25, 8, 24);
            pa->Blend(blended, *pb, fraction);
            SkeletalPose direct;
            direct.Resize(25, 8, 24);
            ApplyBlendedFrames(direct, a.Get(), b.Get(), fraction, nullptr, nullptr, 0, false);
            ExpectSameLabels(blended, direct, 25, 1e-4f);
        }
    }
}

TEST(PreparedFrameTest, RotationsAndScalesAgreeAtTheEnds)
{
    // Origin over labels 0-1, rotate 0-1, scale 2, translate 0-2; label centres from a model.
    BaseSpec spec;
    spec.entries = {{0, {0, 1}}, {2, {0, 1}}, {0, {2}}, {3, {2}}, {1, {0, 1, 2}}};
    const auto base = DecodeBase(spec);
    // A flag bit picks an axis. A rotate axis reads two values, the other kinds one, so the flags
    // of this frame use 3 + 4 + 1 + 2 + 3 = 13 values and those of the next 1 + 4 + 1 + 1 + 1 = 8.
    const auto a = DecodeFrame(base, {1, 0, {0b111, 0b101, 0b001, 0b011, 0b111}, {1, 2, 3, 6000, 15245, 9000, 13690, 4, 256, 64, 7, 8, 9}});
    const auto b = DecodeFrame(base, {1, 0, {0b010, 0b110, 0b001, 0b001, 0b001}, {6, 3000, 16106, -7000, 14812, 2, 192, -3}});
    FakeLabelGeometry geometry;
    geometry.centres = {{10, 0, 0}, {0, 20, 0}, {5, 5, 5}};
    geometry.counts = {3, 1, 2};
    FrameLabelMaxima maxima;
    maxima.Compute(*a);
    const PreparedFrame pa(maxima, a, 0, &geometry, false);
    const PreparedFrame pb(maxima, b, 1, &geometry, false);
    // Only the ends are compared. Between them, mixing two matrices generally differs from
    // building one matrix out of mixed angles.
    for (const float fraction : {0.0f, 1.0f}) {
        SCOPED_TRACE(fraction);
        SkeletalPose blended;
        blended.Resize(3, 0, 0);
        pa.Blend(blended, pb, fraction);
        SkeletalPose direct;
        direct.Resize(3, 0, 0);
        ApplyBlendedFrames(direct, a.Get(), b.Get(), fraction, &geometry, nullptr, 0, false);
        ExpectSameLabels(blended, direct, 3, 2e-3f);
    }
}

TEST(PreparedFrameTest, NoBlendAndMappedWrites)
{
    const auto a = TranslateFrame(20, 10);
    // Bit 4 of the flags (no-blend bit 1): do not interpolate out of this frame.
    const auto held = DecodeFrame(a->base, {1, 0, {0b10001, 0, 0, 0}, {10}});
    const auto b = DecodeFrame(a->base, {1, 0, {1, 0, 0, 0}, {50}});
    FrameLabelMaxima maxima;
    maxima.Compute(*a);
    const PreparedFrame ph(maxima, held, 0, nullptr, false);
    const PreparedFrame pb(maxima, b, 0, nullptr, false);
    for (const float fraction : {0.25f, 0.9f}) {
        SkeletalPose out;
        out.Resize(21, 0, 0);
        ph.Blend(out, pb, fraction);
        // Floats 0 to 8 of a bone are the 3x3 part and 9 to 11 the translation, so index 9 is x.
        // It stays at 10 instead of moving towards 50.
        EXPECT_EQ(out.Bone(5)[9], 10.0f);
        std::vector<float> mapped(3 * 12, -1.0f);
        // Each entry sends a label to a slot of 12 floats: label 5 lands in slot 1, while label
        // 400 lies far outside the frame.
        const LabelMapEntry map[] = {{5, 1}, {400, 2}};
        ph.BlendMapped(mapped, pb, fraction, map);
        EXPECT_EQ(mapped[12 + 9], 10.0f);
    }
    // The fill of -1 shows up any float that was not written.
    std::vector<float> out(3 * 12, -1.0f);
    const LabelMapEntry map[] = {{5, 1}, {21, 2}};
    pb.WriteMapped(out, map);
    const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    for (int k = 0; k < 12; ++k) {
        // Slot 0 is named by no map entry and slot 2 asks for label 21, one past the last. Both
        // must come out as identity rather than keep the fill.
        EXPECT_EQ(out[static_cast<std::size_t>(k)], identity[k]);
        EXPECT_EQ(out[24 + static_cast<std::size_t>(k)], identity[k]);
    }
    EXPECT_EQ(out[12 + 9], 50.0f);
}

}  // namespace
