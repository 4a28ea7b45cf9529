/*
 * Checks when the program's audio part tells the server that a music track is over, and on which
 * connection. MakePart builds the part over fake archives and a scripted endpoint, volume
 * preferences and stop calls then drive it, and the recording connection keeps the message bodies.
 * host.mainState picks the connection: 20 gives the lobby, 30 the game. A test that uses the part
 * has to call MakePart first and run Frames to deliver worker replies and advance the part.
 */
#include "sk2client/services/AudioManagerSide.h"
#include "sk2client/services/MusicEndedMessage.h"
#include "sk2client/tests/shell/ShellTestSupport.h"

#include "audio/EndpointDevice.h"
#include "audio/testing/FakeEndpoint.h"
#include "audio/testing/FakeSoundContent.h"
#include "audio/testing/SoundBuilder.h"
#include "core/testing/WaitFor.h"
#include "core/workers/WorkerManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace kor {
namespace {

using Bodies = std::vector<std::vector<std::uint8_t>>;
constexpr std::int32_t kTrack = 5;
// MakePart gives this id a real sound as well, so silence about it comes from the id and not from
// a track that failed to load.
constexpr std::int32_t kTrackZero = 0;

class MusicEndedTest : public ::testing::Test {
protected:
    MusicEndedTest()
    {
        connection = &host.AddPart<testing::RecordingServerConnection>(ClientPart::ServerConnection);
        connection->connected = {{ConnectionKind::Lobby, true}, {ConnectionKind::Game, true}};
        host.mainState = 30;
    }
    // The part has to go before the workers stop, as its device is made with a pointer to them.
    // Members are destroyed only after this body, so without the reset StopAll would run under a
    // live part.
    ~MusicEndedTest() override
    {
        part.reset();
        workers.StopAll();
    }

    // The program's part over one streamed track under each id, on a scripted endpoint; the
    // volume settings change through the preferences as the options screen changes them.
    void MakePart()
    {
        streamed.id = kStreamedSoundArchive;
        whole.id = kWholeSoundArchive;
        audio::testing::SoundSpec spec;
        spec.seconds = 2.0f;
        const audio::testing::EncodedSound sound = audio::testing::BuildSound(spec);
        for (const std::int32_t id : {kTrack, kTrackZero}) {
            audio::testing::ContainerSpec container;
            container.chunkGroups = {static_cast<std::uint32_t>(id)};
            container.chunkCount = 1;
            content.Set(kStreamedSoundArchive, static_cast<std::uint32_t>(id),
                        audio::testing::MakeContainer(container, sound.bytes));
        }
        auto factory = [this](std::function<void()> onLost) -> shared_ptr<audio::AudioDevice> {
            audio::AudioThreads threads;
            threads.manager = &workers;
            // No mixer thread is started for the device, so the tests step the part themselves
            // through Frames.
            threads.startMixerThread = false;
            return MakeShared<audio::EndpointDevice>(std::make_unique<audio::testing::FakeEndpoint>(script), threads,
                                                     std::move(onLost));
        };
        host.preferences = prefs.preferences.get();
        part = std::make_unique<ProgramAudioManagerPart>(host, content, audio::SoundArchives{&streamed, &whole},
                                                         factory);
        // Set before the volumes, so that the part is already in place when the preferences
        // change. The pointer does not own; the fixture keeps the part.
        prefs.m_client.audio = part.get();
        prefs.preferences->volumeMainMusic.Set(200);
        prefs.preferences->volumeMaster.Set(255);
    }
    // Gives everything recorded on that connection since the fixture was built, so the counts
    // expected in a test are running totals.
    Bodies Sent(ConnectionKind kind) const { return connection->Bodies(kind, kMusicEndedMessage); }
    // Replies are dispatched before each update, so a finished load is there for the same frame.
    // Every frame is 0.02 seconds: Frames(3) advances 0.06.
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            workers.DispatchReplies();
            part->UpdateFrame(0.02f);
        }
    }

    // Declared before host, which is constructed from it.
    testing::ServiceEventLog log;
    testing::FakeShellHost host{log};
    testing::RecordingServerConnection* connection = nullptr;
    shelltest::PreferencesScope prefs;
    core::WorkerManager workers;
    audio::testing::FakeSoundContent content;
    audio::testing::EndpointScript script;
    config::ArchiveDescriptor streamed;
    config::ArchiveDescriptor whole;
    // Declared last and so destroyed first of the members, since it is built over the ones above.
    std::unique_ptr<ProgramAudioManagerPart> part;
};

TEST_F(MusicEndedTest, TheMessageGoesOnTheActiveConnectionOfTheState)
{
    EXPECT_EQ(MusicEndedBody(-1), (std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}));
    host.mainState = 20;
    SendMusicEnded(host, -1);
    EXPECT_EQ(Sent(ConnectionKind::Lobby), (Bodies{{0xFF, 0xFF, 0xFF, 0xFF}}));
    host.mainState = 30;
    // Four different bytes show the order, which -1 cannot: the most significant byte goes first.
    SendMusicEnded(host, 0x01020304);
    EXPECT_EQ(Sent(ConnectionKind::Game), (Bodies{{1, 2, 3, 4}}));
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

    part->PlayMusic(kTrack, 255, false);
    Frames(3);
    ASSERT_EQ(part->GetCurrentMusicTrack(), kTrack);
    // Silencing drops the current track at once, but the message waits until music may play again.
    prefs.preferences->volumeMainMusic.Set(0);
    EXPECT_FALSE(part->HasCurrentMusic());
    EXPECT_TRUE(Sent(ConnectionKind::Game).empty());
    prefs.preferences->volumeMainMusic.Set(120);
    // A second change between audible levels adds nothing: the parked track was told once, as 0,
    // 0, 0, 5.
    prefs.preferences->volumeMaster.Set(50);
    EXPECT_EQ(Sent(ConnectionKind::Game), (Bodies{{0, 0, 0, kTrack}}));

    // Login music: its stop tells nothing, but once parked by the master volume it is told.
    part->PlayMusic(kTrack, 255, true);
    part->GetManager().StopMusic(true, audio::AudioManager::kMusicStopSeconds);
    Frames(3);
    EXPECT_EQ(Sent(ConnectionKind::Game).size(), 1u);
    part->PlayMusic(kTrack, 255, true);
    // The main music volume is still 120 here, so the master volume alone is enough to park the
    // track.
    prefs.preferences->volumeMaster.Set(0);
    prefs.preferences->volumeMaster.Set(255);
    EXPECT_EQ(Sent(ConnectionKind::Game), (Bodies{{0, 0, 0, kTrack}, {0, 0, 0, kTrack}}));

    // A parked id of 0 is never sent.
    part->PlayMusic(kTrackZero, 255, false);
    prefs.preferences->volumeMainMusic.Set(0);
    prefs.preferences->volumeMainMusic.Set(255);
    EXPECT_EQ(Sent(ConnectionKind::Game).size(), 2u);

    // A script's stop tells once, on the lobby connection in the lobby.
    host.mainState = 20;
    part->PlayMusic(kTrack, 255, false);
    part->GetManager().StopMusic(true, audio::AudioManager::kMusicStopSeconds);
    part->GetManager().StopMusic(true, audio::AudioManager::kMusicStopSeconds);
    // 80 frames make 1.6 seconds, less than the 2 second track, so the single message belongs to
    // the stop and not to the track running out.
    Frames(80);
    EXPECT_EQ(Sent(ConnectionKind::Lobby), (Bodies{{0, 0, 0, kTrack}}));
}

}  // namespace
}  // namespace kor
