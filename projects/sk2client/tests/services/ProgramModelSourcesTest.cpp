/*
 * Checks how model builds and interface animations are served from a definition manager, a build
 * context and a sequence source, each of which may be absent. The fixture fills a fake content
 * client, makes a manager over it and advances both by hand-set ticks, since answers stay Pending
 * until later updates bring the definitions in. The animation tests need neither manager nor
 * context: they request a sequence, wait for IsReady, take the animation, start it and step it on
 * a model. What they then check is the frames, sounds, log line and bone matrices that the steps
 * leave behind.
 */
#include "sk2client/services/ProgramModelSources.h"

#include "sk2client/services/ProgramModelAnimation.h"
#include "graphics/animation/SequenceFrames.h"
#include "graphics/models/testing/GeometryBuilder.h"
#include "graphics/animation/tests/AnimationTestSupport.h"

#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/testing/DefinitionWorld.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/config/testing/ModelBuildHarness.h"
#include "graphics/animation/AnimationClock.h"
#include "graphics/animation/testing/ModelDoubles.h"
#include "graphics/models/Model.h"
#include "graphics/models/ModelActivity.h"
#include "core/log/Logger.h"
#include "sk2client/client/Client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

using kor::LoadResult;

// The model sources over the definition world's manager, with the build harness's context.
class ProgramModelSourcesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        archives = kor::config::RegisterArchives(std::nullopt, nullptr);
        for (const auto& archive : kor::config::testing::MakeDefinitionWorld())
            content.AddArchive(archive);
        content.SetMasterArchiveCount(kor::config::kArchiveGlobalCount);
        const auto policies = kor::Client::BuildCachingPolicies();
        // The manager is made last because it is given the content client, which by now holds the
        // world's archives and the master archive count.
        manager = std::make_unique<kor::config::DefinitionManager>(
            content, nullptr, nullptr, 1, nullptr, std::vector<std::int32_t>(policies.begin(), policies.end()), true);
    }
    // Loading is spread over updates, so the tick is moved on by hand, for at most 200 updates.
    // The ASSERT at the end leaves just this helper when it fails; the calling test carries on.
    void Load()
    {
        for (std::uint64_t tick = 1; tick <= 200 && manager->GetState() != kor::config::DefinitionManager::kLoaded;
             ++tick) {
            content.SetTick(tick);
            manager->Update();
        }
        ASSERT_EQ(manager->GetState(), kor::config::DefinitionManager::kLoaded);
    }
    // Asks until the answer is not Pending (definitions arrive on later ticks).
    template <class Ask>
    const LoadResult& Settle(Ask ask)
    {
        // Kept as a pointer so that a later answer can replace the first. Ask must therefore
        // return a reference, which is why the callers' lambdas spell out their return type:
        // without it they would return a copy, whose address cannot be taken.
        const LoadResult* answer = &ask();
        // Starts at 300, above the 200 that Load can reach, so the content's tick does not run
        // backwards. After 40 updates a still Pending answer is returned as it is, and the
        // caller's comparison fails rather than the loop hanging.
        for (std::uint64_t tick = 300; answer->IsPending() && tick < 340; ++tick) {
            content.SetTick(tick);
            manager->Update();
            answer = &ask();
        }
        return *answer;
    }

    std::unique_ptr<kor::config::RegisteredArchives> archives;
    // Declared before the manager so that it is destroyed after it, as the manager is built on
    // this client.
    kor::config::testing::FakeKx5Client content;
    std::unique_ptr<kor::config::DefinitionManager> manager;
    kor::testing::ModelBuildHarness h;
};

TEST_F(ProgramModelSourcesTest, WithoutABuildContextNothingIsRenderReadyOrBuilt)
{
    // Loaded first, so the Pending answers below come from the absent context and not from a
    // manager that is still loading.
    Load();
    kor::ProgramModelSources sources([this] { return manager.get(); });
    EXPECT_FALSE(sources.IsRenderReady());
    kor::util::AsyncModel build;
    std::int32_t variant = -1;
    EXPECT_EQ(sources.BuildItem(1, 1, false, build, variant), LoadResult::Pending());
    EXPECT_EQ(sources.BuildNpc(false, 1, build, nullptr), LoadResult::Pending());
    EXPECT_EQ(sources.FetchModelFile(5), LoadResult::Pending());
    EXPECT_EQ(sources.GetLocalPlayerIndex(), -1);
    EXPECT_EQ(sources.GetOrCreatePlayer(0), nullptr);
    // No sequence source was given either, so even a non-negative sequence id yields no request.
    EXPECT_FALSE(sources.RequestAnimation(3, {}));
    EXPECT_FALSE(build.resource);
    EXPECT_EQ(h.GetTaskCount(), 0u);
}

TEST_F(ProgramModelSourcesTest, AnimationTickIsTheClockInFrameUnits)
{
    kor::ProgramModelSources sources([this] { return manager.get(); });
    // One tick is 20,000,000 clock units. The added 19,999,999 is the largest remainder that still
    // belongs to tick 4321, so rounding up or to the nearest would give 4322 and fail.
    kor::game::AnimationClock::Get().now = 20'000'000ull * 4321 + 19'999'999;
    EXPECT_EQ(sources.GetAnimationTick(), 4321u);
}

TEST_F(ProgramModelSourcesTest, ItemsAndNpcsComeFromTheManagersLists)
{
    kor::config::DefinitionManager* current = nullptr;
    // The lambda captures current by reference and is asked again later, so the same sources see
    // the manager appear after they were made.
    kor::ProgramModelSources sources([&] { return current; }, &h.Context());
    EXPECT_TRUE(sources.IsRenderReady());
    kor::util::AsyncModel build;
    std::int32_t variant = -1;
    // No manager, then one that has not loaded: Pending.
    EXPECT_EQ(sources.BuildNpc(true, 1, build, nullptr), LoadResult::Pending());
    current = manager.get();
    EXPECT_EQ(sources.BuildItem(1, 1, false, build, variant), LoadResult::Pending());
    Load();

    // The world's items have no model: Failed once the definition is in, with the variant's id.
    EXPECT_EQ(Settle([&]() -> const LoadResult& { return sources.BuildItem(2, 1, false, build, variant); }),
              LoadResult::Failed());
    // The variant started at -1 and is filled in although the build failed, so a caller can read
    // it on failure too.
    EXPECT_EQ(variant, 2);
    // Its NPCs have no models either: nothing to build.
    EXPECT_EQ(Settle([&]() -> const LoadResult& { return sources.BuildNpc(false, 2, build, nullptr); }), LoadResult::Ready());
    EXPECT_EQ(h.GetTaskCount(), 0u);
    // A context alone is not enough for render readiness: the same sources turn unready when the
    // harness's materials do.
    h.SetMaterialsReady(false);
    EXPECT_FALSE(sources.IsRenderReady());
}

// The lines logged while it is installed that mention interface model sequences.
class AnimationLogLines final : public kor::core::LogSink {
public:
    void Write(const std::string& text, int) override
    {
        // The logger is shared by the whole process, so other messages are dropped here to keep
        // the line count in the test exact.
        if (text.find("Interface model sequence") != std::string::npos)
            lines.push_back(text);
    }
    std::vector<std::string> lines;
};

// Interface models play their sequence through a sequence playback: frames for the built model,
// sounds of the frames passed, a restart at the end, the controller posed on the base layer; the
// first frame change is logged once.
TEST(ProgramModelAnimationTest, InterfaceModelsPlayTheirSequence)
{
    // The static adds the sink once per process. Running the test again in the same process would
    // otherwise add a second sink, and clearing the lines below drops those of the earlier run.
    static const auto logged = [] {
        auto sink = kor::MakeShared<AnimationLogLines>();
        kor::core::Logger::Get().AddSink(sink);
        return sink;
    }();
    logged->lines.clear();
    kor::game::testing::SequenceSourceDouble sequences;
    auto sounds = kor::MakeShared<kor::config::SeqFrameSounds>();
    // One list for each of the three frames, with a sound on the middle one. The sound id sits
    // from bit 8 upwards and the loop count from bit 5: 301 * 256 + 3 * 32 = 77152, which is heard
    // below as sound 301 with 3 loops.
    sounds->lists = {{}, {(301 << 8) | (3 << 5)}, {}};
    sequences.Add(9, {1, 1, 1}).info.sounds = sounds;
    sequences.Add(10).loading = true;
    kor::ProgramModelSources sources([] { return nullptr; }, nullptr, nullptr, &sequences);
    EXPECT_FALSE(sources.RequestAnimation(-1, {}));

    kor::util::AsyncModel build;
    // A sequence that is still loading does get a request; the waiting shows in IsReady, not in a
    // null result.
    auto waiting = sources.RequestAnimation(10, {});
    ASSERT_TRUE(waiting);
    EXPECT_FALSE(waiting->IsReady(4, build, 100)) << "frames still loading";

    auto request = sources.RequestAnimation(9, {});
    ASSERT_TRUE(request);
    ASSERT_TRUE(request->IsReady(4, build, 100));
    EXPECT_EQ(sequences.loadStamps.back(), 4u) << "the build id names the model build";
    kor::shared_ptr<kor::ui::ModelAnimation> animation = request->TakeAnimation();
    ASSERT_TRUE(animation && animation->HasSequenceLayer());
    EXPECT_EQ(animation->GetSequenceId(), 9);

    kor::testing::ModelBuildHarness h;
    kor::shared_ptr<kor::graphics::AssetModel> model = h.renderer.CreateModel();
    std::vector<kor::ui::FrameSound> heard;
    const kor::ui::FrameSoundHandler onSound = [&](const kor::ui::FrameSound& s) { heard.push_back(s); };
    animation->StartAt(0, false);
    std::vector<std::int32_t> frames;
    // Eight steps over three frames are enough to reach frame 2 and run past the end, so the
    // restart is covered as well.
    for (std::uint64_t tick = 100; tick < 108; ++tick) {
        animation->Step(tick, *model, onSound);
        frames.push_back(animation->GetPosition().frameIndex);
    }
    EXPECT_EQ(frames.front(), 0);
    EXPECT_NE(std::find(frames.begin(), frames.end(), 2), frames.end());
    ASSERT_EQ(logged->lines.size(), 1u) << "later changes and the restart are not logged";
    // Entry i was recorded after the step on tick 100 + i, so the position of the first non-zero
    // frame gives the tick of the change. If the frames began 0, 1, the line would have to name
    // frame 1 on tick 101.
    const auto changed = std::find_if(frames.begin(), frames.end(), [](std::int32_t f) { return f != 0; });
    ASSERT_NE(changed, frames.end());
    const std::string expected = "Interface model sequence 9: frame 0 -> " + std::to_string(*changed) + " on tick " +
                                 std::to_string(100 + (changed - frames.begin()));
    EXPECT_NE(logged->lines[0].find(expected), std::string::npos) << logged->lines[0];
    EXPECT_LT(frames.back(), 3) << "an ended sequence starts again";
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0].soundId, 301);
    EXPECT_EQ(heard[0].loops, 3);
    auto* played = dynamic_cast<kor::ProgramModelAnimation*>(animation.Get());
    ASSERT_TRUE(played);
    EXPECT_EQ(played->GetPose().layerActive[0], 1);
}

// A runtime model under an interface animation is posed by it: its boned part takes the
// animation's controller, and every step computes the part's bones anew for the draw that follows.
TEST(ProgramModelAnimationTest, ARuntimeModelsBonedPartsFollowTheSequenceEachStep)
{
    kor::game::testing::SequenceSourceDouble sequences;
    sequences.Add(9, {1, 1, 1});
    kor::ProgramModelSources sources([] { return nullptr; }, nullptr, nullptr, &sequences);
    kor::util::AsyncModel build;
    auto request = sources.RequestAnimation(9, {});
    ASSERT_TRUE(request && request->IsReady(4, build, 100));
    kor::shared_ptr<kor::ui::ModelAnimation> animation = request->TakeAnimation();
    auto* played = dynamic_cast<kor::ProgramModelAnimation*>(animation.Get());
    ASSERT_TRUE(played);

    const kor::shared_ptr<kor::graphics::AssetModel> built = kor::graphics::MakeRuntimeModel();
    auto& model = static_cast<kor::graphics::Model&>(*built);
    kor::shared_ptr<kor::graphics::PrimitiveData> data = kor::graphics::PrimitiveData::Make();
    data->geometry = kor::graphics::PrimitiveGeometry::Make();
    // Set by hand in place of decoding real geometry; it is the source of the bone count of 2
    // expected after the first step.
    data->geometry->boneCounter = 2;
    const kor::graphics::LodPrimitive& part = model.AddLodMesh().AddPrimitive(std::move(data));

    animation->StartAt(0, false);
    animation->Step(100, model, {});
    EXPECT_EQ(model.poseProvider.Get(), &played->GetPose());
    EXPECT_EQ(part.skinning.animationSource, &played->GetPose());
    EXPECT_TRUE(model.animationPrepared);
    EXPECT_EQ(part.skinning.pose.boneCount, 2u);
    // Copied by value, because part refers to the live primitive inside the model and the next
    // step overwrites its key.
    const std::int32_t firstKey = part.skinning.lastFrameId;
    animation->Step(101, model, {});
    EXPECT_NE(part.skinning.lastFrameId, firstKey) << "each step computes the bones again";
    EXPECT_EQ(part.skinning.animationSource, &played->GetPose());
}


// Frame lists under an interface animation scale about the centres of the model's bones: a frame
// doubling bone key 1 about its vertices' centre (10, 0, 0) moves the bone's matrix by -10 along x.
TEST(ProgramModelAnimationTest, FrameListsScaleAboutTheCentresOfTheModelsBones)
{
    kor::game::testing::BaseSpec spec;
    // Both entries act on bone key 1: the first sets the point to scale about, the second does the
    // scaling.
    spec.entries = {{0, {1}}, {3, {1}}};
    const auto base = kor::game::testing::DecodeBase(spec);
    auto frames = kor::MakeShared<kor::game::SequenceFrames>();
    // The masks say which values follow: 0b001 takes one, the 0, and 0b111 takes three, the 256s.
    // A value of 256 comes out as a factor of 2 in the matrix below.
    frames->BuildFrameList({kor::game::testing::DecodeFrame(base, {1, 0, {0b001, 0b111}, {0, 256, 256, 256}})}, {5},
                           nullptr);
    kor::game::testing::SequenceSourceDouble sequences;
    sequences.Add(9, {5}).frames = frames;
    kor::ProgramModelSources sources([] { return nullptr; }, nullptr, nullptr, &sequences);
    kor::util::AsyncModel build;
    auto request = sources.RequestAnimation(9, {});
    ASSERT_TRUE(request && request->IsReady(4, build, 100));
    kor::shared_ptr<kor::ui::ModelAnimation> animation = request->TakeAnimation();

    const kor::shared_ptr<kor::graphics::AssetModel> built = kor::graphics::MakeRuntimeModel();
    auto& model = static_cast<kor::graphics::Model&>(*built);
    kor::graphics::testing::GeometryBuilder builder;
    // The corners average to x = (8 + 12 + 10 + 10) / 4 = 10 and z = (0 + 0 + 4 - 4) / 4 = 0. A
    // centre away from the origin is needed, since scaling about the origin would leave no offset
    // to check.
    for (const kor::math::Vector3& corner : {kor::math::Vector3{8, 0, 0}, kor::math::Vector3{12, 0, 0},
                                             kor::math::Vector3{10, 0, 4}, kor::math::Vector3{10, 0, -4}})
        builder.SetBone(builder.AddVertex(corner), 1);
    builder.AddTriangle(0, 1, 2).AddTriangle(0, 1, 3);
    kor::shared_ptr<kor::graphics::PrimitiveData> data = kor::graphics::PrimitiveData::Make();
    data->geometry = kor::graphics::PrimitiveGeometry::Make();
    ASSERT_EQ(data->geometry->Decode(builder.PrimitiveBlock(), kor::graphics::kPrimitiveFlag_Bones, builder.Level()),
              kor::graphics::PrimitiveDecode::Ok);
    kor::graphics::LodPrimitive& part = model.AddLodMesh().AddPrimitive(std::move(data));
    // Has to follow adding the part, whose vertices give the centres, and precede the step, whose
    // scaling uses them.
    model.ComputeBoneCentres();
    ASSERT_EQ(model.boneCentres[1].x, 10.0f);

    animation->StartAt(0, false);
    animation->Step(100, model, {});
    // Brings the part's matrices up to date before they are read directly, as no draw happens
    // here.
    part.skinning.RefreshPose();
    // Matrices are stored by the part's own bone slots, so key 1 is first looked up in the
    // geometry's bone ids.
    const float* bone = part.skinning.pose.Bone(part.GetGeometry()->boneIds.Find(1)->second);
    EXPECT_NEAR(bone[0], 2.0f, 1e-5f);
    // The centre must stay where it is: 2 * 10 + t = 10 gives t = -10. Elements 9 and 11 are the x
    // and z offsets, and z stays 0 because the centre's z is 0.
    EXPECT_NEAR(bone[9], -10.0f, 1e-4f);
    EXPECT_NEAR(bone[11], 0.0f, 1e-4f);
}

}  // namespace
