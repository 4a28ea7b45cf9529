#pragma once

#include "core/SharedPtr.h"
#include "core/io/ByteReader.h"
#include "ui/components/AnimationBinding.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace kor::ui {

class Component;

// A keyframe value: the tagged value the appliers take.
using KeyframeValue = AnimationValue;

// One point of an easing curve. The segment ending at a point is a cubic Bezier through the previous
// point, the previous point's control point, this point's control point and this point; linear is
// set when both control points coincide with their points.
struct EasingCurvePoint {
    float x = 0.0f;
    float y = 0.0f;
    float controlX = 0.0f;
    float controlY = 0.0f;
    bool linear = false;
};

// A timing curve of the animation data: y over x, x growing from 0 to 1.
class EasingCurve {
public:
    // Record: count (uint8), then per point four big-endian floats x, y, control x, control y. A
    // short record keeps the whole points read; false when it ran out.
    bool Decode(io::ByteReader& reader);
    // The curve's y at x: the last y with fewer than two points, at x = 1 or beyond the last point;
    // x itself with no points at all.
    float Evaluate(float x) const;

    std::vector<EasingCurvePoint> points;
};

using EasingCurveHandle = kor::shared_ptr<const EasingCurve>;
using EasingCurveTable = std::vector<EasingCurveHandle>;

// Animation targets and modes.
enum : std::int32_t {
    kAnimateSize,
    kAnimateWidth,
    kAnimateHeight,
    kAnimatePosition,
    kAnimateX,
    kAnimateY,
    kAnimateColour,
    kAnimateAlpha,
    kAnimateNothing,
};
enum : std::int32_t { kAnimationSet, kAnimationAdd, kAnimationMultiply };

// One animation definition: timing (a curve, or an easing type with a loop mode) and keyframes of
// one kind spread evenly over the eased progress 0..1.
class KeyframeTrack {
public:
    // Record: easing source (1 curve index int32, 2 easing type int32 and loop flag uint8, anything
    // else ends the record), target, mode, count (uint16) and the keyframes. A curve index outside
    // curves leaves no curve (the easing type serves) and is reported. A short record keeps the
    // keyframes read whole; false when it ran out.
    bool Decode(io::ByteReader& reader, const EasingCurveTable& curves);
    // Appends a keyframe of the first keyframe's kind; other kinds are dropped (false).
    bool Append(const KeyframeValue& value);
    // The keys a progress lies between and the blend: false without keyframes.
    bool Evaluate(float progress, AnimationSegment& out) const;

    EasingCurveHandle curve;
    std::int32_t easingType = 0;
    std::int32_t loopMode = 0;
    std::int32_t target = kAnimateNothing;
    std::int32_t mode = 3;
    std::vector<KeyframeValue> keyframes;
};

using KeyframeTrackHandle = kor::shared_ptr<KeyframeTrack>;
using KeyframeTrackTable = std::vector<KeyframeTrackHandle>;

// The value mirrored beyond near, one key step away from far.
KeyframeValue ExtrapolateKeyframe(const KeyframeValue& near, const KeyframeValue& far);

using ComponentHandle = kor::shared_ptr<Component>;
using AnimationCompletion = std::function<void(const ComponentHandle&)>;

// One track playing on one component. A frame reads the clock, the handles and the binding's
// dispatch, state and property: they come first and fill the record's first two cache lines (the
// record starts on a line); the binding's function objects and the completion action follow.
class alignas(64) AnimationPlayer {
public:
    // Moves the clock; false once finished (no repeats left, or the component gone: held by nothing
    // but its players in the manager).
    bool Advance(float seconds);
    // Evaluates the track at progress and writes the bound property.
    void Apply(float progress);
    bool IsFinished() const;

    KeyframeTrackHandle track;
    ComponentHandle component;
    float duration = 0.0f;
    float delay = 0.0f;
    float gap = 0.0f;
    std::int32_t repeatsLeft = 0;
    float time = 0.0f;
    AnimationBinding binding;
    AnimationCompletion onComplete;

private:
    friend class AnimationManager;
    // Advance of an unfinished player and Apply, as the manager's frame loop runs them (inline
    // there). True when the frame called code outside the animations (see frame::Run).
    bool Play(float seconds);
    bool PlayOn();
    bool Show(float progress);
    bool ShowInside(float progress);  // progress in 0..1, 1 excluded
    // Show's general case: the track evaluated, then the binding applied.
    bool ShowEvaluated(float progress);
    // A play ran past its duration: counts the repeats off and gives the progress to apply.
    float EndPlay();

    std::uint16_t m_slot = 0;
    // The manager's players of the component, this one among them; each holds one reference to it.
    const std::vector<AnimationPlayer*>* m_componentPlayers = nullptr;
};

// Owns the players (a fixed pool), the deferred (script-built) definitions and the delayed starts.
// Main thread only.
class AnimationManager {
public:
    static constexpr std::size_t kPoolSize = 1024;
    static constexpr std::size_t kPendingRoom = 128;
    static constexpr std::size_t kDeferredRoom = 32;
    static constexpr std::size_t kDelayedRoom = 8;
    // Ids below this name definitions of the table; deferred ones count up from it + 1.
    static constexpr std::uint32_t kFirstDeferredId = 0x1000000;
    // The largest deferred id: the largest a script int holds.
    static constexpr std::uint32_t kLastDeferredId = 0x7fffffff;

    struct DeferredAnimation {
        std::uint32_t id = 0;
        KeyframeTrackHandle track;
    };
    using StartAction = std::function<void(const KeyframeTrackHandle&, const ComponentHandle&)>;

    AnimationManager();
    virtual ~AnimationManager();
    AnimationManager(const AnimationManager&) = delete;
    AnimationManager& operator=(const AnimationManager&) = delete;

    virtual const EasingCurveTable& GetCurves() const;
    virtual const KeyframeTrackTable& GetDefinitions() const;

    // The table entry (id below kFirstDeferredId) or the deferred definition; the empty handle else.
    const KeyframeTrackHandle& FindDefinition(std::uint32_t id) const;
    // Where the process-wide deferred id counter goes on (tests).
    static void SetNextDeferredId(std::uint32_t id);
    // New deferred definitions without keyframes: with curve curveIndex of the table (none when
    // outside it), or with an easing type (loop mode 1 when loop is set).
    DeferredAnimation CreateDefinition(std::int32_t curveIndex, std::int32_t target, std::int32_t mode);
    DeferredAnimation CreateEasedDefinition(std::int32_t easingType, bool loop, std::int32_t target,
                                            std::int32_t mode);

    // The player of track on component, or null (full pool, empty handles). Non-finite or negative
    // times count as 0.
    AnimationPlayer* StartAnimation(const KeyframeTrackHandle& track, const ComponentHandle& component,
                                    float duration, float delay, std::int32_t repeats, float gap, bool merge,
                                    AnimationCompletion onComplete);
    void QueueDelayedStart(const DeferredAnimation& animation, const ComponentHandle& component, float duration,
                           float delay, StartAction onStart);

    // Once per drawn frame.
    void Update(float seconds);
    // Releases the players found finished, after running their completion actions. A player that
    // one of those actions finishes after its own turn stays until the next pass.
    void ReleaseFinished();
    void UpdateDelayedStarts(float seconds);

    // For the script commands: the running players, and those of one component in start order.
    std::span<AnimationPlayer* const> GetActivePlayers() const { return {m_active.data(), m_activeCount}; }
    std::span<AnimationPlayer* const> GetPlayers(const Component* component) const;
    std::size_t GetPlayerCount() const { return m_poolCount; }
    std::size_t GetDeferredCount() const { return m_deferred.size(); }
    std::size_t GetDelayedStartCount() const { return m_delayed.size(); }
    // Pool arrays, lists and the per-component map agree (tests and fuzzing).
    bool IsConsistent() const;

private:
    // The component is held weakly: a start whose component is gone by then is dropped unrun.
    struct DelayedStart {
        KeyframeTrackHandle track;
        kor::weak_ptr<Component> component;
        StartAction onStart;
        float duration = 0.0f;
        float counter = 0.0f;
    };

    AnimationPlayer* TakePlayer();
    void ReturnPlayer(AnimationPlayer* player);
    DeferredAnimation AddDeferred(KeyframeTrackHandle track);
    void RemoveFromComponentList(AnimationPlayer* player);
    // ReleaseFinished; true when it ran completion actions (which may have finished kept players).
    bool ReleasePass();

    std::vector<DeferredAnimation> m_deferred;
    std::unique_ptr<std::optional<AnimationPlayer>[]> m_pool;
    std::array<std::uint16_t, kPoolSize> m_dense{};
    std::array<std::uint16_t, kPoolSize> m_positionOf{};
    std::size_t m_poolCount = 0;
    std::array<AnimationPlayer*, kPoolSize> m_active{};
    std::size_t m_activeCount = 0;
    bool m_releasing = false;
    std::vector<AnimationPlayer*> m_pending;
    std::array<AnimationPlayer*, kPoolSize> m_scratch{};
    std::unordered_map<const Component*, std::vector<AnimationPlayer*>> m_byComponent;
    std::vector<DelayedStart> m_delayed;
};

}  // namespace kor::ui
