/*
 * Checks how a FramePlayer turns ticks and elapsed nanoseconds into a current frame, both for
 * frame lists with a duration per frame and for skeletal sequences that spend one tick per frame.
 * Each test builds a sequence with FrameList or Skeletal, hands it to FramePlayer::Make and drives
 * the player through Start, StartAt or AdvanceTo. Expected start times are offsets from the shared
 * AnimationClock, which the fixture sets beforehand, and a random start also depends on the state
 * of GlobalRandom.
 */
#include "graphics/animation/FramePlayer.h"

#include "core/math/GlobalRandom.h"
#include "core/math/Lcg30.h"
#include "graphics/animation/AnimationClock.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <random>

namespace {

using kor::game::AnimationClock;
using kor::game::FramePlayer;
using kor::game::LoopMode;
using kor::game::SequenceFrames;

constexpr std::uint64_t kFrameNs = FramePlayer::kNsPerFrame;
constexpr std::uint64_t kNow = 1'000'000'000'000ull;

// The Frame pointers stay null because these tests use only the durations; length is their sum in
// ticks, 5 for {2, 3}.
kor::shared_ptr<SequenceFrames> FrameList(const std::vector<std::int32_t>& durations)
{
    auto frames = kor::MakeShared<SequenceFrames>();
    frames->SetFrames(std::vector<kor::shared_ptr<kor::game::Frame>>(durations.size()), durations);
    frames->length = std::accumulate(durations.begin(), durations.end(), 0);
    return frames;
}

// A skeletal sequence of frameCount frames (frameCount + 1 keys).
kor::shared_ptr<SequenceFrames> Skeletal(std::uint16_t frameCount)
{
    auto clip = kor::MakeShared<kor::game::ContentSkeletalClip>(1, nullptr, nullptr, nullptr);
    clip->firstFrame = 0;
    clip->endFrame = frameCount;
    auto frames = kor::MakeShared<SequenceFrames>();
    frames->clip = clip;
    // Keys sit at both ends of the range, so Skeletal(10) plays frames 0 to 9 but has length 11.
    frames->length = frameCount + 1;
    return frames;
}

class FramePlayerTest : public ::testing::Test {
protected:
    void SetUp() override { AnimationClock::Get().now = kNow; }
};

// A frame gives way only once more ticks than its duration have passed, and the next one starts at
// the old start plus that duration, not at the tick of the call. With durations 2 and 3, frame 0
// holds through tick 2, frame 1 counts from tick 2 and holds through tick 5, and tick 6 ends the
// player.
TEST_F(FramePlayerTest, FrameListWithoutLoopEndsOnce)
{
    auto player = FramePlayer::Make(FrameList({2, 3}), LoopMode::Counted, 0, 0, false, -1, 99, false);
    int ends = 0;
    player->onEnd = [&ends] { ++ends; };
    player->Start(0, 0);
    for (std::uint32_t tick = 1; tick <= 2; ++tick) {
        player->AdvanceTo(tick);
        EXPECT_EQ(player->frame, 0u) << tick;
    }
    player->AdvanceTo(3);
    EXPECT_EQ(player->frame, 1u);
    EXPECT_EQ(player->frameStartTick, 2u);
    player->AdvanceTo(3);
    EXPECT_EQ(player->frameStartTick, 2u);
    EXPECT_EQ(player->GetPosition(), 3);
    player->AdvanceTo(5);
    EXPECT_FALSE(player->ended);
    player->AdvanceTo(6);
    EXPECT_TRUE(player->ended);
    EXPECT_EQ(player->frame, 2u);
    player->AdvanceTo(7);
    EXPECT_EQ(ends, 1);
}

// While a delay remains, each tick drags frameStartTick along, so frame 0 still gets its full
// duration afterwards: the delay of 3 runs out at tick 13, and frame 1 starts at 13 + 2 = 15.
TEST_F(FramePlayerTest, DelayHoldsCountingBack)
{
    auto player = FramePlayer::Make(FrameList({2, 3}), LoopMode::Counted, 0, 0, false, -1, 99, false);
    player->Start(10, 3);
    EXPECT_EQ(player->startTime, kNow + 3 * kFrameNs);
    for (std::uint32_t tick = 11; tick <= 13; ++tick) {
        player->AdvanceTo(tick);
        EXPECT_EQ(player->frame, 0u);
        EXPECT_EQ(player->frameStartTick, tick);
    }
    EXPECT_EQ(player->delay, 0u);
    player->AdvanceTo(16);
    EXPECT_EQ(player->frame, 1u);
    EXPECT_EQ(player->frameStartTick, 15u);
}

TEST_F(FramePlayerTest, LoopModesOverFourFrames)
{
    // Counted: each pass of the end goes back two frames and counts, until maxLoops.
    auto counted = FramePlayer::Make(FrameList({1, 1, 1, 1}), LoopMode::Counted, 0, 0, false, 2, 3, false);
    // One entry per tick, from tick 1. Tick 5 passes the end, so the frame becomes 4 - 2 = 2 and
    // the count 1; tick 7 does the same again.
    const std::array<std::uint32_t, 8> shown{0, 1, 2, 3, 2, 3, 2, 3};
    for (std::uint32_t tick = 1; tick <= shown.size(); ++tick) {
        counted->AdvanceTo(tick);
        EXPECT_EQ(counted->frame, shown[tick - 1]) << tick;
        EXPECT_FALSE(counted->ended) << tick;
    }
    EXPECT_EQ(counted->loopCount, 2u);
    // The third pass reaches maxLoops. The frame has still gone back to 2, unlike the Once runs
    // below, which end on 4.
    counted->AdvanceTo(9);
    EXPECT_TRUE(counted->ended);
    EXPECT_EQ(counted->loopCount, 3u);
    EXPECT_EQ(counted->frame, 2u);

    // Once never loops, whatever the offset says; skeletal sequences follow the same rules.
    for (bool skeletal : {false, true}) {
        auto once = FramePlayer::Make(skeletal ? Skeletal(4) : FrameList({1, 1, 1, 1}), LoopMode::Once, 0, 0, false,
                                      2, 99, false);
        // A skeletal frame lasts one tick; a frame-list frame is current through the tick its
        // duration after its start.
        const std::uint32_t last = skeletal ? 3 : 4;
        once->AdvanceTo(last);
        EXPECT_FALSE(once->ended) << skeletal;
        once->AdvanceTo(last + 1);
        EXPECT_TRUE(once->ended) << skeletal;
        EXPECT_EQ(once->frame, 4u) << skeletal;
    }
}

TEST_F(FramePlayerTest, StartAtShorterThanDelayKeepsFrameZero)
{
    for (bool skeletal : {false, true}) {
        auto player = FramePlayer::Make(skeletal ? Skeletal(5) : FrameList({2, 3}), LoopMode::Counted, 0, 0, false,
                                        -1, 99, false);
        // The delay of 4 ticks is 80 ms, of which 30 ms have passed. The tick count drops the
        // fraction of 50 / 20, while startTime keeps the full 50 ms.
        player->StartAt(5, 30'000'000, 0, 4);
        EXPECT_EQ(player->frame, 0u);
        EXPECT_EQ(player->delay, 2u);  // 50 ms left
        EXPECT_EQ(player->startTime, kNow + 50'000'000);
        EXPECT_EQ(player->frameStartTick, 5u);
    }
}

TEST_F(FramePlayerTest, StartAtResumeMath)
{
    // Skeletal, ten frames looping the last four: 13.5 frames in gives frame 9, one more loop.
    for (LoopMode mode : {LoopMode::Counted, LoopMode::Endless}) {
        auto player = FramePlayer::Make(Skeletal(10), mode, 0, 0, false, 4, 99, false);
        // The loop starts at frame 10 - 4 = 6, and 270 ms is 3.5 frames past the end, so playback
        // lands at 6 + 3.5 = 9.5. Counted adds the skipped pass to the loop count of 1 passed in;
        // Endless leaves it alone.
        player->StartAt(40, 270'000'000, 1, 0);
        EXPECT_EQ(player->frame, 9u);
        EXPECT_EQ(player->startFrame, 9u);
        EXPECT_EQ(player->loopCount, mode == LoopMode::Counted ? 2u : 1u);
        EXPECT_EQ(player->startTime, kNow - 190'000'000);  // 9.5 frames before now
        EXPECT_EQ(player->frameStartTick, 40u);
        EXPECT_FALSE(player->ended);
    }
    // Frame list (2, 3, 5) looping its last frame: 11.5 frames in lands 1.5 frames into frame 2.
    auto list = FramePlayer::Make(FrameList({2, 3, 5}), LoopMode::Endless, 0, 0, false, 1, 99, false);
    // Frame 2 begins after 2 + 3 = 5 ticks and the list lasts 10, so 11.5 wraps to 6.5. The start
    // tick moves back by the one whole tick, while startTime keeps the unwrapped 11.5 frames,
    // unlike the skeletal case.
    list->StartAt(40, 230'000'000, 0, 0);
    EXPECT_EQ(list->frame, 2u);
    EXPECT_EQ(list->startFrame, 2u);
    EXPECT_EQ(list->startTime, kNow - 230'000'000);
    EXPECT_EQ(list->frameStartTick, 39u);
}

TEST_F(FramePlayerTest, RandomStartFollowsTheSharedGenerator)
{
    // Both generators get the same state so that the private one predicts the draws inside Make:
    // first the frame, then the ticks into it. Another shared draw before Make would shift both.
    kor::math::GlobalRandom::SetState(4242);
    kor::math::Lcg30 oracle;
    oracle.state = 4242;
    const std::uint32_t first = oracle.Next() >> 15;
    const std::uint32_t second = oracle.Next() >> 15;
    const std::array<std::int32_t, 3> durations{2, 3, 5};
    // A 15-bit draw r becomes (n * r) >> 15, which lies in 0 to n - 1. Here n is 2 for three
    // frames, so the last frame is not a possible start.
    const std::uint32_t frame = (2u * first) >> 15;
    const std::uint32_t into = (static_cast<std::uint32_t>(durations[frame]) * second) >> 15;
    const std::uint32_t before = std::accumulate(durations.begin(), durations.begin() + frame, 0u);

    auto player = FramePlayer::Make(FrameList({2, 3, 5}), LoopMode::Counted, 0, 100, true, -1, 99, false);
    EXPECT_EQ(player->frame, frame);
    EXPECT_EQ(player->frameStartTick, 100u - into);
    EXPECT_EQ(player->startTime, kNow - (before + into) * kFrameNs);

    auto single = FramePlayer::Make(Skeletal(1), LoopMode::Counted, 0, 0, true, -1, 99, false);
    EXPECT_EQ(single->frame, 0u);
    EXPECT_EQ(single->startTime, kNow);
}

TEST_F(FramePlayerTest, PositionAndLoopStartForBothKinds)
{
    auto list = FramePlayer::Make(FrameList({2, 3, 5}), LoopMode::Endless, 0, 0, false, 2, 99, false);
    EXPECT_EQ(list->GetLoopStart(), 2);
    list->AdvanceTo(4);  // frame 1, one tick in
    EXPECT_EQ(list->GetPosition(), 4);
    EXPECT_EQ(list->GetPositionNs(), 4 * static_cast<std::int64_t>(kFrameNs));

    auto skeletal = FramePlayer::Make(Skeletal(10), LoopMode::Endless, 0, 0, false, 4, 99, false);
    EXPECT_EQ(skeletal->GetLoopStart(), 6);
    skeletal->AdvanceTo(7);
    EXPECT_EQ(skeletal->GetPosition(), 7);
    EXPECT_EQ(skeletal->GetPositionNs(), 7 * static_cast<std::int64_t>(kFrameNs));

    auto noLoop = FramePlayer::Make(Skeletal(10), LoopMode::Endless, 0, 0, false, -1, 99, false);
    EXPECT_EQ(noLoop->GetLoopStart(), 11);
}

void ExpectSameState(const FramePlayer& a, const FramePlayer& b, std::uint32_t tick)
{
    EXPECT_EQ(a.frame, b.frame) << tick;
    // An ended player keeps the start tick of its last call, which differs by construction.
    if (!a.ended) {
        EXPECT_EQ(a.frameStartTick, b.frameStartTick) << tick;
    }
    EXPECT_EQ(a.loopCount, b.loopCount) << tick;
    EXPECT_EQ(a.ended, b.ended) << tick;
}

TEST_F(FramePlayerTest, LongGapEqualsTickingOneByOne)
{
    // Endless frame-list loop over a million ticks in one call.
    auto stepped = FramePlayer::Make(FrameList({2, 3, 5, 7}), LoopMode::Endless, 0, 0, false, 2, 0, false);
    auto jumped = FramePlayer::Make(FrameList({2, 3, 5, 7}), LoopMode::Endless, 0, 0, false, 2, 0, false);
    // maxLoops 0 ends an endless loop at its first pass: give it room instead.
    stepped->maxLoops = jumped->maxLoops = 1;
    for (std::uint32_t tick = 1; tick <= 1'000'000; ++tick)
        stepped->AdvanceTo(tick);
    jumped->AdvanceTo(1'000'000);
    ExpectSameState(*stepped, *jumped, 1'000'000);

    // Random gaps, both kinds, counted loops that end part-way.
    std::mt19937 random(7);
    for (bool skeletal : {false, true}) {
        auto make = [&] {
            return FramePlayer::Make(skeletal ? Skeletal(7) : FrameList({1, 4, 2, 3, 6}), LoopMode::Counted, 0, 0,
                                     false, 3, 5000, false);
        };
        auto one = make();
        auto gaps = make();
        std::uint32_t tick = 0;
        while (!one->ended) {
            const std::uint32_t next = tick + 1 + random() % 3000;
            // One player takes every tick of the gap, the other a single call to its end. The loop
            // leaves tick one past next, hence the assignment after it.
            for (++tick; tick <= next; ++tick)
                one->AdvanceTo(tick);
            tick = next;
            gaps->AdvanceTo(next);
            ExpectSameState(*one, *gaps, next);
        }
        EXPECT_EQ(gaps->loopCount, 5000u);
    }
}

TEST_F(FramePlayerTest, ContentLoopOffsetsAreNormalised)
{
    // An offset of 0 would loop over no frames and becomes -1, meaning no loop. An offset above
    // the frame count is cut to it, so 9 over four frames repeats the whole sequence.
    auto zero = FramePlayer::Make(Skeletal(4), LoopMode::Counted, 0, 0, false, 0, 99, false);
    EXPECT_EQ(zero->loopOffset, -1);
    zero->StartAt(0, 100 * kFrameNs, 0, 0);  // would divide by the offset
    EXPECT_TRUE(zero->ended);

    auto beyond = FramePlayer::Make(FrameList({1, 1, 1, 1}), LoopMode::Endless, 0, 0, false, 9, 99, false);
    EXPECT_EQ(beyond->loopOffset, 4);
    EXPECT_EQ(beyond->GetLoopStart(), 0);
    beyond->AdvanceTo(6);
    EXPECT_EQ(beyond->frame, 1u);
}

// An unsigned difference between tick 90 and a later start would wrap to a huge gap. The frame is
// kept instead and counting restarts at 90, so at 91 a skeletal sequence moves on while a one-tick
// list frame still holds.
TEST_F(FramePlayerTest, TickFromThePastRestartsCounting)
{
    for (bool skeletal : {false, true}) {
        auto player = FramePlayer::Make(skeletal ? Skeletal(9) : FrameList({1, 1, 1, 1, 1, 1, 1, 1, 1}),
                                        LoopMode::Endless, 0, 100, false, 9, 99, false);
        player->AdvanceTo(103);
        const std::uint32_t frame = player->frame;
        player->AdvanceTo(90);
        EXPECT_EQ(player->frame, frame) << skeletal;
        EXPECT_EQ(player->frameStartTick, 90u) << skeletal;
        player->AdvanceTo(91);
        EXPECT_EQ(player->frame, skeletal ? frame + 1 : frame) << skeletal;
    }
}

// Offset 2 loops frames 1 and 2, which last 0 ticks, so no number of passes uses up the remaining
// time. Both AdvanceTo and StartAt must return anyway, on a valid frame.
TEST_F(FramePlayerTest, LoopOfNoTimeStopsTheWalk)
{
    auto player = FramePlayer::Make(FrameList({2, 0, 0}), LoopMode::Endless, 0, 0, false, 2, 99, false);
    player->AdvanceTo(50);
    EXPECT_FALSE(player->ended);
    EXPECT_LT(player->frame, 3u);
    player->StartAt(60, 40 * kFrameNs, 0, 0);
    EXPECT_LT(player->frame, 3u);
}

TEST_F(FramePlayerTest, EndCallbackHoldsSixtyFourBytes)
{
    // Seven 8-byte values plus one pointer fill the callback's capacity exactly where pointers are
    // 8 bytes. The sum of 28 shows that the whole capture survives being stored.
    std::array<std::uint64_t, 7> captured{1, 2, 3, 4, 5, 6, 7};
    std::uint64_t* sum = nullptr;
    std::uint64_t total = 0;
    sum = &total;
    auto player = FramePlayer::Make(Skeletal(1), LoopMode::Once, 0, 0, false, -1, 1, false);
    player->onEnd = [captured, sum] { *sum = std::accumulate(captured.begin(), captured.end(), 0ull); };
    static_assert(sizeof(captured) + sizeof(sum) == kor::game::FrameEndCallback::kCapacity);
    player->AdvanceTo(2);
    EXPECT_EQ(total, 28u);
}

}  // namespace
