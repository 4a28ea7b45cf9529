/*
 * Runs ClientFrame against an implementation of its sides that records each step, and checks the
 * order of the steps, the status texts, the free camera and the preparation of the world. An
 * Update asks the sides which objects exist, calls them in step order and turns the progress they
 * report into a text on the shared StatusMessage. Main-state changes go in through the frame and
 * decide whether a text is loading and how the world is prepared next. The closing tests take
 * StatusMessage alone for its priority rules, and then together with the frame for the end of
 * loading.
 */
#include "sk2client/client/ClientFrame.h"

#include "core/math/Quaternion.h"
#include "sk2client/services/StatusMessage.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace kor {
namespace {

// Records each step it runs; steps listed in absent have no object.
class RecordingFrameSides final : public ClientFrameSides {
public:
    bool Has(FrameStep step) const override { return !absent.count(step); }
    void BeginFrame(float) override { Record(FrameStep::BeginFrame); }
    void TakeDrawStates() override { Record(FrameStep::DrawStates); }
    void StoreFrameTime(std::int64_t ns) override
    {
        Record(FrameStep::FrameTime);
        frameTime = ns;
    }
    void UpdateParticles(float) override { Record(FrameStep::Particles); }
    std::int32_t GetScreenMode() const override { return screenMode; }
    bool EnterFullScreen() override
    {
        // Reached on the first frame only, so this step is missing from the record of later
        // frames.
        Record(FrameStep::ScreenMode);
        return fullScreenWorks;
    }
    void SetScreenMode(std::int32_t mode) override { screenMode = mode; }
    render::FreeCameraController* PollFreeCamera() override
    {
        Record(FrameStep::FreeCamera);
        // The step is recorded even when no controller is handed out, so the record shows that the
        // frame asked, not that a camera moved.
        return cameraActive ? &controller : nullptr;
    }
    void UpdateAudio(float) override { Record(FrameStep::Audio); }
    void UpdatePostProcess() override { Record(FrameStep::PostProcess); }
    void LoadSharedSettings() override { Record(FrameStep::SharedSettings); }
    void PreloadShaderPrograms() override { Record(FrameStep::ShaderPreload); }
    void StepItemIcons() override { Record(FrameStep::ItemIcons); }
    void UpdatePlayers(std::uint32_t) override { Record(FrameStep::Players); }
    void StepAutoConfig(float) override { Record(FrameStep::Interfaces); }
    // The two draw calls leave no mark. The interfaces step is recorded by StepAutoConfig alone,
    // which keeps it to one entry a frame.
    void DrawInterfaces(float) override {}
    void DrawWorldTexts() override {}
    FrameProgress GetProgress() const override { return progress; }
    void RequestShaderPreloadList() override { ++listRequests; }
    void DrawStatusOverlay() override
    {
        // Setting the texts makes no call of its own on the sides, so both steps are recorded
        // here, in the order they have in the frame.
        Record(FrameStep::StatusTexts);  // the texts are set by now
        Record(FrameStep::StatusOverlay);
    }
    bool HasWorldInstance() const override { return world; }
    void PrepareWorld(std::int32_t probeMode, std::uint32_t frameCount) override
    {
        Record(FrameStep::WorldPreparation);
        probeModes.push_back(probeMode);
        preparedFrames.push_back(frameCount);
    }
    void ReturnDrawStates() override { Record(FrameStep::ReturnStates); }

    // Stored as int so that a record can be compared with plain step numbers and a mismatch prints
    // readably.
    void Record(FrameStep step) { steps.push_back(static_cast<int>(step)); }

    std::set<FrameStep> absent;
    std::vector<int> steps;
    std::int64_t frameTime = 0;
    std::int32_t screenMode = 0;
    bool fullScreenWorks = true;
    bool cameraActive = false;
    render::EulerCamera camera;
    render::FreeCameraController controller;
    FrameProgress progress;
    int listRequests = 0;
    bool world = true;
    std::vector<std::int32_t> probeModes;
    std::vector<std::uint32_t> preparedFrames;
};

struct ClientFrameFixture : ::testing::Test {
    RecordingFrameSides sides;
    StatusMessage status;
    std::int32_t language = 0;
    // Declared after the members it refers to, since members are built in this order and destroyed
    // in reverse. The language is read through the lambda at each use, so a test can change it
    // between frames. The clock is fixed, which makes the stored frame time predictable.
    ClientFrame frame{sides, status, [this] { return language; }, [] { return std::int64_t{123456789}; }};

    // A ready world lets the preparation step run, so the record of a full frame is complete by
    // default.
    void SetUp() override { sides.progress.worldReady = true; }
};

TEST_F(ClientFrameFixture, RunsTheStepsInOrderAndSkipsAbsentObjects)
{
    sides.cameraActive = true;
    frame.Update(0.016f, 5);
    std::vector<int> all;
    for (int step = 1; step <= 17; ++step)
        if (step != 5)  // the screen mode is looked at on the first frame only
            all.push_back(step);
    EXPECT_EQ(sides.steps, all);
    EXPECT_EQ(sides.frameTime, 123456789);

    sides.steps.clear();
    sides.absent = {FrameStep::Audio, FrameStep::ItemIcons, FrameStep::Particles};
    sides.world = false;
    frame.Update(0.016f, 6);
    // Missing are 4, 7 and 11 for the three absent objects, 16 because there is no world instance,
    // and 5 because this is not the first frame. The steps that remain keep their order.
    EXPECT_EQ(sides.steps, (std::vector<int>{1, 2, 3, 6, 8, 9, 10, 12, 13, 14, 15, 17}));
}

TEST_F(ClientFrameFixture, StatusTextsFollowTheirPriorities)
{
    sides.progress.worldLoading = true;
    sides.progress.worldStage = "terrain";
    sides.progress.worldPercent = 30;
    sides.progress.iconsPresent = true;
    sides.progress.iconsPercent = 40;
    frame.Update(0.016f, 2);
    EXPECT_EQ(status.GetPriority(), ClientFrame::kWorldPriority);
    EXPECT_EQ(status.GetText(), "Pre-loading world... terrain 30%");
    // A frame with the world loading leaves a shader preload owed. The first frame after loading
    // asks for the program list, and later frames do not ask again.
    EXPECT_TRUE(frame.IsShaderPreloadPending());

    sides.progress.worldLoading = false;
    frame.Update(0.016f, 3);
    EXPECT_EQ(status.GetPriority(), ClientFrame::kIconPriority);
    EXPECT_EQ(status.GetText(), "Pre-loading inventory icons...40%");
    EXPECT_EQ(sides.listRequests, 1);
    frame.Update(0.016f, 4);
    EXPECT_EQ(sides.listRequests, 1);  // once

    sides.progress.autoConfigRunning = true;
    // The percentage is rounded, not cut: 12.6 shows as 13%. The icons are still unfinished here,
    // so the auto-configuration text takes the line from them.
    sides.progress.autoConfigPercent = 12.6f;
    frame.Update(0.016f, 5);
    EXPECT_EQ(status.GetText(), "Running Auto-Configuration...13%");
    sides.progress.autoConfigRunning = false;
    sides.progress.iconsComplete = true;
    frame.Update(0.016f, 6);
    EXPECT_EQ(status.GetPriority(), -1);

    sides.progress.shaderPreloadActive = true;
    // With no percentage reported, it is worked out from the counts: 10 of 40 gives 25%. At 40 of
    // 40 the preload is done and the line is released.
    sides.progress.shaderProgramsDone = 10;
    sides.progress.shaderProgramsListed = 40;
    language = 6;
    frame.Update(0.016f, 7);
    EXPECT_EQ(status.GetText(), "Precargando shaders...25%");
    sides.progress.shaderProgramsDone = 40;
    frame.Update(0.016f, 8);
    EXPECT_EQ(status.GetPriority(), -1);
    // A percentage the preload reported itself is shown as it stands.
    sides.progress.shaderPercent = 0;
    frame.Update(0.016f, 9);
    // The counts still say 40 of 40, which emptied the line a frame earlier. The reported 0 goes
    // before them, so zero is a real value and not a sign that none was reported.
    EXPECT_EQ(status.GetText(), "Precargando shaders...0%");
}

TEST(ClientFrameTexts, LanguagesAndEmptyLabels)
{
    EXPECT_EQ(ClientFrame::WorldText(6, "a", 5), "Precargando mundo... a 5%");
    EXPECT_EQ(ClientFrame::WorldText(1, "a", 5), "Vorbereitung der Umgebung... a 5%");
    EXPECT_EQ(ClientFrame::AutoConfigText(6, 50), "Haciendo Auto-Configuraci\xc3\xb3n...50%");
    // These two languages have no label, so just the percentage is left, with no dots before it.
    for (std::int32_t language : {4, 5}) {
        EXPECT_EQ(ClientFrame::ShaderText(language, 25), "25%");
        EXPECT_EQ(ClientFrame::AutoConfigText(language, 7), "7%");
    }
}

TEST_F(ClientFrameFixture, FirstFrameScreenModeAndFreeCamera)
{
    sides.screenMode = 3;
    sides.fullScreenWorks = false;
    frame.Update(0.016f, 2);
    EXPECT_EQ(sides.screenMode, 3);  // not the first frame
    // What makes a frame the first is the count passed in, not the number of Update calls: this is
    // the second call. Full screen fails, so the mode falls back from 3 to 2.
    frame.Update(0.016f, 1);
    EXPECT_EQ(sides.screenMode, 2);

    // Without a camera the controller's motion waits.
    sides.cameraActive = true;
    sides.controller.yaw = 90.0f;
    frame.Update(0.5f, 3);
    EXPECT_EQ(sides.controller.yaw, 90.0f);

    // Moved along its own axes (unturned: right x, up y, forward z), then turned.
    sides.controller.camera = &sides.camera;
    sides.controller.moveRight = 2.0f;
    sides.controller.moveForward = -4.0f;
    // Half a second at 90 degrees a second turns the camera by 45 degrees, or 0.785398 radians. It
    // moves by 2 * 0.5 = 1 to the right and by -4 * 0.5 = -2 forward. Turning first would send
    // that motion along the turned axes and give other values for x and z.
    frame.Update(0.5f, 4);
    EXPECT_NEAR(sides.camera.yaw, 0.785398f, 1e-6f);
    EXPECT_FLOAT_EQ(sides.camera.position.x, 1.0f);
    EXPECT_FLOAT_EQ(sides.camera.position.y, 0.0f);
    EXPECT_FLOAT_EQ(sides.camera.position.z, -2.0f);
    math::Quaternion turned;
    math::EulerToQuaternion(turned, 0.785398f, 0.0f, 0.0f);
    EXPECT_NEAR(sides.camera.orientation.x, turned.x, 1e-6f);
    EXPECT_NEAR(sides.camera.orientation.y, turned.y, 1e-6f);
    EXPECT_NEAR(sides.camera.orientation.z, turned.z, 1e-6f);
    EXPECT_NEAR(sides.camera.orientation.w, turned.w, 1e-6f);
    // The rates are used up by the frame that applies them. If one stayed set, the next frame
    // would apply it again.
    for (const float rate : {sides.controller.moveRight, sides.controller.moveUp, sides.controller.moveForward,
                             sides.controller.yaw, sides.controller.pitch, sides.controller.roll})
        EXPECT_EQ(rate, 0.0f);

    // A second frame without motion leaves the camera where it is.
    frame.Update(0.5f, 5);
    EXPECT_NEAR(sides.camera.yaw, 0.785398f, 1e-6f);
    EXPECT_FLOAT_EQ(sides.camera.position.x, 1.0f);
}

TEST_F(ClientFrameFixture, WorldPreparationAndProbeModes)
{
    struct Case {
        bool loading;
        bool ready;
        std::vector<std::pair<int, int>> states;  // main-state changes before the frame
        std::vector<std::int32_t> modes;          // empty: no preparation
    };
    // Without a state change, a world that is ready and not loading gets mode 1. Entering 37 asks
    // for mode 0 even while the world loads, and entering 30 from 20 or 10 asks for mode 2, but
    // not from 5. Going on from 37 to 20 or 10 withdraws the request, so the last two cases
    // prepare nothing.
    const std::vector<Case> cases = {
        {false, true, {}, {1}},
        {false, false, {}, {}},
        {true, true, {}, {}},
        {true, false, {{0, 37}}, {0}},
        {false, false, {{20, 30}}, {2}},
        {false, false, {{10, 30}}, {2}},
        {false, false, {{5, 30}}, {}},
        {false, false, {{0, 37}, {37, 20}}, {}},
        {false, false, {{0, 37}, {37, 10}}, {}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        RecordingFrameSides caseSides;
        caseSides.progress.worldLoading = cases[i].loading;
        caseSides.progress.worldReady = cases[i].ready;
        StatusMessage caseStatus;  // the loading flag is the status line's
        // No language source is given, although several cases enter 30 or 37, so the frame has to
        // get through those changes without one.
        ClientFrame caseFrame{caseSides, caseStatus, nullptr, [] { return std::int64_t{0}; }};
        for (const auto& [from, to] : cases[i].states)
            caseFrame.OnMainStateChange(from, to);
        caseFrame.Update(0.016f, 2);
        EXPECT_EQ(caseSides.probeModes, cases[i].modes) << i;
        EXPECT_EQ(caseSides.preparedFrames.size(), cases[i].modes.size()) << i;
        if (!caseSides.preparedFrames.empty()) {
            EXPECT_EQ(caseSides.preparedFrames[0], 2u) << i;
        }
    }
}

}  // namespace
}  // namespace kor

namespace kor {
namespace {

TEST(StatusMessageTest, LowerOrEqualPrioritiesReplaceAndOnlyTheOwnerClears)
{
    StatusMessage status;
    EXPECT_EQ(status.GetPriority(), -1);
    // Priority -1 means that the line is free, not that it holds the strongest text, so even 1000
    // is accepted.
    EXPECT_TRUE(status.SetText(1000, "anything"));  // nothing held: any priority
    status.ClearText(1000);
    EXPECT_EQ(status.GetPriority(), -1);
    EXPECT_EQ(status.GetText(), "");

    status.SetText(5, "five");
    // A lower number is stronger: 10 is refused while 5 holds the line, 5 may replace its own
    // text, and 3 takes over. Clearing with a priority other than the one held does nothing, so a
    // displaced owner cannot wipe its successor's text.
    EXPECT_FALSE(status.SetText(10, "ten"));
    EXPECT_EQ(status.GetText(), "five");
    EXPECT_TRUE(status.SetText(5, "five again"));
    EXPECT_EQ(status.GetText(), "five again");
    status.ClearText(10);
    EXPECT_EQ(status.GetText(), "five again");
    EXPECT_TRUE(status.SetText(3, "three"));
    EXPECT_EQ(status.GetPriority(), 3);
    status.ClearText(5);
    EXPECT_EQ(status.GetText(), "three");
    status.ClearText(3);
    EXPECT_EQ(status.GetPriority(), -1);

    // Any length is held whole, multi-byte characters included.
    std::string longText;
    for (int i = 0; i < 100; ++i)
        longText += "\xc3\xa9t\xc3\xa9 ";
    // Each round adds 6 bytes, as both accented letters take two in UTF-8, so the text is 600
    // bytes long.
    status.SetText(4, longText);
    EXPECT_EQ(status.GetText(), longText);
    // Posting the held text itself keeps it and takes the priority.
    status.SetText(2, status.GetText());
    EXPECT_EQ(status.GetText(), longText);
    EXPECT_EQ(status.GetPriority(), 2);
}

TEST(StatusMessageTest, EnteringAWorldPostsTheLoadingTextUntilTheWorldIsReady)
{
    StatusMessage status;
    // Set beforehand, so that the false result below shows that entering the world took the flag
    // back.
    status.SetWorldReady();
    status.OnMainStateChanged(20, 30, 1);
    EXPECT_EQ(status.GetText(), "Ladevorgang - bitte warte.");
    EXPECT_EQ(status.GetPriority(), 5);
    EXPECT_TRUE(status.IsLoading());
    EXPECT_FALSE(status.IsWorldReady());
    EXPECT_FALSE(status.SetText(10, "Please wait"));  // the interface manager's text of 37

    // Entering the login screen while loading clears only the flag.
    status.OnMainStateChanged(30, 10, 1);
    EXPECT_FALSE(status.IsLoading());
    // The text outlives the flag and goes on holding the line at priority 5.
    EXPECT_EQ(status.GetPriority(), 5);

    for (const std::int32_t language : {4, 5}) {
        StatusMessage empty;
        // The text for these languages is empty but is still posted: priority 5 holds the line and
        // turns away a text at 6. An empty text therefore does not mean a free line.
        empty.OnMainStateChanged(10, 30, language);
        EXPECT_EQ(empty.GetPriority(), 5);
        EXPECT_EQ(empty.GetText(), "");
        EXPECT_FALSE(empty.SetText(6, "later"));
    }
    // Other changes leave the flags and the text; 37 always starts loading.
    StatusMessage other;
    // Entering 30 starts loading from 10 or 20, as above, but not from 35 or 5.
    other.OnMainStateChanged(35, 30, 0);
    other.OnMainStateChanged(5, 30, 0);
    EXPECT_FALSE(other.IsLoading());
    EXPECT_EQ(other.GetPriority(), -1);
    other.OnMainStateChanged(30, 37, 0);
    EXPECT_EQ(other.GetText(), "Loading - please wait.");
}

TEST(StatusMessageTest, TheFrameEndsLoadingOnceTheServerAndTheWorldAreReady)
{
    RecordingFrameSides sides;
    StatusMessage status;
    ClientFrame frame{sides, status, [] { return 0; }, [] { return std::int64_t{0}; }};
    frame.OnMainStateChange(20, 30);
    sides.progress.worldLoading = false;
    sides.progress.worldReady = true;
    // The sides already report the world as ready, which is one of two conditions. The other comes
    // from SetWorldReady, and the next Update then clears both the flag and the text.
    frame.Update(0.016f, 2);
    EXPECT_TRUE(status.IsLoading());  // the server has not sent the world yet
    EXPECT_EQ(status.GetText(), "Loading - please wait.");
    status.SetWorldReady();
    frame.Update(0.016f, 3);
    EXPECT_FALSE(status.IsLoading());
    EXPECT_EQ(status.GetPriority(), -1);
}

}  // namespace
}  // namespace kor
