/*
 * Steps an animation through its frames from game ticks, with a start delay, a looping tail
 * section and an optional limit on loops. Skeletal sequences advance one frame per tick, while
 * frame lists hold a frame for its own duration, so most operations split into two variants. A
 * player is positioned by Start or StartAt and then moved by AdvanceTo until ended is set. Tick
 * fields decide the current frame; startTime and lastTime keep a matching position on the
 * nanosecond clock.
 */
#include "graphics/animation/FramePlayer.h"

#include "core/math/GlobalRandom.h"
#include "graphics/animation/AnimationClock.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace kor::game {

namespace {

// A forward tick difference above this is a tick from the past, not a gap of ~4 billion ticks.
constexpr std::uint32_t kMaxForwardTicks = 0x80000000u;

// The offset counts frames back from the end. The result is -1 for no loop, else 1 to frameCount,
// which lets later code divide by it and subtract it from the frame count without wrapping. With
// 20 frames, 50 becomes 20 and 0 becomes -1.
std::int32_t NormaliseLoopOffset(std::int32_t loopOffset, std::uint32_t frameCount)
{
    if (loopOffset <= 0)
        return -1;
    if (static_cast<std::uint32_t>(loopOffset) > frameCount)
        return frameCount == 0 ? -1 : static_cast<std::int32_t>(frameCount);
    return loopOffset;
}

}  // namespace

// Members initialise in declaration order, and length reads the member frames, so frames has to be
// declared before length.
FramePlayer::FramePlayer(shared_ptr<SequenceFrames> framesIn, LoopMode mode, std::uint32_t delayTicks,
                         std::uint32_t startTick, bool random, std::int32_t offset, std::uint32_t loops, bool wrapFlag)
    : frames(std::move(framesIn)), loopMode(static_cast<std::int32_t>(mode)), wrap(wrapFlag ? 1 : 0),
      maxLoops(loops), delay(delayTicks), length(frames ? frames->length : 0), frameStartTick(startTick),
      currentTick(startTick), randomStart(random ? 1 : 0)
{
    const std::uint32_t count = GetFrameCount();
    loopOffset = NormaliseLoopOffset(offset, count);
    startTime = lastTime = AnimationClock::Get().now;
    if (!randomStart)
        return;
    // An empty sequence is tested first because count - 1 would wrap to a huge unsigned value.
    frame = count == 0 ? 0 : math::GlobalRandom::NextBelow(count - 1);
    std::uint64_t played = frame;
    if (!IsSkeletal()) {
        // A frame list also starts partway into its frame. With durations 4, 6, 5, frame 2 and 3
        // ticks into it, played is 4 + 6 + 3 = 13, and the frame's start moves back by 3.
        played = static_cast<std::uint64_t>(DurationSum(0, frame));
        const std::uint32_t into = math::GlobalRandom::NextBelow(static_cast<std::uint32_t>(Duration(frame)));
        played += into;
        frameStartTick -= into;
    }
    startTime -= played * kNsPerFrame;
}

// Forwards to the constructor in its argument order. The delay and startTick are both plain tick
// numbers, so swapping them would still compile.
shared_ptr<FramePlayer> FramePlayer::Make(shared_ptr<SequenceFrames> frames, LoopMode loopMode, std::uint32_t delay,
                                          std::uint32_t startTick, bool randomStart, std::int32_t loopOffset,
                                          std::uint32_t maxLoops, bool wrap)
{
    return ObjectPool<FramePlayer>::MakeShared(std::move(frames), loopMode, delay, startTick, randomStart, loopOffset,
                                               maxLoops, wrap);
}

// The clip's end frame is exclusive: first 10 and end 40 give 30 frames, and a reversed range
// gives 0.
std::uint32_t FramePlayer::GetFrameCount() const
{
    if (!frames)
        return 0;
    if (frames->clip) {
        const std::int32_t count = static_cast<std::int32_t>(frames->clip->endFrame) - frames->clip->firstFrame;
        return count > 0 ? static_cast<std::uint32_t>(count) : 0;
    }
    return static_cast<std::uint32_t>(frames->frameSets.size());
}

// A missing or negative duration counts as 0, so sums cannot shrink and callers may pass an index
// past the end.
std::int64_t FramePlayer::Duration(std::uint64_t index) const
{
    if (!frames || index >= frames->durations.size())
        return 0;
    return std::max<std::int64_t>(frames->durations[index], 0);
}

// Covers from up to but not including to; an empty or reversed range gives 0.
std::int64_t FramePlayer::DurationSum(std::uint64_t from, std::uint64_t to) const
{
    std::int64_t sum = 0;
    for (std::uint64_t i = from; i < to; ++i)
        sum += Duration(i);
    return sum;
}

void FramePlayer::Start(std::uint32_t tick, std::uint32_t delayTicks)
{
    // A random start is used once: the first Start keeps the frame and ticks picked by the
    // constructor, and later ones begin at frame 0.
    if (randomStart) {
        randomStart = 0;
        const std::uint32_t count = GetFrameCount();
        if (count != 0 && frame == count)
            frame = count - 1;
    } else {
        frame = startFrame = 0;
        frameStartTick = currentTick = tick;
        // The start lies in the future by the delay, so clock time spent waiting does not count as
        // playing.
        startTime = lastTime = AnimationClock::Get().now + static_cast<std::uint64_t>(delayTicks) * kNsPerFrame;
    }
    loopCount = 0;
    ended = 0;
    // A restart also ends an interruption: a reused player would otherwise end again at once.
    interrupted = 0;
    delay = delayTicks;
}

// Joins a playback that has been running for elapsedNs, delay included. If the end is already
// passed, ended is set directly and onEnd is not called.
void FramePlayer::StartAt(std::uint32_t tick, std::uint64_t elapsedNs, std::uint32_t loops, std::uint32_t delayTicks)
{
    frame = 0;
    loopCount = loops;
    ended = 0;
    interrupted = 0;
    const std::uint64_t delayNs = static_cast<std::uint64_t>(delayTicks) * kNsPerFrame;
    // At least one of these two is 0. With a delay of 5 ticks, 3 elapsed leave 2 to wait and none
    // played; 8 elapsed leave no wait and 3 played.
    const std::uint64_t remaining = delayNs > elapsedNs ? delayNs - elapsedNs : 0;
    const std::uint64_t played = elapsedNs > delayNs ? elapsedNs - delayNs : 0;
    delay = static_cast<std::uint32_t>(remaining / kNsPerFrame);
    if (IsSkeletal())
        StartAtSkeletal(tick, remaining, played, loops);
    else
        StartAtFrameList(tick, remaining, played);
}

void FramePlayer::StartAtSkeletal(std::uint32_t tick, std::uint64_t remainingNs, std::uint64_t playedNs,
                                  std::uint32_t loops)
{
    const std::int64_t loopStart = GetLoopStart();
    const std::int64_t whole = static_cast<std::int64_t>(std::min<std::uint64_t>(
        playedNs / kNsPerFrame, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    std::int64_t current = whole;
    std::uint64_t counted = loops;
    if (Loops() && whole >= loopStart) {
        // With 30 frames, a loop offset of 10 and 47 ticks played, the loop starts at 20, over is
        // 27, two passes are counted and the frame is 27. Stepping tick by tick gives the same.
        const std::int64_t over = whole - loopStart;
        if (loopMode == static_cast<std::int32_t>(LoopMode::Counted))
            counted += static_cast<std::uint64_t>(over / loopOffset);
        current = loopStart + over % loopOffset;
    }
    loopCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(counted, std::numeric_limits<std::uint32_t>::max()));
    frame = static_cast<std::uint32_t>(std::min<std::int64_t>(current, std::numeric_limits<std::uint32_t>::max()));
    if (counted >= maxLoops || current >= static_cast<std::int64_t>(GetFrameCount()))
        ended = 1;
    frameStartTick = currentTick = tick;
    startFrame = frame;

    // The clock position is folded into the loop separately from the frame, since it is measured
    // against length.
    std::int64_t timePosition = whole;
    const std::int64_t period = loopOffset != -1 ? loopOffset : length;
    if (loopMode != static_cast<std::int32_t>(LoopMode::Once) && whole > length && period > 0) {
        const std::int64_t rest = (whole - loopStart) % period;
        if (loopMode == static_cast<std::int32_t>(LoopMode::Endless))
            timePosition = loopStart + rest;
        else
            timePosition = (whole - loopStart - rest) / period > static_cast<std::int64_t>(maxLoops)
                               ? length
                               : loopStart + rest;
    }
    const std::uint64_t now = AnimationClock::Get().now;
    // Moves the start later by the whole ticks folded away, so now minus startTime reads
    // timePosition plus the part of a tick left over. Played 47 and folded to 27 shifts it by 20
    // ticks.
    startTime = now + remainingNs - playedNs + static_cast<std::uint64_t>(whole - timePosition) * kNsPerFrame;
    lastTime = now;
}

// Walks the durations in nanoseconds. Throughout, passed plus rest equals playedNs.
void FramePlayer::StartAtFrameList(std::uint32_t tick, std::uint64_t remainingNs, std::uint64_t playedNs)
{
    const std::uint32_t count = GetFrameCount();
    const std::uint64_t durationCount = frames ? frames->durations.size() : 0;
    const bool counted = loopMode == static_cast<std::int32_t>(LoopMode::Counted);
    std::uint64_t index = 0;
    std::uint64_t passed = 0;
    std::uint64_t rest = playedNs;
    while (index < durationCount) {
        const std::uint64_t d = static_cast<std::uint64_t>(Duration(index)) * kNsPerFrame;
        // A frame still shows at the exact moment its duration is used up, so rest is at least 1
        // once a frame has been left.
        if (rest <= d)
            break;
        rest -= d;
        passed += d;
        frame = static_cast<std::uint32_t>(++index);
        if (index < count)
            continue;
        if (Loops()) {
            index -= static_cast<std::uint64_t>(loopOffset);
            frame = static_cast<std::uint32_t>(index);
            if (counted)
                ++loopCount;
        }
        if (loopCount >= maxLoops || index >= count) {
            ended = 1;
            break;
        }
        // Back at the start of the loop section: whole passes are skipped at once, and a section
        // of no time ends the walk (it could never use up the rest).
        const std::uint64_t section = static_cast<std::uint64_t>(DurationSum(index, count)) * kNsPerFrame;
        if (section == 0)
            break;
        // The -1 leaves something for the walk: with a section of 11, a rest of 22 skips one pass
        // and keeps 11, which is the last frame's final moment.
        std::uint64_t passes = (rest - 1) / section;
        if (counted)
            passes = std::min<std::uint64_t>(passes, maxLoops - loopCount - 1);
        rest -= passes * section;
        passed += passes * section;
        if (counted)
            loopCount += static_cast<std::uint32_t>(passes);
    }
    startFrame = frame;
    const std::uint64_t now = AnimationClock::Get().now;
    startTime = now + remainingNs - passed - rest;
    // Both ticks go back by the time already spent in the frame. At tick 100 with 3 ticks spent
    // they become 97, and AdvanceTo(100) then counts those 3.
    frameStartTick = currentTick = tick - static_cast<std::uint32_t>(rest / kNsPerFrame);
    lastTime = now;
}

// Does nothing for a repeated tick or an ended player. The count runs from the frame's start tick,
// not from the previous call.
void FramePlayer::AdvanceTo(std::uint32_t tick)
{
    if (tick == currentTick || ended)
        return;
    lastTime = AnimationClock::Get().now;
    currentTick = tick;
    std::uint32_t count = tick - frameStartTick;
    if (count >= kMaxForwardTicks)
        count = 0;
    // The delay is paid off first. With delay 5, moving 3 ticks leaves 2; moving 4 more uses those
    // up and plays 2.
    if (delay > 0 && delay >= count) {
        delay -= count;
        frameStartTick = tick;
        return;
    }
    count -= delay;
    delay = 0;
    if (IsSkeletal())
        AdvanceSkeletal(tick, count);
    else
        AdvanceFrameList(count);
}

// The same result as stepping one frame per tick, count times, computed in closed form.
void FramePlayer::AdvanceSkeletal(std::uint32_t tick, std::uint32_t count)
{
    if (count == 0) {
        frameStartTick = tick;
        return;
    }
    const std::uint32_t frameCount = GetFrameCount();
    // Ticks until frame reaches frameCount; a frame already there needs one more step to trigger
    // the end or the loop.
    const std::uint64_t toEnd = frame < frameCount ? frameCount - frame : 1;
    if (count < toEnd) {
        frame += count;
        frameStartTick = tick;
        return;
    }
    // Steps before the one that reaches the end each restart the frame's tick.
    if (toEnd > 1)
        frameStartTick = tick;
    std::uint64_t steps = count - toEnd;
    frame = static_cast<std::uint32_t>(frame + toEnd);
    if (!Loops()) {
        End();
        return;
    }
    const bool counted = loopMode == static_cast<std::int32_t>(LoopMode::Counted);
    const std::uint32_t period = static_cast<std::uint32_t>(loopOffset);
    // Lands on the first frame of the loop. The offset is at most the frame count, so this does
    // not go below 0.
    frame -= period;
    if (counted)
        ++loopCount;
    if (loopCount >= maxLoops) {
        End();
        return;
    }
    frameStartTick = tick;
    // From the loop start, each full period is one more pass. From frame 0 of 30 with period 10
    // and 47 ticks, 17 steps remain: one pass more and frame 27.
    std::uint64_t passes = steps / period;
    if (counted && passes >= static_cast<std::uint64_t>(maxLoops - loopCount)) {
        loopCount = maxLoops;
        End();
        return;
    }
    if (counted)
        loopCount += static_cast<std::uint32_t>(passes);
    frame += static_cast<std::uint32_t>(steps % period);
}

void FramePlayer::AdvanceFrameList(std::uint32_t countIn)
{
    const std::uint32_t frameCount = GetFrameCount();
    const bool counted = loopMode == static_cast<std::int32_t>(LoopMode::Counted);
    std::int64_t count = countIn;
    const std::uint32_t loopStart = Loops() ? frameCount - static_cast<std::uint32_t>(loopOffset) : frameCount;
    // A shortcut for long gaps: walk to the loop section, then divide away whole passes. A whole
    // pass from a frame in the section returns to that same frame, so the result matches the plain
    // walk below.
    if (count > 100 && Loops()) {
        while (frame < loopStart && count > Duration(frame)) {
            count -= Duration(frame);
            ++frame;
        }
        if (frame >= loopStart) {
            const std::int64_t section = DurationSum(loopStart, frameCount);
            if (section > 0) {
                // Whole passes leave at least one tick: a frame stays current through the tick its
                // duration after its start, so a remainder of 0 would show the next frame too early.
                std::int64_t passes = (count - 1) / section;
                // A counted loop keeps its last pass for the walk, which ends the player there.
                if (counted)
                    passes = std::min<std::int64_t>(passes, loopCount < maxLoops ? maxLoops - loopCount - 1 : 0);
                count -= passes * section;
                if (counted)
                    loopCount += static_cast<std::uint32_t>(passes);
            }
        }
    }
    // The test is strict: with a duration of 4, a count of 4 keeps the frame and 5 moves on with 1
    // tick left.
    while (count > Duration(frame)) {
        count -= Duration(frame);
        ++frame;
        if (frame < frameCount)
            continue;
        if (Loops()) {
            frame -= static_cast<std::uint32_t>(loopOffset);
            if (counted)
                ++loopCount;
        }
        if (loopCount >= maxLoops || frame >= frameCount) {
            End();
            return;
        }
        // A loop section of no time could never use the ticks up.
        if (DurationSum(loopStart, frameCount) == 0)
            break;
    }
    // The leftover ticks belong to the current frame, so its start is set back by them and the
    // next call counts them again.
    frameStartTick = currentTick - static_cast<std::uint32_t>(count);
}

// The flag is set before the callback, and callers return right after, so a callback that restarts
// the player is not overwritten.
void FramePlayer::End()
{
    ended = 1;
    if (onEnd)
        onEnd();
}

// Counts frames for skeletal sequences and ticks for frame lists. Durations 4, 6, 5 with frame 2
// begun 3 ticks ago give 13.
std::int32_t FramePlayer::GetPosition() const
{
    if (IsSkeletal())
        return static_cast<std::int32_t>(frame);
    const std::uint64_t durationCount = frames ? frames->durations.size() : 0;
    const std::int64_t before = DurationSum(0, std::min<std::uint64_t>(frame, durationCount));
    return static_cast<std::int32_t>(before + static_cast<std::int64_t>(currentTick - frameStartTick));
}

// Uses the same unit as GetPosition, and returns length when nothing loops. Durations 4, 6, 5 with
// a loop offset of 2 give 4.
std::int32_t FramePlayer::GetLoopStart() const
{
    if (loopOffset == -1)
        return length;
    const std::uint32_t first = GetFrameCount() - static_cast<std::uint32_t>(loopOffset);
    if (IsSkeletal())
        return static_cast<std::int32_t>(first);
    return static_cast<std::int32_t>(DurationSum(0, first));
}

}  // namespace kor::game
