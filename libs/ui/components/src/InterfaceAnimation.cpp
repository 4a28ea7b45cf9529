/*
 * Decodes easing curves and keyframe tracks, turns the progress of a play into two keys and a
 * position between them, and runs such plays on components. AnimationManager::Update drives a
 * frame: pending starts join the active list, the release pass runs completion actions and returns
 * finished players to the pool, the others advance and hand their segment to frame::Run, and
 * delayed starts come last. A player in use stands in the active or the pending list and also in
 * its component's list, and IsConsistent checks that these agree. While m_releasing is set, new
 * starts go to the pending list.
 */
#include "ui/components/InterfaceAnimation.h"

#include "core/math/Easing.h"
#include "core/math/Polynomial.h"
#include "heap/Assert.h"
#include "ui/components/Component.h"
#include "ui/components/src/AnimationFrame.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <utility>

namespace kor::ui {
namespace {

constexpr const char* kAnimationPath = "libs/ui/components/InterfaceAnimation";

// Only tells the assert handler. The callers then carry on with a fallback, so a bad curve index,
// for one, does not make a decode fail.
void ReportAnimationProblem(int line, std::string message)
{
    core::GetAssertHandler()->OnAssert("", kAnimationPath, line, message);
}

// The process-wide counter of deferred definition ids.
std::atomic<std::uint32_t> g_nextDeferredId{AnimationManager::kFirstDeferredId + 1};

// Next id of a deferred definition; after the largest id a script int holds it starts again at the
// first deferred id.
std::uint32_t NextDeferredId()
{
    constexpr std::uint32_t kFirst = AnimationManager::kFirstDeferredId + 1;
    std::uint32_t current = g_nextDeferredId.load(std::memory_order_relaxed);
    std::uint32_t id = 0;
    std::uint32_t following = 0;
    // A failed exchange reloads current, so id and following are worked out again and two threads
    // cannot take the same step of the counter. Relaxed order is enough, as the counter publishes
    // no other data.
    do {
        id = current > AnimationManager::kLastDeferredId || current < kFirst ? kFirst : current;
        following = id == AnimationManager::kLastDeferredId ? kFirst : id + 1;
    } while (!g_nextDeferredId.compare_exchange_weak(current, following, std::memory_order_relaxed));
    return id;
}

// NaN, infinities and negative times become 0, so the player arithmetic can rely on durations,
// delays and gaps that are finite and not negative.
float TimeOrZero(float seconds)
{
    return std::isfinite(seconds) && seconds > 0.0f ? seconds : 0.0f;
}

// Computes 2a - b in unsigned arithmetic, where overflow wraps instead of being undefined: a =
// 2147483647 with b = 0 gives -2.
std::int32_t WrapTwiceMinus(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(2u * static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// One coordinate of a cubic Bezier at parameter s, with q and p as the end values and qc and pc as
// the control values; s = 0 gives q and s = 1 gives p.
float BezierY(float q, float qc, float pc, float p, float s)
{
    const float r = 1.0f - s;
    return r * r * r * q + 3.0f * r * r * s * qc + 3.0f * r * s * s * pc + s * s * s * p;
}

// The keys a frame lies between, by reference (a mirrored key in beyond); from is null without
// keyframes.
struct SegmentView {
    // Both pointers refer to the track's keyframes or to the caller's beyond, so a view must not
    // outlive either of them.
    const KeyframeValue* from = nullptr;
    const KeyframeValue* to = nullptr;
    float t = 0.0f;
};

// The eased progress of a track. The common timing, linear with the clamping loop mode, is
// Ease(0, ApplyLoopMode(progress, 0)) written out: progress kept to 0..1, NaN as 0.
float EasedProgress(const KeyframeTrack& track, float progress)
{
    // A curve takes precedence: it gets the raw progress, and easingType and loopMode are not
    // looked at.
    if (track.curve)
        return track.curve->Evaluate(progress);
    if (track.easingType == 0 && track.loopMode == 0) {
        if (std::isnan(progress) || progress < 0.0f)
            return 0.0f;
        return progress > 1.0f ? 1.0f : progress;
    }
    return math::Ease(track.easingType, math::ApplyLoopMode(progress, track.loopMode));
}

// Spreads the eased progress evenly over the n - 1 segments between the keys. With 5 keys and an
// eased progress of 0.6, s is 2.4, so the view is keys 2 and 3 with t = 0.4.
SegmentView EvaluateView(const KeyframeTrack& track, float progress, KeyframeValue& beyond)
{
    const std::vector<KeyframeValue>& keys = track.keyframes;
    const std::size_t n = keys.size();
    if (n == 0)
        return {};
    if (n == 1)
        return {&keys[0], &keys[0], 0.0f};
    float e = EasedProgress(track, progress);
    if (!std::isfinite(e))
        e = 0.0f;
    // An easing that swings below 0 runs from a key mirrored about the first one. At e = -0.25, t
    // is 0.75, a quarter of a segment before the first key; the swing is capped at one whole
    // segment.
    if (e < 0.0f) {
        beyond = ExtrapolateKeyframe(keys[0], keys[1]);
        return {&beyond, &keys[0], std::max(e, -1.0f) + 1.0f};
    }
    // The same past the end: e = 1.25 gives t = 0.25 between the last key and its mirrored
    // neighbour.
    if (e > 1.0f) {
        beyond = ExtrapolateKeyframe(keys[n - 1], keys[n - 2]);
        return {&keys[n - 1], &beyond, std::min(e, 2.0f) - 1.0f};
    }
    if (e == 1.0f)
        return {&keys[n - 1], &keys[n - 1], 1.0f};
    const float s = static_cast<float>(n - 1) * e;
    // The bound keeps i + 1 a valid index however the product rounds.
    const std::size_t i = std::min(static_cast<std::size_t>(s), n - 2);
    return {&keys[i], &keys[i + 1], s - static_cast<float>(i)};
}

}  // namespace

// ---- Easing curve ----

bool EasingCurve::Decode(io::ByteReader& reader)
{
    points.clear();
    const std::uint8_t count = reader.ReadUInt8();
    if (reader.HasFailed())
        return false;
    // An empty curve is reported but still decodes; Evaluate then returns x unchanged.
    if (count == 0)
        ReportAnimationProblem(__LINE__, "easing curve without points");
    // A point takes 16 bytes, so no more room is reserved than the remaining data could fill.
    points.reserve(std::min<std::size_t>(count, reader.Remaining() / 16));
    for (std::uint8_t i = 0; i < count; ++i) {
        EasingCurvePoint point;
        point.x = reader.ReadFloat();
        point.y = reader.ReadFloat();
        point.controlX = reader.ReadFloat();
        point.controlY = reader.ReadFloat();
        if (reader.HasFailed())
            return false;
        if (!points.empty()) {
            const EasingCurvePoint& previous = points.back();
            // Marks the segment that ends at this point as straight when both of its control
            // points coincide with their own points. The flag of the first point is not set here,
            // and Evaluate does not read it, since its segments start at k = 1.
            point.linear = previous.controlX == previous.x && previous.controlY == previous.y &&
                           point.controlX == point.x && point.controlY == point.y;
        }
        points.push_back(point);
    }
    return true;
}

float EasingCurve::Evaluate(float x) const
{
    if (points.empty())
        return x;
    const EasingCurvePoint& last = points.back();
    // A single point makes a constant curve, and progress 1 gives the last y even when the last
    // point lies beyond x = 1.
    if (points.size() < 2 || x == 1.0f || x >= last.x)
        return last.y;
    // Stops at the first point from index 1 on that is not left of x. With points at 0, 0.5 and 1,
    // x = 0.7 ends at k = 2 and gives u = 0.4. An x before the first point uses the first segment.
    std::size_t k = 1;
    while (k + 1 < points.size() && points[k].x < x)
        ++k;
    const EasingCurvePoint& q = points[k - 1];
    const EasingCurvePoint& p = points[k];
    const float width = p.x - q.x;
    // Two points at the same x, or a width that is not finite, would spoil the division below, so
    // the curve jumps to the later point.
    if (!(width != 0.0f) || !std::isfinite(width))
        return p.y;
    const float u = (x - q.x) / width;
    if (p.linear)
        return q.y + (p.y - q.y) * u;
    // The control points' x values are scaled to the unit segment, as u is. The parameter found
    // for u along x is then used to read the curve's y.
    const float s = math::InverseCubicBezier(0.0f, (q.controlX - q.x) / width, (p.controlX - q.x) / width, 1.0f, u);
    return BezierY(q.y, q.controlY, p.controlY, p.y, s);
}

// ---- Keyframe track ----

bool KeyframeTrack::Decode(io::ByteReader& reader, const EasingCurveTable& curves)
{
    // The source byte selects the timing: 1 is followed by an index into the curve table, 2 by an
    // easing type and a loop flag. With other values nothing more is read and the track keeps its
    // fields as they are.
    const std::uint8_t source = reader.ReadUInt8();
    if (source == 1) {
        const std::int32_t index = reader.ReadInt32();
        if (reader.HasFailed())
            return false;
        if (index >= 0 && static_cast<std::size_t>(index) < curves.size()) {
            curve = curves[static_cast<std::size_t>(index)];
        } else {
            // The track falls back to its easingType and loopMode. Decoding goes on, because the
            // data after the index can still be read.
            curve = {};
            ReportAnimationProblem(__LINE__, "curve index " + std::to_string(index) + " outside the table of " +
                                                 std::to_string(curves.size()));
        }
    } else if (source == 2) {
        easingType = reader.ReadInt32();
        loopMode = reader.ReadUInt8() == 1 ? 1 : 0;
    } else {
        return !reader.HasFailed();
    }
    const std::uint8_t newTarget = reader.ReadUInt8();
    const std::uint8_t newMode = reader.ReadUInt8();
    const std::uint16_t count = reader.ReadUInt16();
    if (reader.HasFailed())
        return false;
    // Assigned only once the whole header has been read, so a header cut short leaves the old
    // target, mode and keyframes in place.
    target = newTarget;
    mode = newMode;
    keyframes.clear();
    const bool pair = target == kAnimateSize || target == kAnimatePosition;
    const bool colour = target == kAnimateColour;
    // Multiplying tracks store their factors in thousandths, so 1500 is read as 1.5. Colours are
    // read the same way in each mode.
    const bool factors = mode == kAnimationMultiply;
    const std::size_t bytesEach = pair ? 8 : colour ? 12 : 4;
    keyframes.reserve(std::min<std::size_t>(count, reader.Remaining() / bytesEach));
    for (std::uint16_t i = 0; i < count; ++i) {
        KeyframeValue value;
        if (pair) {
            const std::int32_t x = reader.ReadInt32();
            const std::int32_t y = reader.ReadInt32();
            value = factors ? KeyframeValue::FloatPair(static_cast<float>(x) / 1000.0f, static_cast<float>(y) / 1000.0f)
                            : KeyframeValue::IntPair(x, y);
        } else if (colour) {
            const std::int32_t r = reader.ReadInt32();
            const std::int32_t g = reader.ReadInt32();
            const std::int32_t b = reader.ReadInt32();
            // Each channel is read as 32 bits, but only the low 16 are kept.
            value = KeyframeValue::Colour(static_cast<std::int16_t>(r), static_cast<std::int16_t>(g),
                                          static_cast<std::int16_t>(b));
        } else {
            const std::int32_t v = reader.ReadInt32();
            value = factors ? KeyframeValue::Float(static_cast<float>(v) / 1000.0f) : KeyframeValue::Int(v);
        }
        if (reader.HasFailed())
            return false;
        Append(value);
    }
    return true;
}

// All keys of a track share the kind of its first key; a value of another kind is refused and the
// track stays unchanged. ExtrapolateKeyframe depends on this, as it reads both keys by the kind of
// the nearer one.
bool KeyframeTrack::Append(const KeyframeValue& value)
{
    if (!keyframes.empty() && keyframes.front().kind != value.kind)
        return false;
    keyframes.push_back(value);
    return true;
}

bool KeyframeTrack::Evaluate(float progress, AnimationSegment& out) const
{
    KeyframeValue beyond;
    const SegmentView view = EvaluateView(*this, progress, beyond);
    if (!view.from)
        return false;
    // Copies the keys, since the view may point to the local beyond. On false, out is left
    // untouched.
    out = {*view.from, *view.to, view.t};
    return true;
}

// Continues the track by one step on the other side of near, which is 2 * near - far: near = 10
// and far = 30 give -10.
KeyframeValue ExtrapolateKeyframe(const KeyframeValue& near, const KeyframeValue& far)
{
    KeyframeValue out = near;
    switch (near.kind) {
    case KeyframeValue::kInt:
    case KeyframeValue::kIntPair:
        for (int k = 0; k < 2; ++k)
            out.i[k] = WrapTwiceMinus(near.i[k], far.i[k]);
        break;
    case KeyframeValue::kFloat:
    case KeyframeValue::kFloatPair:
        for (int k = 0; k < 2; ++k)
            out.f[k] = near.f[k] - far.f[k] + near.f[k];
        break;
    case KeyframeValue::kByte:
        out.i[0] = std::clamp(2 * near.i[0] - far.i[0], 0, 255);
        break;
    case KeyframeValue::kColour:
        // The step is the difference of the low bytes, added to the full value of near and then
        // clamped: near = 200 and far = 100 give 300, kept as 255.
        for (int k = 0; k < 3; ++k)
            out.i[k] = std::clamp(near.i[k] + (near.i[k] & 0xff) - (far.i[k] & 0xff), 0, 255);
        break;
    default:  // a packed colour stays as it is
        break;
    }
    return out;
}

// ---- Player ----

bool AnimationPlayer::IsFinished() const
{
    if (repeatsLeft == 0 || !component)
        return true;
    // Gone: every reference left is one of the component's players here (one each).
    const std::size_t held = m_componentPlayers ? m_componentPlayers->size() : 1;
    // With three players on a component, a use count of 3 means that only they still hold it, and
    // a count of 4 that someone else does too. A player outside a manager's list counts just
    // itself.
    return static_cast<std::size_t>(component.UseCount()) <= held;
}

[[gnu::always_inline]] inline bool AnimationPlayer::Show(float progress)
{
    // NaN fails this test as well and is left to ShowEvaluated, which needs a track and so is
    // called only when there is one.
    if (progress >= 0.0f && progress < 1.0f)
        return ShowInside(progress);
    return track ? ShowEvaluated(progress) : false;
}

// The frame's common case written out, so that the manager's loop runs it without a call: two keys,
// linear timing with the clamping loop mode and a progress inside the play give exactly
// EvaluateView's {k0, k1, progress}. Everything else evaluates through EvaluateView.
[[gnu::always_inline]] inline bool AnimationPlayer::ShowInside(float progress)
{
    const KeyframeTrack* played = track.Get();
    if (!played)
        return false;
    const std::vector<KeyframeValue>& keys = played->keyframes;
    if (keys.size() != 2 || played->curve || (played->easingType | played->loopMode) != 0)
        return ShowEvaluated(progress);
    return frame::Run(binding, keys[0], keys[1], progress);
}

// Needs a track. The local beyond has to live until frame::Run returns, because the view may point
// to it. False also covers a track without keyframes.
bool AnimationPlayer::ShowEvaluated(float progress)
{
    KeyframeValue beyond;
    const SegmentView view = EvaluateView(*track, progress, beyond);
    if (!view.from)
        return false;
    return frame::Run(binding, *view.from, *view.to, view.t);
}

// Shows one progress without touching time or repeats; StartAnimation uses it to put a cancelled
// play back to its start.
void AnimationPlayer::Apply(float progress)
{
    Show(progress);
}

// Time starts at minus the delay, so nothing is shown until it passes 0. The result comes from
// frame::Run, and Update takes true to mean that outside code may have run.
[[gnu::always_inline]] inline bool AnimationPlayer::Play(float seconds)
{
    time += seconds;
    if (time <= 0.0f)
        return false;
    if (time < duration) {  // a play under way (the duration is above 0): the common frame, inline
        const float progress = time / duration;
        if (progress < 1.0f)
            return ShowInside(progress);
    }
    return PlayOn();
}

// Play's other cases, out of the frame loop: the end of a play (with the repeats it passed), or
// nothing to play.
bool AnimationPlayer::PlayOn()
{
    float progress = 1.0f;
    // A time exactly at the duration shows the end but does not count the play yet; the next step
    // forward does that through EndPlay.
    if (time <= duration)
        progress = time / duration;
    else if (!(duration > 0.0f))  // nothing to play: the end at once
        repeatsLeft = 0;
    else
        progress = EndPlay();
    return Show(progress);
}

// The checked form of Play, for callers outside the frame loop. It returns whether the player was
// still unfinished, not what Play returned.
bool AnimationPlayer::Advance(float seconds)
{
    if (IsFinished())
        return false;
    Play(seconds);
    return true;
}

// Called with time past a duration above 0; counts off the plays that are over and returns the
// progress to show. With duration 2, gap 1, 5 repeats left and time 8.5, the first step leaves 4
// repeats and time 5.5, k = 1 leaves 3 and 2.5, and the gap check leaves 2 and -0.5. The result is
// 1, as the player waits in a gap.
float AnimationPlayer::EndPlay()
{
    --repeatsLeft;
    const float period = duration + gap;
    time -= period;
    if (time > 0.0f) {
        const float k = std::floor(time / period);
        // A long step can use up the remaining plays, and the animation then rests at its end.
        // Past this test k is below repeatsLeft, so the cast to an integer is in range.
        if (k >= static_cast<float>(repeatsLeft)) {
            repeatsLeft = 0;
            return 1.0f;
        }
        repeatsLeft -= static_cast<std::int32_t>(k);
        time -= k * period;
        // The rest lies in the gap after a further play, so that play is over too, and time turns
        // negative until the next one begins.
        if (time > duration) {
            time -= period;
            --repeatsLeft;
        }
    }
    return repeatsLeft == 0 || time < 0.0f ? 1.0f : time / duration;
}

// ---- Manager ----

namespace {

// Whether players are finished (AnimationPlayer::IsFinished), for a pass over the active list: the
// players of one component mostly follow each other, so a component found alive is not asked again
// until Forget, which code that may drop components (actions, function objects, notices) calls for.
class FinishedCheck {
public:
    bool operator()(const AnimationPlayer& player)
    {
        // Asked before the remembered component, because the repeat count belongs to the single
        // player and not to the component.
        if (player.repeatsLeft == 0)
            return true;
        const SharedControlBlock* block = player.component.GetControlBlock();
        if (block && block == m_alive)
            return false;
        if (player.IsFinished())
            return true;
        m_alive = block;
        return false;
    }
    void Forget() { m_alive = nullptr; }

private:
    const SharedControlBlock* m_alive = nullptr;
};

}  // namespace

AnimationManager::AnimationManager() : m_pool(new std::optional<AnimationPlayer>[kPoolSize])
{
    // m_dense lists the pool slots with those in use first, m_poolCount of them, and m_positionOf
    // is its inverse. Both start as the identity.
    for (std::size_t i = 0; i < kPoolSize; ++i) {
        m_dense[i] = static_cast<std::uint16_t>(i);
        m_positionOf[i] = static_cast<std::uint16_t>(i);
    }
    m_deferred.reserve(kDeferredRoom);
    m_pending.reserve(kPendingRoom);
    m_delayed.reserve(kDelayedRoom);
}

AnimationManager::~AnimationManager() = default;

const EasingCurveTable& AnimationManager::GetCurves() const
{
    static const EasingCurveTable empty;
    return empty;
}

const KeyframeTrackTable& AnimationManager::GetDefinitions() const
{
    static const KeyframeTrackTable empty;
    return empty;
}

// Ids below kFirstDeferredId index the definition table, the others are searched in m_deferred,
// which must stay sorted by id. The reference may point into m_deferred, so copy the handle before
// a call that adds or drops deferred definitions.
const KeyframeTrackHandle& AnimationManager::FindDefinition(std::uint32_t id) const
{
    static const KeyframeTrackHandle none;
    if (id < kFirstDeferredId) {
        const KeyframeTrackTable& table = GetDefinitions();
        return id < table.size() ? table[id] : none;
    }
    const auto it = std::lower_bound(m_deferred.begin(), m_deferred.end(), id,
                                     [](const DeferredAnimation& d, std::uint32_t key) { return d.id < key; });
    return it != m_deferred.end() && it->id == id ? it->track : none;
}

// The counter is shared by all managers of the process. NextDeferredId brings a value outside the
// deferred range back to its first id.
void AnimationManager::SetNextDeferredId(std::uint32_t id) { g_nextDeferredId.store(id, std::memory_order_relaxed); }

AnimationManager::DeferredAnimation AnimationManager::AddDeferred(KeyframeTrackHandle track)
{
    // An id still held here after a wrap is passed over (the list is far shorter than the id range).
    std::uint32_t id = NextDeferredId();
    while (FindDefinition(id))
        id = NextDeferredId();
    DeferredAnimation record{id, std::move(track)};
    // Ids grow, so the list stays sorted; after a wrap the record goes to its place.
    const auto at = std::lower_bound(m_deferred.begin(), m_deferred.end(), record.id,
                                     [](const DeferredAnimation& d, std::uint32_t key) { return d.id < key; });
    // The list keeps a copy, so the returned record is a second reference to the track. Update
    // drops a definition once the list holds the last one, so the caller must keep the record or
    // start an animation with it before then.
    m_deferred.insert(at, record);
    return record;
}

// The track starts without keyframes and shows nothing until some are appended. A curve index
// outside the table leaves it without a curve, with no report.
AnimationManager::DeferredAnimation AnimationManager::CreateDefinition(std::int32_t curveIndex, std::int32_t target,
                                                                       std::int32_t mode)
{
    auto track = kor::MakeShared<KeyframeTrack>();
    const EasingCurveTable& curves = GetCurves();
    if (curveIndex >= 0 && static_cast<std::size_t>(curveIndex) < curves.size())
        track->curve = curves[static_cast<std::size_t>(curveIndex)];
    track->target = target;
    track->mode = mode;
    return AddDeferred(std::move(track));
}

AnimationManager::DeferredAnimation AnimationManager::CreateEasedDefinition(std::int32_t easingType, bool loop,
                                                                            std::int32_t target, std::int32_t mode)
{
    auto track = kor::MakeShared<KeyframeTrack>();
    track->easingType = easingType;
    track->loopMode = loop ? 1 : 0;
    track->target = target;
    track->mode = mode;
    return AddDeferred(std::move(track));
}

AnimationPlayer* AnimationManager::TakePlayer()
{
    if (m_poolCount == kPoolSize)
        return nullptr;
    // The entry just past the used part of m_dense is a free slot, and raising the count moves it
    // into the used part.
    const std::uint16_t slot = m_dense[m_poolCount];
    m_positionOf[slot] = static_cast<std::uint16_t>(m_poolCount);
    ++m_poolCount;
    AnimationPlayer& player = m_pool[slot].emplace();
    player.m_slot = slot;
    return &player;
}

// Swaps the slot with the last used one, so that the used part of m_dense stays without holes.
// With 4, 7, 2 in use, returning slot 7 gives 4, 2, 7 and a count of 2. The slot number is read
// first, because reset destroys the player.
void AnimationManager::ReturnPlayer(AnimationPlayer* player)
{
    const std::uint16_t slot = player->m_slot;
    m_pool[slot].reset();
    const std::size_t position = m_positionOf[slot];
    const std::size_t last = m_poolCount - 1;
    const std::uint16_t lastSlot = m_dense[last];
    m_dense[position] = lastSlot;
    m_positionOf[lastSlot] = static_cast<std::uint16_t>(position);
    m_dense[last] = slot;
    m_positionOf[slot] = static_cast<std::uint16_t>(last);
    --m_poolCount;
}

// Returns null without a track or component, or when the pool is full. Without merge, unfinished
// players of the same track are cancelled and a new player is taken. With merge, the first player
// of that track is reused and returned, even a finished one that is not released yet.
AnimationPlayer* AnimationManager::StartAnimation(const KeyframeTrackHandle& track, const ComponentHandle& component,
                                                  float duration, float delay, std::int32_t repeats, float gap,
                                                  bool merge, AnimationCompletion onComplete)
{
    if (!track || !component)
        return nullptr;
    duration = TimeOrZero(duration);
    delay = TimeOrZero(delay);
    gap = TimeOrZero(gap);
    repeats = std::max(repeats, -0x40000000);  // counted down by plays: no overflow
    if (const auto found = m_byComponent.find(component.Get()); found != m_byComponent.end()) {
        for (AnimationPlayer* player : found->second) {
            if (player->track.Get() != track.Get())
                continue;
            if (!merge) {
                if (player->repeatsLeft != 0) {
                    // The cancelled player stays in its lists until the next release pass, which
                    // also runs its completion action.
                    player->repeatsLeft = 0;
                    player->Apply(0.0f);
                }
                continue;
            }
            if (player->repeatsLeft != 0) {
                // Keeps the fraction already played: 3 seconds of 4 become 1.5 of a new duration
                // of 2.
                if (player->time > 0.0f)
                    player->time = player->duration > 0.0f ? player->time / player->duration * duration : duration;
                else if (player->time > -player->delay)
                    player->time = -delay;
            } else {
                // A finished player starts over as a new one would, with a fresh binding. The
                // release pass keeps it, as it tests IsFinished again before dropping anyone.
                player->time = -delay;
                player->binding = {};
                player->binding.track = {track->target, track->mode};
                component->BindAnimationTarget(player->binding);
            }
            player->delay = delay;
            player->duration = duration;
            player->gap = gap;
            player->repeatsLeft = repeats;
            // Without a new action the player keeps the one it had.
            if (onComplete)
                player->onComplete = std::move(onComplete);
            return player;
        }
    }
    AnimationPlayer* player = TakePlayer();
    if (!player)
        return nullptr;
    player->track = track;
    player->component = component;
    player->duration = duration;
    player->delay = delay;
    player->gap = gap;
    player->repeatsLeft = repeats;
    player->onComplete = std::move(onComplete);
    // ReleasePass rebuilds the active list and sets its count at the end, so a player appended
    // there during the pass would be lost.
    if (m_releasing) {
        if (m_pending.size() == kPendingRoom)
            ReportAnimationProblem(__LINE__, "more than 128 starts during one release pass");
        m_pending.push_back(player);
    } else {
        m_active[m_activeCount++] = player;
    }
    std::vector<AnimationPlayer*>& componentPlayers = m_byComponent[component.Get()];
    componentPlayers.push_back(player);
    player->m_componentPlayers = &componentPlayers;  // map nodes stay put
    player->time = -delay;
    player->binding.track = {track->target, track->mode};
    component->BindAnimationTarget(player->binding);
    return player;
}

// The component is held weakly, so a waiting start does not keep it alive. The track handle is a
// full reference, which keeps a deferred definition from being dropped by Update.
void AnimationManager::QueueDelayedStart(const DeferredAnimation& animation, const ComponentHandle& component,
                                         float duration, float delay, StartAction onStart)
{
    m_delayed.push_back({animation.track, component, std::move(onStart), duration, -TimeOrZero(delay)});
}

void AnimationManager::Update(float seconds)
{
    // A NaN added to a player's time would stay there for good, so such a step counts as no time.
    if (!std::isfinite(seconds))
        seconds = 0.0f;
    for (AnimationPlayer* player : m_pending)
        m_active[m_activeCount++] = player;
    m_pending.clear();
    // Every player the release pass kept is unfinished until code outside the animations runs (a
    // completion action there, or a frame's call); from then on each one is checked before it plays,
    // as Advance does.
    bool calledOut = ReleasePass();
    // Comes after the release pass, because returned players give up their track references and
    // may leave the list as the last holder.
    std::erase_if(m_deferred, [](const DeferredAnimation& d) { return d.track.UseCount() <= 1; });
    // The count is fixed here: players started by a frame's call are appended to the active list
    // and first play in the next Update.
    const std::size_t count = m_activeCount;
    FinishedCheck finished;
    for (std::size_t i = 0; i < count; ++i) {
        AnimationPlayer& player = *m_active[i];
        if (calledOut && finished(player))
            continue;
        if (player.Play(seconds)) {
            calledOut = true;
            finished.Forget();
        }
    }
    // Runs after the loop, since it advances the players it starts by itself; started earlier,
    // they would move twice in one frame.
    UpdateDelayedStarts(seconds);
}

void AnimationManager::RemoveFromComponentList(AnimationPlayer* player)
{
    // Finds the list through the player's component handle, so this must run before ReturnPlayer
    // destroys the player. Empty lists are removed from the map.
    const auto found = m_byComponent.find(player->component.Get());
    if (found == m_byComponent.end())
        return;
    std::vector<AnimationPlayer*>& list = found->second;
    const auto it = std::find(list.begin(), list.end(), player);
    if (it != list.end())
        list.erase(it);
    if (list.empty())
        m_byComponent.erase(found);
}

void AnimationManager::ReleaseFinished()
{
    // Starts made by completion actions in this pass stay pending until the next Update.
    ReleasePass();
}

// Works in two loops: the first collects the finished players and runs their actions, the second
// splits the active list. Returns whether an action ran.
bool AnimationManager::ReleasePass()
{
    m_releasing = true;
    // The players found finished, in list order (starts during the pass go to the pending list, so
    // the active list stays as it is).
    std::size_t finished = 0;
    bool calledOut = false;
    FinishedCheck isFinished;
    for (std::size_t i = 0; i < m_activeCount; ++i) {
        AnimationPlayer* player = m_active[i];
        if (!isFinished(*player))
            continue;
        m_scratch[finished++] = player;
        if (!player->onComplete)
            continue;
        // The action may start players, even merge into this one and replace its action, and drop
        // components.
        isFinished.Forget();
        calledOut = true;
        // Moved out before the call, so that a merge into this player can set a new action without
        // destroying the one that is running.
        AnimationCompletion action = std::move(player->onComplete);
        player->onComplete = nullptr;
        action(player->component);
        // The action restarted its own player without giving a new action, so the old one is put
        // back for the next end.
        if (!player->onComplete && !player->IsFinished())
            player->onComplete = std::move(action);
    }
    if (finished == 0) {  // the common frame: nothing to partition
        m_releasing = false;
        return calledOut;
    }
    // Only players found finished above go, their actions having run; one that an action finished
    // after its turn keeps its action for the next pass, and one a merge restarted stays.
    std::size_t kept = 0, dropped = 0, seen = 0;
    for (std::size_t i = 0; i < m_activeCount; ++i) {
        AnimationPlayer* player = m_active[i];
        // m_scratch has the order of the active list, so one index is enough to match them. With
        // A, B, C, D active and B and D finished, A and C move to the front and B and D are
        // dropped.
        const bool found = seen < finished && m_scratch[seen] == player;
        seen += found ? 1 : 0;
        if (found && player->IsFinished())
            m_scratch[dropped++] = player;  // dropped < seen: that entry was read
        else
            m_active[kept++] = player;
    }
    for (std::size_t i = 0; i < dropped; ++i) {
        RemoveFromComponentList(m_scratch[i]);
        ReturnPlayer(m_scratch[i]);
    }
    m_activeCount = kept;
    m_releasing = false;
    return calledOut;
}

void AnimationManager::UpdateDelayedStarts(float seconds)
{
    // Records queued by start actions during this pass wait for the next one.
    std::size_t i = 0;
    // Only the records present at the start are counted, so those added behind them are not
    // reached.
    for (std::size_t left = m_delayed.size(); left > 0; --left) {
        m_delayed[i].counter += seconds;
        if (!(m_delayed[i].counter >= 0.0f)) {
            ++i;
            continue;
        }
        // Taken out of the list before onStart runs, since that may queue further starts and move
        // the list's storage.
        DelayedStart start = std::move(m_delayed[i]);
        m_delayed.erase(m_delayed.begin() + static_cast<std::ptrdiff_t>(i));
        const ComponentHandle component = start.component.Lock();
        if (!component)
            continue;
        if (start.onStart)
            start.onStart(start.track, component);
        // The counter now holds the time since the start fell due. A delay of 0.5 with steps of
        // 0.2 counts -0.3, -0.1, 0.1, so the player begins 0.1 seconds into its play.
        if (AnimationPlayer* player = StartAnimation(start.track, component, start.duration, 0.0f, 1, 0.0f, false, {}))
            player->Advance(start.counter);
    }
}

// The span points into the component's own list and holds only until a start or a release changes
// that list.
std::span<AnimationPlayer* const> AnimationManager::GetPlayers(const Component* component) const
{
    const auto found = m_byComponent.find(component);
    if (found == m_byComponent.end())
        return {};
    return {found->second.data(), found->second.size()};
}

bool AnimationManager::IsConsistent() const
{
    if (m_poolCount > kPoolSize || m_activeCount + m_pending.size() != m_poolCount)
        return false;
    std::array<bool, kPoolSize> used{};
    // Checks that m_dense and m_positionOf are inverses and that exactly the first m_poolCount
    // positions hold a player, noting the used slots for the list check below.
    for (std::size_t position = 0; position < kPoolSize; ++position) {
        const std::uint16_t slot = m_dense[position];
        if (slot >= kPoolSize || m_positionOf[slot] != position)
            return false;
        const bool inUse = position < m_poolCount;
        if (inUse != m_pool[slot].has_value())
            return false;
        used[slot] = inUse;
    }
    std::size_t listed = 0;
    for (const auto& [component, players] : m_byComponent) {
        if (players.empty())
            return false;
        for (const AnimationPlayer* player : players) {
            if (player->m_slot >= kPoolSize || !used[player->m_slot] || player->component.Get() != component ||
                player->m_componentPlayers != &players)
                return false;
        }
        listed += players.size();
    }
    return listed == m_poolCount;
}

}  // namespace kor::ui
