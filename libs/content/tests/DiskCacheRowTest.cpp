#include "DiskCacheSupport.h"

#include "content/kx5/Kx5Container.h"
#include "core/fs/FileSystem.h"

#include <gtest/gtest.h>

namespace {

using kor::Kx5DiskCache;
using kor::content::testing::ArchiveBuilder;
using kor::content::testing::Bytes;
using kor::content::testing::CountRows;
using kor::content::testing::CrcOf;
using kor::content::testing::EncodeContainer;
using kor::content::testing::GroupSpec;
using kor::content::testing::IndexedMultiFileGroup;
using kor::content::testing::PatternBytes;
using kor::content::testing::PutRow;
using kor::content::testing::SteppedCache;
using kor::content::testing::SyntheticArchive;
using kor::content::testing::WrapRow;

// Archive 5: group 1 one file, group 2 three files (gzip containers), group 3 an uncompressed one.
const SyntheticArchive& RowArchive()
{
    static const SyntheticArchive archive = [] {
        // Without digests: the stored container's CRC-32 alone must catch damage.
        ArchiveBuilder builder(5);
        GroupSpec single;
        single.id = 1;
        single.files = {PatternBytes(5000, 1)};
        single.compression = 2;
        single.version = 7;
        builder.AddGroup(std::move(single));
        GroupSpec triple;
        triple.id = 2;
        triple.files = {PatternBytes(300, 2), PatternBytes(200, 3), PatternBytes(100, 4)};
        triple.compression = 2;
        triple.version = 9;
        builder.AddGroup(std::move(triple));
        GroupSpec plain;
        plain.id = 3;
        plain.files = {PatternBytes(800, 5)};
        plain.compression = 0;
        plain.version = 4;
        builder.AddGroup(std::move(plain));
        return builder.Build();
    }();
    return archive;
}

struct RowCase {
    const char* name;
    std::int64_t key;
    Bytes data;
    std::int64_t crcDelta;      // the CRC column is the group's CRC plus this
    std::int32_t versionDelta;  // the VERSION column is the group's version plus this
    std::int32_t readForm;      // storage form the read asks for
    bool found;
    Bytes expected;
};

std::vector<RowCase> RowCases()
{
    const auto& one = RowArchive().groups.at(1);
    const auto& three = RowArchive().groups.at(2);
    Bytes wrapped = WrapRow(one.payload);
    Bytes truncated(wrapped.begin(), wrapped.end() - 5);
    Bytes flippedStream = wrapped;
    flippedStream[wrapped.size() / 2] ^= 0x10;
    Bytes container = one.container;
    container.insert(container.end(), {0, 0});  // as the worker keeps it
    Bytes flippedContainer = container;
    flippedContainer[container.size() / 2] ^= 0x10;
    Bytes longer = wrapped;  // claims one byte more than the stream holds
    longer[7] = static_cast<std::uint8_t>(longer[7] + 1);
    Bytes huge = wrapped;
    huge[4] = 0x20;  // 512 MiB
    const Bytes emptyWrap = {0x5A, 0x4C, 0x42, 0x01, 0, 0, 0, 0};
    const Bytes shortWrap = {0x5A, 0x4C, 0x42, 0x01, 0, 0};
    Bytes plainContainer = RowArchive().groups.at(3).container;
    plainContainer.insert(plainContainer.end(), {0, 0});
    plainContainer[plainContainer.size() / 2] ^= 0x10;
    Bytes threeContainer = three.container;
    threeContainer.insert(threeContainer.end(), {0, 0});
    return {
        {"form 1", 1, wrapped, 1, 0, 1, true, one.payload},
        {"form 1 read as form 2", 1, wrapped, 1, 0, 2, false, {}},
        {"form 2", 1, container, 2, 0, 2, true, one.payload},
        {"form 2 read as form 1", 1, container, 2, 0, 1, false, {}},
        {"CRC off by one", 1, wrapped, 2, 0, 1, false, {}},
        {"VERSION off by one", 1, wrapped, 1, 1, 1, false, {}},
        {"truncated DATA", 1, truncated, 1, 0, 1, false, {}},
        {"flipped byte in the zlib stream", 1, flippedStream, 1, 0, 1, false, {}},
        {"flipped byte in a stored container", 1, flippedContainer, 2, 0, 2, false, {}},
        {"flipped byte in an uncompressed container", 3, plainContainer, 2, 0, 2, false, {}},
        {"stream shorter than its stored length", 1, longer, 1, 0, 1, false, {}},
        {"stored length over the cap", 1, huge, 1, 0, 1, false, {}},
        {"stored length 0", 1, emptyWrap, 1, 0, 1, true, {}},
        {"wrapper cut inside its length", 1, shortWrap, 1, 0, 1, false, {}},
        {"plain bytes read as form 1", 1, one.payload, 1, 0, 1, false, {}},
        {"three files in form 2 are laid out", 2, threeContainer, 2, 0, 2, true, three.forUse},
    };
}

TEST(DiskCacheRowTest, EachStoredRowIsServedOnlyWhenItChecksOut)
{
    for (const RowCase& c : RowCases()) {
        SCOPED_TRACE(c.name);
        SteppedCache h;
        h.Add(5, static_cast<std::uint8_t>(c.readForm));
        h.host.Publish(RowArchive());
        Kx5DiskCache& cache = h.Make();
        const std::string path = cache.GetFilePath(5, false);
        const auto& group = RowArchive().groups.at(static_cast<std::uint32_t>(c.key));
        PutRow(path, "cache", c.key, c.data, group.version + static_cast<std::uint32_t>(c.versionDelta),
               group.crc + static_cast<std::uint32_t>(c.crcDelta));

        cache.QueueRead(5, static_cast<std::int32_t>(c.key), group.crc, group.version, c.readForm, 1, 1, false);
        EXPECT_EQ(cache.GetGroupState(5, static_cast<std::int32_t>(c.key)), Kx5DiskCache::kBusy);
        h.Serve();
        ASSERT_EQ(h.host.reads.size(), 1u);
        EXPECT_EQ(h.host.reads[0].found, c.found);
        EXPECT_EQ(cache.GetGroupState(5, static_cast<std::int32_t>(c.key)),
                  c.found ? Kx5DiskCache::kValid : Kx5DiskCache::kMissing);
        if (c.found) {
            EXPECT_EQ(h.host.reads[0].data, c.expected);
            EXPECT_EQ(h.host.reads[0].crc, group.crc);
        }
        cache.Stop();
        EXPECT_EQ(CountRows(path, "cache", c.key), c.found ? 1 : 0) << "a row that fails is deleted";
    }
}

TEST(DiskCacheRowTest, AFileThatCannotOpenAnswersMissingAndGivesUp)
{
    SteppedCache h;
    h.Add(5);
    h.Add(6);
    Kx5DiskCache& cache = h.Make();
    // A folder where the file should be: SQLite cannot open it.
    kor::hal::FileSystem::CreateDirectories(cache.GetFilePath(5, false));
    for (int attempt = 0; attempt < 5; ++attempt) {
        cache.QueueRead(5, 1, 1, 1, 1, 0, 1, false);
        cache.QueueRead(6, 1, 1, 1, 1, 0, 1, false);
        h.AdvanceMs(1000);
        h.Serve();
    }
    ASSERT_EQ(h.host.reads.size(), 10u);
    for (const auto& read : h.host.reads)
        EXPECT_FALSE(read.found);
    EXPECT_EQ(cache.GetGroupState(5, 1), Kx5DiskCache::kMissing);
    EXPECT_TRUE(cache.IsFileReady(6)) << "the other archives are served";
    cache.Stop();
}

TEST(DiskCacheRowTest, ThreeFileGroupComesBackIndexedFromOffset17)
{
    const auto& three = RowArchive().groups.at(2);
    ASSERT_GE(three.forUse.size(), 17u);
    EXPECT_EQ(three.forUse[0], 1);
    EXPECT_EQ((std::vector<std::uint8_t>(three.forUse.begin() + 1, three.forUse.begin() + 5)),
              (std::vector<std::uint8_t>{0, 0, 0, 17}));
}

TEST(DiskCacheRowTest, CoreFileTableIsTakenWhateverItsCrcAndVersion)
{
    SteppedCache h;
    h.Add(5);
    Kx5DiskCache& first = h.Make();
    const std::string corePath = first.GetFilePath(5, true);
    h.cache.reset();
    // The core file is placed beside the cache from outside before it starts.
    const Bytes table = RowArchive().table;
    PutRow(corePath, "cache_index", 1, WrapRow(table), 12345, 999);
    Kx5DiskCache& cache = h.Make();
    EXPECT_TRUE(cache.HasCoreFile(5));
    cache.QueueRead(5, -1, RowArchive().tableCrc, RowArchive().revision, 1, 0, 1, true);
    h.Serve();
    ASSERT_EQ(h.host.reads.size(), 1u);
    EXPECT_TRUE(h.host.reads[0].found);
    EXPECT_EQ(h.host.reads[0].data, table);
    // Writes and deletes never touch a core file.
    EXPECT_EQ(CountRows(corePath, "cache_index", 1), 1);
}

TEST(DiskCacheRowTest, WrittenGroupsReadBackInBothForms)
{
    for (const std::uint8_t form : {1, 2}) {
        SCOPED_TRACE(form);
        SteppedCache h;
        h.Add(5, form);
        h.host.Publish(RowArchive());
        Kx5DiskCache& cache = h.Make();
        const auto& group = RowArchive().groups.at(1);
        Bytes stored = form == 1 ? group.payload : group.container;
        if (form == 2)
            stored.insert(stored.end(), {0, 0});
        cache.QueueWrite(5, 1, kor::MakeKx5Buffer(stored), group.crc, group.version, form);
        cache.QueueWrite(5, -1, kor::MakeKx5Buffer(RowArchive().table), RowArchive().tableCrc, RowArchive().revision, 1);
        h.Serve();
        EXPECT_EQ(cache.GetGroupState(5, 1), Kx5DiskCache::kValid);
        cache.QueueRead(5, 1, group.crc, group.version, form, 0, 1, false);
        cache.QueueRead(5, -1, RowArchive().tableCrc, RowArchive().revision, 1, 0, 1, false);
        h.Serve();
        ASSERT_EQ(h.host.reads.size(), 2u);
        for (const auto& read : h.host.reads) {
            EXPECT_TRUE(read.found);
            EXPECT_EQ(read.data, read.group == 1 ? group.payload : RowArchive().table);
        }
    }
}

}  // namespace
