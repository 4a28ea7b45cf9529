/*
 * Checks that a pose read on one thread while another thread evaluates is always one complete
 * evaluation. The expected matrices of the eleven whole frames are worked out first with separate
 * pose sources; then the main thread jumps the controller between those frames while a reader
 * copies poses out and compares them bit for bit. The root's x tells the reader which frame it was
 * given.
 */
#include "graphics/animation/AnimationController.h"

#include "graphics/animation/SequenceFrames.h"
#include "graphics/animation/tests/SkeletalClipFixture.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

namespace animation_controller_thread_test {

using namespace kor::game;
using namespace kor::game::testing;

constexpr std::uint64_t kFrameNs = 20000000;
// A long pose makes each copy take longer, giving a mix of two evaluations more chance to show.
constexpr std::size_t kBones = 48;

// A renderer thread reads the pose while the animating thread keeps evaluating new ones: every
// answer is one whole evaluation, never bones of two.
TEST(AnimationControllerThreadTest, QueriesFromAnotherThreadSeeWholePoses)
{
    auto frames = kor::MakeShared<SequenceFrames>();
    frames->BuildSkeletal(TurningClip(10, kBones), std::nullopt);
    frames->hasTransparency = 0;
    frames->colourMode = 2;
    frames->hasTexture = 0;
    std::vector<BoneMapEntry> map;
    for (std::uint16_t b = 0; b < kBones; ++b)
        map.push_back({b, b});
    // The pose of each whole frame, by its root's x.
    std::vector<std::vector<kor::math::Matrix4>> expected;
    for (std::uint64_t k = 0; k <= 10; ++k) {
        ClipPoseSource source;
        source.playback.frames = frames;
        source.playback.startTime = 0;
        source.Update(k * kFrameNs, 0);
        expected.emplace_back(kBones);
        source.GetMatrices(expected.back(), map);
    }

    AnimationClock clock;
    AnimationController controller(clock);
    controller.Play(0, frames, 0, 2, 0, -1, LoopMode::Once, false);
    std::atomic<bool> done{false};
    std::atomic<int> answers{0};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        std::vector<kor::math::Matrix4> out(kBones);
        while (!done.load(std::memory_order_acquire)) {
            if (!controller.GetMatrices(out, map))
                continue;
            answers.fetch_add(1);
            // The root's x equals the frame number, so it serves as the index: at 120 ms it is 6.
            // A negative value turns into a huge index and counts as torn.
            const auto k = static_cast<std::size_t>(std::lround(out[0].m[3][0]));
            if (k >= expected.size() || std::memcmp(out.data(), expected[k].data(), sizeof(out[0]) * kBones) != 0)
                torn.fetch_add(1);
        }
    });
    // Runs on past 4000 updates until the reader has had 100 answers, so the test can't pass
    // without having compared anything.
    for (int i = 0; i < 4000 || answers.load() < 100; ++i) {
        // Only whole frames 0 to 10 are visited, as these are the poses with an expected copy.
        clock.now = static_cast<std::uint64_t>(i % 11) * kFrameNs;
        controller.Update(0, 0);
    }
    done.store(true, std::memory_order_release);
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace animation_controller_thread_test
