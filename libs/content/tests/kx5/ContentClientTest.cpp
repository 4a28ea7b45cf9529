#include "ClientHarness.h"
#include "content/tests/DiskCacheSupport.h"

#include "content/kx5/Kx5Container.h"
#include "content/kx5/Kx5Worker.h"
#include "core/testing/CapturedLog.h"
#include "core/testing/ManualWorkerClock.h"
#include "core/workers/MessageBuffer.h"
#include "core/workers/WorkerManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

using kor::Kx5BufferRef;
using kor::LoadResult;
using kor::content::testing::ArchiveBuilder;
using kor::content::testing::BuiltGroup;
using kor::content::testing::Bytes;
using kor::content::testing::BytesOf;
using kor::content::testing::ClientHarness;
using kor::content::testing::ContentWorld;
using kor::content::testing::FakeCacheHost;
using kor::content::testing::FileOf;
using kor::content::testing::GroupSpec;
using kor::content::testing::HandClockedClient;
using kor::content::testing::MakeDefaultWorld;
using kor::content::testing::PatternBytes;
using kor::content::testing::PutRow;
using kor::content::testing::SyntheticArchive;
using kor::content::testing::WrapRow;
namespace Kx5 = kor::Kx5;

const ContentWorld& ClientWorld()
{
    static const ContentWorld world = MakeDefaultWorld();
    return world;
}

// The default world plus archive 3 with 600 small single-file groups (for the in-flight caps).
const ContentWorld& ClientWideWorld()
{
    static const ContentWorld world = [] {
        ContentWorld made = MakeDefaultWorld();
        ArchiveBuilder wide(3);
        for (std::uint32_t g = 0; g < 600; ++g) {
            GroupSpec spec;
            spec.id = g;
            spec.files = {PatternBytes(16, g)};
            wide.AddGroup(std::move(spec));
        }
        made.Add(wide.Build());
        made.Finish();
        return made;
    }();
    return world;
}

const BuiltGroup& ClientGroupOf(std::uint8_t archive, std::uint32_t group)
{
    return ClientWorld().archives.at(archive).groups.at(group);
}

// A GroupData reply as the worker posts it for a failed request.
void AnswerGroup(kor::Kx5ContentClient& client, std::uint8_t archive, std::uint32_t group, std::uint8_t status)
{
    kor::io::ByteWriter writer = kor::io::ByteWriter::Growable(8);
    writer.WriteUInt8(static_cast<std::uint8_t>(kor::Kx5WorkerMessage::GroupData));
    writer.WriteUInt8(archive);
    writer.WriteUInt32(group);
    writer.WriteUInt8(1);
    writer.WriteUInt8(status);
    kor::core::MessageBuffer message(std::move(writer));
    client.HandleWorkerMessage(message);
}

class ContentClientTest : public ::testing::Test {
protected:
    void Serve(const ContentWorld& world)
    {
        h.server.Serve(world);
        h.Describe(world);
    }

    bool WaitReady(std::uint32_t archive)
    {
        return h.TickUntil([&] { return h.client->IsArchiveReady(h.Of(archive)).IsReady(); });
    }

    ClientHarness h;
};

TEST_F(ContentClientTest, PendingBeforeTheMasterIndexThenEveryFileAsServed)
{
    Serve(ClientWorld());
    h.Start();
    Kx5BufferRef out;
    EXPECT_TRUE(h.client->GetGroup(out, h.Of(0), 0, 0, 1, 1, false, false).IsPending());
    EXPECT_TRUE(h.client->IsArchiveReady(h.Of(0)).IsPending());
    EXPECT_EQ(h.client->FindLoadedIndex(h.Of(0)), nullptr);
    EXPECT_EQ(h.server.GetRequestFrameCount(), 0u) << "nothing is asked before the first update";

    for (const std::uint8_t archive : {0, 1}) {
        for (const auto& [id, group] : ClientWorld().archives.at(archive).groups) {
            for (std::uint32_t position = 0; position < group.fileCount; ++position) {
                const std::uint32_t file = group.fileIds.empty() ? position : group.fileIds[position];
                SCOPED_TRACE(std::to_string(archive) + "/" + std::to_string(id) + " file " + std::to_string(file));
                ASSERT_TRUE(h.Fetch(out, archive, id, file).IsReady());
                EXPECT_EQ(BytesOf(out), FileOf(group, position));
            }
        }
    }
    EXPECT_NE(h.client->FindLoadedIndex(h.Of(0)), nullptr);
}

TEST_F(ContentClientTest, FailedForFilesAndGroupsTheTableLacks)
{
    Serve(ClientWorld());
    h.Start();
    ASSERT_TRUE(WaitReady(0));
    ASSERT_TRUE(WaitReady(1));
    Kx5BufferRef out;
    struct Case {
        std::uint32_t archive, group, file;
        bool failed;
    };
    // Group 0/10 holds three files; 1/1 is sparse with the ids 2 and 3.
    const Case cases[] = {{0, 10, 3, true}, {0, 10, 2, false}, {1, 1, 0, true}, {1, 1, 1, true},
                          {1, 1, 3, false}, {0, 999, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.archive) + "/" + std::to_string(c.group) + " file " + std::to_string(c.file));
        const LoadResult& result = h.client->GetGroup(out, h.Of(c.archive), c.group, c.file, 1, 1, false, false);
        EXPECT_EQ(result.IsFailed(), c.failed);
    }
    EXPECT_TRUE(h.client->EnsureGroup(h.Of(0), 999, 1).IsFailed());
}

TEST_F(ContentClientTest, ManyCallersMakeOneRequest)
{
    Serve(ClientWorld());
    h.Start();
    ASSERT_TRUE(WaitReady(0));
    h.server.Withhold(0, 1);
    Kx5BufferRef out;
    for (int tick = 0; tick < 20; ++tick) {
        for (int caller = 0; caller < 5; ++caller)
            EXPECT_TRUE(h.client->GetGroup(out, h.Of(0), 1, 0, 1, 1, false, false).IsPending());
        h.Tick();
    }
    ASSERT_TRUE(kor::core::testing::WaitFor([&] {
        h.Tick();
        return h.GroupFrames(0, 1) > 0;
    }));
    h.server.ReleaseWithheld();
    ASSERT_TRUE(h.Fetch(out, 0, 1, 0).IsReady());
    EXPECT_EQ(h.GroupFrames(0, 1), 1u);
}

// A transport worker that notes the order of the group requests it is given.
class RecordingWorker final : public kor::Kx5Worker {
public:
    void HandleMessage(kor::core::MessageBuffer& message) override
    {
        if (message.Size() > 6 && message.Data()[0] == static_cast<std::uint8_t>(kor::Kx5ClientMessage::GetGroup)) {
            std::lock_guard lock(mutex);
            groups.push_back(std::uint32_t{message.Data()[2]} << 24 | std::uint32_t{message.Data()[3]} << 16 |
                             std::uint32_t{message.Data()[4]} << 8 | message.Data()[5]);
        }
        Kx5Worker::HandleMessage(message);
    }
    std::vector<std::uint32_t> Groups()
    {
        std::lock_guard lock(mutex);
        return groups;
    }
    std::mutex mutex;
    std::vector<std::uint32_t> groups;
};

TEST_F(ContentClientTest, MoreUrgentPrioritiesGoFirst)
{
    Serve(ClientWorld());
    auto setup = h.MakeSetup(false);
    auto worker = kor::MakeShared<RecordingWorker>();
    setup.worker = worker;
    h.Start(std::move(setup));
    ASSERT_TRUE(WaitReady(0));
    Kx5BufferRef out;
    h.client->GetGroup(out, h.Of(0), 1, 0, 3, 1, false, false);
    h.client->GetGroup(out, h.Of(0), 2, 0, 2, 1, false, false);
    h.client->GetGroup(out, h.Of(0), 3, 0, 1, 1, false, false);
    h.client->GetGroup(out, h.Of(0), 10, 0, 0, 1, false, false);
    h.client->GetGroup(out, h.Of(0), 2, 0, 0, 1, false, false);  // moves to the most urgent queue
    h.Tick();
    ASSERT_TRUE(kor::core::testing::WaitFor([&] { return worker->Groups().size() == 4; }));
    const std::vector<std::uint32_t> order = worker->Groups();
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(std::vector<std::uint32_t>(order.begin() + 2, order.end()), (std::vector<std::uint32_t>{3, 1}));
    EXPECT_TRUE((order[0] == 2 && order[1] == 10) || (order[0] == 10 && order[1] == 2));
}

TEST_F(ContentClientTest, InFlightCapsAndResendAfterNotSent)
{
    Serve(ClientWideWorld());
    h.Start(false);
    ASSERT_TRUE(WaitReady(3));
    h.server.WithholdAll(true);
    Kx5BufferRef out;
    for (std::uint32_t g = 0; g < 500; ++g)
        h.client->GetGroup(out, h.Of(3), g, 0, 1, 1, false, false);
    h.client->Update();
    ASSERT_EQ(h.client->GetInFlight(1), 500u);
    bool queued = false;
    for (std::uint32_t g = 500; g < 520; ++g)
        h.client->GetGroup(out, h.Of(3), g, 0, 0, 1, false, false);
    for (std::uint32_t g = 520; g < 600; ++g)
        h.client->GetCacheState(h.Of(3), g, 0, queued);
    for (int tick = 0; tick < 5; ++tick)
        h.client->Update();
    EXPECT_EQ(h.client->GetInFlight(1), 500u);
    EXPECT_EQ(h.client->GetInFlight(0), 0u) << "nothing at all goes out while class 1 is at its cap";

    // A request answered "not sent" is queued again; the more urgent one goes first and the cap
    // holds the rest back, class 0 included.
    AnswerGroup(*h.client, 3, 7, Kx5::kGroupNotSent);
    EXPECT_EQ(h.client->GetInFlight(1), 499u);
    EXPECT_TRUE(h.client->IsRequestPending(h.Of(3), 7, 1, 1));
    h.client->Update();
    EXPECT_EQ(h.client->GetInFlight(1), 500u);
    EXPECT_EQ(h.client->GetInFlight(0), 0u);
    // Any other answer ends the request.
    AnswerGroup(*h.client, 3, 8, Kx5::kGroupCorrupt);
    EXPECT_FALSE(h.client->IsRequestPending(h.Of(3), 8, 1, 1));
    EXPECT_EQ(h.client->GetInFlight(1), 499u);
    // Answers for a record that was never sent, or for none, change no count.
    AnswerGroup(*h.client, 3, 515, Kx5::kGroupCorrupt);
    AnswerGroup(*h.client, 3, 590, Kx5::kGroupCorrupt);
    AnswerGroup(*h.client, 3, 8, Kx5::kGroupCorrupt);
    EXPECT_EQ(h.client->GetInFlight(1), 499u);
    EXPECT_TRUE(h.client->IsRequestPending(h.Of(3), 515, 0, 1)) << "an unsent record stays queued";
    EXPECT_EQ(h.client->GetInFlight(0), 0u);
    h.server.WithholdAll(false);
}

TEST_F(ContentClientTest, NothingStaysInFlightAfterAWorkerReset)
{
    Serve(ClientWorld());
    h.Start(false);
    ASSERT_TRUE(WaitReady(0));
    h.server.WithholdAll(true);
    Kx5BufferRef out;
    for (std::uint32_t g : {1u, 2u, 3u, 10u, 11u})
        h.client->GetGroup(out, h.Of(0), g, 0, 1, 1, false, false);
    h.Tick();
    ASSERT_EQ(h.client->GetInFlight(1), 5u);
    Kx5::ConnectMessage addresses;
    addresses.primaryAddress = h.server.GetStreamAddress();
    addresses.secondaryAddress = h.server.GetSecondStreamAddress();
    h.client->GetWorker()->Post(addresses.Encode(true));
    EXPECT_TRUE(kor::core::testing::WaitFor([&] {
        h.client->DispatchReplies();
        return h.client->GetInFlight(1) == 0;
    }));
    h.server.WithholdAll(false);
    ASSERT_TRUE(h.Fetch(out, 0, 10, 0).IsReady()) << "the answered requests go out again";
}

// A master index whose signature does not match is never used: each one is logged and asked for
// again after the back-off, and kStartAttempts of them in a row end the start with a reason.
TEST(ContentClientGiveUpTest, ABadlySignedMasterIndexIsAskedAgainThenEndsTheStart)
{
    kor::content::testing::FakeContentServer server;
    server.Serve(ClientWorld());
    std::vector<kor::Kx5MasterEntry> entries;
    for (const auto& [id, archive] : ClientWorld().archives)
        entries.push_back(kor::content::testing::MasterEntryFor(archive));
    Bytes block(kor::Kx5MasterIndex::kSignedSize, 0x5A);
    server.SetMasterIndex(kor::content::testing::EncodeMasterIndexWithBlock(entries, block));
    HandClockedClient h(server.GetStreamAddress(), server.GetStreamAddress());
    auto& log = kor::core::testing::CapturedLog::Start();
    const std::uint64_t startNs = h.clock.GetNow();
    ASSERT_TRUE(h.TickFor(30'000, [&] { return !h.client->GetGiveUpReason().empty(); }));
    const std::vector<std::string> lines = log.Take();
    // Asked again 1, 2 and 4 seconds after each refusal. The server answers on a thread of its own
    // while hand time goes on in steps, so a loaded machine adds some hand time to each answer.
    EXPECT_GE(h.clock.GetNow() - startNs, 7'000 * kor::core::testing::ManualWorkerClock::kNsPerMs);
    EXPECT_LT(h.clock.GetNow() - startNs, 20'000 * kor::core::testing::ManualWorkerClock::kNsPerMs);
    EXPECT_EQ(h.client->GetMasterRefusals(), kor::Kx5ContentClient::kStartAttempts);
    EXPECT_EQ(h.client->GetConnectionAttempts(), kor::Kx5ContentClient::kStartAttempts);
    EXPECT_EQ(h.client->GetConnectionCode(), kor::Kx5ContentClient::kMasterRefused);
    EXPECT_EQ(h.client->GetGiveUpReason().rfind("content server " + server.GetStreamAddress() +
                                                    ": the master index was refused 4 times in a row (last: ",
                                                0),
              0u)
        << h.client->GetGiveUpReason();
    const auto refusals = std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(server.GetStreamAddress()) != std::string::npos &&
               line.find("master index of") != std::string::npos && line.find("refused") != std::string::npos;
    });
    EXPECT_EQ(refusals, 4);
    const kor::Kx5MasterIndex* master = nullptr;
    EXPECT_TRUE(h.client->GetMasterIndex(master).IsPending());
    std::size_t asked = 0;
    for (const auto& frame : server.GetRequestFrames()) {
        EXPECT_EQ(frame.group, 255u) << "no table is asked for while no index verified";
        asked += frame.archive == 255;
    }
    EXPECT_EQ(asked, 4u);
}

class GatedArchiveTest : public ContentClientTest, public ::testing::WithParamInterface<bool> {};

TEST_P(GatedArchiveTest, HttpArchiveLoadsOnlyWhileTheIndexesAgree)
{
    const bool agree = GetParam();
    Serve(ClientWorld());
    h.Of(1).gated = true;
    if (!agree) {
        std::vector<kor::Kx5MasterEntry> entries;
        for (const auto& [id, archive] : ClientWorld().archives)
            entries.push_back(kor::content::testing::MasterEntryFor(archive));
        entries[1].version += 1;
        h.server.SetHttpMasterIndex(kor::content::testing::EncodeMasterIndex(entries));
    }
    auto setup = h.MakeSetup(false);
    setup.httpBase = h.server.GetHttpBase();
    setup.http = std::make_shared<kor::content::testing::LoopbackHttpClient>();
    h.Start(std::move(setup));
    Kx5BufferRef out;
    ASSERT_TRUE(h.Fetch(out, 0, 1, 0).IsReady()) << "stream archives load either way";
    const auto httpGroups = [&] {
        std::size_t count = 0;
        for (const std::string& target : h.server.GetHttpTargets())
            count += target.find("a=1&") != std::string::npos;
        return count;
    };
    if (agree) {
        ASSERT_TRUE(h.Fetch(out, 1, 0, 0).IsReady());
        EXPECT_TRUE(h.Of(1).opened);
        EXPECT_GE(httpGroups(), 1u);
    } else {
        ASSERT_TRUE(h.TickUntil([&] { return h.server.GetHttpTargets().size() >= 1; }));
        for (int tick = 0; tick < 100; ++tick) {
            h.Tick();
            EXPECT_TRUE(h.client->GetGroup(out, h.Of(1), 0, 0, 1, 1, false, false).IsPending());
        }
        EXPECT_FALSE(h.Of(1).opened);
        EXPECT_EQ(httpGroups(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Agreement, GatedArchiveTest, ::testing::Values(true, false));

TEST_F(ContentClientTest, HttpFaceDownStreamArchivesLoadAndTheIndexIsAskedOncePerSecond)
{
    Serve(ClientWorld());
    h.server.FailHttp(503, 1000);
    kor::core::testing::ManualWorkerClock clock;
    auto setup = h.MakeSetup(false);
    setup.httpBase = h.server.GetHttpBase();
    setup.http = std::make_shared<kor::content::testing::LoopbackHttpClient>();
    setup.clock = &clock;
    h.Start(std::move(setup));
    Kx5BufferRef out;
    ASSERT_TRUE(h.Fetch(out, 0, 2, 0).IsReady());
    ASSERT_TRUE(h.Fetch(out, 1, 0, 0).IsReady());
    ASSERT_TRUE(h.TickUntil([&] { return h.server.GetHttpTargets().size() == 1; }));
    for (int tick = 0; tick < 50; ++tick)
        h.Tick();
    EXPECT_EQ(h.server.GetHttpTargets().size(), 1u) << "no second ask within the second";
    clock.Advance(1000 * kor::core::testing::ManualWorkerClock::kNsPerMs);
    EXPECT_TRUE(h.TickUntil([&] { return h.server.GetHttpTargets().size() == 2; }));
}

TEST_F(ContentClientTest, RestartReadsEverythingFromDisk)
{
    Serve(ClientWorld());
    h.Start();
    Kx5BufferRef out;
    const auto& groups = ClientWorld().archives.at(0).groups;
    for (const auto& [id, group] : groups)
        ASSERT_TRUE(h.Fetch(out, 0, id, 0).IsReady());
    ASSERT_TRUE(h.TickUntil([&] {
        for (const auto& [id, group] : groups) {
            if (h.client->GetDiskCache()->GetGroupState(0, static_cast<std::int32_t>(id)) != kor::Kx5DiskCache::kValid)
                return false;
        }
        return true;
    }));
    h.client.reset();
    const std::uint64_t framesBefore = h.server.GetRequestFrameCount();

    h.Start();
    ASSERT_TRUE(WaitReady(0));
    // A disk read started with wait answers within the same call.
    EXPECT_TRUE(h.client->GetGroup(out, h.Of(0), 20, 0, 1, 1, false, true).IsReady());
    EXPECT_EQ(BytesOf(out), FileOf(ClientGroupOf(0, 20), 0));
    for (const auto& [id, group] : groups) {
        ASSERT_TRUE(h.Fetch(out, 0, id, 0).IsReady());
        EXPECT_EQ(BytesOf(out), FileOf(group, 0));
    }
    // Release hands the held copy out once; the next call goes back to the disk.
    ASSERT_TRUE(h.Fetch(out, 0, 1, 0).IsReady());
    EXPECT_TRUE(h.client->GetGroup(out, h.Of(0), 1, 0, 1, 1, true, false).IsReady());
    EXPECT_TRUE(h.client->GetGroup(out, h.Of(0), 1, 0, 1, 1, false, false).IsPending());
    ASSERT_TRUE(h.Fetch(out, 0, 1, 0).IsReady());
    EXPECT_EQ(BytesOf(out), FileOf(ClientGroupOf(0, 1), 0));

    const auto frames = h.server.GetRequestFrames();
    ASSERT_EQ(frames.size(), framesBefore + 1) << "the second run asks only for the master index";
    EXPECT_EQ(frames.back().archive, 255);
    EXPECT_EQ(frames.back().group, 255u);
}

TEST_F(ContentClientTest, AnArchiveWhoseCacheFileCannotBeMadeLoadsFromTheNetwork)
{
    Serve(ClientWorld());
    // A folder where archive 0's file belongs.
    std::filesystem::create_directories(kor::CacheFolders::GetCacheRoot() + "/game/kx5-0.kxcache");
    auto setup = h.MakeSetup();
    setup.diskCacheOptions.openRetryMs = 0;
    h.Start(std::move(setup));
    // The loaders wait for both archives' disk scans before they ask for content.
    ASSERT_TRUE(h.TickUntil([&] { return h.client->PrepareArchive(h.Of(0)) && h.client->PrepareArchive(h.Of(1)); }));
    Kx5BufferRef out;
    for (const auto& [id, group] : ClientWorld().archives.at(0).groups) {
        ASSERT_TRUE(h.Fetch(out, 0, id, 0).IsReady());
        EXPECT_EQ(BytesOf(out), FileOf(group, 0));
    }
    EXPECT_FALSE(h.client->GetDiskCache()->IsFileReady(0));
    EXPECT_TRUE(h.client->GetDiskCache()->IsFileReady(1)) << "the rest of the cache is in use";
}

TEST_F(ContentClientTest, SessionResetLogsInAgainAndReadsTheTablesFromDisk)
{
    Serve(ClientWorld());
    h.Start();
    Kx5BufferRef out;
    ASSERT_TRUE(h.Fetch(out, 0, 1, 0).IsReady());
    ASSERT_TRUE(h.TickUntil([&] {
        return h.client->GetDiskCache()->GetGroupState(0, -1) == kor::Kx5DiskCache::kValid;
    }));
    const std::uint64_t frames = h.server.GetRequestFrameCount();
    kor::Kx5ContentClient::SessionReset reset;
    reset.handshake = Kx5::BuildHandshake(945, 1, "second", 0);
    h.client->ResetSession(reset);
    const kor::Kx5MasterIndex* master = nullptr;
    EXPECT_TRUE(h.client->GetMasterIndex(master).IsPending());
    EXPECT_EQ(h.client->GetInFlight(1), 0u);
    ASSERT_TRUE(h.TickUntil([&] { return h.server.GetHandshakes().size() == 2; }));
    EXPECT_EQ(h.server.GetHandshakes().back(), reset.handshake);
    ASSERT_TRUE(h.Fetch(out, 0, 2, 0).IsReady());
    EXPECT_EQ(BytesOf(out), FileOf(ClientGroupOf(0, 2), 0));
    const auto seen = h.server.GetRequestFrames();
    for (std::size_t i = frames; i < seen.size(); ++i)
        EXPECT_FALSE(seen[i].archive == 255 && seen[i].group == 0) << "the table comes from the disk";
}

// A content server that cannot be reached, or that refuses the client: after kStartAttempts failed
// attempts in a row the client gives up with a reason that names both addresses, the last failure
// and what it waited for, and the transport makes no further attempt however long the client goes on.
TEST(ContentClientGiveUpTest, AServerNeverReachedEndsInAReasonAfterTheBoundedAttempts)
{
    std::string closedA;
    std::string closedB;
    {
        kor::content::testing::FakeContentServer scratch;
        closedA = scratch.GetStreamAddress();
        closedB = scratch.GetSecondStreamAddress();
    }
    kor::content::testing::FakeContentServer refusing;
    refusing.Serve(ClientWorld());
    refusing.RefuseConnections(7, 1000);
    struct Case {
        const char* name;
        std::string primary;
        std::string secondary;
        std::int32_t code;
        std::string last;
    };
    const Case cases[] = {
        {"nothing listens", closedA, closedB, -1, "no connection could be made"},
        {"the server refuses", refusing.GetStreamAddress(), refusing.GetStreamAddress(), 7,
         "the server refused the client with code 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandClockedClient h(c.primary, c.secondary);
        const std::uint64_t startNs = h.clock.GetNow();
        ASSERT_TRUE(h.TickFor(60'000, [&] { return !h.client->GetGiveUpReason().empty(); }));
        // The waits between attempts add up to 7 s; a refusing server's answer comes on a thread of
        // its own, while hand time goes on in steps, so a loaded machine adds a few seconds more. The
        // bound is reached well before the 60 s the client would otherwise be ticked for.
        EXPECT_LT(h.clock.GetNow() - startNs, 20'000 * kor::core::testing::ManualWorkerClock::kNsPerMs);
        EXPECT_EQ(h.client->GetConnectionAttempts(), kor::Kx5ContentClient::kStartAttempts);
        EXPECT_EQ(h.client->GetConnectionCode(), c.code);
        const std::string addresses = c.primary == c.secondary ? c.primary : c.primary + " (or " + c.secondary + ")";
        EXPECT_EQ(h.client->GetGiveUpReason(), "content server " + addresses +
                                                   ": 4 connection attempts failed in a row (last: " + c.last +
                                                   "); the master index never came");
        h.TickFor(30'000);
        EXPECT_EQ(h.client->GetConnectionAttempts(), kor::Kx5ContentClient::kStartAttempts);
    }
}

// Once a master index has arrived the server is retried for ever, also when it refuses the client
// after a session reset: the game asks for content again.
TEST(ContentClientGiveUpTest, AServerThatGaveAMasterIndexIsRetriedPastTheBound)
{
    kor::content::testing::FakeContentServer server;
    server.Serve(ClientWorld());
    HandClockedClient h(server.GetStreamAddress(), server.GetSecondStreamAddress());
    const kor::Kx5MasterIndex* master = nullptr;
    ASSERT_TRUE(h.TickFor(10'000, [&] { return h.client->GetMasterIndex(master).IsReady(); }));
    server.RefuseConnections(7, 1000);
    h.client->ResetSession({});
    const auto pastTheBound = [&] { return h.client->GetConnectionAttempts() > kor::Kx5ContentClient::kStartAttempts; };
    ASSERT_TRUE(h.TickFor(60'000, pastTheBound));
    EXPECT_EQ(h.client->GetGiveUpReason(), "");
}

// A core file (placed beside the cache from outside, never written) serves a group only while its
// table gives the group the checksum and the version of the current table, and only from a row of
// that checksum and version.
TEST_F(ContentClientTest, ACoreFileServesOnlyGroupsOfTheCurrentChecksumAndVersion)
{
    const auto spec = [](std::uint32_t id, std::uint32_t version) {
        GroupSpec group;
        group.id = id;
        group.files = {PatternBytes(300, 60 + id)};
        group.version = version;
        return group;
    };
    // Group 1 as the server has it; group 2 of the same bytes (so the same checksum) and an older
    // version; group 3 alike in both tables, its row of another version.
    ArchiveBuilder served(6);
    served.AddGroup(spec(1, 10)).AddGroup(spec(2, 20)).AddGroup(spec(3, 30));
    ArchiveBuilder shipped(6);
    shipped.AddGroup(spec(1, 10)).AddGroup(spec(2, 19)).AddGroup(spec(3, 30));
    ContentWorld world;
    world.Add(served.Build());
    world.Finish();
    const SyntheticArchive core = shipped.Build();
    ASSERT_EQ(core.groups.at(2).crc, world.archives.at(6).groups.at(2).crc);
    Serve(world);

    std::string corePath;
    {
        FakeCacheHost host;
        kor::Kx5DiskCache::Options options;
        options.startThread = false;
        corePath = kor::Kx5DiskCache(host, "game", "en", h.registry, options).GetFilePath(6, true);
    }
    // The core file's rows hold other bytes than the server's, so that a group read from it shows.
    const auto coreBytes = [](std::uint32_t id) { return PatternBytes(300, 90 + id); };
    PutRow(corePath, "cache_index", 1, WrapRow(core.table), core.revision, core.tableCrc);
    const std::uint32_t rowVersions[] = {10, 19, 31};
    for (std::uint32_t id = 1; id <= 3; ++id)  // stored checksum: the group's plus its storage form (1)
        PutRow(corePath, "cache", id, WrapRow(coreBytes(id)), rowVersions[id - 1], core.groups.at(id).crc + 1);

    // Stepped, the core file's table is read before the current one can come from the server.
    h.stepDiskCache = true;
    h.Start();
    ASSERT_TRUE(WaitReady(6));
    bool queued = false;
    EXPECT_TRUE(h.client->GetCacheState(h.Of(6), 1, 1, queued).IsReady());
    EXPECT_TRUE(h.client->GetCacheState(h.Of(6), 2, 1, queued).IsPending());
    const struct {
        std::uint32_t group;
        Bytes expected;
        std::size_t frames;
    } cases[] = {
        {1, coreBytes(1), 0},
        {2, world.archives.at(6).groups.at(2).forUse, 1},
        {3, world.archives.at(6).groups.at(3).forUse, 1},
    };
    Kx5BufferRef out;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group);
        ASSERT_TRUE(h.Fetch(out, 6, c.group, 0).IsReady());
        EXPECT_EQ(BytesOf(out), c.expected);
        EXPECT_EQ(h.GroupFrames(6, c.group), c.frames);
    }
}

// Requests for a group whose disk read is outstanding join it, while it is queued and while its
// answer waits to be handed over: one read answers them all. A read of priority 3 is not recorded as
// outstanding, so only while it is queued is it joined (here by a more urgent request).
TEST_F(ContentClientTest, RequestsForAGroupOnItsWayFromTheDiskJoinItsRead)
{
    const struct {
        std::uint32_t group;
        std::uint8_t first;  // priority of the request that starts the read
        std::uint8_t later;  // priority of the requests after it
        bool joinedWhileAnswered;
    } cases[] = {{2, 1, 1, true}, {3, 3, 2, false}};
    Serve(ClientWorld());
    h.Start();
    Kx5BufferRef out;
    for (const auto& c : cases)
        ASSERT_TRUE(h.Fetch(out, 0, c.group, 0).IsReady());
    ASSERT_TRUE(h.TickUntil([&] {
        kor::Kx5DiskCache& disk = *h.client->GetDiskCache();
        return disk.GetGroupState(0, 2) == kor::Kx5DiskCache::kValid &&
               disk.GetGroupState(0, 3) == kor::Kx5DiskCache::kValid;
    }));
    h.client.reset();
    const std::uint64_t frames = h.server.GetRequestFrameCount();

    h.stepDiskCache = true;
    h.Start();
    ASSERT_TRUE(WaitReady(0));
    kor::Kx5DiskCache& cache = *h.client->GetDiskCache();
    h.Tick();
    ASSERT_FALSE(cache.Step()) << "the disk has nothing left to do";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group);
        const auto ask = [&](Kx5BufferRef& answer, std::uint8_t priority) -> const LoadResult& {
            return h.client->GetGroup(answer, h.Of(0), c.group, 0, priority, 1, false, false);
        };
        std::vector<Kx5BufferRef> answers(c.joinedWhileAnswered ? 3 : 2);
        EXPECT_TRUE(ask(answers[0], c.first).IsPending());
        EXPECT_TRUE(ask(answers[1], c.later).IsPending());
        ASSERT_TRUE(cache.Step()) << "the read";
        if (c.joinedWhileAnswered) {
            EXPECT_TRUE(ask(answers[2], c.later).IsPending());
        }
        EXPECT_FALSE(cache.Step()) << "a second read of the group was queued";
        h.Tick();
        for (Kx5BufferRef& answer : answers) {
            ASSERT_TRUE(ask(answer, c.later).IsReady());
            EXPECT_EQ(BytesOf(answer), FileOf(ClientGroupOf(0, c.group), 0));
        }
    }
    EXPECT_EQ(h.server.GetRequestFrameCount(), frames + 1) << "only the master index was asked for";
}

}  // namespace
