/*
 * Drives a Kx5Worker against a loopback content server and checks three things: the replies it
 * gives, the frames the server received and the state of the connection. In the fixture tests the
 * worker runs on the test thread, so a reply can appear only during a Send or a Step, and its
 * timeouts pass only through Advance. A test usually connects until state 3, sends encoded
 * requests, steps until the replies are in and compares them with bytes from World(). The last
 * test instead starts the worker on its own thread through a WorkerManager and moves a manual
 * clock, following the same request and reply path.
 */
#include "WorkerHarness.h"

#include "content/kx5/Kx5MasterIndex.h"
#include "core/testing/ManualWorkerClock.h"
#include "core/testing/OtherThreadsBlocked.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

using kor::Kx5MasterIndex;
using kor::Kx5WorkerMessage;
using kor::content::testing::BuiltGroup;
using kor::content::testing::Bytes;
using kor::content::testing::CrcOf;
using kor::content::testing::EncodeContainer;
using kor::content::testing::GroupMessage;
using kor::content::testing::MakeImageGroup;
using kor::content::testing::PatternBytes;
using kor::content::testing::TestSigningKey;
using kor::content::testing::WithReserved;
using kor::content::testing::WorkerHarness;
using kor::content::testing::World;
namespace Kx5 = kor::Kx5;

// The reference points into World()'s static object, so it stays valid across tests; at() throws
// for an id the world does not hold.
const BuiltGroup& GroupOf(std::uint8_t archive, std::uint32_t group)
{
    return World().archives.at(archive).groups.at(group);
}

// gtest builds a new fixture for each test, so server faults, counters, replies and time never
// carry over. SetUp serves the content but does not connect, which lets a test arrange refusals,
// announced values or another master index first.
class WorkerTest : public ::testing::Test {
protected:
    void SetUp() override { h.server.Serve(World()); }
    WorkerHarness h;
};

TEST_F(WorkerTest, HandshakeLoginAndMasterIndex)
{
    ASSERT_TRUE(h.ConnectAndWait());
    ASSERT_NE(h.Find(Kx5WorkerMessage::ConnectionState), nullptr);
    // Zero attempts with code 0 is how an accepted connection is reported; a refused one gives a
    // count of 1 or more with its code.
    EXPECT_EQ(h.Find(Kx5WorkerMessage::ConnectionState)->attempts, 0u);
    EXPECT_EQ(h.Find(Kx5WorkerMessage::ConnectionState)->code, 0);

    h.Send(Kx5::EncodeGetMasterIndex());
    ASSERT_TRUE(h.WaitFor(Kx5WorkerMessage::MasterIndex));
    const Bytes& bytes = h.Find(Kx5WorkerMessage::MasterIndex)->payload;
    EXPECT_EQ(bytes, World().masterIndex);
    Kx5MasterIndex index;
    EXPECT_EQ(index.Decode(bytes, TestSigningKey::Get().PublicKey()), Kx5MasterIndex::Status::Verified);
    EXPECT_EQ(index.GetEntryCount(), 3u);

    ASSERT_EQ(h.server.GetHandshakes().size(), 1u);
    // These arguments repeat what the harness's Connect encodes (build 945, product 1, "token"),
    // so the two places must change together.
    EXPECT_EQ(h.server.GetHandshakes()[0], Kx5::BuildHandshake(945, 1, "token", 0));
    const auto login = h.server.GetLoginFrames();
    ASSERT_EQ(login.size(), 2u);
    EXPECT_EQ(login[0][0], 6);
    EXPECT_EQ(login[0][7], 0xB1);
    EXPECT_EQ(login[1][0], 3);
    // Connecting alone sends no request frame: the single frame here belongs to the master index,
    // asked as archive 255, group 255 in the urgent class.
    const auto frames = h.server.GetRequestFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].archive, 255);
    EXPECT_EQ(frames[0].group, 255u);
    EXPECT_EQ(frames[0].requestClass, 1);
    EXPECT_EQ(frames[0].priority, 2);
}

TEST_F(WorkerTest, ReferenceTablesAreAskedAsArchive255AndVerified)
{
    ASSERT_TRUE(h.ConnectAndWait());
    const auto& archive = World().archives.at(1);
    h.Send(Kx5::EncodeGetReferenceTable(1, archive.tableCrc, archive.tableDigest));
    // A copy, because the world is shared by all tests and must keep its true digest.
    auto badDigest = archive.tableDigest;
    badDigest[63] ^= 1;
    h.Send(Kx5::EncodeGetReferenceTable(0, World().archives.at(0).tableCrc, badDigest));
    // The served table is intact and its digest is right; only the expected CRC has its lowest bit
    // flipped, so this failure can come from the CRC check alone.
    h.Send(Kx5::EncodeGetReferenceTable(2, World().archives.at(2).tableCrc ^ 1, World().archives.at(2).tableDigest));
    // Waiting for the count and then looking up each reply by archive keeps the test independent
    // of the order of the answers.
    ASSERT_TRUE(h.StepUntil([&] { return h.Count(Kx5WorkerMessage::ReferenceTable) == 3; }));

    const auto* table = h.Find(Kx5WorkerMessage::ReferenceTable, 1);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->status, Kx5::kTableOk);
    EXPECT_EQ(table->payload, archive.table);
    EXPECT_EQ(h.Find(Kx5WorkerMessage::ReferenceTable, 0)->status, Kx5::kTableDigestMismatch);
    EXPECT_EQ(h.Find(Kx5WorkerMessage::ReferenceTable, 2)->status, Kx5::kTableCrcMismatch);
    for (const auto& frame : h.server.GetRequestFrames()) {
        EXPECT_EQ(frame.archive, 255);
        EXPECT_EQ(frame.priority, 0);
    }
}

// Every group of the default world in every request class and storage form.
TEST_F(WorkerTest, PayloadsPerClassAndStorageForm)
{
    ASSERT_TRUE(h.ConnectAndWait());
    struct Expected {
        std::uint8_t archive;
        std::uint32_t group;
        std::uint8_t requestClass;
        bool keep;
        Bytes stored;
        Bytes forUse;
    };
    // Four entries per group: two request classes times two storage forms.
    std::vector<Expected> expected;
    // Archive 2 is left out: its groups are images, whose payloads are converted and so follow
    // other rules, checked in ImageGroupsAreConverted.
    for (std::uint8_t archive : {0, 1}) {
        for (const auto& [id, group] : World().archives.at(archive).groups) {
            for (std::uint8_t requestClass : {0, 1}) {
                for (bool keep : {false, true}) {
                    // A kept group comes back as the fetched container plus two zero bytes, so a
                    // 100-byte container gives a 102-byte payload. Otherwise the payload is the
                    // decoded form.
                    const Bytes stored = keep ? WithReserved(group.container) : group.forUse;
                    expected.push_back({archive, id, requestClass, keep, stored, group.forUse});
                }
            }
        }
    }
    // Run each combination on its own so that merging does not hide any of them.
    for (const Expected& e : expected) {
        SCOPED_TRACE("group " + std::to_string(e.archive) + "/" + std::to_string(e.group) + " class " +
                     std::to_string(e.requestClass) + (e.keep ? " kept" : ""));
        // The same group is asked four times over the loop, and Find returns the first match, so
        // without this an earlier combination's reply would be checked again.
        h.replies.clear();
        h.Send(GroupMessage(e.archive, GroupOf(e.archive, e.group), e.requestClass, e.keep));
        ASSERT_TRUE(h.WaitFor(Kx5WorkerMessage::GroupData, e.archive, e.group));
        // Points into h.replies, so it holds only until the next reply is added or the list is
        // cleared.
        const auto* reply = h.Find(Kx5WorkerMessage::GroupData, e.archive, e.group);
        ASSERT_EQ(reply->status, Kx5::kGroupOk);
        EXPECT_EQ(reply->requestClass, e.requestClass);
        EXPECT_EQ(reply->payload, e.stored);
        // Class 1 brings a second, ready-to-use payload next to the stored one; class 0 brings the
        // stored one alone.
        EXPECT_EQ(reply->hasUsePayload, e.requestClass == 1);
        if (e.requestClass == 1) {
            // The use payload is the decoded form even when the first payload is the kept
            // container.
            EXPECT_EQ(reply->usePayload, e.forUse);
        }
    }
    // A three-file group delivered for use starts its first file at 17.
    EXPECT_EQ(GroupOf(0, 12).forUse[4], 17);
}

TEST_F(WorkerTest, ImageGroupsAreConverted)
{
    ASSERT_TRUE(h.ConnectAndWait());
    // The expected pixels come from a new MakeImageGroup call, so its arguments must match those
    // behind groups 0 and 1 of archive 2 in the world. Any id other than 0 gets the second set.
    const auto converted = [](std::uint32_t group) {
        return group == 0 ? MakeImageGroup(1, 3, 16, 16, 1).converted : MakeImageGroup(6, 3, 64, 64, 1).converted;
    };
    struct Case {
        std::uint32_t group;
        std::uint8_t requestClass;
        bool keep;
    };
    // Each entry is group, class, keep. The last two differ in more than the group: class 0
    // without keep is still converted, while class 0 with keep returns the container untouched.
    const Case cases[] = {{0, 1, false}, {0, 1, true}, {1, 1, true}, {1, 0, false}, {0, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("group " + std::to_string(c.group) + " class " + std::to_string(c.requestClass) +
                     (c.keep ? " kept" : ""));
        h.replies.clear();
        // The kind argument marks the group as images; the other tests leave it at 0 and get plain
        // decoded bytes.
        h.Send(GroupMessage(2, GroupOf(2, c.group), c.requestClass, c.keep, false, Kx5::kKindImages));
        ASSERT_TRUE(h.WaitFor(Kx5WorkerMessage::GroupData, 2, c.group));
        const auto* reply = h.Find(Kx5WorkerMessage::GroupData, 2, c.group);
        ASSERT_EQ(reply->status, Kx5::kGroupOk);
        if (c.requestClass == 1) {
            // Both payloads carry the converted pixels, whatever the storage form.
            EXPECT_EQ(reply->payload, converted(c.group));
            EXPECT_EQ(reply->usePayload, converted(c.group));
        } else if (c.keep) {
            EXPECT_EQ(reply->payload, WithReserved(GroupOf(2, c.group).container));
        } else {
            EXPECT_EQ(reply->payload, converted(c.group));
        }
    }
    // The terms fit six images of three levels at four bytes a pixel: 64x64x4 = 16384, 32x32x4 =
    // 4096 and 16x16x4 = 1024, which is 21504 an image. With the nine leading bytes the total is
    // 129033.
    EXPECT_EQ(converted(1).size(), 9u + 6u * (16384u + 4096u + 1024u));
}

TEST_F(WorkerTest, ChecksumDigestAndDecompressionFailures)
{
    ASSERT_TRUE(h.ConnectAndWait());
    // CRC: one served byte flipped.
    h.server.CorruptNext(0, 1, 40);
    // The request carries the true CRC of group 1, so the byte changed on the way must show as a
    // CRC mismatch.
    h.Send(GroupMessage(0, GroupOf(0, 1), 1));
    // Digest: the CRC matches, the expected digest differs in its last byte.
    BuiltGroup wrongDigest = GroupOf(0, 2);
    // Changes the local copy only; the server still sends the right container, which passes the
    // CRC check and fails at the digest.
    wrongDigest.digest[63] ^= 1;
    h.Send(GroupMessage(0, wrongDigest, 1));
    // Decompression: a container whose bzip2 stream is broken, listed with its own CRC.
    Bytes broken = EncodeContainer(PatternBytes(5000, 4), 1);
    // The flip must come before CrcOf(broken) below. The listed CRC then matches the damaged
    // bytes, and the failure is left to the decompression step.
    broken[broken.size() / 2] ^= 0x40;
    h.server.SetResponse(0, 90, broken);
    BuiltGroup corrupt;
    corrupt.id = 90;
    corrupt.fileCount = 1;
    corrupt.crc = CrcOf(broken);
    // The last argument leaves out the digest flag, since no digest was computed for this made-up
    // group.
    h.Send(GroupMessage(0, corrupt, 1, false, false, 0, false));
    // A stored length above the limit fails its response; the others are sent again.
    h.server.SetResponse(0, 91, Bytes{0, 0x20, 0, 0, 0});
    // The CRC still belongs to the broken container, which does not matter here: the response
    // already fails on its header. The length bytes 0x20, 0, 0, 0 read as 536,870,912.
    corrupt.id = 91;
    h.Send(GroupMessage(0, corrupt, 0, false, false, 0, false));
    // A class-0 group kept as fetched is not decompressed at all.
    h.server.SetResponse(0, 92, broken);
    // Same bytes and same CRC as group 90, so the different outcome comes only from the class and
    // the keep flag.
    corrupt.id = 92;
    h.Send(GroupMessage(0, corrupt, 0, true, false, 0, false));

    // At least four, not exactly four, because the fifth answer may arrive before the close or
    // only after the reconnect. The wait must not depend on which.
    ASSERT_TRUE(h.StepUntil([&] { return h.Count(Kx5WorkerMessage::GroupData) >= 4; }));
    h.Advance(1000);  // the connection was closed after the oversized header
    // Without the second of harness time added above, the worker would not reconnect and an
    // outstanding request would stay unanswered.
    ASSERT_TRUE(h.StepUntil([&] { return h.Count(Kx5WorkerMessage::GroupData) == 5; }));
    EXPECT_EQ(h.Find(Kx5WorkerMessage::GroupData, 0, 1)->status, Kx5::kGroupCrcMismatch);
    EXPECT_EQ(h.Find(Kx5WorkerMessage::GroupData, 0, 2)->status, Kx5::kGroupDigestMismatch);
    EXPECT_EQ(h.Find(Kx5WorkerMessage::GroupData, 0, 90)->status, Kx5::kGroupCorrupt);
    EXPECT_EQ(h.Find(Kx5WorkerMessage::GroupData, 0, 91)->status, Kx5::kGroupCorrupt);
    EXPECT_EQ(h.Find(Kx5WorkerMessage::GroupData, 0, 92)->status, Kx5::kGroupOk);
    EXPECT_EQ(h.Find(Kx5WorkerMessage::GroupData, 0, 92)->payload, WithReserved(broken));
    // A failed group carries its status and no bytes, even though the container was received in
    // full.
    EXPECT_TRUE(h.Find(Kx5WorkerMessage::GroupData, 0, 1)->payload.empty());
}

TEST_F(WorkerTest, LargeResponseInterleavedWithOthersUnderThrottling)
{
    ASSERT_TRUE(h.ConnectAndWait());
    // 4u << 20 is 4,194,304. The limit keeps the large response under way long enough for the two
    // later requests to be served beside it.
    h.server.SetBandwidth(4u << 20);
    h.Send(GroupMessage(0, GroupOf(0, 20), 1));
    h.Send(GroupMessage(0, GroupOf(0, 13), 0));
    h.Send(GroupMessage(0, GroupOf(0, 3), 1));
    ASSERT_TRUE(h.StepUntil([&] { return h.Count(Kx5WorkerMessage::GroupData) == 3; }));
    // Class 1 groups are compared through usePayload and the class 0 group through payload, as
    // class 0 has no use payload.
    EXPECT_EQ(h.Find(Kx5WorkerMessage::GroupData, 0, 20)->usePayload, GroupOf(0, 20).forUse);
    EXPECT_EQ(h.Find(Kx5WorkerMessage::GroupData, 0, 13)->payload, GroupOf(0, 13).forUse);
    EXPECT_EQ(h.Find(Kx5WorkerMessage::GroupData, 0, 3)->usePayload, GroupOf(0, 3).forUse);
    // The second and third answers finished before the large one: the blocks interleaved.
    EXPECT_EQ(h.replies.back().group, 20u);
}

TEST_F(WorkerTest, RefusalCodeWaitsASecondBeforeTheNextAttempt)
{
    // Refuses with code 6, once: the next attempt is let through, which the end of the test relies
    // on.
    h.server.RefuseConnections(6, 1);
    h.Connect(h.server.GetStreamAddress(), h.server.GetSecondStreamAddress());
    ASSERT_TRUE(h.WaitFor(Kx5WorkerMessage::ConnectionState));
    // The refusal is the first reply of all, so it is at index 0 and counts as one failed attempt.
    EXPECT_EQ(h.replies[0].attempts, 1u);
    EXPECT_EQ(h.replies[0].code, 6);
    EXPECT_FALSE(h.worker->HasSocket());
    // The same address again, no sooner than 1,000 ms after the last attempt.
    h.Advance(999);
    // Many steps at the same harness time show that the wait depends on time and not on the number
    // of steps.
    for (int i = 0; i < 20; ++i)
        h.Step();
    EXPECT_FALSE(h.worker->HasSocket());
    h.Advance(1);
    // StepUntil did not move the time, so 999 + 1 is exactly 1,000 ms after the attempt, and the
    // limit is inclusive: one step is enough to open a socket.
    h.Step();
    EXPECT_TRUE(h.worker->HasSocket());
    // A refusal code keeps the same address, unlike a failed connect (code -1), which switches to
    // the other one.
    EXPECT_EQ(h.worker->GetCurrentAddress(), h.server.GetStreamAddress());
    ASSERT_TRUE(h.StepUntil([&] { return h.worker->GetState() == 3; }));
    // Acceptance sets the attempt count back to 0.
    EXPECT_EQ(h.replies.back().attempts, 0u);
    EXPECT_EQ(h.replies.back().code, 0);
}

// After the out-of-date answer the client tells the transport to stop retrying: no socket is opened
// again, however long it waits.
TEST_F(WorkerTest, StopRetryingEndsTheConnectionAttempts)
{
    h.server.RefuseConnections(6, 1);
    h.Connect(h.server.GetStreamAddress(), h.server.GetSecondStreamAddress());
    ASSERT_TRUE(h.WaitFor(Kx5WorkerMessage::ConnectionState));
    EXPECT_EQ(h.replies[0].code, 6);
    h.Send(Kx5::EncodeStopRetrying());
    // Well past the 1,000 ms after which a refused worker would otherwise try again, so the
    // missing socket is due to the stop message.
    h.Advance(5000);
    for (int i = 0; i < 20; ++i)
        h.Step();
    EXPECT_FALSE(h.worker->HasSocket());
    // The refusal stays the only reply; stopping is not reported by one of its own.
    EXPECT_EQ(h.replies.size(), 1u);
}

TEST_F(WorkerTest, DiagnosticRequestIsOneWholeFrameAndCloseEndsTheConnection)
{
    ASSERT_TRUE(h.ConnectAndWait());
    h.Send(Kx5::EncodeDiagnosticRequest());
    ASSERT_TRUE(h.StepUntil([&] { return h.server.GetDiagnosticFrames().size() == 1; }));
    EXPECT_EQ(h.server.GetDiagnosticFrames()[0], (std::array<std::uint8_t, 10>{7, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The stream stays in step: the next request is read as a whole frame.
    h.Send(Kx5::EncodeGetMasterIndex());
    ASSERT_TRUE(h.WaitFor(Kx5WorkerMessage::MasterIndex));

    h.Send(Kx5::EncodeCloseConnection());
    // No time is advanced here, so a timeout cannot be what ends the connection.
    ASSERT_TRUE(h.StepUntil([&] { return h.worker->GetState() != 3; }));
}

// The client reset closes an idle connection, which stays closed until the reconnect request;
// then the transport connects again.
TEST_F(WorkerTest, ClosedIdleConnectionWaitsForTheReconnectRequest)
{
    ASSERT_TRUE(h.ConnectAndWait());
    h.Send(Kx5::EncodeCloseConnection());
    ASSERT_TRUE(h.StepUntil([&] { return h.worker->GetState() != 3; }));
    // Longer than the first reconnect wait, so only the close request can be what keeps the worker
    // from connecting.
    h.Advance(10000);
    for (int i = 0; i < 20; ++i)
        h.Step();
    EXPECT_EQ(h.server.GetStreamConnectionCount(), 1);
    h.Send(Kx5::EncodeReconnect());
    // No Advance is needed after the reconnect request, since the ten seconds above have already
    // used up any wait.
    ASSERT_TRUE(h.StepUntil([&] { return h.worker->GetState() == 3; }));
    EXPECT_EQ(h.server.GetStreamConnectionCount(), 2);
}

TEST_F(WorkerTest, FailedAttemptsAlternateTheAddresses)
{
    // Two ports where nothing listens.
    const std::string first = "127.0.0.1:" + std::to_string(h.server.GetStreamPort());
    std::string closedA;
    std::string closedB;
    {
        // The scratch server exists only to obtain two free ports. It must be destroyed at the end
        // of this block, before Connect, so that nothing listens on them; the harness's own server
        // stays up on other ports.
        kor::content::testing::FakeContentServer scratch;
        closedA = scratch.GetStreamAddress();
        closedB = scratch.GetSecondStreamAddress();
    }
    h.Connect(closedA, closedB);
    std::vector<std::string> tried;
    // Each round is one failed attempt: the first step tries an address, the second reports it and
    // switches, and then the wait is checked to the millisecond.
    for (std::uint32_t attempt = 1; attempt <= 4; ++attempt) {
        h.Step();  // connects, fails at once
        tried.push_back(h.worker->GetCurrentAddress());
        h.Step();  // sees the failure and switches
        ASSERT_EQ(h.replies.size(), attempt);
        EXPECT_EQ(h.replies.back().attempts, attempt);
        EXPECT_EQ(h.replies.back().code, -1);
        // Each failure in a row doubles the wait before the next attempt (up to the cap).
        const std::uint64_t delay = std::min<std::uint64_t>(1000u << (attempt - 1), kor::Kx5Worker::kReconnectDelayMaxMs);
        // The uncapped waits are 1000, 2000, 4000 and 8000 ms for attempts 1 to 4. One millisecond
        // short of the wait, a step must not open a socket.
        h.Advance(delay - 1);
        h.Step();
        EXPECT_FALSE(h.worker->HasSocket()) << "no attempt before " << delay << " ms";
        // Completes the wait, so the first step of the next round makes the next attempt at once.
        h.Advance(1);
    }
    EXPECT_EQ(tried, (std::vector<std::string>{closedA, closedB, closedA, closedB}));

    // A closed primary port and a live secondary one: the second attempt is accepted.
    h.replies.clear();
    h.Connect(closedA, first);
    // The loop's last Advance has already completed the wait, so this step can try the closed port
    // and the next one reports it.
    h.Step();
    h.Step();
    ASSERT_EQ(h.replies.size(), 1u);
    EXPECT_EQ(h.replies[0].code, -1);
    // The longest possible wait is enough whatever number of failures the worker counts after the
    // second Connect.
    h.Advance(kor::Kx5Worker::kReconnectDelayMaxMs);
    ASSERT_TRUE(h.StepUntil([&] { return h.worker->GetState() == 3; }));
    EXPECT_EQ(h.worker->GetCurrentAddress(), first);
}

TEST_F(WorkerTest, StrayBlocksCloseTheConnectionAndRequestsAreSentAgain)
{
    for (int fault = 0; fault < 3; ++fault) {
        SCOPED_TRACE(fault);
        // A new harness for each fault, because the connection and frame counts below are totals
        // from the start. It needs its own Serve, as SetUp served only h.
        WorkerHarness local;
        local.server.Serve(World());
        ASSERT_TRUE(local.ConnectAndWait());
        if (fault == 0)
            local.server.FlipPrefetchBitNext(0, 1);
        else if (fault == 1)
            local.server.SendUnknownBlockNext();
        else
            local.server.TruncateNext(0, 20, 150000);
        // The truncation is set for group 20, so that case must ask for that group; the other two
        // use group 1.
        const std::uint32_t group = fault == 2 ? 20 : 1;
        local.Send(GroupMessage(0, GroupOf(0, group), 1));
        // The time stands still, so it is the faulty data that ends the connection.
        ASSERT_TRUE(local.StepUntil([&] { return local.worker->GetState() != 3; }));
        // The caller sees no failure for the lost answer: the request stays with the worker, which
        // sends it again without a second Send.
        EXPECT_EQ(local.Count(Kx5WorkerMessage::GroupData), 0u);
        local.Advance(1000);
        ASSERT_TRUE(local.WaitFor(Kx5WorkerMessage::GroupData, 0, group));
        const auto* reply = local.Find(Kx5WorkerMessage::GroupData, 0, group);
        EXPECT_EQ(reply->status, Kx5::kGroupOk);
        EXPECT_EQ(reply->usePayload, GroupOf(0, group).forUse);
        EXPECT_EQ(local.server.GetStreamConnectionCount(), 2);
        // One frame for the first try and one for the repeat, on two connections.
        EXPECT_EQ(local.server.GetRequestFrameCount(), 2u);
    }
}

TEST_F(WorkerTest, ThirtySecondsOfSilenceCloseAndResend)
{
    ASSERT_TRUE(h.ConnectAndWait());
    h.server.WithholdAll(true);
    h.Send(GroupMessage(0, GroupOf(0, 1), 1));
    // The request must have reached the server before time moves, so that the silence is counted
    // with an answer outstanding.
    ASSERT_TRUE(h.StepUntil([&] { return h.server.GetRequestFrameCount() == 1; }));
    h.Advance(30000);
    // At exactly 30,000 ms the connection must still stand; only the extra millisecond below
    // crosses the limit.
    for (int i = 0; i < 10; ++i)
        h.Step();
    EXPECT_EQ(h.worker->GetState(), 3);
    // Lifted before the close, so that the repeated request is answered on the new connection.
    h.server.WithholdAll(false);
    h.Advance(1);
    // No separate reconnect wait is added: the last attempt lies more than 30 seconds back, well
    // past the 1,000 ms.
    ASSERT_TRUE(h.WaitFor(Kx5WorkerMessage::GroupData, 0, 1));
    EXPECT_EQ(h.Find(Kx5WorkerMessage::GroupData, 0, 1)->status, Kx5::kGroupOk);
    EXPECT_EQ(h.server.GetStreamConnectionCount(), 2);
    EXPECT_EQ(h.server.GetRequestFrameCount(), 2u);
}

TEST_F(WorkerTest, RequestsBeforeAcceptanceFailAtOnce)
{
    // Before any Connect, and while no handshake has been accepted.
    h.Send(GroupMessage(0, GroupOf(0, 1), 1, false, true));
    h.Send(Kx5::EncodeGetMasterIndex());
    h.Send(Kx5::EncodeGetHttpMasterIndex());
    h.Send(Kx5::EncodeGetReferenceTable(0, 0, World().archives.at(0).tableDigest));
    // No step has run, so all four replies came from the Send calls themselves and stand in the
    // order of the requests.
    ASSERT_EQ(h.replies.size(), 4u);
    EXPECT_EQ(h.replies[0].status, Kx5::kGroupNotSent);
    EXPECT_EQ(h.replies[1].id, Kx5WorkerMessage::MasterIndex);
    EXPECT_TRUE(h.replies[1].payload.empty());
    EXPECT_EQ(h.replies[2].id, Kx5WorkerMessage::HttpMasterIndex);
    EXPECT_TRUE(h.replies[2].payload.empty());
    EXPECT_EQ(h.replies[3].status, Kx5::kTableFailed);
    // The group flagged for HTTP and the HTTP master index must not have reached the server's HTTP
    // side either.
    EXPECT_TRUE(h.server.GetHttpTargets().empty());
}

TEST_F(WorkerTest, ResetAnswersEveryRequestInFlight)
{
    ASSERT_TRUE(h.ConnectAndWait());
    // Drops the connection reply so that the counts below cover only the requests.
    h.replies.clear();
    h.server.WithholdAll(true);
    h.Send(GroupMessage(0, GroupOf(0, 1), 1));
    h.Send(GroupMessage(0, GroupOf(0, 2), 0));
    h.Send(Kx5::EncodeGetMasterIndex());
    h.Send(Kx5::EncodeGetReferenceTable(1, 0, World().archives.at(1).tableDigest));
    // All four frames must be at the server first; otherwise the reset would also meet requests
    // that were not yet in flight.
    ASSERT_TRUE(h.StepUntil([&] { return h.server.GetRequestFrameCount() == 4; }));
    EXPECT_TRUE(h.replies.empty());

    kor::Kx5::ConnectMessage addresses;
    addresses.primaryAddress = h.server.GetStreamAddress();
    addresses.secondaryAddress = h.server.GetSecondStreamAddress();
    // Only the addresses are filled in, and the true argument, which the harness's Connect does
    // not pass, makes this the reset.
    h.Send(addresses.Encode(true));
    // One reply per request, given during the Send and without a step, so nobody waiting on a
    // request is left without an answer.
    ASSERT_EQ(h.replies.size(), 4u);
    EXPECT_EQ(h.Find(Kx5WorkerMessage::GroupData, 0, 1)->status, Kx5::kGroupNotSent);
    EXPECT_EQ(h.Find(Kx5WorkerMessage::GroupData, 0, 2)->status, Kx5::kGroupNotSent);
    EXPECT_EQ(h.Find(Kx5WorkerMessage::GroupData, 0, 2)->requestClass, 0);
    EXPECT_TRUE(h.Find(Kx5WorkerMessage::MasterIndex)->payload.empty());
    EXPECT_EQ(h.Find(Kx5WorkerMessage::ReferenceTable, 1)->status, Kx5::kTableFailed);
    // Nothing urgent may remain, or requests already answered as not sent would go out again after
    // the reconnect.
    EXPECT_EQ(h.worker->GetStream()->GetUrgentCount(), 0u);
    // The worker reconnects to the primary address.
    h.server.WithholdAll(false);
    h.Advance(1000);
    ASSERT_TRUE(h.StepUntil([&] { return h.worker->GetState() == 3; }));
    EXPECT_EQ(h.server.GetStreamConnectionCount(), 2);
}

TEST_F(WorkerTest, SecondRequestForASentGroupMergesIntoTheFirst)
{
    ASSERT_TRUE(h.ConnectAndWait());
    // Holding back the answer keeps the first request in flight while the repeats arrive.
    h.server.Withhold(0, 10);
    h.Send(GroupMessage(0, GroupOf(0, 10), 1));
    ASSERT_TRUE(h.StepUntil([&] { return h.server.GetRequestFrameCount() == 1; }));
    h.Send(GroupMessage(0, GroupOf(0, 10), 1));
    // A class 0 request merges into the class 1 request too.
    h.Send(GroupMessage(0, GroupOf(0, 10), 0));
    h.server.ReleaseWithheld();
    ASSERT_TRUE(h.WaitFor(Kx5WorkerMessage::GroupData, 0, 10));
    // Gives a wrong second reply or frame time to appear before the counts are checked.
    for (int i = 0; i < 50; ++i)
        h.Step();
    // Three requests give one reply, so a caller must not count on one reply per request.
    EXPECT_EQ(h.Count(Kx5WorkerMessage::GroupData), 1u);
    EXPECT_EQ(h.server.GetRequestFrameCount(), 1u);
}

TEST_F(WorkerTest, AnnouncedValuesAreReadAndBoundedByTheBuffer)
{
    // The server's count must equal the one given to ConnectAndWait: the worker has to read
    // exactly these values, or the responses after them would be misread. The group fetched below
    // shows the stream is still in step.
    h.server.SetAnnouncedCount(3);
    ASSERT_TRUE(h.ConnectAndWait(3));
    h.Send(GroupMessage(0, GroupOf(0, 0), 1));
    ASSERT_TRUE(h.WaitFor(Kx5WorkerMessage::GroupData, 0, 0));
    EXPECT_EQ(h.Find(Kx5WorkerMessage::GroupData, 0, 0)->status, Kx5::kGroupOk);

    // 251 values do not fit the 1,000-byte buffer: such a Connect is refused.
    WorkerHarness other;
    other.Connect(other.server.GetStreamAddress(), other.server.GetSecondStreamAddress(), 251);
    for (int i = 0; i < 10; ++i)
        other.Step();
    EXPECT_FALSE(other.worker->HasSocket());
    // The refused Connect leaves the interval at -1, where the connected worker in the thread test
    // reports 5.
    EXPECT_EQ(other.worker->GetTickIntervalMs(), -1);
}

TEST_F(WorkerTest, DelayedAnswersStillArrive)
{
    ASSERT_TRUE(h.ConnectAndWait());
    // Set after the handshake, so only the group's answer is delayed.
    h.server.DelayResponses(30);
    const auto start = std::chrono::steady_clock::now();
    h.Send(GroupMessage(0, GroupOf(0, 11), 1));
    ASSERT_TRUE(h.WaitFor(Kx5WorkerMessage::GroupData, 0, 11));
    // The server's delay is real time, so it is measured with the steady clock and not with the
    // harness's time. Only a lower bound is checked, which a slow machine cannot break.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    EXPECT_EQ(h.Find(Kx5WorkerMessage::GroupData, 0, 11)->usePayload, GroupOf(0, 11).forUse);
}

TEST_F(WorkerTest, OversizedMasterIndexIsReportedAsFailed)
{
    // Replaces the master index that SetUp served; its extra block of 70,000 bytes makes it too
    // large for the worker to accept.
    h.server.SetMasterIndex(kor::content::testing::EncodeMasterIndexWithBlock({}, Bytes(70000, 1)));
    ASSERT_TRUE(h.ConnectAndWait());
    h.Send(Kx5::EncodeGetMasterIndex());
    ASSERT_TRUE(h.WaitFor(Kx5WorkerMessage::MasterIndex));
    // An empty payload marks the failure, the same form as for a request made before acceptance.
    EXPECT_TRUE(h.Find(Kx5WorkerMessage::MasterIndex)->payload.empty());
}

// The worker on its own thread, ticking on a clock the test moves 5 ms at a time.
TEST(WorkerThreadTest, RunsOnItsOwnThreadOnAHandMovedClock)
{
    // WorkerHarness is not used here, so the process-wide ping factory is set by hand and cleared
    // at the end.
    kor::hal::SetSocketPingFactory(
        [] { return kor::net::MakePinger(5000, [](const kor::hal::SocketAddress&, std::int32_t) { return 1; }); });
    kor::content::testing::FakeContentServer server;
    server.Serve(World());
    std::vector<Kx5::WorkerReply> replies;
    kor::core::testing::ManualWorkerClock clock;
    // Declared after the clock and the replies, so on an early return it is destroyed before them.
    kor::core::WorkerManager manager;
    auto worker = kor::MakeShared<kor::Kx5Worker>();
    // Clock, build and reply sink are set before StartWorker, so they do not change while the
    // worker's thread runs.
    worker->SetClock(clock);
    worker->SetBuild(945);
    worker->SetReplySink([&](kor::core::MessageBuffer& message) {
        Kx5::WorkerReply reply;
        // In a lambda this returns from the sink only: the test is marked as failed and goes on
        // without the reply.
        ASSERT_TRUE(reply.Parse(message));
        replies.push_back(std::move(reply));
    });
    ASSERT_TRUE(manager.StartWorker("Kx5WorkerThread", worker));
    // Moves the clock in 5 ms ticks until pred holds, at most 20,000 ticks or 100 seconds of
    // worker time. False means the limit was reached or the worker did not get back to its wait.
    const auto tickUntil = [&](auto pred) {
        for (int tick = 0; tick < 20000; ++tick) {
            // Read before the clock moves, so that entries + 1 means the wait after this tick.
            // Read later, it could already include that wait, and the test would look for one more
            // that does not come.
            const std::uint64_t entries = clock.GetWaitEntries();
            // The worker's timeouts run on the hand-moved clock while the server answers on its own thread:
            // the clock moves on only once that thread has answered what the worker sent, so no load on the
            // machine passes the handshake's allowance before the server could answer (after a moment
            // for what the kernel still holds between the sockets).
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            kor::core::testing::WaitForOtherThreadsBlocked();
            clock.AdvanceMs(5);
            if (!clock.WaitForBlocked(entries + 1))
                return false;
            // Replies are delivered on this thread once the worker is blocked again, so pred sees
            // the results of the finished tick.
            manager.DispatchReplies();
            if (pred())
                return true;
        }
        return false;
    };

    Kx5::ConnectMessage connect;
    connect.primaryAddress = server.GetStreamAddress();
    connect.secondaryAddress = server.GetSecondStreamAddress();
    connect.handshake = Kx5::BuildHandshake(945, 1, "", 0);
    // Post hands the message to the worker's thread, so the reply needs ticks to appear, unlike
    // with the harness's Send.
    worker->Post(connect.Encode());
    ASSERT_TRUE(tickUntil([&] { return !replies.empty(); }));
    EXPECT_EQ(replies[0].id, Kx5WorkerMessage::ConnectionState);
    EXPECT_EQ(replies[0].code, 0);
    EXPECT_EQ(worker->GetTickIntervalMs(), 5);

    worker->Post(Kx5::EncodeGetMasterIndex());
    worker->Post(GroupMessage(0, GroupOf(0, 20), 1));
    worker->Post(GroupMessage(0, GroupOf(0, 13), 0));
    // One connection reply, one master index and two groups.
    ASSERT_TRUE(tickUntil([&] { return replies.size() == 4; }));
    for (const auto& reply : replies) {
        if (reply.id == Kx5WorkerMessage::MasterIndex) {
            EXPECT_EQ(reply.payload, World().masterIndex);
        } else if (reply.id == Kx5WorkerMessage::GroupData) {
            EXPECT_EQ(reply.status, Kx5::kGroupOk);
            // Group 20 was asked in class 1 and has a use payload; group 13 was asked in class 0,
            // so its decoded bytes are in payload.
            EXPECT_EQ(reply.group == 20 ? reply.usePayload : reply.payload, GroupOf(0, reply.group).forUse);
        }
    }
    // The workers are stopped before the last reference and the ping factory go away, so the
    // thread uses neither during the cleanup.
    manager.StopAll();
    worker = nullptr;
    kor::hal::SetSocketPingFactory(nullptr);
}

}  // namespace
