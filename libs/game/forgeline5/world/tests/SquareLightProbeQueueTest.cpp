#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "game/forgeline5/world/tests/WorldTestSupport.h"
#include "game/forgeline5/world/testing/EnvironmentFakes.h"

#include <algorithm>
#include <limits>

namespace kor::game {
namespace {

using testing::RecordingLightProbeCapture;
using ReadBack = LightProbeCapture::ReadBack;

math::AABB Box(float minY, float maxY)
{
    math::AABB box;
    box.min = {0.0f, minY, 0.0f};
    box.max = {32768.0f, maxY, 32768.0f};
    return box;
}

// A holder's world over squares 20..22 with the focus on (21, 21): every square built with a
// terrain box and a whole-square environment record.
class SquareLightProbeQueueTest : public testing::WorldFixture {
protected:
    void SetUp() override
    {
        WorldContext context = Context();
        context.probes = &capture;
        context.effects = &effects;
        context.skyBoxes = &skies;
        context.clock = [this] { return now; };
        holder = std::make_unique<WorldInstanceHolder>(context);
        holder->CreateWorld({}, 20, 20, 22, 22);
        world = holder->GetCurrentWorld();
        world->UpdateFocus(false, Centre(21, 21), nullptr, 0);
        world->ForEachLoadedSquare([this](SquareSlot& slot) {
            slot.square->GetTerrain()->GetNode()->SetLocalBounds(Box(-100.0f, 300.0f));
            slot.square->GetEnvironment().SetWhole(record);
        });
        queue = &world->GetLightProbeQueue();
    }
    void TearDown() override { holder->Reset(); }

    std::size_t Count(const std::string& prefix) const
    {
        return static_cast<std::size_t>(std::count_if(capture.calls.begin(), capture.calls.end(),
                                                      [&prefix](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
    }

    RecordingLightProbeCapture capture;
    testing::RecordingEnvironmentEffects effects;
    testing::ScriptedSkyBoxes skies;
    shared_ptr<EnvironmentSettings> record = MakeShared<EnvironmentSettings>();
    std::uint64_t now = 5000;
    std::unique_ptr<WorldInstanceHolder> holder;
    World* world = nullptr;
    SquareLightProbeQueue* queue = nullptr;
};

TEST_F(SquareLightProbeQueueTest, SquaresQueueSixFacesOnceInWantedOrder)
{
    queue->QueueSquare(20, 20);
    queue->QueueSquare(20, 20);
    EXPECT_EQ(queue->GetFaceTasks().size(), 6u);
    EXPECT_EQ(queue->GetFaceTasks()[5].face, 0x851A);
    // The focus square (priority 0) goes before the corner square.
    queue->QueueSquare(21, 21);
    ASSERT_EQ(queue->GetFaceTasks().size(), 12u);
    EXPECT_EQ(queue->GetFaceTasks()[0].x, 21);
    EXPECT_EQ(queue->GetFaceTasks()[6].x, 20);
    EXPECT_EQ(queue->GetPending(), (std::vector<SquareLightProbeQueue::Key>{20 << 8 | 20, 21 << 8 | 21}));

    // Invalid bounds (NaN included) and squares without terrain are never queued.
    world->GetSquareSlot(22, 22).square->GetTerrain()->GetNode()->SetLocalBounds(
        Box(std::numeric_limits<float>::quiet_NaN(), 1.0f));
    queue->QueueSquare(22, 22);
    queue->QueueSquare(5, 5);
    EXPECT_EQ(queue->GetFaceTasks().size(), 12u);

    queue->RequeueAll();
    EXPECT_EQ(queue->GetPending().size(), 8u);
    EXPECT_EQ(queue->GetFaceTasks().size(), 48u);
}

TEST_F(SquareLightProbeQueueTest, ABudgetOfOneFinishesASquareInSixCallsAndReadsItBack)
{
    queue->QueueSquare(21, 21);
    for (int call = 1; call <= 6; ++call) {
        capture.calls.clear();
        queue->Process(3, 1, 9, false);
        EXPECT_EQ(Count("render"), 1u) << call;
        EXPECT_EQ(Count("read-back"), call == 6 ? 1u : 0u) << call;
    }
    EXPECT_EQ(queue->GetReady().size(), 1u);
    const CubeFaceRequest& request = capture.requests.back();
    EXPECT_EQ(request.faceCode, 0x851Au);
    EXPECT_EQ(request.viewValue, 3);
    EXPECT_EQ(request.viewKind, 9);
    EXPECT_EQ(request.passKind, 4);
    EXPECT_EQ(request.viewport[2], 16);
    EXPECT_EQ(request.up.y, -1.0f);
    EXPECT_EQ(request.nearPlane, 512.0f);
    EXPECT_EQ(request.farPlane, 65536.0f);
    // The render flags are the draw's; no face flags (draw flag 0x10 keeps the frame from being
    // prepared again for every face).
    EXPECT_EQ(request.drawFlags, (1u << 2) | 0x19u);
    EXPECT_EQ(request.faceFlags, 0u);
    // Features overridden for each face and restored after it; the sky brightness back to 0. -Z
    // (0x851A) goes to slot 4 of the read-back, where the projection reads -Z.
    EXPECT_EQ(capture.calls, (std::vector<std::string>{"flush", "sky 0.150000", "features", "render 34074", "copy 1 4",
                                                       "restore", "read-back 1", "sky 0.000000", "clear batch"}));

    // In flight: nothing changes; success: lighting over 750 ms, target released.
    capture.readBack = ReadBack::InFlight;
    queue->ProcessNextLighting();
    EXPECT_EQ(queue->GetReady().size(), 1u);
    capture.readBack = ReadBack::Success;
    capture.lighting.rows[0][0] = 4.0f;
    SquareLightingTransition& lighting = world->GetSquareSlot(21, 21).square->GetLighting();
    const float before = lighting.Sample(now).rows[0][0];
    queue->ProcessNextLighting();
    EXPECT_TRUE(queue->GetReady().empty());
    EXPECT_TRUE(queue->GetPending().empty());
    EXPECT_EQ(queue->GetTarget(21, 21), LightProbeCapture::kNoTarget);
    EXPECT_EQ(lighting.GetTarget().rows[0][0], 4.0f);
    EXPECT_FLOAT_EQ(lighting.Sample(now + 375).rows[0][0], (before + 4.0f) * 0.5f);
    EXPECT_EQ(lighting.Sample(now + 750).rows[0][0], 4.0f);
}

TEST_F(SquareLightProbeQueueTest, TargetsRenderFailuresAndEmptyCapturesKeepTheQueueSound)
{
    capture.freeTargets.clear();
    queue->QueueSquare(21, 21);
    queue->Process(0, 6, 0, true);
    EXPECT_EQ(Count("render"), 0u);  // no free target: the faces wait
    EXPECT_EQ(queue->GetFaceTasks().size(), 6u);

    capture.freeTargets = {7};
    capture.renderFails = true;
    capture.calls.clear();
    queue->Process(0, 1, 0, true);
    EXPECT_EQ(capture.calls, (std::vector<std::string>{"flush", "allocate 7", "sky 0.150000", "features", "render 34069",
                                                       "release 7", "restore", "allocate 7", "sky 0.150000", "features",
                                                       "render 34070", "release 7", "restore", "allocate 7",
                                                       "sky 0.150000", "features", "render 34071", "release 7", "restore",
                                                       "allocate 7", "sky 0.150000", "features", "render 34072",
                                                       "release 7", "restore", "allocate 7", "sky 0.150000", "features",
                                                       "render 34073", "release 7", "restore", "allocate 7",
                                                       "sky 0.150000", "features", "render 34074", "release 7",
                                                       "restore", "sky 0.000000", "clear batch"}));
    EXPECT_EQ(queue->GetFaceTasks().size(), 6u);
    // Loading on a device of class 4 still renders with bit 1.
    capture.deviceClass = 4;
    capture.renderFails = false;
    queue->Process(0, 6, 0, true);
    EXPECT_EQ(capture.requests.back().drawFlags, (1u << 2) | 0x19u);
    capture.deviceClass = 0;

    // An all-zero read-back fails: previous lighting kept, not queued again.
    const float kept = world->GetSquareSlot(21, 21).square->GetLighting().GetTarget().rows[0][0];
    capture.readBack = ReadBack::Failed;
    queue->ProcessNextLighting();
    EXPECT_TRUE(queue->GetReady().empty());
    EXPECT_TRUE(queue->GetPending().empty());
    EXPECT_TRUE(queue->GetFaceTasks().empty());
    EXPECT_EQ(capture.freeTargets, (std::vector<std::int32_t>{7}));
    EXPECT_EQ(world->GetSquareSlot(21, 21).square->GetLighting().GetTarget().rows[0][0], kept);

    // Loading without class 4: bit 0.
    queue->QueueSquare(21, 21);
    queue->Process(0, 1, 0, true);
    EXPECT_EQ(capture.requests.back().drawFlags, 0x19u);

    // Busy: neither queuing nor requeuing from inside a render changes anything.
    std::size_t during = 0;
    capture.duringRender = [&] {
        EXPECT_TRUE(queue->IsBusy());
        queue->QueueSquare(20, 20);
        queue->RequeueAll();
        during = queue->GetFaceTasks().size();
    };
    queue->Process(0, 1, 0, true);
    EXPECT_EQ(during, 5u);
    EXPECT_EQ(queue->GetFaceTasks().size(), 4u);
    EXPECT_FALSE(queue->IsBusy());
    // A blocked capture renders nothing.
    capture.blocked = true;
    queue->Process(0, 1, 0, true);
    EXPECT_EQ(queue->GetFaceTasks().size(), 4u);
}

TEST_F(SquareLightProbeQueueTest, AQueueDroppedDuringACaptureGivesItsTargetBack)
{
    capture.freeTargets = {7};
    {
        SquareLightProbeQueue own(capture, *world);
        own.QueueSquare(21, 21);
        own.Process(0, 6, 0, true);
        ASSERT_EQ(own.GetTarget(21, 21), 7);
        ASSERT_TRUE(capture.freeTargets.empty());
    }
    EXPECT_EQ(capture.freeTargets, (std::vector<std::int32_t>{7}));
}

TEST_F(SquareLightProbeQueueTest, SquaresThatLoseTheirTerrainAreDroppedWithTheirKeys)
{
    queue->QueueSquare(20, 21);
    queue->QueueSquare(21, 21);
    // Bounds turned invalid after queuing: its tasks and key go when they come up.
    world->GetSquareSlot(21, 21).square->GetTerrain()->GetNode()->SetLocalBounds(Box(10.0f, 0.0f));
    queue->Process(0, 6, 0, false);
    EXPECT_EQ(queue->GetPending(), (std::vector<SquareLightProbeQueue::Key>{20 << 8 | 21}));
    EXPECT_EQ(queue->GetReady().size(), 1u);

    // A ready square whose terrain went is dropped with its pending key, so later squares move on;
    // its target goes back to the pool.
    world->GetSquareSlot(20, 21).square->SetTerrain(nullptr);
    queue->ProcessNextLighting();
    EXPECT_TRUE(queue->GetReady().empty());
    EXPECT_TRUE(queue->GetPending().empty());
    EXPECT_EQ(queue->GetTarget(20, 21), LightProbeCapture::kNoTarget);
    EXPECT_EQ(capture.freeTargets.size(), 2u);
}

TEST_F(SquareLightProbeQueueTest, CapturePointsAndSkyBrightnessFollowTheEnvironment)
{
    record->probeOffset = {1.0f, 2.0f, 3.0f};
    record->probeSkyBrightness = 0.4f;
    queue->QueueSquare(21, 21);
    queue->Process(0, 1, 0, false);
    ASSERT_EQ(capture.requests.size(), 1u);
    const math::Vector3& terrainPosition =
        world->GetSquareSlot(21, 21).square->GetTerrain()->GetNode()->GetWorldPosition();
    EXPECT_EQ(capture.requests[0].position.x, 16384.0f + terrainPosition.x + 1.0f);
    EXPECT_EQ(capture.requests[0].position.y, 300.0f + 5000.0f + terrainPosition.y + 2.0f);
    EXPECT_EQ(capture.requests[0].position.z, 16384.0f + terrainPosition.z + 3.0f);
    EXPECT_NE(std::find(capture.calls.begin(), capture.calls.end(), "sky 0.400000"), capture.calls.end());

    // The override's probe sky brightness wins.
    EnvironmentOverride override;
    override.anyPresent = true;
    override.probeSky.present = true;
    override.probeSky.brightness = 0.9f;
    holder->SetEnvironmentOverride(override);
    capture.calls.clear();
    queue->Process(0, 1, 0, false);
    EXPECT_EQ(capture.calls[1], "sky 0.900000");
}

// Each square's faces are lit by that square's own sun, whatever the environment where the view
// is; the frame's sunlight comes back after every face, a failed one included.
TEST_F(SquareLightProbeQueueTest, FacesAreLitByTheirSquaresOwnSun)
{
    auto reddish = MakeShared<EnvironmentSettings>();
    reddish->sun.colour = 0xFF400000u;
    reddish->sun.sunIntensity = 0.5f;
    world->GetSquareSlot(20, 20).square->GetEnvironment().SetWhole(reddish);
    const math::Vector3 frameColour{0.1f, 0.2f, 0.3f};
    effects.sunlight.sunColour = {0, frameColour, 0, frameColour};
    std::vector<math::Vector3> litBy;
    capture.duringRender = [&] { litBy.push_back(effects.sunlight.sunColour.endValue); };

    queue->QueueSquare(20, 20);
    queue->QueueSquare(21, 21);
    queue->Process(0, 12, 0, false);
    ASSERT_EQ(litBy.size(), 12u);
    // The focus square (white sun at its intensity) first, then the reddish square.
    const float white = record->sun.sunIntensity;
    EXPECT_EQ(litBy[0], (math::Vector3{white, white, white}));
    EXPECT_FLOAT_EQ(litBy[6].x, 0.5f);
    EXPECT_FLOAT_EQ(litBy[6].y, 0.5f * 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(litBy[6].z, 0.0f);
    EXPECT_EQ(effects.sunlight.sunColour.endValue, frameColour);
    ASSERT_FALSE(effects.calls.empty());
    EXPECT_EQ(effects.calls.back(), "sunlight update");

    // The server's override reaches the capture's sun; a failed render still restores the frame's.
    EnvironmentOverride override;
    override.anyPresent = true;
    override.sun.present = true;
    override.sun.colour = 0x00FF00FFu;
    holder->SetEnvironmentOverride(override);
    capture.renderFails = true;
    queue->ProcessNextLighting();
    queue->ProcessNextLighting();
    queue->QueueSquare(20, 20);
    queue->Process(0, 1, 0, false);
    // Each failed face moves on to the next: all six are tried.
    ASSERT_EQ(litBy.size(), 18u);
    EXPECT_FLOAT_EQ(litBy[12].x, 0.0f);
    EXPECT_FLOAT_EQ(litBy[12].y, 0.5f);
    EXPECT_EQ(effects.sunlight.sunColour.endValue, frameColour);
}

// The client frame step's probe share: the feature off leaves the queue alone yet completes every
// square's lighting; on, a budget of six faces captures a whole square in one frame, reads it back
// and shows its lighting at once.
TEST_F(SquareLightProbeQueueTest, TheFrameStepCapturesWithItsBudgetAndCompletesTheLighting)
{
    queue->QueueSquare(21, 21);
    SquareLightingTransition& lighting = world->GetSquareSlot(21, 21).square->GetLighting();
    SquareIrradiance faded;
    faded.rows[0][0] = 8.0f;
    lighting.Start(faded, now, 750);
    StepFrameLightProbes(*world, 7, 6, true);
    EXPECT_EQ(queue->GetFaceTasks().size(), 6u);
    EXPECT_EQ(Count("render"), 0u);
    EXPECT_EQ(lighting.Sample(now).rows[0][0], 8.0f);

    renderer.probes = true;
    capture.lighting.rows[0][0] = 4.0f;
    StepFrameLightProbes(*world, 7, 6, false);
    EXPECT_EQ(Count("render"), 6u);
    EXPECT_TRUE(queue->GetFaceTasks().empty());
    ASSERT_FALSE(capture.requests.empty());
    EXPECT_EQ(capture.requests.back().viewValue, 7);
    EXPECT_EQ(capture.requests.back().viewKind, 0);
    EXPECT_TRUE(queue->GetReady().empty());
    EXPECT_EQ(lighting.GetTarget().rows[0][0], 4.0f);
    EXPECT_EQ(lighting.Sample(now).rows[0][0], 4.0f) << "no fade while the world is prepared by the frame step";
}

TEST_F(SquareLightProbeQueueTest, WorldViewDrawsStepTheQueueAndPrepareTheFrame)
{
    testing::RecordingViewSide side;
    holder->SetViewSide(&side);
    WorldViewRequest request;
    request.frameId = 5;
    request.eye = Centre(21, 21);
    request.farPlane = 20000.0f;
    request.viewLevel = 1;
    queue->QueueSquare(21, 21);

    // Feature off: the queue untouched; the view drawn for a frame prepared at its level, the
    // frame's object list emptied.
    world->GetFrameObjects().push_back({});
    EXPECT_TRUE(holder->DrawWorldView(request));
    EXPECT_EQ(side.calls, (std::vector<std::string>{"face 0"}));
    EXPECT_EQ(queue->GetFaceTasks().size(), 6u);
    EXPECT_EQ(world->GetFramePreparation().GetViewLevel(), 1);
    EXPECT_TRUE(world->GetFrameObjects().empty());

    // On: one face per draw.
    renderer.probes = true;
    capture.calls.clear();
    EXPECT_TRUE(holder->DrawWorldView(request));
    EXPECT_EQ(queue->GetFaceTasks().size(), 5u);
    EXPECT_EQ(Count("render"), 1u);

    // Draw flag 0x10 with settings keeps the frame as it was prepared.
    request.drawFlags = 0x10;
    request.viewLevel = 2;
    EXPECT_TRUE(holder->DrawWorldView(request));
    EXPECT_EQ(world->GetFramePreparation().GetViewLevel(), 1);
    request.drawFlags = 0;
    EXPECT_TRUE(holder->DrawWorldView(request));
    EXPECT_EQ(world->GetFramePreparation().GetViewLevel(), 2);

    // The world's draw failing fails the view; no world: the empty view and false.
    side.drawn = false;
    EXPECT_FALSE(holder->DrawWorldView(request));
    holder->Reset();
    side.calls.clear();
    EXPECT_FALSE(holder->DrawWorldView(request));
    EXPECT_EQ(side.calls, (std::vector<std::string>{"empty 0"}));
}

// A cube capture request draws the enabled faces at the next world-view draw, once, with the
// capture's size, level limit 3, environment mode -1 and draw flags 1; then the view itself.
TEST_F(SquareLightProbeQueueTest, ARequestedCubeCaptureDrawsItsFacesAtTheNextWorldViewDraw)
{
    testing::RecordingViewSide side;
    holder->SetViewSide(&side);
    WorldViewRequest request;
    request.frameId = 4;
    request.eye = Centre(21, 21);
    request.nearPlane = 20.0f;
    request.farPlane = 9000.0f;
    holder->GetCaptureFaceFlags()[3] = 0;
    holder->RequestCubeCapture();
    ASSERT_TRUE(holder->DrawWorldView(request));
    EXPECT_EQ(side.calls, (std::vector<std::string>{"face 34069", "face 34070", "face 34071", "face 34073",
                                                    "face 34074", "face 0"}));
    for (std::size_t face = 0; face < 5; ++face) {
        const WorldViewRequest& drawn = side.requests[face];
        EXPECT_EQ(drawn.viewport[2], 1024);
        EXPECT_EQ(drawn.viewport[3], 1024);
        EXPECT_EQ(drawn.levelLimit, 3);
        EXPECT_EQ(drawn.environmentMode, -1);
        EXPECT_EQ(drawn.drawFlags, 1u);
        EXPECT_EQ(drawn.nearPlane, 20.0f);
        EXPECT_EQ(drawn.farPlane, 9000.0f);
        // No render device here: no cube target is made.
        EXPECT_EQ(drawn.target, nullptr);
    }
    EXPECT_FALSE(holder->GetCubeCapture().IsRequested());
    side.calls.clear();
    ASSERT_TRUE(holder->DrawWorldView(request));
    EXPECT_EQ(side.calls, (std::vector<std::string>{"face 0"}));
}

// An owner that counts the times it is told its node was drawn.
class DrawnNodeCounter final : public SceneObject {
public:
    explicit DrawnNodeCounter(graphics::SceneNode* node) : SceneObject(node, 0, 0) {}
    void OnDrawn(WorldServices&, const math::Matrix4&) override { ++drawn; }
    std::int32_t drawn = 0;
};

// What the world's draw keeps and hands the view, the nodes drawn in the frame being told, and no
// draw while the environment's sky model is still being built.
TEST_F(SquareLightProbeQueueTest, WorldViewDrawsTellTheDrawnNodesOnceTheLightingIsReady)
{
    testing::RecordingViewSide side;
    holder->SetViewSide(&side);
    WorldViewRequest request;
    request.frameId = 9;
    request.eye = Centre(21, 21) + math::Vector3{0.0f, 700.0f, 0.0f};
    request.levelLimit = 2;
    request.viewLevel = 1;
    EXPECT_FALSE(world->WasDrawn());

    graphics::SceneNode* root = world->GetRootNode();
    graphics::SceneNodeOwner* rootOwner = root->GetOwner();
    DrawnNodeCounter rootCounter(nullptr);
    root->SetOwner(&rootCounter);
    auto* shown = graphics::SceneNode::Create();
    auto* hidden = graphics::SceneNode::Create();
    DrawnNodeCounter shownCounter(shown);
    DrawnNodeCounter hiddenCounter(hidden);
    shown->SetOwner(&shownCounter);
    hidden->SetOwner(&hiddenCounter);
    root->AddChild(shown);
    root->AddChild(hidden);
    root->SetPassStamp(1, 9);
    shown->SetPassStamp(1, 9);
    hidden->SetPassStamp(1, 8);

    ASSERT_TRUE(holder->DrawWorldView(request));
    EXPECT_EQ(rootCounter.drawn, 1);
    EXPECT_EQ(shownCounter.drawn, 1);
    EXPECT_EQ(hiddenCounter.drawn, 0);
    EXPECT_TRUE(world->WasDrawn());
    EXPECT_EQ(world->GetDrawnLevelLimit(), 2);
    EXPECT_EQ(world->GetDrawnViewLevel(), 1);
    EXPECT_EQ(world->GetViewPosition(), request.eye);
    ASSERT_EQ(side.requests.size(), 1u);
    EXPECT_EQ(side.requests[0].viewMask, WorldViewRequest::kWorldViewMask);
    EXPECT_EQ(side.requests[0].fogColour.x, world->GetFogColour().x);

    // A root not drawn in this frame tells nobody.
    request.frameId = 10;
    ASSERT_TRUE(holder->DrawWorldView(request));
    EXPECT_EQ(rootCounter.drawn, 1);
    EXPECT_EQ(shownCounter.drawn, 1);

    // The environment's sky model still building: neither the world nor its nodes are drawn, until
    // the model is ready.
    record->skyBoxId = 7;
    skies.definitions[7] = MakeShared<config::SkyBoxType>(nullptr, 7);
    holder->SetEnvironmentRefresh();
    side.requests.clear();
    request.frameId = 9;
    EXPECT_FALSE(holder->DrawWorldView(request));
    EXPECT_TRUE(side.requests.empty());
    EXPECT_EQ(rootCounter.drawn, 1);
    skies.result = &LoadResult::Ready();
    EXPECT_TRUE(holder->DrawWorldView(request));
    EXPECT_EQ(side.requests.size(), 1u);
    EXPECT_EQ(rootCounter.drawn, 2);

    root->SetOwner(rootOwner);
}

}  // namespace
}  // namespace kor::game
