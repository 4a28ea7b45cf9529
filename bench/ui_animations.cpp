// The interface animation manager's frame update with 1,024 running players (128 components, all
// eight targets each, the three modes in turn, linear timing, endless repeats) against a plain loop
// doing the same lerps into the same component fields. Prints the speed ratio ours / reference (goal
// at least 0.5, i.e. at most twice the time) and the heap calls per frame after warm-up (goal 0).
#include "AllocationScope.h"
#include "RatioReport.h"
#include "ui/components/Component.h"
#include "ui/components/InterfaceAnimation.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

constexpr int kComponents = 128;
constexpr int kTargets = 8;
constexpr float kFrame = 1.0f / 60.0f;

// The least that makes Component concrete: drawing and decoding do nothing, since only the
// animated base fields matter here.
class AnimatedComponent final : public kor::ui::Component {
public:
    std::uint8_t GetType() const override { return 2; }
    void Draw(kor::ui::DrawContext*, std::int32_t, std::int32_t, float) override {}
    void Decode(kor::io::ByteReader&, int) override {}
};

std::vector<kor::shared_ptr<kor::ui::Component>> MakeComponents()
{
    std::vector<kor::shared_ptr<kor::ui::Component>> components;
    for (int i = 0; i < kComponents; ++i)
        components.push_back(kor::MakeShared<AnimatedComponent>());
    return components;
}

// Lengths from 1.0 to 1.6 seconds in steps of 0.1, so that the players do not all wrap on the same
// frame; i = 9 gives 1.2. Both benchmarks use it, so matching players run equally long.
float DurationOf(int i) { return 1.0f + static_cast<float>(i % 7) * 0.1f; }

// Builds a track of two keys whose value kind has to fit how the target and mode are read back:
// colour for target 6 in any mode, floats for mode 2, integers otherwise.
kor::ui::KeyframeTrackHandle MakeTrack(std::int32_t target, std::int32_t mode)
{
    using Value = kor::ui::KeyframeValue;
    auto track = kor::MakeShared<kor::ui::KeyframeTrack>();
    track->target = target;
    track->mode = mode;
    // Targets 0 and 3 drive two fields at once, width with height and layout x with y, so their
    // keys carry a pair.
    const bool pair = target == 0 || target == 3;
    for (int key = 0; key < 2; ++key) {
        // Integer keys run from 10 to 50 and are field values; the float keys, from 1.0 to 1.5,
        // are factors applied to the field's starting value.
        const std::int32_t v = key == 0 ? 10 : 50;
        const float f = key == 0 ? 1.0f : 1.5f;
        // Tested before the mode because a colour track has the same keys in all three modes: the
        // first and third channels go from 10 to 50 and the second stays at 20.
        if (target == 6)
            track->Append(Value::Colour(static_cast<std::int16_t>(v), 20, static_cast<std::int16_t>(v)));
        else if (mode == 2)
            track->Append(pair ? Value::FloatPair(f, f) : Value::Float(f));
        else
            track->Append(pair ? Value::IntPair(v, v) : Value::Int(v));
    }
    return track;
}

void UpdateOurs(benchmark::State& state)
{
    auto components = MakeComponents();
    kor::ui::AnimationManager manager;
    // Filled target by target with the three modes in order, so a track sits at target * 3 + mode.
    // Both benchmarks index it that way.
    std::vector<kor::ui::KeyframeTrackHandle> tracks;
    for (std::int32_t target = 0; target < kTargets; ++target)
        for (std::int32_t mode = 0; mode < 3; ++mode)
            tracks.push_back(MakeTrack(target, mode));
    // Component 5 with target 6 gets mode (5 + 6) % 3 = 2, so track 6 * 3 + 2 = 20, and
    // DurationOf(46), 1.4 seconds. UpdatePlain makes the same choice for the same pair.
    for (int c = 0; c < kComponents; ++c)
        for (int t = 0; t < kTargets; ++t)
            manager.StartAnimation(tracks[static_cast<std::size_t>(t * 3 + (c + t) % 3)],
                                   components[static_cast<std::size_t>(c)], DurationOf(c * kTargets + t), 0.0f,
                                   1 << 30, 0.0f, false, {});
    // Ten frames outside the count, so that heap calls made only by the first updates do not show
    // up in the per-frame figure.
    for (int warm = 0; warm < 10; ++warm)
        manager.Update(kFrame);
    std::uint64_t allocations = 0;
    {
        kor::bench::AllocationScope scope;
        for (auto _ : state)
            manager.Update(kFrame);
        // Read while the scope is still open and right after the loop, so that the counters set
        // below are not counted.
        allocations = scope.Count();
    }
    state.counters["heap_calls_per_frame"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
    // One item is one player's update, 128 * 8 = 1,024 per frame, counted the same way in
    // UpdatePlain so that the two rates compare directly.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kComponents * kTargets);
}

// The reference: per player its fields' addresses, kind, its track's keys, base and clock, the key
// segment found from the clock and lerped in one loop.
struct PlainPlayer {
    // Which pointers are set tells the kind of target: colour alone, alpha alone, or a with b
    // added for a pair. They point into the components, and keys into a track, so both must
    // outlive the players.
    std::int32_t* a = nullptr;
    std::int32_t* b = nullptr;
    std::uint32_t* colour = nullptr;
    std::uint8_t* alpha = nullptr;
    int mode = 0;
    const kor::ui::KeyframeValue* keys = nullptr;
    std::int32_t keyCount = 0;
    // In mode 2 the field's starting value, which never changes; in mode 1 the value last applied,
    // rewritten each frame. Mode 0 does not read it.
    std::int32_t base[2] = {0, 0};
    float time = 0.0f;
    float duration = 1.0f;
};

// The step is cut towards zero, not rounded: from 10 to 50 at t = 0.33 the offset 13.2 becomes 13
// and the result is 23.
std::int32_t Lerp(std::int32_t from, std::int32_t to, float t)
{
    return from + static_cast<std::int32_t>(static_cast<float>(to - from) * t);
}

float LerpFloat(float from, float to, float t) { return from + (to - from) * t; }

void UpdatePlain(benchmark::State& state)
{
    auto components = MakeComponents();
    std::vector<kor::ui::KeyframeTrackHandle> tracks;
    for (std::int32_t target = 0; target < kTargets; ++target)
        for (std::int32_t mode = 0; mode < 3; ++mode)
            tracks.push_back(MakeTrack(target, mode));
    std::vector<PlainPlayer> players;
    for (int c = 0; c < kComponents; ++c) {
        kor::ui::Component& k = *components[static_cast<std::size_t>(c)];
        for (int t = 0; t < kTargets; ++t) {
            PlainPlayer p;
            p.mode = (c + t) % 3;
            p.duration = DurationOf(c * kTargets + t);
            const auto& keys = tracks[static_cast<std::size_t>(t * 3 + p.mode)]->keyframes;
            p.keys = keys.data();
            p.keyCount = static_cast<std::int32_t>(keys.size());
            // Several players of a component share a field: targets 0 and 1 both write the width,
            // for example. The order of the players therefore decides the outcome within a frame.
            switch (t) {
            case 0: p.a = &k.m_width; p.b = &k.m_height; break;
            case 1: p.a = &k.m_width; break;
            case 2: p.a = &k.m_height; break;
            case 3: p.a = &k.m_layoutX; p.b = &k.m_layoutY; break;
            case 4: p.a = &k.m_layoutX; break;
            case 5: p.a = &k.m_layoutY; break;
            case 6: p.colour = &k.m_colour; break;
            default: p.alpha = &k.m_alpha; break;
            }
            // Taken before the first frame moves anything, so mode 2 scales the original value
            // each time and does not compound its own results.
            if (p.a)
                p.base[0] = *p.a;
            if (p.b)
                p.base[1] = *p.b;
            if (p.alpha)
                p.base[0] = *p.alpha;
            players.push_back(p);
        }
    }
    for (auto _ : state) {
        for (PlainPlayer& p : players) {
            p.time += kFrame;
            // One subtraction is enough, as a frame of 1/60 second is shorter than the shortest
            // duration. Subtracting instead of setting 0 keeps the overshoot, so the loop does not
            // drift.
            if (p.time > p.duration)
                p.time -= p.duration;
            // The clock measured in key segments: the whole part picks the segment and the rest is
            // the position within it. Keys count as evenly spaced.
            const float s = static_cast<float>(p.keyCount - 1) * (p.time / p.duration);
            // When the time equals the duration, s is the last key's index and i + 1 would read
            // past the end. With two keys, s = 1 is held to segment 0 and t becomes 1. This needs
            // at least two keys.
            const std::int32_t i = std::min(static_cast<std::int32_t>(s), p.keyCount - 2);
            const float t = s - static_cast<float>(i);
            const kor::ui::KeyframeValue& from = p.keys[i];
            const kor::ui::KeyframeValue& to = p.keys[i + 1];
            if (p.colour) {
                // Each channel is held to 0..255 before it is shifted, so it cannot spill into its
                // neighbour. Halfway through, the channels 30, 20 and 30 pack to 0x1E141E.
                std::uint32_t packed = 0;
                for (int k = 0; k < 3; ++k)
                    packed |= static_cast<std::uint32_t>(std::clamp(Lerp(from.i[k], to.i[k], t), 0, 255)) << (16 - 8 * k);
                *p.colour = packed;
            } else if (p.alpha) {
                *p.alpha = static_cast<std::uint8_t>(
                    p.mode == 2 ? static_cast<std::int32_t>(static_cast<float>(p.base[0]) * LerpFloat(from.f[0], to.f[0], t))
                                : Lerp(from.i[0], to.i[0], t));
            } else {
                // The second pass finds b null for targets with a single field and skips it.
                for (int axis = 0; axis < 2; ++axis) {
                    std::int32_t* field = axis == 0 ? p.a : p.b;
                    if (!field)
                        continue;
                    // Mode 2 multiplies the starting value: a base of 200 at factor 1.25 gives
                    // 250. Mode 1 adds only the change since the last frame, and mode 0 overwrites
                    // the field.
                    if (p.mode == 2) {
                        *field = static_cast<std::int32_t>(static_cast<float>(p.base[axis]) *
                                                           LerpFloat(from.f[axis], to.f[axis], t));
                    } else if (p.mode == 1) {
                        const std::int32_t v = Lerp(from.i[axis], to.i[axis], t);
                        *field += v - p.base[axis];
                        // Remembered so that the next frame adds just the difference: going from
                        // 20 to 25 adds 5, and whatever other players did to the field stays. When
                        // the clock wraps, the difference is negative and takes the movement back.
                        p.base[axis] = v;
                    } else {
                        *field = Lerp(from.i[axis], to.i[axis], t);
                    }
                }
            }
        }
        // Makes the players' memory count as used, so the compiler cannot drop the work of the
        // loop.
        benchmark::DoNotOptimize(players.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kComponents * kTargets);
}

BENCHMARK(UpdatePlain);
BENCHMARK(UpdateOurs);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    // These are rates, so higher is better, and 0.5 means twice the reference's time.
    kor::bench::PrintRatioTable(runs, "players per second, AnimationManager::Update / plain lerp loop (goal >= 0.5):",
                                {{"UpdateOurs", "UpdatePlain"}}, "items_per_second");
}

}  // namespace

int main(int argc, char** argv)
{
    // Comes before any benchmark, so that both are timed in a process that has already started a
    // thread.
    kor::bench::StartAndJoinThread();
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
