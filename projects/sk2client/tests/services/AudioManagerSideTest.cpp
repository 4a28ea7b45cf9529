/*
 * Runs the client's audio manager part without sound hardware, over a scripted endpoint, in-memory
 * sound content and a worker manager whose replies arrive when a test dispatches them. The base
 * fixture builds the part only when Make is called, so a test can first set preferences, the
 * endpoint script or sounds, or check what happens with no manager. Loading ends on a later frame,
 * so tests repeat UpdateFrame and DispatchReplies until a state is reached. Log checks share one
 * process-wide sink that is emptied for each test. A derived fixture adds a recording connection
 * to see which music-ended messages go out.
 */
#include "sk2client/app/ClientLog.h"
#include "sk2client/services/AudioManagerSide.h"
#include "sk2client/services/CutscenePlayerSide.h"
#include "sk2client/services/MixerAudioServices.h"
#include "sk2client/services/MusicEndedMessage.h"
#include "sk2client/services/ServerConnectionSide.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/tests/shell/ShellTestSupport.h"

#include "audio/EndpointDevice.h"
#include "audio/Mixer.h"
#include "audio/MixerGroup.h"
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game-peer/PeerFields.h"
#include "audio/Voice.h"
#include "audio/testing/FakeEndpoint.h"
#include "audio/testing/FakeSoundContent.h"
#include "audio/testing/SoundBuilder.h"
#include "content/kx5/Kx5Buffer.h"
#include "core/testing/WaitFor.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/entities/moving/EntitySounds.h"
#include "test-world/CutsceneWorld.h"
#include "test-world/SoundWorld.h"
#include "ui/Cutscene2DPlayer.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/CutsceneLayer.h"
#include "ui/components/DrawContext.h"
#include "ui/components/testing/RecordingInterfaceCanvas.h"
#include "core/log/Logger.h"
#include "core/workers/WorkerManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <string>
#include <vector>

namespace kor {
namespace {

// Keeps each line with its level until Clear. The mutex lets a line be logged from another thread
// while a test counts.
class LineSink final : public core::LogSink {
public:
    void Write(const std::string& text, int level) override
    {
        std::lock_guard lock(m_mutex);
        m_lines.push_back({text, level});
    }
    // Matches part of the text but the exact level, so a line with the right words at another
    // level is not counted.
    std::size_t Count(const std::string& part, int level)
    {
        std::lock_guard lock(m_mutex);
        return static_cast<std::size_t>(std::count_if(m_lines.begin(), m_lines.end(), [&](const auto& line) {
            return line.second == level && line.first.find(part) != std::string::npos;
        }));
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<std::string, int>> m_lines;
};

// The sink joins the logger once, on the first call, and stays for the whole process. Lines from
// earlier tests would therefore still be there if the fixture did not clear them.
LineSink& Lines()
{
    static const shared_ptr<LineSink> sink = [] {
        auto made = MakeShared<LineSink>();
        core::Logger::Get().AddSink(made);
        return made;
    }();
    return *sink;
}

class AudioManagerSideTest : public ::testing::Test {
protected:
    // This call also registers the sink the first time round, so lines logged while Make builds
    // the part are already caught.
    AudioManagerSideTest() { Lines().Clear(); }
    ~AudioManagerSideTest() override
    {
        // The part goes before the workers stop, because its audio device was given a pointer to
        // them.
        part.reset();
        workers.StopAll();
    }

    void Make()
    {
        // The part receives the descriptors by address, so they are fixture members and get their
        // ids before it is built.
        streamed.id = kStreamedSoundArchive;
        whole.id = kWholeSoundArchive;
        auto factory = [this](std::function<void()> onLost) -> shared_ptr<audio::AudioDevice> {
            audio::AudioThreads threads;
            threads.manager = &workers;
            // With no mixer thread, the tests keep in step with their own calls and not with a
            // thread's timing.
            threads.startMixerThread = false;
            return MakeShared<audio::EndpointDevice>(std::make_unique<audio::testing::FakeEndpoint>(script), threads,
                                                     std::move(onLost));
        };
        part = std::make_unique<ProgramAudioManagerPart>(host, content, audio::SoundArchives{&streamed, &whole},
                                                         factory);
    }

    testing::ServiceEventLog log;
    testing::FakeShellHost host{log};
    core::WorkerManager workers;
    audio::testing::FakeSoundContent content;
    audio::testing::EndpointScript script;
    config::ArchiveDescriptor streamed;
    config::ArchiveDescriptor whole;
    // Declared last because it is built on the members above: they must exist before it and still
    // be there when it goes.
    std::unique_ptr<ProgramAudioManagerPart> part;
};

TEST_F(AudioManagerSideTest, StartsFromTheVolumeSettingsAndReportsItsOutputAndWhatItHolds)
{
    shelltest::PreferencesScope scope;
    // The preferences must be in place before Make, as the part takes its starting volumes from
    // them.
    scope.preferences->volumeMainEffects.Set(200);
    scope.preferences->volumeMaster.Set(100);
    host.preferences = scope.preferences.get();
    Make();
    EXPECT_EQ(part->GetChannelVolume(audio::AudioManager::kMainEffects), 200);
    EXPECT_EQ(part->GetChannelVolume(audio::AudioManager::kMaster), 100);
    EXPECT_EQ(part->GetChannelVolume(audio::AudioManager::kSpeech), scope.preferences->volumeSpeech.Get());
    part->SetChannelVolume(audio::AudioManager::kSpeech, 9);
    EXPECT_EQ(part->GetChannelVolume(audio::AudioManager::kSpeech), 9);
    EXPECT_EQ(Lines().Count("audio output: fake", kLogInfo), 1u);

    // Once a second of frames, at debug level.
    for (int frame = 0; frame < 49; ++frame)
        part->UpdateFrame(0.02f);
    EXPECT_EQ(Lines().Count("audio: 0 active instances, 0 pending loads, 0 cache bytes", kLogDebug), 0u);
    part->UpdateFrame(0.02f);
    EXPECT_EQ(Lines().Count("audio: 0 active instances, 0 pending loads, 0 cache bytes", kLogDebug), 1u);
}

TEST_F(AudioManagerSideTest, FocusRegainedNoticesANewDefaultOutputAndTheNextFrameReopensIt)
{
    Make();
    ASSERT_TRUE(part->GetManager().IsDeviceOk());
    // The default output is unchanged, so regaining focus leaves the device alone.
    part->ResumeOutput();
    EXPECT_TRUE(part->GetManager().IsDeviceOk());
    script.defaultId = "headphones";
    part->ResumeOutput();
    // ResumeOutput only marks the device as no longer usable; the reopening is left to the next
    // UpdateFrame. Make's open and that one give the 2 opens below.
    EXPECT_FALSE(part->GetManager().IsDeviceOk());
    part->UpdateFrame(0.02f);
    EXPECT_TRUE(part->GetManager().IsDeviceOk());
    EXPECT_EQ(script.opens, 2u);
    EXPECT_EQ(Lines().Count("audio output: fake", kLogInfo), 2u);
}

TEST_F(AudioManagerSideTest, WithoutAnOutputTheRunIsSilentUntilTheDeviceListenerOpensIt)
{
    script.openOk = false;
    Make();
    EXPECT_FALSE(part->GetManager().IsDeviceOk());
    EXPECT_EQ(Lines().Count("audio output unavailable (no endpoint here): sound is off", kLogWarning), 1u);
    // With no output, playing music, stepping, a frame and regained focus are all accepted, and
    // none of them brings the device up while the script still refuses to open.
    part->PlayMusic(5, 255, true);
    part->StepTick();
    part->UpdateFrame(0.02f);
    part->ResumeOutput();
    EXPECT_FALSE(part->GetManager().IsDeviceOk());

    script.openOk = true;
    EXPECT_EQ(GetLiveAudioManagerPart(), part.get());
    // The services object is not told about the part. It depends on the live part pointer, which
    // is set while a part exists and null again after its destruction, when both calls at the end
    // must simply return.
    MixerAudioServices().ReopenDeviceIfStopped();
    EXPECT_TRUE(part->GetManager().IsDeviceOk());
    // A running output is left alone.
    MixerAudioServices().ReopenDeviceIfStopped();
    EXPECT_EQ(script.opens, 2u);
    part.reset();
    EXPECT_EQ(GetLiveAudioManagerPart(), nullptr);
    MixerAudioServices().ReopenDeviceIfStopped();
    MixerAudioServices().StopAll();
}

TEST_F(AudioManagerSideTest, CutsceneSoundsPlayUntilHandedBackAndOutliveTheirManagerQuietly)
{
    EXPECT_EQ(PlayCutsceneSound(3), nullptr);  // no manager yet
    EXPECT_FALSE(IsAudioOutputRunning());
    audio::testing::ContainerSpec container;
    const audio::testing::EncodedSound sound = audio::testing::BuildSound({});
    // The frame count comes from really decoding the encoded bytes, so the container's header
    // agrees with its payload.
    container.frames = static_cast<std::uint32_t>(audio::testing::DecodeWithStbFloat(sound.bytes).Frames());
    content.Set(kWholeSoundArchive, 3, audio::testing::MakeContainer(container, sound.bytes));
    Make();
    EXPECT_TRUE(IsAudioOutputRunning());

    const std::shared_ptr<ui::Cutscene2DVoice> voice = PlayCutsceneSound(3);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->GetState(), ui::Cutscene2DVoice::kLoading);
    // One polling step: the frame moves the manager on, and dispatching delivers finished worker
    // results. Without the second call the voice would stay in its loading state.
    const auto frame = [&] {
        part->UpdateFrame(0.02f);
        workers.DispatchReplies();
        return voice->GetState() != ui::Cutscene2DVoice::kLoading;
    };
    ASSERT_TRUE(core::testing::WaitFor(frame));
    EXPECT_EQ(voice->GetState(), ui::Cutscene2DVoice::kReady);
    // A loaded voice waits in the ready state; it is the start with its scene that makes it play.
    voice->StartWithScene();
    EXPECT_EQ(voice->GetState(), ui::Cutscene2DVoice::kPlaying);
    voice->SetPaused(true);
    const audio::SoundInstance& instance = part->GetManager().GetInstances().At(0);
    ASSERT_NE(instance.GetVoice(), nullptr);
    // Pausing must reach the mixer's voice behind the instance and not just change the cutscene
    // voice's own state.
    EXPECT_TRUE(instance.GetVoice()->IsPaused());
    EXPECT_EQ(instance.GetGroup(), 5);
    // The low byte 0x0C is channel 12, the number that the cutscene log line shows in a later
    // test.
    EXPECT_EQ(instance.channelWord, 0x020C);
    // Handed back: stopped, and the manager frees it on its next frame.
    voice->Release();
    EXPECT_EQ(voice->GetState(), ui::Cutscene2DVoice::kStopped);
    part->UpdateFrame(0.02f);
    EXPECT_EQ(part->GetManager().GetInstances().Count(), 0);

    // A voice the player forgets goes back with its holder; one left when the manager goes answers
    // stopped.
    PlayCutsceneSound(3).reset();
    part->UpdateFrame(0.02f);
    EXPECT_EQ(part->GetManager().GetInstances().Count(), 0);
    // Held on purpose while the part is destroyed: the voice must not keep the manager alive, and
    // its calls must still return without one.
    const std::shared_ptr<ui::Cutscene2DVoice> late = PlayCutsceneSound(3);
    ASSERT_NE(late, nullptr);
    part.reset();
    EXPECT_EQ(late->GetState(), ui::Cutscene2DVoice::kStopped);
    late->SetPaused(true);
    late->StartWithScene();
    late->Release();
    EXPECT_FALSE(IsAudioOutputRunning());
}

// An entity's slots play on the live part's manager: the ambient loop holds its slot until the
// channel is stopped, a frame sound takes the definition's radius, and the slots follow the
// entity. Slots that outlive the part let their sounds go without touching them and stay silent.
TEST_F(AudioManagerSideTest, EntitySoundSlotsPlayOnTheLiveManagerAndOutliveItQuietly)
{
    EXPECT_EQ(MakeEntitySounds(), nullptr);  // no manager yet
    audio::testing::ContainerSpec container;
    const audio::testing::EncodedSound sound = audio::testing::BuildSound({});
    container.frames = static_cast<std::uint32_t>(audio::testing::DecodeWithStbFloat(sound.bytes).Frames());
    // Both ids hold the same bytes; 3 serves as the ambient loop and 4 as the frame sound, so the
    // slots can be told apart by id.
    for (const std::int32_t id : {3, 4})
        content.Set(kWholeSoundArchive, static_cast<std::uint32_t>(id), audio::testing::MakeContainer(container, sound.bytes));
    Make();
    std::unique_ptr<game::EntitySounds> slots = MakeEntitySounds();
    ASSERT_NE(slots, nullptr);
    audio::AudioManager& manager = part->GetManager();
    manager.SetListener(1000.0f, 1000.0f, 0);

    game::EntitySoundPlay loop;
    loop.soundId = 3;
    // Eight tiles of 512 units give a range of 4096. A listener near 1000 is well inside it, and
    // one moved to 90000 is far outside.
    loop.outerRadius = 8 * 512;
    loop.position = {1200.0f, 0.0f, 1000.0f};
    loop.loopCount = -1;
    loop.group = game::kAmbientSoundGroup;
    loop.channel = game::kAmbientSoundChannel;
    slots->Play(loop);
    ASSERT_EQ(manager.GetInstances().Count(), 1);
    EXPECT_TRUE(slots->IsPlaying(3));
    EXPECT_FALSE(slots->IsPlaying(4));
    EXPECT_EQ(manager.GetInstances().At(0).GetGroup(), game::kAmbientSoundGroup);
    // Only the low byte of the word is the channel number; the rest is masked off before
    // comparing.
    EXPECT_EQ(manager.GetInstances().At(0).channelWord & 0xff, 11);
    EXPECT_TRUE(slots->UpdatePosition({1300.0f, 0.0f, 1100.0f}));
    EXPECT_EQ(manager.GetInstances().At(0).x, 1300.0f);
    // Heard: a silence check leaves it; once the listener is out of its range, it stops.
    const auto started = [&] {
        part->UpdateFrame(0.02f);
        workers.DispatchReplies();
        return manager.GetInstances().At(0).GetState() == audio::SoundInstance::kPlaying;
    };
    ASSERT_TRUE(core::testing::WaitFor(started));
    slots->StopIfSilent(3);
    EXPECT_NE(manager.GetInstances().At(0).GetState(), audio::SoundInstance::kStopped);
    manager.SetListener(90000.0f, 90000.0f, 0);
    // A frame has to pass after the listener moves, so that the manager works out the new loudness
    // before the silence check relies on it.
    part->UpdateFrame(0.02f);
    slots->StopIfSilent(3);
    EXPECT_EQ(manager.GetInstances().At(0).GetState(), audio::SoundInstance::kStopped);
    // Besides moving sounds, this call gives back a slot whose sound has stopped, which is why
    // IsPlaying turns false right after it. It returns true even with no sound left to move.
    EXPECT_TRUE(slots->UpdatePosition({1300.0f, 0.0f, 1100.0f}));
    EXPECT_FALSE(slots->IsPlaying(3)) << "handed back";
    manager.SetListener(1000.0f, 1000.0f, 0);
    // The stopped instance leaves the manager's list on a frame, not at the moment it is stopped,
    // so the count reaches 0 only after this.
    part->UpdateFrame(0.02f);
    ASSERT_EQ(manager.GetInstances().Count(), 0);
    slots->Play(loop);
    ASSERT_EQ(manager.GetInstances().Count(), 1);

    // A frame sound of radius 0 is not heard from another entity; one of two tiles is.
    game::FrameSound frame;
    frame.id = 4;
    slots->PlayFrameSound(frame, 0x10014, {1100.0f, 0.0f, 1000.0f}, 0, game::kFrameSoundGroup, 0x020A);
    EXPECT_EQ(manager.GetInstances().Count(), 1);
    frame.value5 = 2;
    slots->PlayFrameSound(frame, 0x10014, {1100.0f, 0.0f, 1000.0f}, 0, game::kFrameSoundGroup, 0x020A);
    ASSERT_EQ(manager.GetInstances().Count(), 2);
    // The radius is given in tiles: 2 * 512 = 1024 units.
    EXPECT_EQ(manager.GetInstances().At(1).outerRadius, 1024.0f);
    EXPECT_TRUE(slots->IsPlaying(4));

    EXPECT_TRUE(slots->IsChannelPlaying(game::kAmbientSoundChannel));
    // The slot is free at once, without waiting for a frame. Sound 4 was played with 0x020A, whose
    // low byte is channel 10, so stopping the ambient channel 11 leaves it playing.
    slots->StopByChannel(game::kAmbientSoundChannel, 0.0f);
    EXPECT_FALSE(slots->IsPlaying(3));
    EXPECT_FALSE(slots->IsChannelPlaying(game::kAmbientSoundChannel));
    EXPECT_TRUE(slots->IsPlaying(4));
    EXPECT_TRUE(slots->IsChannelPlaying(10));

    // The local player's own frame sounds are heard without a radius, not positional: its entity
    // (kind 2) at the session's index is the listener's source.
    auto& login = host.AddPart<testing::RecordingLoginManager>(ClientPart::LoginManager);
    // Index 12 is 0x000C, so entity 0x2000C is kind 2 at the session's own index. 0x1000D differs
    // in both kind and index.
    login.session.emplace().localPlayerIndex = 12;
    frame.id = 3;
    frame.value5 = 0;
    slots->PlayFrameSound(frame, 0x1000D, {1100.0f, 0.0f, 1000.0f}, 0, game::kFrameSoundGroup, 0x0209);
    // The 2 are sound 4 and the stopped loop, which is still listed because no frame has run
    // since; the new sound was not added.
    EXPECT_EQ(manager.GetInstances().Count(), 2) << "another player's";
    slots->PlayFrameSound(frame, 0x2000C, {1100.0f, 0.0f, 1000.0f}, 0, game::kFrameSoundGroup, 0x0209);
    ASSERT_EQ(manager.GetInstances().Count(), 3);
    EXPECT_EQ(manager.GetInstances().At(2).type, audio::AudioManager::kNotPositional);

    part.reset();
    EXPECT_FALSE(slots->IsPlaying(4));
    // False now that the manager is gone, whereas above it was true even with nothing playing.
    EXPECT_FALSE(slots->UpdatePosition({0.0f, 0.0f, 0.0f}));
    slots->Play(loop);
    slots->StopAll();
    slots.reset();
}

// The server's audio messages reach the audio manager part's manager: a sound starts, a held one
// waits for its key, the current track is not played twice and the top bit of a music id stops it,
// a mixer group added by one message takes the volume of another.
TEST_F(AudioManagerSideTest, ServerAudioMessagesDriveThePartsManager)
{
    audio::testing::ContainerSpec container;
    const audio::testing::EncodedSound sound = audio::testing::BuildSound({});
    container.frames = static_cast<std::uint32_t>(audio::testing::DecodeWithStbFloat(sound.bytes).Frames());
    content.Set(kWholeSoundArchive, 3, audio::testing::MakeContainer(container, sound.bytes));
    SubsystemHandle connection = MakeServerConnectionPart(host);
    net::Buffer buffer{64};
    // Runs one message handler directly on a hand-built payload. Assign replaces the buffer's
    // content, so a single buffer serves for all messages.
    const auto run = [&](std::int32_t opcode, const std::vector<std::uint8_t>& payload) {
        buffer.Assign(payload);
        return dynamic_cast<ServerConnectionPart&>(*connection).GetServer()->RunHandler(opcode, buffer, nullptr);
    };
    // Fields that messages 12 and 144 have in common: sound 3, a byte, the start delay and another
    // byte. Each caller appends the rest, which for 144 ends with the key.
    const auto soundFields = [](std::int32_t delay) {
        return peer::PeerFields().Field(3, "q0 q1 q2 q3").Byte(1).Field(static_cast<std::uint32_t>(delay), "q0 q1").Byte(255);
    };
    // No manager yet: read and ignored.
    EXPECT_EQ(run(12, soundFields(0).Field(256, "q0 q1").Take()), net::HandlerResult::Done);

    Make();
    // Taken before the handle moves to the host. Moving the handle does not move the part, so the
    // reference stays valid until the host clears its parts.
    audio::AudioManager& manager = part->GetManager();
    host.AdoptPart(ClientPart::AudioManager, std::move(part));
    EXPECT_EQ(run(12, soundFields(0).Field(256, "q0 q1").Take()), net::HandlerResult::Done);
    EXPECT_EQ(manager.GetInstances().Count(), 1);
    EXPECT_EQ(run(144, soundFields(4).Field(256, "q0 q1").Field(7, "q0 q1").Take()), net::HandlerResult::Done);
    EXPECT_EQ(manager.GetInstances().Count(), 2);
    // A plain condition and not an ASSERT, which would leave the test early and skip the clean-up
    // at its end.
    if (manager.GetInstances().Count() == 2) {
        audio::SoundInstance& held = manager.GetInstances().At(1);
        EXPECT_EQ(held.key, 7);
        EXPECT_EQ(held.startDelay, 4);
        EXPECT_TRUE(held.paused);
        // Message 197 carries only the key; the sound held under key 7 is let go by it.
        EXPECT_EQ(run(197, peer::PeerFields().Field(7, "q0 q1").Take()), net::HandlerResult::Done);
        EXPECT_FALSE(held.paused);
    }

    const std::vector<std::uint8_t> music = peer::PeerFields().Add128(200).Field(40, "q1 q0 q3 q2").Take();
    EXPECT_EQ(run(47, music), net::HandlerResult::Done);
    EXPECT_EQ(manager.GetMusicId(), 40);
    // Counted after the first play, so an unchanged number shows that repeating the current track
    // starts no second instance.
    const std::int32_t instances = manager.GetInstances().Count();
    EXPECT_EQ(run(47, music), net::HandlerResult::Done);
    EXPECT_EQ(manager.GetInstances().Count(), instances);
    // The last four bytes are in the order q1 q0 q3 q2, with q0 the highest. 00 80 00 00 therefore
    // reads as 0x80000000, a music id with its top bit set.
    EXPECT_EQ(run(47, {0x80, 0x00, 0x80, 0x00, 0x00}), net::HandlerResult::Done);
    EXPECT_EQ(manager.GetMusicId(), -1);
    EXPECT_FALSE(manager.HasCurrentMusic());

    EXPECT_EQ(run(170, peer::PeerFields().Field(20, "q0 q1").Field(0, "q0 q1").Field(0xFFFF, "q0 q1").Take()),
              net::HandlerResult::Done);
    // The volume is a fraction of 65536: 0x8000 is 32768, which gives exactly 0.5 and can be
    // compared without a tolerance.
    EXPECT_EQ(run(153, peer::PeerFields().Field(20, "q0 q1").Field(0x8000, "q0 q1").Take()), net::HandlerResult::Done);
    // A missing device, mixer or group ends in failed expectations and not in a null access; the
    // fallback of -1 can never equal 0.5.
    audio::Mixer* mixer = manager.GetOutput().GetDevice() ? manager.GetOutput().GetDevice()->GetMixer() : nullptr;
    const shared_ptr<audio::MixerGroup> group = mixer ? mixer->FindGroup(20) : shared_ptr<audio::MixerGroup>();
    EXPECT_TRUE(group);
    EXPECT_EQ(group ? group->GetVolume() : -1.0f, 0.5f);
    connection.reset();
    // The part now belongs to the host, so the fixture's own reset finds nothing to release.
    // Clearing here destroys it before the fixture stops the workers.
    host.ClearParts();
}

// The world's cutscene on the program's parts: the player part starting it from message 187, a
// cutscene layer drawing it and the audio manager part over the world's sound archives. Its first
// scene's sound plays, and the manager reports it at info level once.
TEST_F(AudioManagerSideTest, TheWorldsCutscenePlaysItsSoundThroughTheManager)
{
    for (testworld::WorldSoundGroup& group : testworld::MakeSoundGroups())
        content.Set(group.archive, group.group, std::move(group.bytes));
    Make();
    SubsystemHandle cutscenes = MakeCutscenePlayerPart(host);
    auto& player = dynamic_cast<ClientCutscenePlayerPart&>(*cutscenes);
    config::ArchiveHandler handler = MakeCutsceneArchiveHandler(player.GetPlayer().GetDefinitions());
    // The groups go straight into the player's definitions, with no content client between. This
    // has to happen before the play message, which names a cutscene by id.
    for (const auto& [id, group] : testworld::MakeCutsceneArchive().groups)
        handler.onGroup(2, static_cast<std::int32_t>(id), 1, 0, MakeKx5Buffer(group.forUse), nullptr);
    kor::shared_ptr<ui::Component> layer = ui::CreateComponent({}, 27, -1);
    layer->m_width = 256;
    layer->m_height = 144;
    ui::testing::RecordingInterfaceCanvas canvas;
    ui::DrawContext context;
    context.canvas = &canvas;

    // The id goes high byte first, and its low byte has 128 added. An id of 300 would be sent as 1
    // and (300 + 128) & 255 = 172.
    const std::array<std::uint8_t, 2> message{testworld::kWorldCutscene >> 8, (testworld::kWorldCutscene + 128) & 255};
    player.OnPlayMessage(message);
    ASSERT_EQ(player.GetPlayer().GetCurrentId(), static_cast<std::int32_t>(testworld::kWorldCutscene));
    const std::string playing = "audio: sound 0 of archive 14 playing (group 5, channel 12)";
    // One client frame in order: the player advances the scene, the layer draws it, the manager
    // runs and worker replies come in. The sound needs several rounds, since it has to load first.
    const auto frame = [&] {
        player.GetPlayer().Update(0.02f);
        layer->Draw(&context, 0, 0, 0.0f);
        part->UpdateFrame(0.02f);
        workers.DispatchReplies();
        return Lines().Count(playing, kLogInfo) > 0;
    };
    ASSERT_TRUE(core::testing::WaitFor(frame));
    // Ten more frames while the sound plays show that the line is logged once per start and not on
    // each frame.
    for (int i = 0; i < 10; ++i)
        frame();
    EXPECT_EQ(Lines().Count(playing, kLogInfo), 1u);
    ASSERT_EQ(part->GetManager().GetInstances().Count(), 1);
    EXPECT_EQ(part->GetManager().GetInstances().At(0).GetState(), audio::SoundInstance::kPlaying);
    // The layer and the player go first, while the audio manager they play through still exists.
    layer.Reset();
    cutscenes.reset();
}

using MusicEndedBodies = std::vector<std::vector<std::uint8_t>>;
constexpr std::int32_t kSilencedTrack = 5;
// Id 0 is a real track here, so the test can show that its silence comes from the id and not from
// a missing sound.
constexpr std::int32_t kSilencedTrackZero = 0;

// The program's part over one streamed track under each id, with a recording server connection;
// the volume settings change through the preferences as the options screen changes them.
class MusicEndedTest : public AudioManagerSideTest {
protected:
    MusicEndedTest()
    {
        connection = &host.AddPart<testing::RecordingServerConnection>(ClientPart::ServerConnection);
        connection->connected = {{ConnectionKind::Lobby, true}, {ConnectionKind::Game, true}};
        // State 30 sends on the game connection and state 20 on the lobby one, so a test chooses
        // the connection by changing this value.
        host.mainState = 30;
    }
    void MakePart()
    {
        audio::testing::SoundSpec spec;
        spec.seconds = 2.0f;
        const audio::testing::EncodedSound sound = audio::testing::BuildSound(spec);
        for (const std::int32_t id : {kSilencedTrack, kSilencedTrackZero}) {
            audio::testing::ContainerSpec container;
            container.chunkGroups = {static_cast<std::uint32_t>(id)};
            container.chunkCount = 1;
            content.Set(kStreamedSoundArchive, static_cast<std::uint32_t>(id),
                        audio::testing::MakeContainer(container, sound.bytes));
        }
        host.preferences = prefs.preferences.get();
        Make();
        // Connects the part to the preferences' client so that later volume changes reach it,
        // which is possible only once Make has built it.
        prefs.m_client.audio = part.get();
        // Both volumes must start above zero, because music that is silenced by either one is
        // parked.
        prefs.preferences->volumeMainMusic.Set(200);
        prefs.preferences->volumeMaster.Set(255);
    }
    MusicEndedBodies Sent(ConnectionKind kind) const { return connection->Bodies(kind, kMusicEndedMessage); }
    // Replies are dispatched before the update, so a finished load is acted on within the same
    // frame.
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            workers.DispatchReplies();
            part->UpdateFrame(0.02f);
        }
    }

    testing::RecordingServerConnection* connection = nullptr;
    shelltest::PreferencesScope prefs;
};

TEST_F(MusicEndedTest, TheMessageGoesOnTheActiveConnectionOfTheState)
{
    EXPECT_EQ(MusicEndedBody(-1), (std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}));
    host.mainState = 20;
    SendMusicEnded(host, -1);
    EXPECT_EQ(Sent(ConnectionKind::Lobby), (MusicEndedBodies{{0xFF, 0xFF, 0xFF, 0xFF}}));
    host.mainState = 30;
    // The body is the id in four bytes, highest first, so 0x01020304 becomes 1, 2, 3, 4 and -1
    // becomes four bytes of 0xFF.
    SendMusicEnded(host, 0x01020304);
    EXPECT_EQ(Sent(ConnectionKind::Game), (MusicEndedBodies{{1, 2, 3, 4}}));
    EXPECT_EQ(Sent(ConnectionKind::Lobby).size(), 1u);
    // No connection up: nothing anywhere.
    connection->connected.clear();
    SendMusicEnded(host, 7);
    EXPECT_EQ(Sent(ConnectionKind::Game).size(), 1u);
    EXPECT_EQ(Sent(ConnectionKind::Fallback).size(), 0u);
}

TEST_F(MusicEndedTest, SilencedMusicIsParkedAndToldOnceWhenItMayPlayAgain)
{
    MakePart();
    // Nothing plays: silencing and restoring tell nothing.
    prefs.preferences->volumeMainMusic.Set(0);
    prefs.preferences->volumeMainMusic.Set(100);
    EXPECT_TRUE(Sent(ConnectionKind::Game).empty());

    part->PlayMusic(kSilencedTrack, 255, false);
    Frames(3);
    ASSERT_EQ(part->GetCurrentMusicTrack(), kSilencedTrack);
    // Silencing drops the track from being current and remembers its id, but sends nothing; the
    // message waits for the volume to rise from zero.
    prefs.preferences->volumeMainMusic.Set(0);
    EXPECT_FALSE(part->HasCurrentMusic());
    EXPECT_TRUE(Sent(ConnectionKind::Game).empty());
    prefs.preferences->volumeMainMusic.Set(120);
    // Both volumes are above zero by now, so this further change must not send the message a
    // second time.
    prefs.preferences->volumeMaster.Set(50);
    EXPECT_EQ(Sent(ConnectionKind::Game), (MusicEndedBodies{{0, 0, 0, kSilencedTrack}}));

    // Login music: its stop tells nothing, but once parked by the master volume it is told.
    part->PlayMusic(kSilencedTrack, 255, true);
    part->GetManager().StopMusic(true, audio::AudioManager::kMusicStopSeconds);
    Frames(3);
    EXPECT_EQ(Sent(ConnectionKind::Game).size(), 1u);
    part->PlayMusic(kSilencedTrack, 255, true);
    // The master volume parks music just as the music volume does, and raising it again sends the
    // id, even for login music.
    prefs.preferences->volumeMaster.Set(0);
    prefs.preferences->volumeMaster.Set(255);
    EXPECT_EQ(Sent(ConnectionKind::Game), (MusicEndedBodies{{0, 0, 0, kSilencedTrack}, {0, 0, 0, kSilencedTrack}}));

    // A parked id of 0 is never sent.
    part->PlayMusic(kSilencedTrackZero, 255, false);
    prefs.preferences->volumeMainMusic.Set(0);
    prefs.preferences->volumeMainMusic.Set(255);
    EXPECT_EQ(Sent(ConnectionKind::Game).size(), 2u);

    // A script's stop tells once, on the lobby connection in the lobby.
    host.mainState = 20;
    part->PlayMusic(kSilencedTrack, 255, false);
    part->GetManager().StopMusic(true, audio::AudioManager::kMusicStopSeconds);
    // The second stop comes while the first is under way and must not add another message.
    part->GetManager().StopMusic(true, audio::AudioManager::kMusicStopSeconds);
    // 80 frames are 1.6 s, less than the two-second track, so the message comes from the stop and
    // not from the track running out.
    Frames(80);
    EXPECT_EQ(Sent(ConnectionKind::Lobby), (MusicEndedBodies{{0, 0, 0, kSilencedTrack}}));
}

}  // namespace
}  // namespace kor
