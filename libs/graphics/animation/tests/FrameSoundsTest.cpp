/*
 * Checks which sounds TriggerFrameSounds reports when a player has moved from the last noted frame
 * to its current one, and how each packed entry is unpacked. The caller owns the last-frame
 * variable and passes it back on each call. Choosing among alternatives draws from the shared
 * GlobalRandom, while playback rates draw from the CrtRandom passed in, so the tests seed the two
 * separately.
 */
#include "graphics/animation/FrameSounds.h"

#include "core/math/GlobalRandom.h"
#include "graphics/animation/Frame.h"
#include "graphics/animation/FramePlayer.h"

#include <gtest/gtest.h>

#include <vector>

namespace kor::game {
namespace {

// Six frames; frame k asks for sound 100 + k with 3-bit value k & 7 and 5-bit value k.
config::SeqFrameSounds SixFrames()
{
    config::SeqFrameSounds sounds;
    for (std::int32_t k = 0; k < 6; ++k) {
        // The id sits above bit 8, the 3-bit value in bits 5 to 7 and the 5-bit value below: k = 5
        // packs to 105 * 256 + 5 * 32 + 5 = 27045.
        sounds.lists.push_back({(100 + k) << 8 | (k & 7) << 5 | k});
        sounds.volumes.push_back(static_cast<std::uint8_t>(10 + k));
    }
    sounds.extra = 22;
    return sounds;
}

// Sets the frames directly instead of advancing, so a case can pair any start frame with any
// current frame.
shared_ptr<FramePlayer> PlayerAt(std::uint32_t startFrame, std::uint32_t frame)
{
    auto frames = MakeShared<SequenceFrames>();
    frames->SetFrames(std::vector<shared_ptr<Frame>>(6), {1, 1, 1, 1, 1, 1});
    auto player = FramePlayer::Make(frames, LoopMode::Counted, 0, 0, false, 6, 0, false);
    player->startFrame = startFrame;
    player->frame = frame;
    return player;
}

TEST(FrameSoundsTest, FramesPassedSinceTheLastCallPlayOnce)
{
    struct Case {
        std::int32_t last;
        std::uint32_t start;
        std::uint32_t frame;
        std::vector<std::int32_t> ids;
    };
    const Case cases[] = {
        {-1, 1, 3, {102, 103}},  // the first call: after the start frame
        {1, 0, 4, {102, 103, 104}},
        {3, 0, 3, {}},
        {4, 0, 0, {100}},  // a loop back to frame 0 plays frame 0
        {4, 0, 2, {}},     // a wrap to a frame above 0 plays nothing
    };
    const config::SeqFrameSounds sounds = SixFrames();
    for (const Case& c : cases) {
        auto player = PlayerAt(c.start, c.frame);
        std::int32_t last = c.last;
        std::vector<std::int32_t> ids;
        math::CrtRandom random;
        TriggerFrameSounds(*player, &sounds, last, random, [&](const FrameSound& s) { ids.push_back(s.id); });
        EXPECT_EQ(ids, c.ids) << c.last << " -> " << c.frame;
        EXPECT_EQ(last, static_cast<std::int32_t>(c.frame));
    }

    // The fields of one sound; without sounds or a callback only the frame is noted.
    auto player = PlayerAt(0, 5);
    std::int32_t last = 4;
    math::CrtRandom random;
    FrameSound heard;
    TriggerFrameSounds(*player, &sounds, last, random, [&](const FrameSound& s) { heard = s; });
    EXPECT_EQ(heard.id, 105);
    EXPECT_EQ(heard.value3, 5);
    EXPECT_EQ(heard.value5, 5);
    EXPECT_EQ(heard.volume, 15);
    EXPECT_EQ(heard.extra, 22);
    EXPECT_EQ(heard.rate, 256);
    // Moving from 1 to 5 would report four sounds if there were a table.
    last = 1;
    TriggerFrameSounds(*player, nullptr, last, random, [&](const FrameSound&) { ADD_FAILURE(); });
    EXPECT_EQ(last, 5);
}

TEST(FrameSoundsTest, AlternativesAndRatesDrawFromTheirGenerators)
{
    config::SeqFrameSounds sounds = SixFrames();
    // Only the first alternative is packed; the others are plain ids, so pick 0 gives 101 and pick
    // 2 gives 902.
    sounds.lists[1] = {101 << 8, 901, 902, 903};
    sounds.rateLow = {256, 100, 256, 256, 256, 256};
    sounds.rateHigh = {256, 200, 256, 256, 256, 256};
    auto player = PlayerAt(0, 1);

    for (std::uint32_t state : {0u, 12345u, 0x3FFFFFFFu}) {
        math::GlobalRandom::SetState(state);
        const std::uint32_t pick = math::GlobalRandom::NextBelow(4);
        // The prediction advanced the shared generator, so its state is restored before the real
        // call draws.
        math::GlobalRandom::SetState(state);
        math::CrtRandom random;
        random.Seed(state);
        math::CrtRandom expectedRandom;
        expectedRandom.Seed(state);
        const std::int32_t r = expectedRandom.Next();
        std::int32_t last = 0;
        FrameSound heard;
        TriggerFrameSounds(*player, &sounds, last, random, [&](const FrameSound& s) { heard = s; });
        EXPECT_EQ(heard.id, pick == 0 ? 101 : 900 + static_cast<std::int32_t>(pick)) << state;
        // Rates span low to high inclusive and are truncated: r = 0 gives 100, r = 16384 gives 150
        // and r = 32767 gives 200.
        EXPECT_EQ(heard.rate, static_cast<std::int32_t>(100 + static_cast<double>(r) / 32767.0 * 100)) << state;
        EXPECT_GE(heard.rate, 100);
        EXPECT_LE(heard.rate, 200);
    }
}

}  // namespace
}  // namespace kor::game
