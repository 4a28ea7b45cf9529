// The interface and sub-interface handlers against payloads written by the game peer's own field
// writer, over a recording interface side.
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/SubInterfaceMessages.h"
#include "game/forgeline5/net/tests/PeerFixture.h"

#include "game-peer/PeerFields.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace kor::net {
namespace {

using Bytes = std::vector<std::uint8_t>;
using peer::PeerFields;

// Feeds interface messages to a server connection and compares the calls that reach a recording
// sink. Run empties the log, loads one payload and runs one opcode without a key stream. The root
// flag, the set of mounted parents and the unknown id 404 let a test choose the interface state
// that the handlers find. A mount request is also kept whole, because its log line leaves out the
// subject. The tests go from mounts with and without a subject, through mounts that must wait or
// fail, to closing, moving, root changes and component events.
constexpr std::int32_t kParent = 0x00300002;
// Both parents share the high half 0x0030 and differ in the low half, 2 against 5, so reading the
// wrong half or swapping old and new parent changes the expected text.
constexpr std::int32_t kOther = 0x00300005;

// Calls that act are logged, while the three queries answer from fixed rules or fields without a
// log entry. Closing and moving leave mounted as it is, so a test sets that state itself before a
// message runs.
class RecordingSubInterfaceSink final : public SubInterfaceMessageSink {
public:
    void CountUpdate() override { calls.push_back("count"); }
    bool HasRootInterface() override { return hasRoot; }
    bool HasInterface(std::int32_t id) override { return id != 404; }
    void OpenSubInterface(const MountRequest& request) override
    {
        // The request is copied because the tests look at its subject after the handler has
        // returned. A message that opens nothing leaves the previous request here.
        last = request;
        calls.push_back("open " + std::to_string(request.interfaceId) + " @" + std::to_string(request.parent) +
                        " type " + std::to_string(request.mountType));
    }
    bool IsMounted(std::int32_t parent) override { return mounted.count(parent) != 0; }
    void CloseSubInterface(std::int32_t parent, bool release) override
    {
        // A bool prints as 1 or 0, hence "release 1" in the expected lines.
        calls.push_back("close @" + std::to_string(parent) + " release " + std::to_string(release));
    }
    void MoveSubInterface(std::int32_t from, std::int32_t to) override
    {
        calls.push_back("move @" + std::to_string(from) + " to @" + std::to_string(to));
    }
    void ClearTarget() override { calls.push_back("clear target"); }
    void SetRootInterface(std::int32_t id) override { calls.push_back("root " + std::to_string(id)); }
    void RaiseRootRefreshHook() override { calls.push_back("hook 40"); }
    void SetComponentEvents(std::int32_t component, std::int32_t first, std::int32_t lastIndex, std::int32_t mask,
                            std::int32_t target, std::int32_t mode) override
    {
        calls.push_back("events @" + std::to_string(component) + " " + std::to_string(first) + ".." +
                        std::to_string(lastIndex) + " mask " + std::to_string(mask) + " target " +
                        std::to_string(target) + " mode " + std::to_string(mode));
    }

    bool hasRoot = true;
    std::set<std::int32_t> mounted;
    MountRequest last;
    std::vector<std::string> calls;
};

class SubInterfaceMessagesTest : public ::testing::Test {
protected:
    void SetUp() override { AttachSubInterfaceHandlers(server, sink); }

    HandlerResult Run(std::int32_t opcode, const Bytes& payload)
    {
        // Clearing here makes the log describe this message alone; sink.last is not reset.
        sink.calls.clear();
        buffer.Assign(payload);
        return server.RunHandler(opcode, buffer, nullptr);
    }

    static Bytes Zeros(std::size_t n) { return Bytes(n, 0); }

    // Members are built in the order they are declared, so host must stand before server, which
    // takes it on construction, and it is destroyed after it.
    testing::FakeConnectionHost host;
    ServerConnection server{host};
    RecordingSubInterfaceSink sink;
    Buffer buffer{5000};
};

// The messages place interface id, mount type and parent at different offsets and in different
// byte orders, with zero bytes in between whose values are not checked. A field read at the wrong
// offset or in the wrong order gives another id, type or parent in the log line.
TEST_F(SubInterfaceMessagesTest, MountsCarryTheirSubjects)
{
    const std::string at = " @" + std::to_string(kParent);
    // 8: no subject.
    ASSERT_EQ(Run(8, PeerFields().Field(700, "q0 q1").Raw(Zeros(8)).Sub128(3).Field(kParent, "q1 q0 q3 q2").Raw(Zeros(8)).Take()),
              HandlerResult::Done);
    // The full list is compared once, to show that the update is counted before the interface
    // opens. The later mounts check just the last entry.
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"count", "open 700" + at + " type 3"}));
    EXPECT_EQ(sink.last.subject.kind, MountSubject::Kind::None);

    // 53: a player.
    ASSERT_EQ(Run(53, PeerFields().Raw(Zeros(8)).Field(701, "q0 q1+").Byte(1).Field(kParent, "q1 q0 q3 q2").Raw(Zeros(4))
                          .Field(2047, "q1 q0").Raw(Zeros(4)).Take()),
              HandlerResult::Done);
    EXPECT_EQ(sink.calls.back(), "open 701" + at + " type 1");
    EXPECT_EQ(sink.last.subject.kind, MountSubject::Kind::Player);
    EXPECT_EQ(sink.last.subject.index, 2047);

    // 116: an NPC.
    ASSERT_EQ(Run(116, PeerFields().Raw(Zeros(8)).Negated(2).Raw(Zeros(4)).Field(702, "q1 q0+").Raw(Zeros(4))
                           .Field(9000, "q1 q0+").Field(kParent, "q0 q1 q2 q3").Take()),
              HandlerResult::Done);
    EXPECT_EQ(sink.calls.back(), "open 702" + at + " type 2");
    EXPECT_EQ(sink.last.subject.kind, MountSubject::Kind::Npc);
    EXPECT_EQ(sink.last.subject.index, 9000);

    // 73: scenery on tile (level 2, x 3200, z 3201); shape byte 0x8E carried +128 is 0x0E: shape 3,
    // rotation 2, no transform.
    const std::uint32_t tile = 2u << 28 | 3200u << 14 | 3201u;
    // Varies the packed tile and the shape byte and keeps the rest, so the two cases differ in
    // nothing else.
    const auto scenery = [&](std::uint32_t packed, std::uint8_t shapeWire) {
        return PeerFields().Raw(Zeros(8)).Field(packed, "q3 q2 q1 q0").Add128(4).Field(703, "q0 q1+").Raw(Zeros(4))
            .Byte(shapeWire).Field(kParent, "q2 q3 q0 q1").Field(123456, "q2 q3 q0 q1").Raw(Zeros(4)).Take();
    };
    ASSERT_EQ(Run(73, scenery(tile, 0x8E)), HandlerResult::Done);
    EXPECT_EQ(sink.calls.back(), "open 703" + at + " type 4");
    // A reference to sink.last, not a copy: after the second run of 73 the same name shows the new
    // request.
    const MountSubject& s = sink.last.subject;
    EXPECT_EQ(s.kind, MountSubject::Kind::Scenery);
    EXPECT_EQ(std::vector<std::int32_t>({s.id, s.shape, s.rotation, s.level, s.x, s.z}),
              std::vector<std::int32_t>({123456, 3, 2, 2, 3200, 3201}));
    // All ones: level -1 at 0, 0. The flag of a transform block with no bytes left: identity.
    ASSERT_EQ(Run(73, scenery(0xFFFFFFFF, 0x0E)), HandlerResult::Done);
    // Taking 128 from 0x0E wraps to 0x8E. Its top bit is the transform flag, and the rest is still
    // 0x0E: 0x0E >> 2 gives shape 3 and 0x0E & 3 gives rotation 2.
    EXPECT_EQ(std::vector<std::int32_t>({s.shape, s.rotation, s.level, s.x, s.z}),
              std::vector<std::int32_t>({3, 2, -1, 0, 0}));
    // The missing transform counts as no change instead of making the message malformed: a unit
    // quaternion with its 1 last, and a scale of 1 on the three axes below.
    EXPECT_EQ(std::vector<float>(std::begin(s.transform.rotation), std::end(s.transform.rotation)),
              (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(std::vector<float>(std::begin(s.transform.scale), std::end(s.transform.scale)),
              (std::vector<float>{1, 1, 1}));

    // 62: a ground item at a fine position.
    ASSERT_EQ(Run(62, PeerFields().Field(kParent, "q2 q3 q0 q1").Raw(Zeros(4)).Field(995, "q0 q1+").Raw(Zeros(4))
                          .Field(1u << 28 | 10u << 14 | 20u, "q3 q2 q1 q0").Raw(Zeros(4)).Field(704, "q1 q0").Add128(0)
                          .Raw(Zeros(4)).Take()),
              HandlerResult::Done);
    EXPECT_EQ(sink.calls.back(), "open 704" + at + " type 0");
    // Tiles 10 and 20 reach the sink times 512, as 5120 and 10240, while the level stays 1.
    // Scenery above keeps its plain tile coordinates.
    EXPECT_EQ(std::vector<std::int32_t>({sink.last.subject.id, sink.last.subject.level, sink.last.subject.x,
                                         sink.last.subject.z}),
              std::vector<std::int32_t>({995, 1, 10 * 512, 20 * 512}));
}

TEST_F(SubInterfaceMessagesTest, MountsWaitForTheRootAndGiveUpUnknownInterfaces)
{
    // The layout of message 8 with just the id open, so the different results below come from the
    // sink's answers and not from the bytes.
    const auto mount = [&](std::int32_t id) {
        return PeerFields().Field(static_cast<std::uint32_t>(id), "q0 q1").Raw(Zeros(8)).Sub128(0)
            .Field(kParent, "q1 q0 q3 q2").Raw(Zeros(8)).Take();
    };
    sink.hasRoot = false;
    // Defer keeps the message for later, where Malformed gives it up. Not even the count is
    // logged, so running it again does not count it twice.
    EXPECT_EQ(Run(8, mount(700)), HandlerResult::Defer);
    EXPECT_TRUE(sink.calls.empty());
    sink.hasRoot = true;
    // The payload is complete, but HasInterface denies 404, and the mount is refused before the
    // update is counted.
    EXPECT_EQ(Run(8, mount(404)), HandlerResult::Malformed);
    EXPECT_TRUE(sink.calls.empty());
    // Ten bytes hold the id and the eight bytes after it, 2 + 8, and leave nothing for the mount
    // type.
    EXPECT_EQ(Run(8, Zeros(10)), HandlerResult::Malformed);
    EXPECT_TRUE(sink.calls.empty());
}

TEST_F(SubInterfaceMessagesTest, CloseMoveRootAndEvents)
{
    const std::string parent = std::to_string(kParent);
    const std::string other = std::to_string(kOther);
    // The parents in mounted decide what 25 and 87 do. 25 closes only a mounted parent but clears
    // the target either way. 87 with the old parent mounted first closes what sits under the new
    // one, with release 1, and then moves. With just the new parent mounted it closes that with
    // release 0, and with neither it is merely counted.
    struct Case {
        std::set<std::int32_t> mounted;
        std::int32_t opcode;
        Bytes payload;
        std::vector<std::string> calls;
    };
    const Bytes close = PeerFields().Field(kParent, "q2 q3 q0 q1").Take();
    // New parent kOther, old parent kParent.
    const Bytes move = PeerFields().Field(kOther, "q0 q1 q2 q3").Field(kParent, "q2 q3 q0 q1").Take();
    // In 29 the last index comes before the first on the wire, so 9 then 2 means 2..9. A first
    // index above the last, 5 against 3, sets no events, and 0xFFFF stands for -1 at either end.
    // 29 passes target -1 and mode 0; 115 carries a target, 77 here, and passes mask 0 and mode 1.
    const Case cases[] = {
        {{kParent}, 25, close, {"count", "close @" + parent + " release 1", "clear target"}},
        {{}, 25, close, {"count", "clear target"}},
        {{}, 87, move, {"count"}},
        {{kParent}, 87, move, {"count", "move @" + parent + " to @" + other}},
        {{kParent, kOther}, 87, move, {"count", "close @" + other + " release 1", "move @" + parent + " to @" + other}},
        // Closing under the new parent alone keeps its interface cached.
        {{kOther}, 87, move, {"count", "close @" + other + " release 0"}},
        {{}, 74, PeerFields().Field(905, "q1 q0+").Raw(Zeros(17)).Take(), {"count", "root 905"}},
        {{}, 21, {}, {"hook 40"}},
        {{}, 29, PeerFields().Field(kParent, "q2 q3 q0 q1").Field(0x3F800, "q1 q0 q3 q2").Field(9, "q0 q1+").Field(2, "q0 q1+").Take(),
         {"count", "events @" + parent + " 2..9 mask 260096 target -1 mode 0"}},
        {{}, 29, PeerFields().Field(kParent, "q2 q3 q0 q1").Field(1, "q1 q0 q3 q2").Field(3, "q0 q1+").Field(5, "q0 q1+").Take(),
         {"count"}},
        {{}, 29, PeerFields().Field(kParent, "q2 q3 q0 q1").Field(1, "q1 q0 q3 q2").Field(0xFFFF, "q0 q1+").Field(0xFFFF, "q0 q1+").Take(),
         {"count", "events @" + parent + " -1..-1 mask 1 target -1 mode 0"}},
        {{}, 115, PeerFields().Field(0, "q0 q1+").Field(77, "q0 q1+").Field(kParent, "q2 q3 q0 q1").Field(4, "q1 q0+").Take(),
         {"count", "events @" + parent + " 0..4 mask 0 target 77 mode 1"}},
    };
    for (const Case& c : cases) {
        // Set before Run, since the handlers ask IsMounted while they work.
        sink.mounted = c.mounted;
        EXPECT_EQ(Run(c.opcode, c.payload), HandlerResult::Done) << c.opcode;
        EXPECT_EQ(sink.calls, c.calls) << c.opcode;
    }
    // Three bytes are too few for any of these: 25 needs four. The id of 74 would fit, so its
    // refusal shows that the 17 bytes behind it are required as well. 21 is left out because it
    // has no payload to cut short.
    for (const std::int32_t opcode : {25, 87, 74, 29, 115}) {
        EXPECT_EQ(Run(opcode, {1, 2, 3}), HandlerResult::Malformed) << opcode;
        EXPECT_TRUE(sink.calls.empty()) << opcode;
    }
}

}  // namespace
}  // namespace kor::net
