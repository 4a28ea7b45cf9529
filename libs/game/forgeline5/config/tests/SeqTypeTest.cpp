/*
 * Checks how sequence records decode, what PostDecode derives from them, and how a sequence waits
 * for its animation mask. Single opcodes are run between two sentinel opcodes, so that reading too
 * few or too many bytes upsets the closing sentinel. SeqWorld builds a mask archive and a sequence
 * archive in memory and connects their lists. The mask test loads the sequence list first and the
 * mask list later, because the answer to Get changes from Pending to Ready between the two.
 */
#include "game/forgeline5/config/SeqType.h"

#include "content/testing/SyntheticContent.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/DefinitionPolicies.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/config/testing/OpcodeTable.h"
#include "game/forgeline5/config/testing/RecordWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using kor::LoadResult;
using kor::config::SeqType;
using kor::config::testing::DecodeRecord;
using kor::config::testing::OpcodeCase;
using kor::config::testing::RecordWriter;
using kor::config::testing::RunOpcodeTable;
using kor::config::testing::SentinelOpcode;
using Bytes = std::vector<std::uint8_t>;

TEST(SeqTypeTest, TheEmptyRecordGivesTheDefaults)
{
    // A lone 0 ends the record at once, so the values below are the defaults after PostDecode has
    // resolved the modes. Among them, -1 stands for no clip, no variant and no override.
    auto seq = DecodeRecord<SeqType>({0});
    seq->PostDecode();
    EXPECT_TRUE(seq->GetFrameIds().empty());
    EXPECT_TRUE(seq->GetFrameDurations().empty());
    EXPECT_EQ(seq->GetLoopLength(), -1);
    EXPECT_EQ(seq->GetPriority(), 5);
    EXPECT_EQ(seq->GetMaximumLoops(), 99);
    EXPECT_EQ(seq->GetModeA(), 0);
    EXPECT_EQ(seq->GetModeB(), 0);
    EXPECT_EQ(seq->GetReplayMode(), 2);
    EXPECT_EQ(seq->GetSkeletalClip(), -1);
    EXPECT_EQ(seq->GetVariant(), -1);
    EXPECT_EQ(seq->GetEndTime(), 0);
    EXPECT_EQ(seq->GetAppearanceOverride1(), -1);
    EXPECT_EQ(seq->GetAppearanceOverride2(), -1);
    EXPECT_FALSE(seq->GetMask());
    EXPECT_FALSE(seq->GetFrameSounds());
}

TEST(SeqTypeTest, EachOpcodeBetweenTwoSentinels)
{
    // Opcode 5 (priority) frames each case.
    const SentinelOpcode<SeqType> sentinel{5, {1}, {7}, [](const SeqType& s) { EXPECT_EQ(s.GetPriority(), 7); }};
    // The record stores the durations first, then the low halves of the ids, then the high halves.
    // With 0x12 as high half and 4 as low half the id is 0x12 * 65536 + 4 = 1179652.
    const auto frames = [](const SeqType& s) {
        EXPECT_EQ(s.GetFrameIds(), (std::vector<std::uint32_t>{1179652u, 1179653u}));
        EXPECT_EQ(s.GetFrameDurations(), (std::vector<std::int32_t>{3, 5}));
    };
    // A null check means that the opcode has no visible effect and the sentinel alone proves its
    // length. Opcodes 19, 119, 20 and 120 come before any sound lists here: they create the sound
    // table but leave its arrays empty.
    const std::vector<OpcodeCase<SeqType>> cases = {
        {"frames", 1, RecordWriter().U16(2).U16(3).U16(5).U16(4).U16(5).U16(0x12).U16(0x12).Take(), frames},
        {"no frames", 1, {0, 0}, [](const SeqType& s) { EXPECT_TRUE(s.GetFrameIds().empty()); }},
        {"loop", 2, {0xFF, 0xFF}, [](const SeqType& s) { EXPECT_EQ(s.GetLoopLength(), 65535); }},
        {"ignored smarts", 3, {2, 5, 0x80, 0x90}, nullptr},
        {"override 1", 6, {0x01, 0x02}, [](const SeqType& s) { EXPECT_EQ(s.GetAppearanceOverride1(), 0x102); }},
        {"override 2", 7, {0xFF, 0xFF}, [](const SeqType& s) { EXPECT_EQ(s.GetAppearanceOverride2(), 0xFFFF); }},
        {"loops", 8, {3}, [](const SeqType& s) { EXPECT_EQ(s.GetMaximumLoops(), 3); }},
        {"mode A", 9, {1}, [](const SeqType& s) { EXPECT_EQ(s.GetModeA(), 1); }},
        {"mode B", 10, {2}, [](const SeqType& s) { EXPECT_EQ(s.GetModeB(), 2); }},
        {"replay", 11, {0}, [](const SeqType& s) { EXPECT_EQ(s.GetReplayMode(), 0); }},
        {"extra frames", 12, {1, 0, 4, 0, 0x12},
         [](const SeqType& s) { EXPECT_EQ(s.GetExtraFrameIds(), (std::vector<std::uint32_t>{1179652u})); }},
        {"extra frames 16-bit count", 112, {0, 1, 0, 5, 0, 0x12},
         [](const SeqType& s) { EXPECT_EQ(s.GetExtraFrameIds(), (std::vector<std::uint32_t>{1179653u})); }},
        {"sounds", 13, {0, 2, 1, 0x01, 0x23, 0x45, 0},
         [](const SeqType& s) {
             // The data holds a 16-bit count of 2, then a list with one 24-bit value, then a list
             // with a count of 0. The ASSERT on the pointer must come first because the next line
             // dereferences it.
             ASSERT_TRUE(s.GetFrameSounds());
             const auto& lists = s.GetFrameSounds()->lists;
             ASSERT_EQ(lists.size(), 2u);
             ASSERT_EQ(lists[0], (std::vector<std::int32_t>{0x012345}));
             // One sound packs three numbers. 0x012345 has 0x0123 above its low byte, and that
             // byte, 0x45, splits into its top three bits (2) and its low five bits (5).
             EXPECT_EQ(lists[0][0] >> 8, 0x0123);
             EXPECT_EQ((lists[0][0] >> 5) & 7, 2);
             EXPECT_EQ(lists[0][0] & 31, 5);
             EXPECT_TRUE(lists[1].empty());
         }},
        {"ignored 14", 14, {}, nullptr},
        {"ignored 15", 15, {}, nullptr},
        {"ignored 16", 16, {}, nullptr},
        {"ignored 18", 18, {}, nullptr},
        {"volume before lists", 19, {0, 100}, [](const SeqType& s) { EXPECT_TRUE(s.GetFrameSounds()->volumes.empty()); }},
        {"volume 16-bit frame", 119, {0, 0, 100}, [](const SeqType& s) { EXPECT_TRUE(s.GetFrameSounds()->volumes.empty()); }},
        {"rate before lists", 20, {0, 0, 1, 0, 2}, [](const SeqType& s) { EXPECT_TRUE(s.GetFrameSounds()->rateLow.empty()); }},
        {"rate 16-bit frame", 120, {0, 0, 0, 1, 0, 2}, [](const SeqType& s) { EXPECT_TRUE(s.GetFrameSounds()->rateHigh.empty()); }},
        {"extra byte", 22, {200}, [](const SeqType& s) { EXPECT_EQ(s.GetFrameSounds()->extra, 200); }},
        {"skipped", 23, {9, 9}, nullptr},
        {"mask without a list", 24, {0, 3}, [](const SeqType& s) { EXPECT_FALSE(s.GetMask()); }},
        {"clip", 25, {0xFF, 0xFE}, [](const SeqType& s) { EXPECT_EQ(s.GetSkeletalClip(), 0xFFFE); }},
        {"times", 26, {0, 2, 0, 10},
         [](const SeqType& s) {
             // These are the raw record values. The frame durations are added to the end time by
             // PostDecode, which the sentinel check does not expect here.
             EXPECT_EQ(s.GetStartOffset(), 2);
             EXPECT_EQ(s.GetEndTime(), 10);
         }},
        {"variant", 27, {0xFE}, [](const SeqType& s) { EXPECT_EQ(s.GetVariant(), -2); }},
        {"unknown", 77, {}, nullptr},
    };
    RunOpcodeTable(sentinel, cases);
}

TEST(SeqTypeTest, PostDecodeSumsTimesAndResolvesModes)
{
    // Two frames of durations 3 and 5, a start offset of 2, an end time of 10, and an explicit
    // mode A of 4.
    auto seq = DecodeRecord<SeqType>(RecordWriter()
                                         .U8(1).U16(2).U16(3).U16(5).U16(4).U16(5).U16(0x12).U16(0x12)
                                         .U8(26).U16(2).U16(10)
                                         .U8(9).U8(4)
                                         .End()
                                         .Take());
    seq->PostDecode();
    // The durations are added to the stored end time: 10 + 3 + 5 = 18. The length then leaves out
    // the start offset: 18 - 2 = 16.
    EXPECT_EQ(seq->GetEndTime(), 18);
    EXPECT_EQ(seq->GetLength(), 16);
    EXPECT_EQ(seq->GetModeA(), 0);  // explicit 4 resolved as the default
    EXPECT_EQ(seq->GetModeB(), 0);

    // Sounds: three lists, then volume and rate of frame 1; frames past the lists change nothing.
    auto sounds = DecodeRecord<SeqType>(RecordWriter()
                                            .U8(13).U16(3).U8(0).U8(0).U8(0)
                                            .U8(19).U8(1).U8(100)
                                            .U8(119).U16(7).U8(1)
                                            .U8(120).U16(1).U16(300).U16(400)
                                            .U8(20).U8(3).U16(1).U16(1)
                                            .End()
                                            .Take());
    // Frame 1 gets volume 100 and rates 300 and 400. Frames 7 and 3 lie past the three lists,
    // whose last index is 2, so their data is read and dropped. Untouched entries hold 255 for
    // volumes and 256 for rates.
    const auto& table = *sounds->GetFrameSounds();
    EXPECT_EQ(table.volumes, (std::vector<std::uint8_t>{255, 100, 255}));
    EXPECT_EQ(table.rateLow, (std::vector<std::uint16_t>{256, 300, 256}));
    EXPECT_EQ(table.rateHigh, (std::vector<std::uint16_t>{256, 400, 256}));
    EXPECT_EQ(table.extra, -1);

    // Counts the bytes cannot hold fail the record before anything is reserved.
    for (const Bytes& cut : {Bytes{1, 0xFF, 0xFF, 0, 1}, Bytes{112, 0xFF, 0xFF, 0}, Bytes{13, 0xFF, 0xFF, 0}}) {
        // A new sequence for each cut record keeps one failed decode from affecting the next. The
        // counts claim 65535 entries while at most two bytes follow.
        auto seqCut = std::make_unique<SeqType>(nullptr, 1);
        kor::io::ByteReader reader(cut);
        EXPECT_TRUE(seqCut->DecodeAll(reader).IsFailed());
    }
}

// Sequences in archive 20 (7 id bits) over a mask list of config type 77 in archive 2.
struct SeqWorld {
    SeqWorld()
    {
        kor::content::testing::ArchiveBuilder masks(2);
        kor::content::testing::GroupSpec maskGroup;
        maskGroup.id = 77;
        maskGroup.fileIds = {0, 1};
        // File 0 uses opcode 2 to flag index 5; file 1 ends immediately, so its mask exists but
        // has no data.
        maskGroup.files = {Bytes{2, 1, 5, 0}, Bytes{0}};  // 0 holds data, 1 none
        masks.AddGroup(maskGroup);
        kor::content::testing::ArchiveBuilder seqs(20);
        kor::content::testing::GroupSpec seqGroup;
        seqGroup.id = 0;
        // Sequences 0, 1 and 2 name masks 0, 1 and 9, and the mask group has no file 9. Sequence 3
        // names mask 0 and then sets priority 10 and mode B 3, which shows whether decoding goes
        // on after the mask opcode.
        seqGroup.files = {Bytes{24, 0, 0, 0}, Bytes{24, 0, 1, 0}, Bytes{24, 0, 9, 0}, Bytes{24, 0, 0, 5, 10, 10, 3, 0}};
        seqs.AddGroup(seqGroup);
        const auto maskArchive = masks.Build();
        const auto seqArchive = seqs.Build();
        content.AddArchive(maskArchive);
        content.AddArchive(seqArchive);
        maskDescriptor.id = maskArchive.id;
        seqDescriptor.id = seqArchive.id;
        // The mask list must exist before the sequence list, which takes a raw pointer to it.
        maskList = std::make_unique<kor::config::DefinitionList>(nullptr, nullptr, content, maskDescriptor, maskType);
        kor::config::InstallDefinitionPolicy<kor::config::AnimMaskType>(*maskList, 2, 64);
        kor::config::SeqTypeList::Setup setup;
        setup.policy = 2;
        seqList = std::make_unique<kor::config::SeqTypeList>(nullptr, nullptr, content, seqDescriptor, seqType, setup,
                                                              maskList.get());
    }

    // Steps a list until it reports Ready. The bound of 100 steps turns a load that never finishes
    // into a failed assertion instead of a hang.
    static bool Load(kor::config::DefinitionList& list)
    {
        for (int step = 0; step < 100; ++step)
            if (list.LoadStep().IsReady())
                return true;
        return false;
    }

    // Members are destroyed in reverse order, so the sequence list goes before the mask list it
    // points to, and both go before the content and descriptors they were built with.
    kor::config::testing::FakeKx5Client content;
    kor::config::ArchiveDescriptor maskDescriptor;
    kor::config::ArchiveDescriptor seqDescriptor;
    kor::config::TypeDescriptor maskType{77, 0, 0};
    kor::config::TypeDescriptor seqType{12, 7, 0};
    std::unique_ptr<kor::config::DefinitionList> maskList;
    std::unique_ptr<kor::config::SeqTypeList> seqList;
};

TEST(SeqTypeTest, MasksAreWaitedForWhileTheirListLoads)
{
    SeqWorld world;
    // Loading just the sequence list leaves the masks unavailable, which is the state the first
    // half of the test needs.
    ASSERT_TRUE(SeqWorld::Load(*world.seqList));
    const LoadResult* status = nullptr;
    // The mask list has not loaded: Pending, and nothing kept.
    EXPECT_FALSE(world.seqList->Get(0, &status));
    EXPECT_TRUE(status->IsPending());
    EXPECT_FALSE(world.seqList->Get(3, &status));
    EXPECT_TRUE(status->IsPending());

    // The same id succeeds once the masks are there, so the earlier Pending answer was not
    // remembered as a result.
    ASSERT_TRUE(SeqWorld::Load(*world.maskList));
    const auto withData = world.seqList->Get(0, &status);
    ASSERT_TRUE(status->IsReady());
    ASSERT_TRUE(withData->GetMask());
    EXPECT_EQ(withData->GetMask()->GetId(), 0);
    // No mode was given in the record; a mask with data makes both modes 2. Mask 1, which has no
    // data, leaves mode A at 0 below.
    EXPECT_EQ(withData->GetModeA(), 2);
    EXPECT_EQ(withData->GetModeB(), 2);
    // The opcodes after 24 were read once the mask answered.
    const auto later = world.seqList->Get(3);
    EXPECT_EQ(later->GetModeA(), 2);
    EXPECT_EQ(later->GetModeB(), 2);  // explicit 3 resolved
    EXPECT_EQ(later->GetPriority(), 10);

    const auto noData = world.seqList->Get(1);
    ASSERT_TRUE(noData->GetMask());
    EXPECT_EQ(noData->GetModeA(), 0);
    // A mask the archive lacks: no mask, modes 0.
    const auto missing = world.seqList->Get(2, &status);
    // An absent mask gives Ready, not Pending, so a sequence naming one does not wait forever.
    ASSERT_TRUE(status->IsReady());
    EXPECT_FALSE(missing->GetMask());
    EXPECT_EQ(missing->GetModeA(), 0);
    EXPECT_EQ(missing->GetModeB(), 0);
}

}  // namespace
