/*
 * Exercises the calls that change or query a whole model at once: draw flags, readiness of pass
 * programs, the animation controller, and lifetime across recorded frames. Most tests use a
 * fixture whose model has two levels and a group, call one setter on the model and check how it
 * spreads to primitives and groups. The lifetime tests instead drive a fake device by hand, where
 * ending a frame, executing it and running queued or main-thread tasks are separate steps whose
 * order decides what is released when.
 */
#include "graphics/models/Model.h"
#include "graphics/models/testing/FakeModelDevice.h"
#include "graphics/models/testing/PoseProviderDouble.h"
#include "graphics/view/PassType.h"

#include <gtest/gtest.h>

#include <thread>

namespace kor::graphics {
namespace {

using testing::CountingUniformBufferSource;
using testing::FakeModelDevice;

// Two levels of one primitive each with geometry, one group; the first primitive's geometry has a
// bone.
struct ControlsFixture : ::testing::Test {
    // Declared before the model so that it is destroyed after it; a model that is still listening
    // for frame ends signs off from the device when it goes.
    FakeModelDevice device;
    Model model;

    void SetUp() override
    {
        for (int level = 0; level < 2; ++level) {
            kor::shared_ptr<PrimitiveData> data = PrimitiveData::Make();
            data->geometry = PrimitiveGeometry::Make();
            model.AddLodMesh().AddPrimitive(std::move(data));
        }
        // Only level 0 gets bones. Level 1 stays without, which lets the controller tests tell
        // binding for bones from binding for colour or transparency.
        Primitive(0).GetGeometry()->boneCounter = 2;
        model.AddMeshGroup();
    }
    // Ends the frame and runs what is queued while the fixture's model still exists, since gtest
    // calls TearDown before the members are destroyed.
    void TearDown() override
    {
        device.EndFrame();
        device.RunQueuedTasks();
    }

    LodPrimitive& Primitive(std::size_t level) { return *model.lodMeshes[level]->primitives[0]; }
    MeshGroup& Group() { return *model.meshGroups[0]; }
};

TEST_F(ControlsFixture, ShadowAndCausticFlagsReachEveryPartTheyConcern)
{
    // Other bits are set beforehand to show that the setters only touch their own: 0x2 with the
    // shadow bit 0x1 gives 0x3, and switching off leads back to 0x2.
    Primitive(1).m_drawFlags = 0x2;
    Group().m_drawFlags = kDrawFlag_NeverOcclusionTested;
    model.SetCastsShadows(true);
    model.SetReceivesCaustics(true);
    EXPECT_EQ(Primitive(0).m_drawFlags, 0x3u | kPrimitiveDrawFlag_Caustics);
    EXPECT_EQ(Primitive(1).m_drawFlags, 0x3u | kPrimitiveDrawFlag_Caustics);
    EXPECT_EQ(Group().m_drawFlags, kDrawFlag_NeverOcclusionTested | kPrimitiveDrawFlag_CastsShadows)
        << "groups take no caustics";
    model.SetCastsShadows(false);
    model.SetReceivesCaustics(false);
    EXPECT_EQ(Primitive(0).m_drawFlags, 0x2u);
    EXPECT_EQ(Primitive(1).m_drawFlags, 0x2u);
    EXPECT_EQ(Group().m_drawFlags, kDrawFlag_NeverOcclusionTested);
}

// One drawn part with a missing or unbuilt program makes the whole model not ready, while parts
// that are not drawn have no say.
TEST_F(ControlsFixture, PassProgramsAreReadyOnlyWhenEveryDrawnPartHasBuiltOnes)
{
    // Makes a program object that exists but has not been built, to tell a null check from a real
    // check for readiness.
    const auto unbuilt = [] {
        return kor::MakeShared<ShaderProgram>(std::uint32_t{0}, FeatureMask{}, std::uint32_t{0}, std::uint32_t{0});
    };
    struct Case {
        const char* what;
        bool firstHidden;
        bool unbuiltProgram;
        bool ready;
    };
    const Case cases[] = {
        {"a drawn primitive without any program", false, false, false},
        {"a drawn primitive with an unbuilt program", false, true, false},
        {"only never-drawn primitives and no groups", true, false, true},
    };
    for (const Case& c : cases) {
        Model m;
        for (int level = 0; level < 2; ++level) {
            LodPrimitive& primitive = m.AddLodMesh().AddPrimitive(PrimitiveData::Make());
            primitive.data->geometry = PrimitiveGeometry::Make();
            // The || binds before the ?:, so level 1 is hidden in each case and level 0 alone
            // decides the result.
            primitive.flags = level == 1 || c.firstHidden ? kPrimitiveFlag_Hidden : 0u;
            if (level == 0 && c.unbuiltProgram)
                primitive.programSet.m_entries[PassType_ForwardLighting].program = unbuilt();
        }
        EXPECT_EQ(m.ArePassProgramsReady(), c.ready) << c.what;
    }

    // Primitives without geometry are not drawn; groups none of which holds a program are not ready.
    Model groupsOnly;
    groupsOnly.AddLodMesh().AddPrimitive(PrimitiveData::Make());
    EXPECT_TRUE(groupsOnly.ArePassProgramsReady());
    // An added group counts as drawn, so a group without a program turns the same model from ready
    // to not ready.
    groupsOnly.AddMeshGroup();
    EXPECT_FALSE(groupsOnly.ArePassProgramsReady());
    groupsOnly.meshGroups[0]->programSet.m_entries[PassType_ForwardLighting].program = unbuilt();
    EXPECT_FALSE(groupsOnly.ArePassProgramsReady()) << "its program is not built";
}

TEST_F(ControlsFixture, AnAnimationControllerBindsBonedPartsAndSetsTheColourFeatures)
{
    auto controller = kor::MakeShared<testing::PoseProviderDouble>();
    // Groups are bound for their bones only, so without this the group would not get the
    // controller as its source.
    Group().geometry->boneCounter = 2;
    // Cleared by hand so that the later value of 1 can only come from binding the controller.
    Primitive(0).skinning.bufferDirty = 0;
    model.SetAnimationController(controller);
    EXPECT_EQ(model.poseProvider.Get(), controller.Get());
    EXPECT_EQ(Primitive(0).skinning.animationSource, controller.Get());
    EXPECT_EQ(Primitive(0).skinning.bufferDirty, 1);
    EXPECT_NE(Primitive(0).m_drawFlags & kPrimitiveDrawFlag_Animated, 0u);
    EXPECT_EQ(Primitive(1).skinning.animationSource, nullptr) << "no bones and no colour animation";
    EXPECT_EQ(Primitive(1).m_drawFlags & kPrimitiveDrawFlag_Animated, 0u);
    EXPECT_EQ(Group().skinning.animationSource, controller.Get());

    // The colour mode: 0 HSL, 1 RGB, 2 none, in the forward and reflection entries only; colour
    // animation binds primitives without bones too.
    struct Mode {
        std::uint8_t mode;
        bool hsl;
        bool rgb;
    };
    // The modes run in sequence on the same model, so each step also checks that the feature bit
    // of the mode before was cleared: after mode 1 the HSL bit from mode 0 must be gone.
    for (const Mode m : {Mode{0, true, false}, Mode{1, false, true}, Mode{2, false, false}}) {
        // Features are worked out when the controller is set, so a changed mode takes effect by
        // setting the same controller again.
        controller->clipProperty1 = m.mode;
        model.SetAnimationController(controller);
        for (std::uint32_t pass : {std::uint32_t{PassType_ForwardLighting}, std::uint32_t{PassType_Reflection}}) {
            const FeatureMask& features = Primitive(1).programSet.m_entries[pass].requested;
            EXPECT_EQ(features.Test(Feature::ANIMATION_COLOUR_HSL), m.hsl) << int(m.mode);
            EXPECT_EQ(features.Test(Feature::ANIMATION_COLOUR_RGB), m.rgb) << int(m.mode);
            EXPECT_EQ(Group().programSet.m_entries[pass].requested.Test(Feature::ANIMATION_COLOUR_HSL), m.hsl);
        }
        EXPECT_FALSE(Primitive(1).programSet.m_entries[PassType_Geometry].requested.Test(Feature::ANIMATION_COLOUR_HSL));
        if (m.mode != 2) {
            EXPECT_EQ(Primitive(1).skinning.animationSource, controller.Get()) << int(m.mode);
        }
    }

    // An empty handle unbinds everything and clears the animated flags, so no part keeps a pointer
    // to a controller the model no longer holds.
    model.SetAnimationController({});
    EXPECT_FALSE(model.poseProvider);
    EXPECT_EQ(Primitive(0).skinning.animationSource, nullptr);
    EXPECT_EQ(Primitive(0).m_drawFlags & kPrimitiveDrawFlag_Animated, 0u);
    EXPECT_EQ(Group().skinning.animationSource, nullptr);
    EXPECT_EQ(Group().m_drawFlags & kPrimitiveDrawFlag_Animated, 0u);
}

// A controller animating transparency binds the primitives without bones too; a controller that
// replaces it and does not animate them takes their source away (the model no longer holds the
// first one).
TEST_F(ControlsFixture, TransparencyAnimationBindsEveryPrimitiveUntilAnotherControllerComes)
{
    auto animating = kor::MakeShared<testing::PoseProviderDouble>();
    animating->clipProperty0 = 1;
    model.SetAnimationController(animating);
    EXPECT_EQ(Primitive(1).skinning.animationSource, animating.Get());
    EXPECT_NE(Primitive(1).m_drawFlags & kPrimitiveDrawFlag_Animated, 0u);
    EXPECT_EQ(Group().skinning.animationSource, nullptr) << "groups follow a controller for their bones only";

    auto still = kor::MakeShared<testing::PoseProviderDouble>();
    // Reset so that the check below proves that losing a source marks the buffer dirty, just as
    // gaining one does.
    Primitive(1).skinning.bufferDirty = 0;
    model.SetAnimationController(still);
    // Drops the last handle to the first controller. The parts hold plain pointers, so one still
    // aimed at it would dangle from here on.
    animating.Reset();
    EXPECT_EQ(Primitive(0).skinning.animationSource, still.Get());
    EXPECT_EQ(Primitive(1).skinning.animationSource, nullptr);
    EXPECT_EQ(Primitive(1).skinning.bufferDirty, 1);
    EXPECT_EQ(Primitive(1).m_drawFlags & kPrimitiveDrawFlag_Animated, 0u);
}

// A model drawn every frame with a new matrix (a walking NPC) keeps only the draw blocks a
// recorded frame may still read: it hears of frame ends from its first draw until it goes.
TEST_F(ControlsFixture, ADrawnModelAgesItsDrawBlocksAtEveryFrameEnd)
{
    // Lives outside the inner scope so that the walker's draw blocks never outlast the pool they
    // came from.
    CountingUniformBufferSource pool;
    {
        Model walker;
        // Installed before the first draw so that the blocks are taken from the counting pool.
        walker.drawRecord = std::make_unique<ModelDrawRecord>(pool);
        EXPECT_EQ(device.ListenerCount(), 0u);
        for (int frame = 0; frame < 8; ++frame) {
            math::Matrix4 matrix;
            // A different translation each frame forces a new block each time, so eight frames
            // take eight blocks.
            matrix.m[3][0] = static_cast<float>(frame);
            ModelDrawRecord& record = walker.GetDrawRecord();
            ASSERT_TRUE(record.drawBlock.Update(matrix, 0, {}, {}));
            device.EndFrame();
        }
        EXPECT_TRUE(walker.IsFrameListener());
        // Eight draws register the model once, not eight times.
        EXPECT_EQ(device.ListenerCount(), 1u);
        EXPECT_EQ(pool.Taken(), 8u);
        // Of the eight blocks taken at most four are still held, so the frame ends did let older
        // ones go.
        EXPECT_LE(walker.drawRecord->drawBlock.GetBufferCount(), 4u);
    }
    EXPECT_EQ(device.ListenerCount(), 0u) << "a destroyed model stays no listener";
    device.ExecuteFrame();
}

TEST_F(ControlsFixture, ARetainedModelLivesUntilTheRecordedFrameRan)
{
    kor::shared_ptr<Model> replaced = kor::MakeShared<Model>();
    replaced->AddLodMesh();
    const kor::weak_ptr<Model> watch(replaced);
    RetainModelForFrame(replaced);
    // An empty handle is accepted and keeps nothing, hence the count of one below.
    RetainModelForFrame({});
    // From here only the device's recorded frame keeps the model alive, and the weak pointer shows
    // when that ends.
    replaced.Reset();
    EXPECT_FALSE(watch.Expired());
    EXPECT_EQ(device.KeptCount(), 1u);
    device.ExecuteFrame();
    EXPECT_TRUE(watch.Expired()) << "a frame run on the main thread lets it go at once";
    EXPECT_EQ(device.RunMainThreadTasks(), 0u);
}

// The render thread lets a kept model go once it ran the frame; the model's last release (which
// waits for its upload) happens on the main thread.
TEST_F(ControlsFixture, ARetainedModelLetGoByTheRenderThreadGoesOnTheMainThread)
{
    kor::shared_ptr<Model> replaced = kor::MakeShared<Model>();
    const kor::weak_ptr<Model> watch(replaced);
    RetainModelForFrame(replaced);
    replaced.Reset();
    std::thread render([this] {
        // The device must know the render thread before the frame runs, because the thread it runs
        // on decides whether the model is released at once or handed over to the main thread.
        device.SetRenderThread(std::this_thread::get_id());
        device.ExecuteFrame();
    });
    // Joining first makes sure the frame has run and its effects are visible before the checks.
    render.join();
    EXPECT_FALSE(watch.Expired());
    EXPECT_EQ(device.RunMainThreadTasks(), 1u);
    EXPECT_TRUE(watch.Expired());
}

TEST_F(ControlsFixture, FinishingALoadQueuesTheUploadOfItsBounds)
{
    Model loaded;
    loaded.AddLodMesh();
    // FinishLoad is called on a decoded model; it moves the state to UploadQueued, and only
    // running the queued task reaches Ready.
    loaded.loadState = static_cast<std::uint8_t>(ModelLoadState::Decoded);
    loaded.FinishLoad(nullptr, nullptr);
    EXPECT_EQ(loaded.GetLoadState(), ModelLoadState::UploadQueued);
    EXPECT_EQ(loaded.radius, -1.0f);
    device.RunQueuedTasks();
    EXPECT_EQ(loaded.GetLoadState(), ModelLoadState::Ready);
}

}  // namespace
}  // namespace kor::graphics
