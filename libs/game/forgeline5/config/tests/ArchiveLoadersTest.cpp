/*
 * Tests that drive the archive loaders, the defaults decoder and the varbit decoder against
 * scripted content instead of a live client. The fixture registers the archives, fills a fake
 * client and builds a definition manager over it; a test then creates a loader and steps it one
 * tick at a time. Delivered bytes end up in a vector the test passes in, in the manager, or in a
 * recording handler, and the fake's request log shows when a group was asked for. Tick numbers
 * come from the test and not from a clock, so retry timing can be compared exactly.
 */
#include "core/log/Logger.h"
#include "game/forgeline5/config/ArchiveLoaders.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/DefinitionLists.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/testing/DefinitionWorld.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace kor::config {
namespace {

using testing::FakeKx5Client;
using Bytes = std::vector<std::uint8_t>;

// One group (or file) handed to a handler.
struct HandedGroup {
    std::int32_t groupCount;
    std::int32_t group;
    std::int32_t fileCount;
    std::int32_t fileIndex;
    Bytes data;
    // Kept only as an address to compare with null; the object behind it is not owned here and may
    // be gone once the loader is destroyed.
    const void* context;
};

// Members are destroyed in reverse order, so the manager goes before the content it was built on,
// and the registered archives go after both. Loaders are locals of the tests and are gone before
// any of them.
class ArchiveLoadersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        archives = RegisterArchives(std::nullopt, nullptr);
        for (const auto& archive : testing::MakeDefinitionWorld())
            content.AddArchive(archive);
        content.SetMasterArchiveCount(kArchiveGlobalCount);
        // Built last, when the content already holds its archives and the master count.
        manager = std::make_unique<DefinitionManager>(content, nullptr, nullptr, 1, nullptr,
                                                      std::vector<std::int32_t>(kConfigTypeCount, 2), true);
    }

    // The callbacks capture the fixture and append to shared state, so a handler must not outlive
    // the test. The bytes are copied out of the buffer, which keeps the record valid after the
    // loader drops its handle. The handle is dereferenced unchecked, so a loader has to hand over
    // a non-empty one.
    ArchiveHandler Recording(bool ordered = false)
    {
        ArchiveHandler handler;
        handler.ordered = ordered;
        handler.onGroup = [this](std::int32_t count, std::int32_t group, std::int32_t files, std::int32_t index,
                                 const Kx5BufferRef& data, const void* context) {
            handed.push_back({count, group, files, index, Bytes(data->Span().begin(), data->Span().end()), context});
        };
        handler.onFinished = [this] { ++finished; };
        return handler;
    }

    // Steps the loader once per tick until it finishes; the tick it finished on, or -1.
    int StepUntilDone(ArchiveLoader& loader, int maxTicks = 60)
    {
        for (int tick = 1; tick <= maxTicks; ++tick) {
            content.SetTick(static_cast<std::uint64_t>(tick));
            if (loader.Step())
                return tick;
        }
        return -1;
    }

    // A tick is listed once per matching request, so two asks in the same tick show up as a
    // duplicate. Comparing with an exact list therefore also proves there were no extra asks.
    // Other operations in the log are skipped.
    std::vector<std::uint64_t> GroupAsks(std::uint32_t archive, std::uint32_t group) const
    {
        std::vector<std::uint64_t> ticks;
        for (const auto& request : content.GetRequests())
            if (request.archive == archive && request.group == group &&
                (request.operation == "GetGroup" || request.operation == "EnsureGroup" ||
                 request.operation == "GetCachedGroup"))
                ticks.push_back(request.tick);
        return ticks;
    }

    std::unique_ptr<RegisteredArchives> archives;
    FakeKx5Client content;
    std::unique_ptr<DefinitionManager> manager;
    std::vector<HandedGroup> handed;
    int finished = 0;
};

TEST_F(ArchiveLoadersTest, GroupLoaderKeepsEveryScriptsBytes)
{
    std::vector<Kx5BufferRef> scripts;
    auto loader = MakeArchiveGroupLoader(*manager, *GetArchiveGlobal(12), &scripts, nullptr);
    ASSERT_GT(StepUntilDone(*loader), 0);
    ASSERT_EQ(scripts.size(), 4u);
    // A slot without a script stays as an empty handle, so later scripts keep their own index:
    // entry 3 is still script 3.
    EXPECT_FALSE(scripts[2]);
    ASSERT_TRUE(scripts[3]);
    EXPECT_EQ(Bytes(scripts[3]->Span().begin(), scripts[3]->Span().end()), (Bytes{0x10, 3, 0}));
}

TEST_F(ArchiveLoadersTest, OneByteGroupIsRetriedAfterTheCountdown)
{
    ArchiveHandler handler = Recording();
    // A one-byte group counts as not yet delivered. It is asked for on tick 1 and again on tick 7,
    // with no ask in between.
    content.SetGroupBytes(60, 1, {7});
    auto loader = MakeArchiveGroupLoader(*manager, *GetArchiveGlobal(60), nullptr, &handler);
    for (int tick = 1; tick <= 8; ++tick) {
        content.SetTick(static_cast<std::uint64_t>(tick));
        EXPECT_FALSE(loader->Step());
    }
    EXPECT_EQ(GroupAsks(60, 1), (std::vector<std::uint64_t>{1, 7}));
    // The archive's other group has already been handed over; a waiting group does not hold it
    // back when the handler is unordered.
    ASSERT_EQ(handed.size(), 1u);
    // Two bytes are enough to be accepted. The same loader carries on from its waiting state, so
    // only group 1 is added to the record.
    content.SetGroupBytes(60, 1, {7, 8});
    ASSERT_GT(StepUntilDone(*loader), 0);
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[1].group, 1);
    EXPECT_EQ(handed[1].groupCount, 2);
    EXPECT_EQ(handed[1].fileCount, 1);
    EXPECT_EQ(handed[1].data, (Bytes{7, 8}));
    EXPECT_EQ(finished, 1);
}

// Lines the logger wrote while the sink was attached (it stays attached: the logger keeps sinks).
class CapturingLoaderSink final : public core::LogSink {
public:
    void Write(const std::string& text, int) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

TEST_F(ArchiveLoadersTest, GroupThatNeverArrivesKeepsWaitingAndIsNamedOnce)
{
    // Static, so the sink is added to the logger once even if the test is repeated in one process.
    // Lines from an earlier run are cleared below, otherwise they would be counted again.
    static const shared_ptr<CapturingLoaderSink> sink = [] {
        auto made = MakeShared<CapturingLoaderSink>();
        core::Logger::Get().AddSink(made);
        return made;
    }();
    sink->lines.clear();
    content.ScriptContent(60, 1, FakeKx5Client::kAnyFile, FakeKx5Client::Answer::Pending);
    ArchiveHandler handler = Recording();
    auto loader = MakeArchiveGroupLoader(*manager, *GetArchiveGlobal(60), nullptr, &handler);
    // Far more steps than the default, so that a message repeated on each retry would be counted
    // more than once.
    EXPECT_EQ(StepUntilDone(*loader, 400), -1);
    std::size_t named = 0;
    for (const std::string& line : sink->lines)
        named += line.find("archive 60 still waits for group 1") != std::string::npos ? 1 : 0;
    EXPECT_EQ(named, 1u);
    EXPECT_EQ(finished, 0);
}

TEST_F(ArchiveLoadersTest, OrderedHandlerWaitsForTheEarlierGroup)
{
    for (bool ordered : {false, true}) {
        SCOPED_TRACE(ordered ? "ordered" : "unordered");
        // Both passes share the fixture, so the first pass's records have to go before the second
        // is counted.
        handed.clear();
        // The last argument is how many asks stay pending: group 0 misses its first ask and
        // arrives on a later one. Unordered, group 1 overtakes it; ordered, group 1 is held until
        // group 0 has been handed over.
        content.ScriptContent(65, 0, FakeKx5Client::kAnyFile, FakeKx5Client::Answer::Pending, 1);
        ArchiveHandler handler = Recording(ordered);
        auto loader = MakeArchiveFileLoader(*manager, *GetArchiveGlobal(65), nullptr, &handler);
        ASSERT_GT(StepUntilDone(*loader), 0);
        ASSERT_EQ(handed.size(), 4u);
        EXPECT_EQ(handed[0].group, ordered ? 0 : 1);
        EXPECT_EQ(handed[0].fileCount, 2);
        // Files of one group arrive together and in order, so the second record is file 1 of the
        // group that came first.
        EXPECT_EQ(handed[1].fileIndex, 1);
    }
}

TEST_F(ArchiveLoadersTest, FileLoaderKeepsEveryFile)
{
    // Indexed by group, then by file within the group.
    std::vector<std::vector<Kx5BufferRef>> files;
    auto loader = MakeArchiveFileLoader(*manager, *GetArchiveGlobal(3), &files, nullptr);
    ASSERT_GT(StepUntilDone(*loader), 0);
    ASSERT_EQ(files.size(), 2u);
    ASSERT_EQ(files[1].size(), 2u);
    EXPECT_EQ(Bytes(files[1][1]->Span().begin(), files[1][1]->Span().end()), (Bytes{3, 1, 1}));
}

TEST_F(ArchiveLoadersTest, PairedLoaderHoldsEverySecondGroupFirst)
{
    content.ScriptContent(59, 1, FakeKx5Client::kAnyFile, FakeKx5Client::Answer::Pending, 2);
    ArchiveHandler handler = Recording();
    std::size_t heldWhenFirstHanded = 0;
    // Replaces only the group callback; the finish callback from Recording stays in place.
    handler.onGroup = [&](std::int32_t count, std::int32_t group, std::int32_t files, std::int32_t index,
                          const Kx5BufferRef& data, const void* context) {
        // The context is untyped, so this cast must name exactly the type the paired loader
        // passes: its vector of buffers held from the second archive.
        const auto* held = static_cast<const std::vector<Kx5BufferRef>*>(context);
        // Counted on the first call only, which shows that both archive-59 groups were present
        // before any archive-58 group was handed over.
        if (handed.empty())
            for (const auto& handle : *held)
                heldWhenFirstHanded += handle ? 1 : 0;
        handed.push_back({count, group, files, index, Bytes(data->Span().begin(), data->Span().end()), context});
    };
    auto loader = MakePairedArchiveLoader(*manager, *GetArchiveGlobal(58), *GetArchiveGlobal(59), &handler);
    ASSERT_GT(StepUntilDone(*loader), 0);
    EXPECT_EQ(heldWhenFirstHanded, 2u);
    ASSERT_EQ(handed.size(), 3u);
    for (const HandedGroup& group : handed) {
        EXPECT_EQ(group.groupCount, 3);
        EXPECT_EQ(group.fileCount, 0);
        EXPECT_EQ(group.fileIndex, group.group);
        EXPECT_NE(group.context, nullptr);
    }
    // Every archive-58 ask came after the last archive-59 group arrived.
    EXPECT_GE(GroupAsks(58, 0).front(), GroupAsks(59, 1).back());
}

// Derives from AssetObject so that the decoder can return it, and the test can recover the bytes
// with a dynamic_cast.
struct DecodedBytes final : AssetObject {
    std::vector<std::uint8_t> bytes;
};

TEST_F(ArchiveLoadersTest, GraphLoaderDecodesEachGroupThroughTheInstalledDecoder)
{
    // Without a decoder every entry is empty.
    ASSERT_GT(StepUntilDone(*MakeAnimGraphLoader(*manager, *GetArchiveGlobal(62))), 0);
    ASSERT_EQ(manager->GetAnimGraphs().size(), 3u);
    for (const auto& [id, graph] : manager->GetAnimGraphs())
        EXPECT_FALSE(graph) << id;

    // The decoder sees whole groups; what it refuses stays empty.
    manager->SetAnimGraphDecoder([](std::span<const std::uint8_t> group, std::string* error) -> shared_ptr<AssetObject> {
        // Reads the second byte without a size check, so it relies on the test groups having at
        // least two bytes. Group 0 is 0, 0, 5, 6 and passes with a 0 there; group 2 is refused.
        if (group[1] > 1) {
            *error = "unknown type";
            return {};
        }
        auto decoded = MakeShared<DecodedBytes>();
        decoded->bytes.assign(group.begin(), group.end());
        return decoded;
    });
    // A new loader is needed for the decoder to be applied. The map still has three entries
    // afterwards, so the second load fills the same ids again.
    ASSERT_GT(StepUntilDone(*MakeAnimGraphLoader(*manager, *GetArchiveGlobal(62))), 0);
    const auto& graphs = manager->GetAnimGraphs();
    ASSERT_EQ(graphs.size(), 3u);
    const auto* first = dynamic_cast<const DecodedBytes*>(graphs.at(0).Get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->bytes, (std::vector<std::uint8_t>{0, 0, 5, 6}));
    EXPECT_TRUE(graphs.at(1));
    EXPECT_FALSE(graphs.at(2));
}

TEST_F(ArchiveLoadersTest, EmptyArchiveFinishesAtOnce)
{
    content.AddArchive(content::testing::ArchiveBuilder(61).Build());
    ArchiveHandler handler = Recording();
    auto loader = MakeArchiveGroupLoader(*manager, *GetArchiveGlobal(61), nullptr, &handler);
    // With no groups to wait for, the first step completes. The finish callback still runs once,
    // so a handler can rely on it even for an empty archive.
    EXPECT_EQ(StepUntilDone(*loader), 1);
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(handed.empty());
}

TEST_F(ArchiveLoadersTest, DefaultsLoaderAsksEveryTick)
{
    // Three pending answers on ticks 1 to 3 mean group 4 arrives with the fourth ask, on tick 4.
    // There is no countdown between asks here, unlike in the group loader.
    content.ScriptContent(28, 4, FakeKx5Client::kAnyFile, FakeKx5Client::Answer::Pending, 3);
    auto loader = MakeDefaultsFileLoader(*manager, *GetArchiveGlobal(28));
    EXPECT_EQ(StepUntilDone(*loader), 4);
    EXPECT_EQ(GroupAsks(28, 4), (std::vector<std::uint64_t>{1, 2, 3, 4}));
    // A group that has arrived is not asked for again while another is still waiting.
    EXPECT_EQ(GroupAsks(28, 1).size(), 1u);
    const auto* record = dynamic_cast<const DefaultsValueRecord*>(manager->GetDefaultsRecord(4));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->value, 256);
    EXPECT_NE(manager->GetDefaultsRecord(9), nullptr);
    EXPECT_EQ(manager->GetDefaultsRecord(2), nullptr);
}

TEST_F(ArchiveLoadersTest, DefaultsFilesDecodeTheirOpcodes)
{
    // Opcode 5 takes no operand and is passed over. Opcode 1 then reads 0x01 0x02 as 0x0102,
    // opcode 10 reads 0x00 0x07 as 7, and 0 ends the file.
    DecodeDefaultsFile(*manager, 1, Bytes{5, 1, 0x01, 0x02, 10, 0x00, 0x07, 0});
    const auto* first = dynamic_cast<const DefaultsPairRecord*>(manager->GetDefaultsRecord(1));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->first, 0x0102);
    EXPECT_EQ(first->second, 7);

    // Opcode 1 fills both fields here, with operands of different width: 0x7F 0xFF gives -1, and
    // the four bytes 0x80 0x00 0x01 0x00 give 256, the top bit being dropped.
    DecodeDefaultsFile(*manager, 12, Bytes{1, 0x7F, 0xFF, 0x80, 0x00, 0x01, 0x00, 0});
    const auto* twelve = dynamic_cast<const DefaultsPairRecord*>(manager->GetDefaultsRecord(12));
    ASSERT_NE(twelve, nullptr);
    EXPECT_EQ(twelve->first, -1);
    EXPECT_EQ(twelve->second, 256);

    // Truncated inside an operand: what was read stays, the cut field keeps its start value.
    DecodeDefaultsFile(*manager, 1, Bytes{1, 0x00, 0x09, 10, 0x00});
    // Fetched again because decoding file 1 a second time starts a fresh record: the second field
    // reads -1, not the 7 left by the first decode.
    first = dynamic_cast<const DefaultsPairRecord*>(manager->GetDefaultsRecord(1));
    EXPECT_EQ(first->first, 9);
    EXPECT_EQ(first->second, -1);
    DecodeDefaultsFile(*manager, 4, Bytes{1, 0x00, 0x00});
    EXPECT_EQ(dynamic_cast<const DefaultsValueRecord*>(manager->GetDefaultsRecord(4))->value, -1);

    // These files have no record, so even well-formed bytes leave the lookup null.
    for (std::int32_t ignored : {2, 5, 8, 11, 13}) {
        DecodeDefaultsFile(*manager, ignored, Bytes{1, 0, 1, 0});
        EXPECT_EQ(manager->GetDefaultsRecord(ignored), nullptr) << ignored;
    }
}

// Varbits over a manager that has not loaded: a list of type 69 holding the manager.
TEST_F(ArchiveLoadersTest, VarbitDecodeResolvesOrWaitsForItsBase)
{
    // Built directly instead of taken from the manager, because nothing has been loaded yet.
    VarBitList list(nullptr, nullptr, content, *GetArchiveGlobal(2), GetTypeDescriptor(69), manager.get());
    struct Case {
        const char* name;
        Bytes bytes;
        bool pending;
    };
    // Opcode 1 carries a domain byte and a two-byte id, opcode 2 the low and high bit. Only a
    // known domain whose list is not loaded is worth waiting for; an unknown domain, or no base at
    // all, finishes at once without a base.
    const Case cases[] = {
        {"unknown domain", {1, 3, 0x00, 0x05, 2, 3, 5, 0}, false},
        {"base list not loaded", {1, 0, 0x00, 0x05, 2, 3, 5, 0}, true},
        {"bits only", {2, 3, 5, 16, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto varbit = MakeShared<VarBitType>(&list, 1);
        io::ByteReader reader(c.bytes);
        EXPECT_EQ(varbit->DecodeAll(reader).IsPending(), c.pending);
        EXPECT_FALSE(varbit->GetBaseVariable());
    }
}

// A run outside 0..31 or reversed is refused at decode: the varbit keeps no base variable.
TEST_F(ArchiveLoadersTest, VarbitWithImpossibleBitsKeepsNoBase)
{
    // Loaded manager: the base resolves.
    for (int tick = 0; tick < 200 && manager->GetProgress() < 75.0f; ++tick)
        manager->Update();
    auto* list = dynamic_cast<VarBitList*>(manager->GetList(69));
    ASSERT_NE(list, nullptr);
    struct Case {
        std::uint8_t low;
        std::uint8_t high;
        bool kept;
    };
    // Both ends are inclusive, so 0..31 is the widest run kept. 5..3 is reversed, 0..32 is one bit
    // too far, and 40..45 is in order but lies wholly outside.
    for (const Case c : {Case{3, 5, true}, Case{0, 31, true}, Case{5, 3, false}, Case{0, 32, false}, Case{40, 45, false}}) {
        SCOPED_TRACE(::testing::Message() << int(c.low) << ".." << int(c.high));
        auto varbit = MakeShared<VarBitType>(list, 1);
        const Bytes bytes{1, 0, 0x00, 0x00, 2, c.low, c.high, 0};
        io::ByteReader reader(bytes);
        // A refused run still decodes as ready, not as pending or failed; the refusal shows only
        // in the missing base variable.
        ASSERT_TRUE(varbit->DecodeAll(reader).IsReady());
        varbit->PostDecode();
        EXPECT_EQ(static_cast<bool>(varbit->GetBaseVariable()), c.kept);
    }
}

}  // namespace
}  // namespace kor::config
