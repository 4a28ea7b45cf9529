/*
 * Checks how 2D cutscenes are scheduled, played, ended and reported, with fake services in place
 * of real images, voices and audio. Definitions go through the test writer and decoder into the
 * player's own store, and Play then picks one by id. From there Update moves the state on: it
 * shows the cutscene once its resources are ready, and counts time when a draw was marked since
 * the last update. Ends come back through two callbacks, one for the layer and one for the server,
 * which the fixture records. The schedule tests drive Cutscene2DPlayback directly, without a
 * player.
 */
#include "ui/Cutscene2DPlayer.h"

#include "ui/testing/Cutscene2DFakes.h"
#include "ui/testing/Cutscene2DWriter.h"

#include <gtest/gtest.h>

namespace kor::ui {
namespace {

using testing::FakeCutsceneServices;
using testing::FakeVoice;

// Key times count from the start of the scene, not of the cutscene: a key at 1 in a scene that
// starts at 10 acts at 11.
ScalarCurve PlayerAlpha(std::initializer_list<ScalarCurve::Key> keys) { return testing::MakeCurve<ScalarCurve>(keys); }

// Each pair is an image id with its alpha curve and becomes one layer, in the order given. The
// same image may appear in several scenes, which is how the schedule tests get more than one node
// for an id.
Cutscene2DScene PlayerScene(float start, float end, std::vector<std::pair<std::int32_t, ScalarCurve>> layers,
                      std::vector<std::int32_t> sounds = {})
{
    Cutscene2DScene scene;
    scene.start = start;
    scene.end = end;
    for (auto& [image, alpha] : layers) {
        Cutscene2DLayer& layer = scene.layers.emplace_back();
        layer.imageId = image;
        layer.alpha = alpha;
    }
    for (std::int32_t sound : sounds)
        scene.sounds.push_back({"", sound});
    return scene;
}

// One report to the layer callback. The reasons met in these tests are 0 for a cutscene that ran
// to its end, 1 for a script's Stop and 2 for one displaced by another Play. The defaulted
// comparison lets whole vectors of reports be compared at once.
struct PlayerFinished {
    std::uint32_t id;
    std::uint32_t reason;
    bool operator==(const PlayerFinished&) const = default;
};

class Cutscene2DPlayerTest : public ::testing::Test {
protected:
    Cutscene2DPlayerTest()
    {
        // Layer reports are kept as plain values, server reports as encoded bytes, so that the
        // tests check the message as it would be sent. A script-started cutscene reports to the
        // layer alone, a server-started one to both.
        player.SetLayerCallback([this](std::uint32_t id, std::uint32_t reason) { layerCalls.push_back({id, reason}); });
        player.SetServerCallback([this](std::uint32_t id, std::uint32_t reason) {
            serverMessages.push_back(Cutscene2DPlayer::EncodeFinishedMessage(id, reason));
        });
    }

    // Returns void because ASSERT_TRUE needs it. Calling it again with an id already stored
    // replaces that definition, even while it plays.
    void Define(std::uint32_t id, std::vector<Cutscene2DScene> scenes)
    {
        Cutscene2DDefinition definition;
        definition.scenes = std::move(scenes);
        ASSERT_TRUE(testing::DecodeWrittenCutscene2D(player.GetDefinitions(), id, definition));
    }

    // One drawn frame: the layer draws, then the manager's update runs.
    void Frame(float seconds)
    {
        // The mark has to come before Update, which spends it to advance the clock. Right after
        // Play there is nothing to draw yet, so tests begin with a zero-length frame that makes
        // the cutscene visible before they count time.
        if (player.GetDrawnDefinition())
            player.MarkDrawn();
        player.Update(seconds);
    }

    // Declared before the player, which is constructed from it and has to be destroyed first.
    FakeCutsceneServices services;
    Cutscene2DPlayer player{services};
    std::vector<PlayerFinished> layerCalls;
    std::vector<std::array<std::uint8_t, 3>> serverMessages;
};

TEST(Cutscene2DScheduleTest, ImageWindowsFollowTheVisibleAlphaSpan)
{
    struct Case {
        ScalarCurve alpha;
        bool hasNode;
        float start, end;
    };
    // Windows are the scene start plus the curve's visible span, cut to the scene 10 to 20. The
    // first curve is above zero between 0 and 6, giving 10 to 16. A curve that is zero throughout,
    // or has no keys, gets no node. A single key holds its value on both sides, so it fills the
    // scene; leading zeros move the start to the last zero key, 10 + 1 = 11. Keys at -30 and 30
    // would reach from -20 to 40 and are clamped.
    const Case cases[] = {
        {PlayerAlpha({{0, 0}, {1, 1}, {5, 1}, {6, 0}}), true, 10, 16},
        {PlayerAlpha({{0, 0}, {3, 0}}), false, 0, 0},
        {PlayerAlpha({}), false, 0, 0},
        {PlayerAlpha({{2, 0.5f}}), true, 10, 20},
        {PlayerAlpha({{0, 0}, {1, 0}, {2, 1}}), true, 11, 20},
        {PlayerAlpha({{-30, 1}, {30, 0}}), true, 10, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alpha.keys.size());
        Cutscene2DPlayback playback;
        playback.BuildSchedule(PlayerScene(10, 20, {{7, c.alpha}}));
        ASSERT_EQ(playback.GetImages().size(), c.hasNode ? 1u : 0u);
        if (c.hasNode) {
            EXPECT_EQ(playback.GetImages()[0].start, c.start);
            EXPECT_EQ(playback.GetImages()[0].end, c.end);
        }
    }
    // Equal ids keep their insertion order after lower ids.
    Cutscene2DPlayback playback;
    // BuildSchedule adds to what earlier calls left, so two scenes give three image nodes: 3, then
    // 9 from 0 to 5, then 9 from 5 to 8. Touching windows of one id stay separate nodes.
    playback.BuildSchedule(PlayerScene(0, 5, {{9, PlayerAlpha({{0, 1}})}, {3, PlayerAlpha({{0, 1}})}}, {4}));
    playback.BuildSchedule(PlayerScene(5, 8, {{9, PlayerAlpha({{0, 1}})}}, {4}));
    ASSERT_EQ(playback.GetImages().size(), 3u);
    EXPECT_EQ(playback.GetImages()[0].imageId, 3);
    EXPECT_EQ(playback.GetImages()[1].end, 5.0f);
    EXPECT_EQ(playback.GetImages()[2].start, 5.0f);
    EXPECT_EQ(playback.GetSounds()[1].start, 5.0f);
}

TEST(Cutscene2DScheduleTest, EveryImageIsFoundByIdWhileItsWindowIsHeld)
{
    // Forty images, negative and far-apart ids among them, in two scenes: each id has a node in
    // both, the later scene's after the earlier's.
    FakeCutsceneServices services;
    std::vector<std::pair<std::int32_t, ScalarCurve>> layers;
    for (std::int32_t i = 0; i < 40; ++i) {
        services.AddImage(i * 1024 - 7);
        layers.push_back({i * 1024 - 7, PlayerAlpha({{0, 1}})});
    }
    Cutscene2DPlayback playback;
    // The constant alpha makes every window span its whole scene, so the ids are all wanted from 0
    // to 10 and again from 20 to 30.
    playback.BuildSchedule(PlayerScene(0, 10, layers));
    playback.BuildSchedule(PlayerScene(20, 30, layers));
    const auto heldIds = [&] {
        int held = 0;
        for (const auto& [id, alpha] : layers)
            held += playback.FindImage(id) != nullptr ? 1 : 0;
        return held;
    };
    struct Step {
        float from, to;
        int held;
    };
    // Held while a window of the id is, whichever of its nodes holds it; let go once both passed.
    for (const Step& step : {Step{0, 0, 40}, Step{0, 5, 40}, Step{10.5f, 11, 0}, Step{17, 18, 40},
                             Step{18, 25, 40}, Step{30.5f, 31, 0}}) {
        SCOPED_TRACE(step.to);
        playback.StepResources(services, step.from, step.to);
        EXPECT_EQ(heldIds(), step.held);
        EXPECT_EQ(playback.IsReady(step.to), true);
    }
    // The ids run -7, 1017, 2041 and so on, so 5 falls between two of them and must not match a
    // neighbour.
    EXPECT_EQ(playback.FindImage(5), nullptr);
}

TEST_F(Cutscene2DPlayerTest, ImagesAreAskedForAheadAndLetGoBehind)
{
    services.AddImage(1);
    services.AddImage(2);
    // Image 2 is needed from 3 s to 4 s.
    Define(1, {PlayerScene(0, 6, {{1, PlayerAlpha({{0, 1}})}, {2, PlayerAlpha({{3, 0}, {3.5f, 1}, {4, 0}})}})});
    ASSERT_TRUE(player.Play(1, false));
    // Play itself asks for what the start needs, before any update; image 2, 3 s away, is not yet
    // among the requests.
    EXPECT_EQ(services.imageAsks, (std::vector<std::int32_t>{1}));
    const auto held = [this] { return player.GetPlayback().FindImage(2) != nullptr; };
    // Steps of 1/8 s keep the clock exact.
    while (player.GetTime() < 0.375f)
        Frame(0.125f);
    EXPECT_FALSE(held());
    Frame(0.125f);  // the clock reaches 0.5: 3 s is within the look-ahead
    EXPECT_TRUE(held());
    // Letting go is judged by the time the step starts from, not the one it reaches. The step from
    // 4 to 4.125 still touches the window that ends at 4; the next one, from 4.125, does not.
    while (player.GetTime() < 4.125f)
        Frame(0.125f);
    EXPECT_TRUE(held());  // the previous time, 4, is still inside the window
    Frame(0.125f);
    EXPECT_FALSE(held());
    EXPECT_NE(player.GetPlayback().FindImage(1), nullptr);
}

TEST_F(Cutscene2DPlayerTest, BufferingFreezesTheClockAndPausesSounds)
{
    services.AddImage(1);
    // Known to the services but not placed, so it can be requested and still not be drawable until
    // the test sets its flag.
    const auto late = services.AddImage(2, false);
    const auto voice = services.AddVoice(30);
    Define(1, {PlayerScene(0, 10, {{1, PlayerAlpha({{0, 1}})}, {2, PlayerAlpha({{0, 0}, {2, 0}, {3, 1}})}}, {30})});
    ASSERT_TRUE(player.Play(1, false));
    // Image 2 has no part in the first moment, so its missing placement does not keep the cutscene
    // from becoming visible.
    player.Update(0.0f);
    ASSERT_TRUE(player.IsVisible());
    while (player.GetTime() < 1.75f)
        Frame(0.25f);
    EXPECT_FALSE(player.IsBuffering());
    Frame(0.25f);  // 2.0 opens image 2's window; it is not placed
    EXPECT_TRUE(player.IsBuffering());
    EXPECT_TRUE(voice->paused);
    EXPECT_EQ(player.GetShownTime(), 1.75f);
    // Frames spent buffering must not pile up: the shown time and the reported milliseconds stay
    // at the last moment that could be drawn, 1.75 s.
    for (int i = 0; i < 5; ++i)
        Frame(0.25f);
    EXPECT_EQ(player.GetShownTime(), 1.75f);
    EXPECT_EQ(player.GetPlaybackParam(Cutscene2DPlayer::kTimeMs, 0), 1750);
    late->placed = true;
    Frame(0.25f);
    EXPECT_FALSE(player.IsBuffering());
    EXPECT_FALSE(voice->paused);
}

TEST_F(Cutscene2DPlayerTest, EndsOnWholeMillisecondsAndOnlyWhenDrawn)
{
    Define(4, {PlayerScene(0, 1.0f, {})});
    ASSERT_TRUE(player.Play(4, false));
    for (int i = 0; i < 100; ++i)
        player.Update(0.5f);  // never drawn: never advances
    EXPECT_EQ(player.GetCurrentId(), 4);
    Frame(0.0f);
    // At 999.5 ms the end at 1000 ms is not reached, so a rounding up here would end the cutscene
    // too early. The next frame brings it to 1000.4 ms, which ends it.
    Frame(0.9995f);
    EXPECT_EQ(player.GetCurrentId(), 4);
    EXPECT_TRUE(layerCalls.empty());
    Frame(0.0009f);  // 1.0004 s
    EXPECT_EQ(player.GetCurrentId(), -1);
    EXPECT_EQ(layerCalls, (std::vector<PlayerFinished>{{4, 0}}));
    EXPECT_TRUE(serverMessages.empty());
}

TEST_F(Cutscene2DPlayerTest, PlayRestartsReplacesAndRefuses)
{
    const auto voice = services.AddVoice(30);
    Define(1, {PlayerScene(0, 9, {}, {30})});
    Define(2, {PlayerScene(0, 9, {})});
    ASSERT_TRUE(player.Play(1, false));
    Frame(0);
    Frame(1.5f);
    ASSERT_EQ(player.GetTime(), 1.5f);
    // Playing the same id again is not an end: the clock returns to 0, the voice stops and the
    // picture is hidden until the next update, but no report is made.
    EXPECT_TRUE(player.Play(1, false));  // restart
    EXPECT_EQ(player.GetTime(), 0.0f);
    EXPECT_FALSE(player.IsVisible());
    EXPECT_EQ(voice->state, Cutscene2DVoice::kStopped);
    EXPECT_TRUE(layerCalls.empty());

    EXPECT_FALSE(player.Play(77, false));  // unknown: the playing one is stopped all the same
    EXPECT_EQ(player.GetCurrentId(), -1);
    EXPECT_EQ(layerCalls, (std::vector<PlayerFinished>{{1, 2}}));

    ASSERT_TRUE(player.Play(261, true) == false);  // no definition either
    Define(261, {PlayerScene(0, 3, {})});
    // The second byte carries the low part of the id plus 128: 0x85 - 0x80 = 5, and with the high
    // byte 1 that is 256 + 5 = 261.
    ASSERT_TRUE(player.Play(Cutscene2DPlayer::DecodePlayMessage(0x01, 0x85), true));
    EXPECT_EQ(player.GetCurrentId(), 261);
    EXPECT_FALSE(player.Play(2, false));  // a script cannot replace a server cutscene
    EXPECT_EQ(player.GetCurrentId(), 261);
    EXPECT_TRUE(player.Play(2, true));  // the server can
    // Reason 2, then the low byte plus 128, then the high byte. The refused Play calls before it
    // left no message. Stopping cutscene 2 later gives 1, 2 + 128 = 130 and 0.
    EXPECT_EQ(serverMessages, (std::vector<std::array<std::uint8_t, 3>>{{2, 0x85, 0x01}}));
    player.Stop(Cutscene2DPlayer::kScript);
    ASSERT_EQ(serverMessages.size(), 2u);
    EXPECT_EQ(serverMessages[1], (std::array<std::uint8_t, 3>{1, 130, 0}));
}

TEST_F(Cutscene2DPlayerTest, ServerCutsceneEndSendsItsMessage)
{
    Define(261, {PlayerScene(0, 0.5f, {})});
    ASSERT_TRUE(player.Play(Cutscene2DPlayer::DecodePlayMessage(0x01, 0x85), true));
    Frame(0);
    Frame(0.5f);
    EXPECT_EQ(layerCalls, (std::vector<PlayerFinished>{{261, 0}}));
    EXPECT_EQ(serverMessages, (std::vector<std::array<std::uint8_t, 3>>{{0x00, 0x85, 0x01}}));
}

TEST_F(Cutscene2DPlayerTest, AbsentGroupsAndSilentAudioDoNotHoldTheCutscene)
{
    struct Case {
        const char* what;
        bool imageAbsent;
        bool soundAbsent;
        bool audioRunning;
    };
    // Each case leaves one resource unable to arrive or to be heard. The cutscene must still show
    // on its first update, since waiting for a failed group would never finish.
    const Case cases[] = {
        {"image group absent", true, false, true},
        {"sound group absent", false, true, true},
        {"audio off", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Services and player are made anew for each case, so that a failed status or a
        // switched-off audio does not carry over to the next.
        FakeCutsceneServices fake;
        fake.audioRunning = c.audioRunning;
        if (c.imageAbsent)
            fake.status[5] = Cutscene2DFetch::Failed;
        else
            fake.AddImage(5);
        if (c.soundAbsent)
            fake.status[40] = Cutscene2DFetch::Failed;
        else
            fake.AddVoice(40);
        Cutscene2DPlayer local(fake);
        Cutscene2DDefinition definition;
        definition.scenes.push_back(PlayerScene(0, 2, {{5, PlayerAlpha({{0, 1}})}}, {40}));
        ASSERT_TRUE(testing::DecodeWrittenCutscene2D(local.GetDefinitions(), 1, definition));
        ASSERT_TRUE(local.Play(1, false));
        local.Update(0);
        EXPECT_TRUE(local.IsVisible());
        EXPECT_FALSE(local.IsBuffering());
    }
}

TEST_F(Cutscene2DPlayerTest, PreloadsLiveAThousandUpdatesOnceReady)
{
    const auto image = services.AddImage(8, false);
    Define(3, {PlayerScene(0, 5, {{8, PlayerAlpha({{0, 1}})}})});
    player.Preload(3);
    player.Preload(99);  // no definition
    EXPECT_EQ(player.GetPreloadCount(), 1u);
    // The lifetime does not run while the image is loading, so even 2000 updates leave the preload
    // in place.
    for (int i = 0; i < 2000; ++i)
        player.Update(0.016f);
    EXPECT_EQ(player.GetPreloadCount(), 1u);  // still loading
    image->placed = true;
    // This update notices the readiness and starts the count. The 999 that follow leave one to go,
    // and the update after them drops the preload.
    player.Update(0.016f);  // ready: 1000 updates from here
    for (int i = 0; i < 999; ++i)
        player.Update(0.016f);
    EXPECT_EQ(player.GetPreloadCount(), 1u);
    player.Update(0.016f);
    EXPECT_EQ(player.GetPreloadCount(), 0u);

    player.Preload(3);
    player.Update(0);
    ASSERT_TRUE(player.Play(3, false));  // the preloaded playback moves in
    EXPECT_EQ(player.GetPreloadCount(), 0u);
    player.Update(0);
    EXPECT_TRUE(player.IsVisible());
}

TEST_F(Cutscene2DPlayerTest, ParamsPauseAndSceneLookup)
{
    // The scenes overlap between 2 and 2.25 s, and their times are exact in binary, so the
    // millisecond values can be compared without a tolerance.
    Define(6, {PlayerScene(0.5f, 2.25f, {}), PlayerScene(2, 7.125f, {})});
    using P = Cutscene2DPlayer;
    EXPECT_EQ(player.GetPlaybackParam(P::kTimeMs, 0), std::nullopt);
    EXPECT_EQ(player.FindScene(""), -1);
    ASSERT_TRUE(player.Play(6, false));
    Frame(0);
    Frame(2.0f);
    player.SetPaused(true);
    Frame(1.0f);
    struct Case {
        std::uint32_t param;
        std::uint8_t scene;
        std::optional<std::int32_t> want;
    };
    // The duration is the end of the last scene, 7125, not the sum of the lengths. Scene 0 lasts
    // 2250 - 500 = 1750. A scene index past the end and an unknown parameter both give no value,
    // and 256 wraps to scene 0 in the byte-sized argument.
    const Case cases[] = {
        {P::kPaused, 0, 1},          {P::kTimeMs, 0, 2000},       {P::kDurationMs, 0, 7125},
        {P::kSceneLengthMs, 0, 1750}, {P::kSceneStartMs, 1, 2000}, {P::kSceneEndMs, 1, 7125},
        {P::kSceneEndMs, 2, std::nullopt}, {6, 0, std::nullopt},
        {P::kSceneStartMs, static_cast<std::uint8_t>(256), 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.param << "/" << int(c.scene));
        EXPECT_EQ(player.GetPlaybackParam(c.param, c.scene), c.want);
    }
    EXPECT_EQ(player.FindScene(""), 0);
    player.SetPaused(false);
    Frame(1.0f);
    EXPECT_EQ(player.GetPlaybackParam(P::kTimeMs, 0), 3000);

    // Styles are kept by their first number: the second value for 0 replaces 495 rather than
    // adding an entry.
    player.SetSubtitleStyle(0, 495);
    player.SetSubtitleStyle(3, 1);
    player.SetSubtitleStyle(0, 12);
    EXPECT_EQ(player.GetSubtitleStyle(), (std::vector<std::pair<std::uint8_t, std::int32_t>>{{0, 12}, {3, 1}}));
}

TEST_F(Cutscene2DPlayerTest, ADefinitionDecodedAgainWhilePlayingIsFoundByIdAgain)
{
    Define(9, {PlayerScene(0, 100, {})});
    ASSERT_TRUE(player.Play(9, false));
    Frame(0);
    Frame(1.0f);
    for (int i = 0; i < 20; ++i)
        Define(900 + i, {PlayerScene(0, 1, {})});  // moves the stored definitions about
    // The clock stands at 1 s and the new end is 1.5 s, so two quarter-second frames finish it.
    // Had the player gone on with the old definition, it would run to 100 s.
    Define(9, {PlayerScene(0, 1.5f, {})});
    Frame(0.25f);
    EXPECT_EQ(player.GetCurrentId(), 9);
    Frame(0.25f);
    EXPECT_EQ(player.GetCurrentId(), -1);
}

TEST(Cutscene2DMessagesTest, IdsRoundTripThroughBothMessages)
{
    EXPECT_EQ(Cutscene2DPlayer::DecodePlayMessage(0x01, 0x85), 261u);
    EXPECT_EQ(Cutscene2DPlayer::DecodePlayMessage(0x00, 0x7F), 255u);
    // 127 and 128 lie on either side of the wrap, where the low byte plus 128 goes from 255 to 0;
    // 65535 is the largest id two bytes hold.
    for (std::uint32_t id : {0u, 127u, 128u, 255u, 261u, 65535u}) {
        const auto bytes = Cutscene2DPlayer::EncodeFinishedMessage(id, 3);
        EXPECT_EQ(bytes[0], 3);
        // The two messages order their bytes differently: the finished message has the low byte
        // first, the play message the high byte, hence the swapped arguments.
        EXPECT_EQ(Cutscene2DPlayer::DecodePlayMessage(bytes[2], bytes[1]), id) << id;
    }
}

}  // namespace
}  // namespace kor::ui
