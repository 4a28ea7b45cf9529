/*
 * Plays resident and streamed voices through a whole mixer on a test rig and compares the captured
 * 16-bit output with an independently computed reference mix. A typical test starts voices with
 * rig.Play, advances mixing with Tick or RenderAll, and then checks samples or voice state. Other
 * tests cover pausing, the periodic loudness ranking, voice reuse and the life of a decoder:
 * assigned to a stream, fed with chunks, and returned when the voice ends or is released. Several
 * depend on exact tick counts, so adding or removing a Tick changes what they prove.
 */
#include "audio/AudioLocks.h"
#include "audio/DecoderMessages.h"
#include "audio/MessagePools.h"
#include "audio/Mixer.h"
#include "audio/testing/MixerRig.h"
#include "audio/testing/ReferenceMix.h"
#include "audio/testing/SoundBuilder.h"
#include "core/testing/WaitFor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace kor::audio {
namespace {

using testing::MakeResident;
using testing::MakeStreamed;
using testing::MixerRig;
using testing::ReferenceVoice;

// Sums two sines weighted 0.7 and 0.3, so the peak never exceeds the amplitude. The second runs at
// 3.1 times the first, which keeps the wave from repeating with every cycle of the base tone, so a
// shifted or repeated stretch is easier to detect.
std::vector<float> Signal(std::uint32_t frames, std::uint32_t rate, double amplitude, double hz = 440.0)
{
    std::vector<float> s(frames);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        s[i] = static_cast<float>(amplitude * (0.7 * std::sin(2 * M_PI * hz * t) + 0.3 * std::sin(2 * M_PI * 3.1 * hz * t)));
    }
    return s;
}

// The captured frames equal the reference within one step; everything after it is silence.
void ExpectMatches(const std::vector<std::int16_t>& captured, const std::vector<ReferenceVoice>& voices,
                   std::uint32_t deviceRate = 44100)
{
    const std::vector<std::int16_t> expected = testing::ToS16Interleaved(testing::ReferenceMix(voices, deviceRate));
    // A failed ASSERT leaves this helper but not the calling test, which carries on with its next
    // check.
    ASSERT_GE(captured.size(), expected.size());
    int worst = 0;
    std::size_t worstAt = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const int d = std::abs(int(captured[i]) - int(expected[i]));
        if (d > worst) {
            worst = d;
            worstAt = i;
        }
    }
    // Tracks the largest difference instead of stopping at the first, so a failure shows how far
    // off the mix is and where.
    EXPECT_LE(worst, 1) << "at sample " << worstAt << " of " << expected.size();
    for (std::size_t i = expected.size(); i < captured.size(); ++i)
        ASSERT_EQ(captured[i], 0) << "after the mix, at sample " << i;
}

// loops counts repeats after the first play: 0 plays once, 2 plays three times, and -1 never ends.
// Group 0 is the master.
VoiceParams Params(float volume = 1.0f, float pan = 0.0f, std::int32_t loops = 0, std::int32_t group = 0)
{
    VoiceParams p;
    p.volume = volume;
    p.pan = pan;
    p.loopCount = loops;
    p.groupId = group;
    return p;
}

TEST(Mixer, MonoVoiceFollowsThePan)
{
    for (float pan : {-1.0f, 0.0f, 1.0f}) {
        SCOPED_TRACE(pan);
        MixerRig rig;
        const std::vector<float> mono = Signal(2205, 44100, 0.6);
        ASSERT_TRUE(rig.Play(MakeResident({mono}, 44100), kFormatFloat, Params(0.9f, pan)));
        ExpectMatches(rig.RenderAll(), {ReferenceVoice{{mono}, 44100, 0.9, pan, 1}});
    }
}

TEST(Mixer, VoicesAddUpAndClip)
{
    MixerRig rig;
    const std::vector<float> a = Signal(3000, 44100, 0.9);
    const std::vector<float> b = Signal(3000, 44100, 0.9, 300.0);
    rig.Play(MakeResident({a, b}, 44100), kFormatFloat, Params(1.0f, 0.0f));
    rig.Play(MakeResident({a}, 44100), kFormatFloat, Params(1.0f, 0.0f));
    const std::vector<std::int16_t> captured = rig.RenderAll();
    // The sum is clipped after both voices are added. Clipping each voice first would change
    // nothing here, as each stays within 0.9.
    ExpectMatches(captured, {ReferenceVoice{{a, b}, 44100, 1.0, 0.0, 1}, ReferenceVoice{{a}, 44100, 1.0, 0.0, 1}});
    int clipped = 0;
    for (std::int16_t v : captured)
        clipped += v == 32767 || v == -32768;
    // Makes sure the signals really overshoot; without it, the comparison could pass while
    // clipping was never exercised.
    EXPECT_GT(clipped, 100);
}

TEST(Mixer, GroupTreeScalesTheVoice)
{
    MixerRig rig;
    rig.GetMixer().GetMaster()->SetVolume(0.5f);
    rig.callbackVolume[0] = 0.5f;  // group 1, the parent of group 6
    // This tick lets the mixer pick up the callback volume before the voice starts, so its first
    // frames already have the final level.
    rig.Tick();
    const std::vector<float> mono = Signal(1500, 44100, 0.8);
    rig.Play(MakeResident({mono}, 44100), kFormatFloat, Params(1.0f, -0.4f, 0, 6));
    // Master 0.5 times group 1 at 0.5 gives 0.25; group 6 and the voice add no reduction of their
    // own.
    ExpectMatches(rig.RenderAll(), {ReferenceVoice{{mono}, 44100, 0.25, -0.4, 1}});
}

TEST(Mixer, SourcesAtOtherRatesAreConverted)
{
    struct Case {
        std::uint32_t rate;
        std::uint32_t frames;
        std::uint32_t loops;
        bool stereo;
    };
    // Covers rates below and above the device's 44100, with and without loops. For example, 1920
    // frames at 48000 become 1920 * 44100 / 48000 = 1764 output frames, and 900 frames at 22050
    // played three times become about 5400. The looped cases also check the joins between plays.
    const Case cases[] = {{22050, 1102, 0, true}, {48000, 1920, 0, true}, {22050, 900, 2, true},
                          {48000, 1900, 1, false}, {22050, 1000, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        SCOPED_TRACE(c.stereo);
        MixerRig rig;
        std::vector<std::vector<float>> channels = {Signal(c.frames, c.rate, 0.7, 500.0)};
        if (c.stereo)
            channels.push_back(Signal(c.frames, c.rate, 0.5, 900.0));
        rig.Play(MakeResident(channels, c.rate), kFormatFloat, Params(0.8f, 0.2f, static_cast<std::int32_t>(c.loops)));
        ExpectMatches(rig.RenderAll(), {ReferenceVoice{channels, c.rate, 0.8, 0.2, c.loops + 1}});
    }
}

TEST(Mixer, LoopCountsGiveWholePlays)
{
    for (std::int32_t loops : {0, 2}) {
        SCOPED_TRACE(loops);
        MixerRig rig;
        const std::vector<float> mono = Signal(1000, 44100, 0.5);
        Voice* voice = rig.Play(MakeResident({mono}, 44100), kFormatFloat, Params(1.0f, 0.0f, loops));
        ExpectMatches(rig.RenderAll(), {ReferenceVoice{{mono}, 44100, 1.0, 0.0, static_cast<std::uint32_t>(loops + 1)}});
        EXPECT_EQ(voice->GetState(), VoiceState::Finished);
    }
    // Endless: still playing after many plays.
    MixerRig rig;
    Voice* voice = rig.Play(MakeResident({Signal(500, 44100, 0.5)}, 44100), kFormatFloat, Params(1.0f, 0.0f, -1));
    for (int i = 0; i < 200; ++i) {
        rig.Tick();
        rig.device->Drain(1024);
    }
    EXPECT_EQ(voice->GetState(), VoiceState::Playing);
    // Two samples per frame, 500 frames per play: the capture has to be longer than 50 plays.
    EXPECT_GT(rig.device->GetCaptured().size(), 2u * 500 * 50);
}

TEST(Mixer, PauseKeepsThePositionAndMutedVoicesKeepTime)
{
    MixerRig rig;
    const std::vector<float> mono = Signal(44100, 44100, 0.5);
    Voice* loud = rig.Play(MakeResident({mono}, 44100), kFormatFloat, Params(1.0f));
    // A volume of 0.005 is low enough for the mixer to mute the voice at its first tick.
    Voice* quiet = rig.Play(MakeResident({mono}, 44100), kFormatFloat, Params(0.005f));
    rig.Tick();
    EXPECT_TRUE(quiet->IsMuted());
    EXPECT_FALSE(loud->IsMuted());
    // The first tick takes 4096 frames from each voice; being muted does not slow the quiet one
    // down.
    EXPECT_EQ(loud->GetCursor()->GetOffset(), 4096u);
    EXPECT_EQ(quiet->GetCursor()->GetOffset(), 4096u);

    loud->SetPaused(true);
    quiet->SetPaused(true);
    rig.device->Drain(1024);
    rig.Tick();
    rig.Tick();
    EXPECT_EQ(loud->GetCursor()->GetOffset(), 4096u);
    // Of the 4096 mixed frames, 1024 have moved on to the device. The paused voices put nothing in
    // their place, and the second tick changes nothing because the device was not drained again.
    EXPECT_EQ(rig.GetMixer().GetMaster()->GetBuffer()->Available(0), 3072u);
    loud->SetPaused(false);
    quiet->SetPaused(false);
    rig.device->Drain(1024);
    rig.Tick();
    // The pause left 1024 frames of room, so both voices advance by just that much: 4096 + 1024 =
    // 5120. They stay in step with each other.
    EXPECT_EQ(loud->GetCursor()->GetOffset(), 5120u);
    EXPECT_EQ(quiet->GetCursor()->GetOffset(), 5120u);

    // The muted voice added nothing: the output is the loud voice alone.
    std::vector<std::int16_t> captured = rig.RenderAll(200);
    const std::vector<std::int16_t> expected =
        testing::ToS16Interleaved(testing::ReferenceMix({ReferenceVoice{{mono}, 44100, 1.0, 0.0, 1}}, 44100));
    // The pause leaves no gap in the output, because frames mixed earlier covered it. Had the
    // quiet voice been added, its peaks of up to 0.005 * 0.5 * 32767, about 82 steps before
    // panning, would far exceed the tolerance of 1.
    for (std::size_t i = 0; i < captured.size() && i < expected.size(); ++i)
        ASSERT_LE(std::abs(int(captured[i]) - int(expected[i])), 1) << i;
}

TEST(Mixer, LowPriorityMutesUntilTheNextRanking)
{
    MixerRig rig;
    Voice* voice = rig.Play(MakeResident({Signal(44100, 44100, 0.5)}, 44100), kFormatFloat, Params(0.005f));
    rig.Tick(0.25f);
    EXPECT_TRUE(voice->IsMuted());
    // Raising the volume does not unmute by itself; the voice waits for the ranking to look at it
    // again.
    voice->SetVolume(1.0f);
    rig.Tick(0.25f);
    rig.Tick(0.25f);
    EXPECT_TRUE(voice->IsMuted());
    // Four ticks of 0.25 use up the timer's 1.0 second. 0.25 is exact in binary floating point, so
    // no rounding error delays the ranking by a tick.
    rig.Tick(0.25f);  // the timer reaches exactly 0: ranking
    EXPECT_FALSE(voice->IsMuted());
    // The ranking starts the next one-second interval.
    EXPECT_FLOAT_EQ(rig.GetMixer().GetRankTimer(), 1.0f);
}

// One ranking round: how many voices play, whether the quietest is protected, and how many should
// end up muted or dropped.
struct RankCase {
    std::uint32_t voices;
    bool neverMuteQuietest;
    std::uint32_t muted;
    std::uint32_t dropped;
};

TEST(Mixer, RankingMutesAndDropsTheQuietest)
{
    // Ranks 1 to 55 stay audible, 56 and 57 are muted, and later ranks are dropped. So 58 voices
    // give 2 muted and 1 dropped. With 60 voices and the quietest protected, ranks 58 and 59 are
    // dropped while rank 60 plays on.
    const RankCase cases[] = {{55, false, 0, 0}, {56, false, 1, 0}, {58, false, 2, 1}, {60, true, 2, 2}};
    const shared_ptr<SoundBuffers> sound = MakeResident({Signal(44100, 44100, 0.01)}, 44100);
    for (const RankCase& c : cases) {
        SCOPED_TRACE(c.voices);
        MixerRig rig;
        std::vector<Voice*> voices;  // quietest first
        for (std::uint32_t i = 0; i < c.voices; ++i) {
            // Volumes rise by 0.01 per voice, so no two share a rank, and even the lowest, 0.1, is
            // not muted at the start. Endless looping keeps a voice from finishing before the
            // ranking.
            VoiceParams p = Params(0.1f + 0.01f * static_cast<float>(i), 0.0f, -1);
            if (i == 0 && c.neverMuteQuietest)
                p.flags = kNeverMute;
            voices.push_back(rig.Play(sound, kFormatFloat, p));
            ASSERT_TRUE(voices.back());
        }
        // No ranking before a second has passed.
        for (int i = 0; i < 3; ++i)
            rig.Tick(0.25f);
        for (Voice* v : voices)
            ASSERT_FALSE(v->IsMuted());
        rig.Tick(0.25f);

        std::uint32_t muted = 0;
        std::uint32_t dropped = 0;
        for (std::uint32_t i = 0; i < c.voices; ++i) {
            // Voices are stored quietest first, so with 58 of them index 0 has rank 58 and index 2
            // has rank 56.
            const std::uint32_t rank = c.voices - i;  // loudest is rank 1
            Voice* v = voices[i];
            // A dropped voice may also be flagged as muted, so just those still playing are
            // counted here.
            muted += v->IsMuted() && v->GetState() == VoiceState::Playing;
            dropped += v->GetState() == VoiceState::Dropped;
            if (i == 0 && c.neverMuteQuietest) {
                EXPECT_EQ(v->GetState(), VoiceState::Playing);
                EXPECT_FALSE(v->IsMuted());
            } else if (rank > 57) {
                EXPECT_EQ(v->GetState(), VoiceState::Dropped) << rank;
            } else {
                EXPECT_EQ(v->GetState(), VoiceState::Playing) << rank;
                EXPECT_EQ(v->IsMuted(), rank >= 56) << rank;
            }
        }
        EXPECT_EQ(muted, c.muted);
        EXPECT_EQ(dropped, c.dropped);
    }
}

TEST(Mixer, UnknownGroupStaysSilentAndNeverEnds)
{
    MixerRig rig;
    Voice* voice = rig.Play(MakeResident({Signal(100, 44100, 0.5)}, 44100), kFormatFloat, Params(1.0f, 0.0f, 0, 99));
    // A sound of 100 frames would be over within one tick in a known group. Here the cursor never
    // moves, so the voice cannot reach its end and stays until it is released.
    for (int i = 0; i < 5; ++i)
        rig.Tick();
    EXPECT_EQ(voice->GetState(), VoiceState::Playing);
    EXPECT_EQ(voice->GetCursor()->GetOffset(), 0u);
    EXPECT_EQ(rig.GetMixer().GetMaster()->GetBuffer()->Available(0), 0u);
    voice->Release();
    EXPECT_EQ(voice->GetState(), VoiceState::Free);
}

TEST(Mixer, ReleaseOfAClaimedVoiceWithoutSourceFreesIt)
{
    MixerRig rig;
    Voice* voice = rig.GetMixer().ClaimVoice(0);
    ASSERT_EQ(voice, &rig.GetMixer().GetVoice(0));
    // Claiming alone already takes the slot: the next claim gets voice 1, although voice 0 has no
    // source yet.
    EXPECT_EQ(rig.GetMixer().ClaimVoice(0), &rig.GetMixer().GetVoice(1));
    voice->Release();
    EXPECT_EQ(voice->GetState(), VoiceState::Free);
    // 255 is the channel value of a voice that is not in use.
    EXPECT_EQ(voice->GetChannel(), 255);
    // The freed slot is the first one free again, so the same voice comes back.
    EXPECT_EQ(rig.GetMixer().ClaimVoice(0), voice);
}

TEST(Mixer, PitchSpeedsUpResidentAndStreamedVoicesAlike)
{
    testing::SoundSpec spec;
    spec.seconds = 0.3f;
    const testing::EncodedSound sound = testing::BuildSound(spec);
    const testing::FloatDecode decoded = testing::DecodeWithStbFloat(sound.bytes);
    for (bool streamed : {false, true}) {
        SCOPED_TRACE(streamed);
        MixerRig rig;
        VoiceParams p = Params(1.0f);
        // A pitch of 512 plays at double speed, so the sound should last half its decoded length.
        p.pitch = 512;
        if (streamed)
            rig.Play(MakeStreamed(sound), kFormatEncoded, p);
        else
            rig.Play(MakeResident(testing::Planar(decoded), 44100), kFormatFloat, p);
        const std::vector<std::int16_t> captured = rig.RenderAll();
        std::size_t last = 0;
        for (std::size_t i = 0; i < captured.size(); ++i)
            if (captured[i] != 0)
                last = i / 2;
        // Output is interleaved stereo, so i / 2 turned a sample index into a frame. The margin of
        // 8 frames leaves room for closing frames that round to 0.
        EXPECT_NEAR(static_cast<double>(last), decoded.Frames() / 2.0, 8.0);
    }
}

class StreamedMixer : public ::testing::Test {
protected:
    // Builds an encoded sound of the given length. Different seeds let a test tell two streams
    // apart in the output.
    static testing::EncodedSound Sound(float seconds, std::uint32_t seed = 1)
    {
        testing::SoundSpec spec;
        spec.seconds = seconds;
        spec.seed = seed;
        return testing::BuildSound(spec);
    }
};

TEST_F(StreamedMixer, PlaysTheOneShotDecodeOnceOrLooped)
{
    const testing::EncodedSound sound = Sound(0.5f);
    // The reference decodes the same bytes in one go, while the mixer gets them chunk by chunk. A
    // frame lost or repeated at a chunk border would shift everything after it and fail the match.
    const testing::FloatDecode decoded = testing::DecodeWithStbFloat(sound.bytes);
    for (std::int32_t loops : {0, 1}) {
        SCOPED_TRACE(loops);
        MixerRig rig;
        Voice* voice = rig.Play(MakeStreamed(sound), kFormatEncoded, Params(0.8f, 0.3f, loops));
        ExpectMatches(rig.RenderAll(),
                      {ReferenceVoice{testing::Planar(decoded), 44100, 0.8, 0.3, static_cast<std::uint32_t>(loops + 1)}});
        EXPECT_EQ(voice->GetState(), VoiceState::Finished);
        voice->Release();
        EXPECT_EQ(rig.device->DecodersInUse(), 0);
    }
}

TEST_F(StreamedMixer, StopsFeedingWhileFiftyBlocksWait)
{
    const testing::EncodedSound sound = Sound(5.0f);
    MixerRig rig;
    Voice* voice = rig.Play(MakeStreamed(sound), kFormatEncoded, Params());
    // A paused voice does not consume its frames, so decoded blocks pile up until feeding stops.
    voice->SetPaused(true);
    std::size_t most = 0;
    for (int i = 0; i < 200; ++i) {
        rig.Tick();
        std::lock_guard lock(VoiceMutex);
        // The peak is kept over all ticks, because the last value alone could hide a brief
        // overrun.
        most = std::max(most, voice->GetQueuedBlocks());
    }
    // A chunk is one page of four packets: at most that many come in beyond the limit.
    EXPECT_GE(most, 50u);
    EXPECT_LE(most, 54u);
    // Pausing stops mixing, not decoding: the voice's own ring still fills to 2048 frames, and the
    // remaining blocks wait behind it.
    EXPECT_EQ(voice->GetBuffer()->Available(0), 2048u);
    voice->SetPaused(false);
}

TEST_F(StreamedMixer, SeventhStreamWaitsForAFreeDecoder)
{
    const testing::EncodedSound sound = Sound(1.0f);
    MixerRig rig;
    std::vector<Voice*> voices;
    for (int i = 0; i < 7; ++i)
        voices.push_back(rig.Play(MakeStreamed(sound), kFormatEncoded, Params()));
    rig.Tick();
    rig.Tick();
    // There are six decoders. The seventh voice is accepted all the same and stays without data
    // instead of failing.
    EXPECT_EQ(rig.device->DecodersInUse(), 6);
    EXPECT_EQ(voices[6]->GetDecoder(), nullptr);
    EXPECT_EQ(voices[6]->GetBuffer()->Available(0), 0u);
    voices[2]->Release();
    // One tick is not enough: the waiting voice first has to get the decoder, then send its header
    // chunk, and after that its audio.
    for (int i = 0; i < 5; ++i)
        rig.Tick();
    EXPECT_NE(voices[6]->GetDecoder(), nullptr);
    // Decoded frames may still be queued or already sit in the ring, so either place counts.
    EXPECT_GT(voices[6]->GetBuffer()->Available(0) + voices[6]->GetQueuedBlocks(), 0u);
}

TEST_F(StreamedMixer, UnreadableHeadersEndTheVoiceAndReturnTheDecoder)
{
    testing::EncodedSound sound = Sound(0.3f);
    // The first chunk holds the stream's headers, so the decoder cannot get as far as any audio.
    sound.chunks[0] = testing::WithBrokenHeader(sound.chunks[0]);
    MixerRig rig;
    Voice* voice = rig.Play(MakeStreamed(sound), kFormatEncoded, Params());
    for (int i = 0; i < 4; ++i)
        rig.Tick();
    // The voice finishes and gives its decoder back without a call to Release.
    EXPECT_EQ(voice->GetState(), VoiceState::Finished);
    EXPECT_EQ(rig.device->DecodersInUse(), 0);
}

TEST_F(StreamedMixer, MalformedBlocksEndTheVoice)
{
    struct Case {
        const char* name;
        std::uint8_t channels;
        std::uint32_t rate;
        std::uint32_t frames;
        std::uint32_t bytes;
    };
    // Samples are 4-byte floats, so a sound block needs frames * channels * 4 bytes. The first
    // three have a matching size, for example 2 * 3 * 4 = 24, which leaves the channel count or
    // rate as the sole fault. The last needs 4 * 2 * 4 = 32 bytes but brings 16.
    const Case cases[] = {{"three channels", 3, 44100, 2, 24},
                          {"no channel", 0, 44100, 2, 0},
                          {"rate 0", 1, 0, 2, 8},
                          {"short", 2, 44100, 4, 16}};
    const testing::EncodedSound sound = Sound(0.3f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MixerRig rig;
        Voice* voice = rig.Play(MakeStreamed(sound), kFormatEncoded, Params());
        // The voice gets its decoder in this tick; the forged reply below needs that decoder's
        // generation.
        rig.Tick();
        ASSERT_NE(voice->GetDecoder(), nullptr);
        ByteBuffer body(decoder::kDecodedHeaderSize + c.bytes);
        body[0] = decoder::kOpDecoded;
        decoder::WriteU32(body.Data() + 5, c.frames);
        body[9] = c.channels;
        decoder::WriteU32(body.Data() + 10, c.rate);
        // With the decoder's current generation, the block belongs to this voice's stream, so it
        // has to be judged by its contents.
        decoder::WriteU32(body.Data() + 14, voice->GetDecoder()->GetGeneration());
        core::MessageBuffer message(std::move(body));
        voice->HandleDecoded(message);
        // The voice ends, and its decoder returns, by the time this tick is over.
        rig.Tick();
        EXPECT_EQ(voice->GetState(), VoiceState::Finished);
        EXPECT_EQ(rig.device->DecodersInUse(), 0);
    }
}

TEST_F(StreamedMixer, PreviousUsersBlocksNeverReachTheNext)
{
    const testing::EncodedSound first = Sound(0.5f, 5);
    const testing::EncodedSound second = Sound(0.4f, 11);
    MixerRig rig;
    Voice* a = rig.Play(MakeStreamed(first), kFormatEncoded, Params());
    rig.Tick();  // starts the stream on decoder 0
    rig.Tick();  // the header chunk is consumed: the first audio chunk goes out
    ASSERT_EQ(a->GetDecoder(), &rig.device->GetDecoder(0));
    // The first voice's blocks are decoded, and still on their way when the voice goes.
    ASSERT_TRUE(core::testing::WaitFor([&] { return rig.device->AreDecodersSettled(); }));
    a->Release();
    Voice* b = rig.Play(MakeStreamed(second), kFormatEncoded, Params(1.0f, 0.5f));
    // Ticks the worker directly so that b takes over decoder 0 while the replies meant for a are
    // still undelivered. Settle then brings them in.
    rig.GetMixer().GetWorker()->Tick(0.001f, 0);
    ASSERT_EQ(b->GetDecoder(), &rig.device->GetDecoder(0));
    rig.Settle();
    // At this point b has sent no audio chunk of its own, so a queued block could just be one left
    // over from a.
    EXPECT_EQ(b->GetQueuedBlocks(), 0u);
    // Nothing of the first stream was ever mixed: the output is the second stream alone.
    const testing::FloatDecode decoded = testing::DecodeWithStbFloat(second.bytes);
    ExpectMatches(rig.RenderAll(), {ReferenceVoice{testing::Planar(decoded), 44100, 1.0, 0.5, 1}});
}

TEST_F(StreamedMixer, RepliesAfterTheDeviceIsGoneAreDropped)
{
    const testing::EncodedSound sound = Sound(0.5f);
    MixerRig rig;
    rig.Play(MakeStreamed(sound), kFormatEncoded, Params());
    rig.Tick();
    rig.Tick();
    ASSERT_TRUE(core::testing::WaitFor([&] { return rig.device->AreDecodersSettled(); }));
    // The voice still holds its decoder when its mixer and device go; their replies wait.
    rig.output.Close();
    // The output closes first, then the rig's device reference goes, while replies addressed to
    // the voice still wait in the manager.
    rig.device.Reset();
    // There is nothing left to inspect: the test passes if delivering the replies touches neither
    // the mixer nor the voice that are gone.
    rig.manager.DispatchReplies();
}

}  // namespace
}  // namespace kor::audio
