// The audio handlers against payloads written by the game peer's own field writer.
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/AudioMessages.h"
#include "game/forgeline5/net/tests/PeerFixture.h"

#include "game-peer/PeerFields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor::net {
namespace {

using Bytes = std::vector<std::uint8_t>;
using peer::PeerFields;

// Spells out each field with its name, so a failed comparison shows which one was decoded wrongly.
// The order is that of the text, not of the wire, where the delay comes before the volume.
std::string DescribeSound(const SoundRequest& r)
{
    return std::to_string(r.soundId) + " loops " + std::to_string(r.loopCount) + " volume " +
           std::to_string(r.volume) + " group " + std::to_string(r.group) + " rate " + std::to_string(r.rate) +
           " delay " + std::to_string(r.delay);
}

// Every call of the handlers, as text, in one ordered log.
class RecordingAudioSink final : public AudioMessageSink {
public:
    void PlaySound(const SoundRequest& r) override { calls.push_back("sound " + DescribeSound(r)); }
    // Logged under its own word, so a held sound can't pass for a plain one with the same request.
    void PlayHeldSound(const SoundRequest& r, std::int32_t key) override
    {
        calls.push_back("held " + DescribeSound(r) + " key " + std::to_string(key));
    }
    void PlayMusic(std::int32_t id, std::int32_t volume) override
    {
        calls.push_back("music " + std::to_string(id) + " volume " + std::to_string(volume));
    }
    // The flag is part of the text because opcodes 47 and 157 both stop the music and differ only
    // in it.
    void StopMusic(bool notify) override { calls.push_back(notify ? "stop music, notify" : "stop music"); }
    // Prints the radii and tile as the handler computed them, which lets the cases check the
    // scaling and unpacking.
    void PlayPositionalMusic(const PositionalMusic& m) override
    {
        calls.push_back("music " + std::to_string(m.musicId) + " volume " + std::to_string(m.volume) + " radii " +
                        std::to_string(m.innerRadius) + "," + std::to_string(m.outerRadius) + " at " +
                        std::to_string(m.tile.level) + "," + std::to_string(m.tile.x) + "," + std::to_string(m.tile.z));
    }
    void PlayJingle(std::int32_t id, std::int32_t volume) override
    {
        calls.push_back("jingle " + std::to_string(id) + " volume " + std::to_string(volume));
    }
    void StopGroup(std::int32_t group) override { calls.push_back("stop group " + std::to_string(group)); }
    void StopSoundsById(std::int32_t id, std::int32_t key) override
    {
        calls.push_back("stop sound " + std::to_string(id) + " key " + std::to_string(key));
    }
    void StopSounds(std::int32_t key) override { calls.push_back("stop key " + std::to_string(key)); }
    void ResumeSounds(std::int32_t key) override { calls.push_back("resume key " + std::to_string(key)); }
    void SetGroupVolume(std::int32_t group, std::int32_t volume) override
    {
        calls.push_back("group " + std::to_string(group) + " volume " + std::to_string(volume));
    }
    void AddGroup(std::int32_t group, std::int32_t parent, std::int32_t volume) override
    {
        calls.push_back("add group " + std::to_string(group) + " under " + std::to_string(parent) + " volume " +
                        std::to_string(volume));
    }
    void RequestSoundData(std::int32_t id) override { calls.push_back("data " + std::to_string(id)); }
    void PrefetchSoundGroup(std::int32_t group) override { calls.push_back("prefetch " + std::to_string(group)); }

    // Tests pass this log to RunRecorded along with the payload, and compare what comes back with
    // the expected calls.
    std::vector<std::string> calls;
};

class AudioMessagesTest : public testing::HandlerFixture {
protected:
    // Attaches only the audio handlers, and does so anew for each test.
    void SetUp() override { AttachAudioHandlers(server, sink); }

    // Shared with the handlers, so the test sees their calls through its own pointer. As a member
    // initializer it exists before SetUp runs.
    std::shared_ptr<RecordingAudioSink> sink = std::make_shared<RecordingAudioSink>();
};

// The eight bytes that the sound messages have in common: four of id, one of loops, two of delay,
// one of volume. Opcode 56 is just this; 12, 107 and 144 add fields behind it.
Bytes Sound(std::uint32_t id, std::int32_t loops, std::uint32_t delay, std::int32_t volume)
{
    return PeerFields().Field(id, "q0 q1 q2 q3").Byte(loops).Field(delay, "q0 q1").Byte(volume).Take();
}

// Takes the head by value, so the shared sound payload can be extended for one case and still
// serve the others.
Bytes Followed(Bytes head, const Bytes& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Sends one full payload per case and expects Done with exactly one call, so a handler that calls
// the sink twice fails as well.
TEST_F(AudioMessagesTest, DecodesEachMessageIntoItsCall)
{
    struct Case {
        std::int32_t opcode;
        Bytes payload;
        std::string call;
    };
    // Ten bytes, the last two being the rate of 300. Opcode 56 carries no rate and is expected to
    // report 255, and its group is 8 instead of 6.
    const Bytes sound = Followed(Sound(70000, 2, 5, 200), PeerFields().Field(300, "q0 q1").Take());
    // In a pattern, q0 is the first wire byte and the leftmost name is the highest result byte.
    // For opcode 47, volume 90 travels as 218 and id 1234 (0x04D2) as 00 00 D2 04. The radii of
    // opcode 60 travel in units of 512: 8 and 2 become 4096 outside and 1024 inside. Its tile
    // packs the level from bit 28, x from bit 14 and z below, and all ones stand for no tile,
    // shown as -1,0,0. The 65535 and 32768 cases show that 16-bit keys and volumes are unsigned.
    const std::vector<Case> cases = {
        {12, sound, "sound 70000 loops 2 volume 200 group 6 rate 300 delay 5"},
        {107, sound, "sound 70000 loops 2 volume 200 group 6 rate 300 delay 5"},
        {56, Sound(9, 1, 0, 255), "sound 9 loops 1 volume 255 group 8 rate 255 delay 0"},
        {144, Followed(sound, PeerFields().Field(0xFFFF, "q0 q1").Take()),
         "held 70000 loops 2 volume 200 group 6 rate 300 delay 5 key 65535"},
        {47, PeerFields().Add128(90).Field(1234, "q1 q0 q3 q2").Take(), "music 1234 volume 90"},
        // 00 80 00 00: the top bit after the reordering stops the music.
        {47, Bytes{0x80, 0x00, 0x80, 0x00, 0x00}, "stop music"},
        {157, {}, "stop music, notify"},
        {60,
         PeerFields()
             .Byte(8)
             .Field(77, "q1 q0 q3 q2")
             .Byte(2)
             .Add128(128)
             .Field((2u << 28) | (3200u << 14) | 3100u, "q1 q0 q3 q2")
             .Take(),
         "music 77 volume 128 radii 1024,4096 at 2,3200,3100"},
        {60, PeerFields().Byte(1).Field(77, "q1 q0 q3 q2").Byte(0).Add128(5).Raw({0xFF, 0xFF, 0xFF, 0xFF}).Take(),
         "music 77 volume 5 radii 0,512 at -1,0,0"},
        {64, PeerFields().Byte(40).Field(88, "q2 q3 q0 q1").Take(), "jingle 88 volume 40"},
        {42, {}, "stop group 8"},
        // The key travels + 2: 2 is owner key 0, 1 is -1 (no key), 0 is -2 (any key).
        {211, PeerFields().Field(55, "q0 q1 q2 q3").Field(2, "q0 q1").Take(), "stop sound 55 key 0"},
        {211, PeerFields().Field(55, "q0 q1 q2 q3").Field(1, "q0 q1").Take(), "stop sound 55 key -1"},
        {211, PeerFields().Field(55, "q0 q1 q2 q3").Field(0, "q0 q1").Take(), "stop sound 55 key -2"},
        {188, PeerFields().Field(31, "q0 q1").Take(), "stop key 31"},
        {197, PeerFields().Field(31, "q0 q1").Take(), "resume key 31"},
        {153, PeerFields().Field(9, "q0 q1").Field(0x8000, "q0 q1").Take(), "group 9 volume 32768"},
        {170, PeerFields().Field(9, "q0 q1").Field(0, "q0 q1").Field(0xFFFF, "q0 q1").Take(),
         "add group 9 under 0 volume 65535"},
        {181, PeerFields().Field(4321, "q0 q1 q2 q3").Take(), "data 4321"},
        {145, PeerFields().Field(17, "q0 q1 q2 q3").Take(), "prefetch 17"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunRecorded(c.opcode, c.payload, sink->calls),
                  std::make_pair(HandlerResult::Done, std::vector<std::string>{c.call}))
            << c.opcode;
    // This message is accepted and leads to no call at all, so it can't sit in the table, where
    // each case expects one.
    EXPECT_EQ(RunRecorded(147, {1, 2}, sink->calls), std::make_pair(HandlerResult::Done, std::vector<std::string>{}));
}

// Relies on DispatchOne's rule that a read past the payload ends as Malformed, and also demands
// that the sink was not called before that was noticed.
TEST_F(AudioMessagesTest, ShortPayloadsAreDroppedWithoutACall)
{
    // Opcode with its full payload size, equal to its entry in the server size table. 42 and 157
    // are absent because an empty payload can't be cut short.
    const std::vector<std::pair<std::int32_t, std::size_t>> cases = {
        {12, 10}, {107, 10}, {56, 8}, {144, 12}, {47, 5}, {60, 11}, {64, 5}, {211, 6},
        {188, 2}, {197, 2}, {153, 4}, {170, 6}, {181, 4}, {145, 4}, {147, 2},
    };
    // One byte less than needed is the tightest case: only the last field is incomplete, so a
    // handler that checks just its first fields would fail here.
    for (const auto& [opcode, size] : cases)
        EXPECT_EQ(RunRecorded(opcode, Bytes(size - 1, 0), sink->calls),
                  std::make_pair(HandlerResult::Malformed, std::vector<std::string>{}))
            << opcode;
}

}  // namespace
}  // namespace kor::net
