/*
 * Checks the arithmetic of a mixer group: how volumes combine up the parent chain, how streamed
 * voices are added into the master's ring, and how CopyOutput turns that ring into a device
 * period. Samples are placed in the ring first and become readable with AdvanceWrite; CopyOutput
 * then converts them, pads the period with silence and zeroes what it read. The zeroing matters
 * because mixing adds to whatever the ring holds.
 */
#include "audio/MixerGroup.h"
#include "audio/SampleBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kor::audio {
namespace {

TEST(MixerGroup, EffectiveVolumeMultipliesAndClampsAtEveryLevel)
{
    auto master = MakeShared<MixerGroup>(0, 44100, 2, 1.0f, 8, true);
    auto effects = MakeShared<MixerGroup>(1, 44100, 2, 0.2f, 0, false);
    auto child = MakeShared<MixerGroup>(6, 44100, 2, 1.0f, 0, false);
    effects->SetParent(master);
    child->SetParent(effects);
    master->SetVolume(0.5f);
    effects->SetVolume(0.5f);
    // 0.5 * 0.5 * 1.0 = 0.25: the child's own volume times that of both ancestors.
    EXPECT_FLOAT_EQ(child->EffectiveVolume(), 0.25f);

    // A parent above 1.0 cannot raise its children beyond their own volume.
    master->SetVolume(1.0f);
    effects->SetVolume(1.5f);
    EXPECT_FLOAT_EQ(effects->EffectiveVolume(), 1.0f);
    EXPECT_FLOAT_EQ(child->EffectiveVolume(), 1.0f);
    // The parent's 1.5 is cut to 1.0 before it is passed down. Clamping just the final product
    // would give 0.3 * 1.5 = 0.45 here.
    child->SetVolume(0.3f);
    EXPECT_FLOAT_EQ(child->EffectiveVolume(), 0.3f);
    effects->SetVolume(-2.0f);
    EXPECT_FLOAT_EQ(child->EffectiveVolume(), 0.0f);

    // Membership runs upwards from child to ancestor, so a parent is not within its own child.
    EXPECT_TRUE(child->IsWithin(1));
    EXPECT_TRUE(child->IsWithin(0));
    EXPECT_FALSE(effects->IsWithin(6));
}

struct CopyCase {
    const char* name;
    float sample;
    std::int16_t expected;
};

TEST(MixerGroup, CopyOutputClampsInFloatBeforeConverting)
{
    // The scale is 32767 with truncation: -1.0 gives -32767, and 0.5 gives 16383.5, cut to 16383.
    // Beyond full scale the limits are those of the integer type, so -32768 is reached just by
    // clamping. NaN has no defined integer conversion and must come out as 0.
    const CopyCase cases[] = {{"minus one", -1.0f, -32767},
                              {"one", 1.0f, 32767},
                              {"above", 1.5f, 32767},
                              {"below", -1.5f, -32768},
                              {"far below", -1e9f, -32768},
                              {"nan", std::numeric_limits<float>::quiet_NaN(), 0},
                              {"half", 0.5f, 16383}};
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Thirteen frames: the eight-frame conversion and the frame-by-frame tail both see the value.
        MixerGroup master(0, 44100, 2, 1.0f, 16, true);
        SampleBuffer& ring = *master.GetBuffer();
        for (std::uint32_t i = 0; i < 13; ++i) {
            ring.ChannelData(0).data[i] = c.sample;
            ring.ChannelData(1).data[i] = c.sample;
        }
        // The samples were written straight into the channel arrays, so the ring has to be told
        // that 13 frames are ready.
        ring.AdvanceWrite(13);
        // 77 matches none of the expected values, so a sample that CopyOutput skips is noticed.
        std::vector<std::int16_t> memory(26, 77);
        SampleBuffer out(memory.data(), 13, 2, 44100, kFormatS16Interleaved);
        master.CopyOutput(&out);
        for (std::size_t i = 0; i < memory.size(); ++i)
            ASSERT_EQ(memory[i], c.expected) << i;
        for (std::uint32_t i = 0; i < 16; ++i)
            ASSERT_EQ(ring.ChannelData(0).data[i], 0.0f) << i;
    }
}

TEST(MixerGroup, ShortPeriodCarriesTheMixedFramesThenSilenceAndClearsTheRing)
{
    MixerGroup master(0, 44100, 2, 1.0f, 8, true);
    SampleBuffer& ring = *master.GetBuffer();
    // Three frames ready, starting near the ring's end so the read wraps.
    ring.AdvanceWrite(6);
    // Both positions are now 6 in a ring of 8, so the three frames land in slots 6, 7 and 0.
    ring.AdvanceRead(6);
    for (std::uint32_t i = 0; i < 3; ++i) {
        ring.AddSample(0.1f * static_cast<float>(i + 1), 0, i);
        ring.AddSample(-0.1f * static_cast<float>(i + 1), 1, i);
    }
    ring.AdvanceWrite(3);

    std::vector<std::int16_t> memory(10, 99);
    SampleBuffer out(memory.data(), 5, 2, 44100, kFormatS16Interleaved);
    master.CopyOutput(&out);
    // 0.1 * 32767 = 3276.7, 0.2 gives 6553.4 and 0.3 gives 9830.1, each cut towards zero. The last
    // two frames are padding.
    const std::int16_t expected[10] = {3276, -3276, 6553, -6553, 9830, -9830, 0, 0, 0, 0};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(memory[i], expected[i]) << i;
    EXPECT_EQ(out.Available(0), 5u);  // the period counts as full
    EXPECT_EQ(ring.Available(0), 0u);
    for (std::uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(ring.ChannelData(0).data[i], 0.0f) << i;

    // Nothing mixed: the period is silent.
    std::fill(memory.begin(), memory.end(), 5);
    // out still counts as full from the first copy. It is overwritten from its start all the same,
    // and the fill value 5 shows that silence is really written.
    master.CopyOutput(&out);
    for (std::int16_t v : memory)
        EXPECT_EQ(v, 0);
}

TEST(MixerGroup, CopyOutputFillsBothFloatLayoutsUnchanged)
{
    for (const SampleFormat* format : {&kFormatFloat, &kFormatFloatInterleaved}) {
        SCOPED_TRACE(format->interleaved);
        MixerGroup master(0, 44100, 2, 1.0f, 8, true);
        SampleBuffer& ring = *master.GetBuffer();
        // 1.5 lies beyond full scale on purpose: float output keeps it, unlike the 16-bit path,
        // which clamps.
        ring.AddSample(1.5f, 0, 0);
        ring.AddSample(-0.25f, 1, 0);
        ring.AddSample(0.75f, 0, 1);
        ring.AdvanceWrite(2);
        SampleBuffer out(4, 2, 44100, *format);
        master.CopyOutput(&out);
        EXPECT_EQ(out.ReadSample(0, 0, false), 1.5f);
        EXPECT_EQ(out.ReadSample(1, 0, false), -0.25f);
        EXPECT_EQ(out.ReadSample(0, 1, false), 0.75f);
        EXPECT_EQ(out.ReadSample(0, 2, false), 0.0f);
        EXPECT_EQ(out.Available(1), 4u);
    }
    // Any other format goes through the generic conversion.
    MixerGroup master(0, 44100, 2, 1.0f, 8, true);
    master.GetBuffer()->AddSample(-1.0f, 1, 0);
    master.GetBuffer()->AdvanceWrite(1);
    SampleBuffer out(2, 2, 44100, kFormatS16);
    master.CopyOutput(&out);
    // The value read back is the stored integer as a float, not scaled to the range of 1.0.
    EXPECT_EQ(out.ReadSample(1, 0, false), -32767.0f);
}

TEST(MixerGroup, MixStreamedAddsAtVolumeAndMutedStillCounts)
{
    MixerGroup master(0, 44100, 2, 1.0f, 8, true);
    SampleBuffer voice(4, 2, 44100, kFormatFloat);
    voice.AdvanceWrite(3);
    voice.AdvanceRead(3);  // read index 3: the voice's frames wrap
    for (std::uint32_t i = 0; i < 3; ++i) {
        voice.AddSample(0.5f, 0, i);
        voice.AddSample(-0.5f, 1, i);
    }
    voice.AdvanceWrite(3);
    // 0.5 * 0.5 = 0.25 per sample. In the voice's ring of 4, the frames sit in slots 3, 0 and 1.
    EXPECT_EQ(master.MixStreamed(voice, false, 0.5f), 3u);
    EXPECT_EQ(master.GetBuffer()->ChannelData(0).data[2], 0.25f);
    EXPECT_EQ(master.GetBuffer()->ChannelData(1).data[0], -0.25f);
    EXPECT_EQ(master.GetFramesMixed(), 3u);

    MixerGroup quiet(0, 44100, 2, 1.0f, 8, true);
    // The voice still offers its three frames, so the first mix did not consume them; moving the
    // read position is left to the caller. A muted voice adds nothing but reports the same count,
    // which lets it keep time.
    EXPECT_EQ(quiet.MixStreamed(voice, true, 1.0f), 3u);
    EXPECT_EQ(quiet.GetBuffer()->ChannelData(0).data[0], 0.0f);
}

}  // namespace
}  // namespace kor::audio
