#pragma once

#include "core/ObjectPool.h"
#include "core/SharedPtr.h"
#include "graphics/animation/FrameEndCallback.h"
#include "graphics/animation/LoopMode.h"
#include "graphics/animation/SequenceFrames.h"

#include <cstdint>

namespace kor::game {

// Plays one sequence over its prepared frames on two clocks: client ticks choose the current
// frame, loops and the end; the animation clock's nanoseconds give the controller a smooth
// position between ticks. Main thread only; made from a process-wide pool (Make).
class FramePlayer {
public:
    static constexpr std::uint64_t kNsPerFrame = 20'000'000;

    // loopOffset comes from content: 0 (or below) is taken as "never loops" and a value above
    // the frame count as the whole sequence, so no later step divides by 0 or reads before the
    // first frame.
    FramePlayer(shared_ptr<SequenceFrames> frames, LoopMode loopMode, std::uint32_t delay, std::uint32_t startTick,
                bool randomStart, std::int32_t loopOffset, std::uint32_t maxLoops, bool wrap);

    static shared_ptr<FramePlayer> Make(shared_ptr<SequenceFrames> frames, LoopMode loopMode, std::uint32_t delay,
                                        std::uint32_t startTick, bool randomStart, std::int32_t loopOffset,
                                        std::uint32_t maxLoops, bool wrap);

    void Start(std::uint32_t tick, std::uint32_t delay);
    // Starts as if the sequence had been playing for elapsedNs with loops passes already counted.
    void StartAt(std::uint32_t tick, std::uint64_t elapsedNs, std::uint32_t loops, std::uint32_t delay);
    // Brings the player up to tick; any gap costs constant time for a skeletal sequence and one
    // pass over the intro frames plus a division for a looping frame list. A tick more than 2^31
    // behind the current frame's start restarts counting there.
    void AdvanceTo(std::uint32_t tick);

    std::int32_t GetPosition() const;
    std::int64_t GetPositionNs() const { return static_cast<std::int64_t>(GetPosition()) * kNsPerFrame; }
    std::int32_t GetLoopStart() const;
    std::uint32_t GetFrameCount() const;
    bool IsSkeletal() const { return frames && frames->clip; }

    FrameEndCallback onEnd;
    shared_ptr<SequenceFrames> frames;
    std::int32_t loopMode = 0;
    std::int32_t loopOffset = -1;
    std::uint8_t wrap = 0;
    std::uint32_t loopCount = 0;
    std::uint32_t maxLoops = 0;
    std::uint8_t ended = 0;
    std::uint8_t interrupted = 0;
    std::uint32_t delay = 0;
    std::int32_t length = 0;
    std::uint32_t frameStartTick = 0;
    std::uint32_t currentTick = 0;
    std::uint32_t frame = 0;
    std::uint32_t startFrame = 0;
    std::uint8_t randomStart = 0;
    std::uint64_t startTime = 0;
    std::uint64_t lastTime = 0;
    std::int32_t startLag = 0;

private:
    bool Loops() const { return loopOffset != -1 && loopMode != static_cast<std::int32_t>(LoopMode::Once); }
    // A frame's duration in frame units; negative or missing durations count as 0.
    std::int64_t Duration(std::uint64_t index) const;
    std::int64_t DurationSum(std::uint64_t from, std::uint64_t to) const;
    void AdvanceSkeletal(std::uint32_t tick, std::uint32_t count);
    void AdvanceFrameList(std::uint32_t count);
    void StartAtSkeletal(std::uint32_t tick, std::uint64_t remainingNs, std::uint64_t playedNs, std::uint32_t loops);
    void StartAtFrameList(std::uint32_t tick, std::uint64_t remainingNs, std::uint64_t playedNs);
    void End();
};

}  // namespace kor::game

KOR_OBJECT_POOL_TRAITS(kor::game::FramePlayer, 512, true);
