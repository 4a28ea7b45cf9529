/*
 * Checks the sample ring and the mixing built on it. SampleBuffer keeps read and write positions
 * over its samples, and AdvanceWrite is what makes stored frames available to a reader.
 * MixResampled takes available frames from a source, converts them to the destination's rate,
 * applies gain and pan, and returns how many frames it wrote and consumed. The tests also look at
 * the stored samples, since the counts alone would not show where in the ring a sample landed.
 */
#include "audio/MixResampled.h"
#include "audio/ResidentCursor.h"
#include "audio/SampleBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace kor::audio {
namespace {

// Makes a full buffer that rises by 0.001 per frame from 0.001, with the second channel negated.
// No sample is 0, so a copied one can be told from silence and its value gives its index.
shared_ptr<SampleBuffer> Ramp(std::uint32_t frames, std::uint32_t channels, std::uint32_t rate)
{
    auto buffer = MakeShared<SampleBuffer>(frames, channels, rate, kFormatFloat);
    for (std::uint32_t c = 0; c < channels; ++c)
        for (std::uint32_t i = 0; i < frames; ++i)
            buffer->ChannelData(c).data[i] = 0.001f * static_cast<float>(i + 1) * (c ? -1.0f : 1.0f);
    buffer->AdvanceWrite(frames);
    return buffer;
}

TEST(SampleBuffer, PitchScalesTheBaseRateAndZeroCountsAsOne)
{
    SampleBuffer buffer(16, 1, 22050, kFormatFloat);
    buffer.SetPitch(512);
    EXPECT_EQ(buffer.Rate(), 44100u);
    // Back to 22050 and not 44100: the buffer scales its base rate, not the last result.
    buffer.SetPitch(256);
    EXPECT_EQ(buffer.Rate(), 22050u);
    buffer.SetPitch(0);
    EXPECT_EQ(buffer.Rate(), 86u);  // 1/256 of 22050, truncated

    // A cursor's pitch is relative to its current rate and never reaches 0.
    ResidentCursor cursor(Ramp(8, 1, 22050));
    cursor.SetPitch(512);
    cursor.SetPitch(512);
    EXPECT_EQ(cursor.Rate(), 88200u);
    // Pitch 0 is not read as 1 here, which would give 88200 / 256 = 344; the rate itself is held
    // at 1.
    cursor.SetPitch(0);
    EXPECT_EQ(cursor.Rate(), 1u);
}

TEST(SampleBuffer, ClearRangeWrapsAtTheRingEnd)
{
    SampleBuffer buffer(8, 2, 44100, kFormatFloat);
    for (std::uint32_t i = 0; i < 8; ++i)
        buffer.ChannelData(1).data[i] = 1.0f;
    // Four samples from index 6 of 8 are 6, 7, 0 and 1.
    buffer.ClearRange(6, 4, 1);
    const float expected[8] = {0, 0, 1, 1, 1, 1, 0, 0};
    for (std::uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(buffer.ChannelData(1).data[i], expected[i]) << i;

    // Interleaved: the index counts samples of all channels.
    SampleBuffer inter(4, 2, 44100, kFormatFloatInterleaved);
    for (std::uint32_t i = 0; i < 8; ++i)
        inter.ChannelData(0).data[i] = 1.0f;
    // Four frames of two channels make 8 samples, so two from index 7 are 7 and 0.
    inter.ClearRange(7, 2, 0);
    EXPECT_EQ(inter.ChannelData(0).data[7], 0.0f);
    EXPECT_EQ(inter.ChannelData(0).data[0], 0.0f);
    EXPECT_EQ(inter.ChannelData(0).data[1], 1.0f);
}

TEST(SampleBuffer, ResetKeepsDataOrPositionsAsAsked)
{
    SampleBuffer buffer(8, 1, 44100, kFormatFloat);
    buffer.AddSample(0.5f, 0, 0);
    buffer.AdvanceWrite(3);
    buffer.AdvanceRead(1);

    // The buffer counts as empty afterwards although the old sample is still stored.
    buffer.Reset(kResetPositions);
    EXPECT_EQ(buffer.ChannelData(0).data[0], 0.5f);
    EXPECT_EQ(buffer.WriteIndex(0), 0u);
    EXPECT_EQ(buffer.ReadIndex(0), 0u);
    EXPECT_EQ(buffer.Available(0), 0u);
    EXPECT_EQ(buffer.FreeFrames(0), 8u);

    buffer.AdvanceWrite(5);
    buffer.AdvanceRead(2);
    buffer.Reset(kResetData);
    EXPECT_EQ(buffer.ChannelData(0).data[0], 0.0f);
    EXPECT_EQ(buffer.WriteIndex(0), 5u);
    EXPECT_EQ(buffer.ReadIndex(0), 2u);
    EXPECT_EQ(buffer.Available(0), 3u);
}

TEST(SampleBuffer, AddSampleConvertsToTheFormat)
{
    SampleBuffer s16(4, 2, 44100, kFormatS16Interleaved);
    s16.AddSample(-1.0f, 1, 2);
    std::int16_t value;
    // Frame 2, channel 1 is sample 2 * 2 + 1 = 5, at byte 10.
    std::memcpy(&value, s16.Bytes() + (2 * 2 + 1) * 2, 2);
    // Full scale is 32767 on the negative side too.
    EXPECT_EQ(value, -32767);
    EXPECT_NEAR(s16.ReadSample(1, 2, true), -1.0f, 1e-6f);

    SampleBuffer u8(4, 1, 44100, kFormatU8);
    u8.AddSample(1.0f, 0, 1);
    EXPECT_EQ(u8.Bytes()[1], 255);

    // A fixed buffer and a missing channel take nothing.
    SampleBuffer fixed(4, 1, 44100, kFormatFloat);
    fixed.SetFixed(true);
    fixed.AddSample(1.0f, 0, 0);
    fixed.AddSample(1.0f, 3, 0);
    EXPECT_EQ(fixed.ChannelData(0).data[0], 0.0f);
    EXPECT_EQ(fixed.FreeFrames(0), 0u);
}

TEST(SampleBuffer, WriteInterleavedSplitsChannels)
{
    const float interleaved[6] = {1, -1, 2, -2, 3, -3};
    SampleBuffer block(3, 2, 44100, kFormatFloat);
    block.WriteInterleaved(interleaved, 0, 3, 2);
    block.AdvanceWrite(3);
    EXPECT_EQ(block.ReadSample(0, 2, false), 3.0f);
    EXPECT_EQ(block.ReadSample(1, 1, false), -2.0f);
    EXPECT_EQ(block.ReadSample(2, 1, false), 0.0f);
}

TEST(MixResampled, HalfRateSourceUsesEachSampleTwiceAndRoundsTheCount)
{
    auto source = Ramp(5, 1, 22050);
    SampleBuffer dst(64, 2, 44100, kFormatFloat);
    dst.AdvanceWrite(61);  // 5 frames of room from 61, wrapping at the end
    dst.AdvanceRead(2);
    // The room of 5 frames is the limit here, as the source could fill 10. Pan -1 gives channel 0
    // the full gain, so the bare ramp is expected.
    const MixCounts counts = MixResampled(dst, *source, 0, 0, false, 1.0f, -1.0f);
    EXPECT_EQ(counts.written, 5u);
    EXPECT_EQ(counts.consumed, 3u);  // 2.5 rounded away from zero
    const std::uint32_t at[5] = {61, 62, 63, 0, 1};
    const float expected[5] = {0.001f, 0.001f, 0.002f, 0.002f, 0.003f};
    for (std::uint32_t i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(dst.ChannelData(0).data[at[i]], expected[i]) << i;

    SampleBuffer all(64, 2, 44100, kFormatFloat);
    const MixCounts whole = MixResampled(all, *source, 0, 1, false, 1.0f, 1.0f);
    EXPECT_EQ(whole.written, 10u);
    EXPECT_EQ(whole.consumed, 5u);
    for (std::uint32_t i = 0; i < 10; ++i)
        EXPECT_FLOAT_EQ(all.ChannelData(1).data[i], 0.001f * static_cast<float>(i / 2 + 1)) << i;
}

TEST(MixResampled, FasterSourceInterpolatesAndClampsTheLastPartner)
{
    auto source = Ramp(100, 1, 48000);
    SampleBuffer dst(256, 1, 44100, kFormatFloat);
    const MixCounts counts = MixResampled(dst, *source, 0, 0, false, 1.0f, -1.0f);
    // 44100 / 48000 = 0.91875, so 91.875 frames are cut to 91. The consumed count follows from
    // those 91 and not from the 100 offered: 99.05, rounded to 99.
    EXPECT_EQ(counts.written, static_cast<std::uint32_t>(100 * 0.91875));
    EXPECT_EQ(counts.consumed, static_cast<std::uint32_t>(std::lround(counts.written * 48000.0 / 44100.0)));
    for (std::uint32_t i = 0; i < counts.written; ++i) {
        // Output frame 1 lies at source position 1.0884, between 0.002 and 0.003, which gives
        // about 0.002088.
        const double t = i * 48000.0 / 44100.0;
        const std::uint32_t i0 = static_cast<std::uint32_t>(t);
        const std::uint32_t i1 = i0 + 1 < 100 ? i0 + 1 : i0;
        const double expected = 0.001 * (i0 + 1) + (0.001 * (i1 + 1) - 0.001 * (i0 + 1)) * (t - i0);
        EXPECT_NEAR(dst.ChannelData(0).data[i], expected, 1e-6) << i;
    }
    // Too few source frames for one output frame: all consumed, nothing written.
    auto single = Ramp(1, 1, 96000);
    SampleBuffer one(8, 1, 44100, kFormatFloat);
    // 44100 / 96000 is 0.459 of a frame. The source frame still counts as consumed, so that so
    // short a rest does not stay behind.
    const MixCounts tiny = MixResampled(one, *single, 0, 0, false, 1.0f, -1.0f);
    EXPECT_EQ(tiny.written, 0u);
    EXPECT_EQ(tiny.consumed, 1u);
}

TEST(MixResampled, PanFollowsTheEqualPowerLaw)
{
    struct Case {
        float pan;
        float left;
        float right;
    };
    // In the centre each side gets sqrt(0.5), so the squares add up to 1 as they do at the ends.
    const Case cases[] = {{-1.0f, 1.0f, 0.0f}, {0.0f, 0.70710678f, 0.70710678f}, {1.0f, 0.0f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pan);
        auto source = Ramp(1, 1, 44100);
        SampleBuffer dst(4, 2, 44100, kFormatFloat);
        // The source sample is 0.001, so a gain of 1000 leaves the pan gain itself in the
        // destination.
        MixResampled(dst, *source, 0, 0, false, 1000.0f, c.pan);
        MixResampled(dst, *source, 0, 1, false, 1000.0f, c.pan);
        EXPECT_NEAR(dst.ChannelData(0).data[0], c.left, 1e-6f);
        EXPECT_NEAR(dst.ChannelData(1).data[0], c.right, 1e-6f);
    }
}

TEST(MixResampled, RefusalsReportNothing)
{
    auto source = Ramp(4, 1, 44100);
    SampleBuffer dst(4, 2, 44100, kFormatFloat);
    EXPECT_EQ(MixResampled(dst, *source, 1, 0, false, 1, 0).written, 0u);  // missing source channel
    EXPECT_EQ(MixResampled(dst, *source, 0, 2, false, 1, 0).written, 0u);  // missing destination channel
    SampleBuffer zeroRate(4, 1, 0, kFormatFloat);
    // Gives the buffer frames to offer, so that the refusal comes from the rate and not from a
    // lack of data.
    zeroRate.AdvanceWrite(4);
    const MixCounts none = MixResampled(dst, zeroRate, 0, 0, false, 1, 0);
    EXPECT_EQ(none.written + none.consumed, 0u);
    // Muted: the same counts, nothing added.
    const MixCounts muted = MixResampled(dst, *source, 0, 0, true, 1, 0);
    // A muted source still moves on, so its position keeps up with the output.
    EXPECT_EQ(muted.written, 4u);
    EXPECT_EQ(muted.consumed, 4u);
    EXPECT_EQ(dst.ChannelData(0).data[0], 0.0f);
}

}  // namespace
}  // namespace kor::audio
