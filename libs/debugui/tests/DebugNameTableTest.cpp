// Debug name tables: both blob kinds, blobs that must not load, and the store's caching.
#include "debugui/DebugNameTable.h"

#include "content/kx5/ArchiveDescriptor.h"
#include "content/kx5/Kx5Client.h"
#include "content/kx5/LoadResult.h"
#include "core/io/ByteReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace kor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Kind 1 with a count of 2, then one offset per id and the names. Id 0 points at "a"; the offset
// 0xFFFFFFFF says that id 1 has no name.
const Bytes kDense = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 0};
// Kind 2 with a count of 2, then pairs of id and offset: id 7 at offset 0 is "x", and id 10 at
// offset 2 is "y", just behind the terminator of "x".
const Bytes kSparse = {0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 2, 'x', 0, 'y', 0};

// Decodes a whole blob; the result is null when the blob is refused.
kor::shared_ptr<DebugNameTable> DecodeNames(const Bytes& bytes)
{
    io::ByteReader reader(bytes.data(), bytes.size());
    return DebugNameTable::Decode(reader);
}

// Puts the results into one string such as "7=x 10=y ", so that one comparison checks ids, names
// and order. Each entry ends in a space, the last one too.
std::string Joined(const DebugNameTable::SearchResults& results)
{
    std::string text;
    for (const auto& [id, name] : results)
        text += std::to_string(id) + "=" + name + " ";
    return text;
}

// In a dense table the id is the position in the offset list. Id 1 exists without a name, id 2 is
// past the count and -1 is before the start; all three answer null.
TEST(DebugNameTableTest, DenseTable)
{
    auto table = DecodeNames(kDense);
    ASSERT_TRUE(table);
    ASSERT_NE(table->GetName(0), nullptr);
    EXPECT_STREQ(table->GetName(0), "a");
    EXPECT_EQ(table->GetName(1), nullptr);
    EXPECT_EQ(table->GetName(2), nullptr);
    EXPECT_EQ(table->GetName(-1), nullptr);
    EXPECT_EQ(table->FindId("a"), 0);
    EXPECT_EQ(table->FindId("b"), -1);
    // The stale entry must be gone after the search, which shows that Search replaces the results
    // instead of adding to them.
    DebugNameTable::SearchResults results{{9, "stale"}};
    table->Search("", 5, results);
    EXPECT_EQ(Joined(results), "0=a ");
    // A second argument of 0 yields nothing although "a" matches, and the result of the search
    // before is cleared as well.
    table->Search("a", 0, results);
    EXPECT_TRUE(results.empty());
}

// In a sparse table the ids are stored, so there are gaps: 8 lies between the two ids and 11 after
// the last, and neither may return a neighbour's name.
TEST(DebugNameTableTest, SparseTable)
{
    auto table = DecodeNames(kSparse);
    ASSERT_TRUE(table);
    EXPECT_STREQ(table->GetName(7), "x");
    EXPECT_STREQ(table->GetName(10), "y");
    EXPECT_EQ(table->GetName(8), nullptr);
    EXPECT_EQ(table->GetName(11), nullptr);
    EXPECT_EQ(table->FindId("y"), 10);
    EXPECT_EQ(table->FindId("z"), -1);
    DebugNameTable::SearchResults results;
    // The empty text matches both names, and a second argument of 1 still lets both through.
    table->Search("", 1, results);
    EXPECT_EQ(Joined(results), "7=x 10=y ");
    table->Search("y", 1, results);
    EXPECT_EQ(Joined(results), "10=y ");
}

// Each blob breaks a rule of the format, and decoding must then return null instead of a table
// with part of the names.
TEST(DebugNameTableTest, BlobsCutShortOrOutOfRangeLoadNothing)
{
    struct Case {
        const char* what;
        Bytes blob;
    };
    // The dense count of 3 needs 12 bytes of offsets where only 10 bytes follow. The huge count
    // would need far more pairs than the 4 bytes left. The unsorted case is kSparse with its ids
    // swapped, and in the last case the second pair has an id but no offset.
    const Case cases[] = {
        {"kind 3", {0, 0, 0, 3, 0, 0, 0, 0}},
        {"empty", {}},
        {"no count", {0, 0, 0, 1, 0, 0}},
        {"dense count past the end", {0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 0}},
        {"huge count", {0, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
        {"dense offset outside the names", {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 5, 'a', 0}},
        {"dense name without terminator", {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 'a', 'b'}},
        {"sparse offset outside", {0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 2, 'x', 0}},
        {"sparse ids unsorted", {0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 2, 'x', 0, 'y', 0}},
        {"sparse pairs cut", {0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 10}},
    };
    for (const Case& c : cases) {
        // Names the case in the failure message, as all cases share one expectation.
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(DecodeNames(c.blob));
    }
}

// Counts how often the store calls its provider, to pin down which answers are kept and which are
// asked for again.
TEST(DebugNameTableTest, TheStoreAsksOnceForEachReadyTypeAndAgainAfterPending)
{
    int asked = 0;
    bool ready = false;
    // Type 3 fails, type 4 is ready with a blob that does not decode, and the others are pending
    // until the flag is set.
    DebugNameStore store([&](io::ByteReader& reader, std::int32_t type) -> const LoadResult& {
        ++asked;
        if (type == 3)
            return LoadResult::Failed();
        if (type == 4) {
            // Static, so that the bytes still exist when the store decodes from the reader after
            // this function has returned.
            static const std::uint8_t kindThree[] = {0, 0, 0, 3, 0, 0, 0, 0};
            reader = io::ByteReader(kindThree, sizeof kindThree);
            return LoadResult::Ready();
        }
        if (!ready)
            return LoadResult::Pending();
        reader = io::ByteReader(kSparse.data(), kSparse.size());
        return LoadResult::Ready();
    });
    // Starts as a real string to show that a pending answer sets the name to null instead of
    // leaving it alone.
    const char* name = "unset";
    EXPECT_TRUE(store.GetName(15, 7, name).IsPending());
    EXPECT_EQ(name, nullptr);
    EXPECT_TRUE(store.GetName(15, 10, name).IsPending());
    // A pending answer is not kept, so both calls reached the provider.
    EXPECT_EQ(asked, 2);
    ready = true;
    EXPECT_TRUE(store.GetName(15, 7, name).IsReady());
    EXPECT_STREQ(name, "x");
    EXPECT_TRUE(store.GetName(15, 10, name).IsReady());
    EXPECT_STREQ(name, "y");
    // The table is loaded but has no id 8. This fails without another call to the provider.
    EXPECT_TRUE(store.GetName(15, 8, name).IsFailed());
    EXPECT_EQ(name, nullptr);
    // One more call loaded the table, and the two lookups after it used the stored one: 2 + 1 = 3.
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(store.GetName(3, 1, name).IsFailed());
    EXPECT_TRUE(store.GetName(4, 1, name).IsFailed());
    EXPECT_TRUE(store.GetName(4, 1, name).IsFailed());
    // Type 3 adds one call and type 4 adds two, since a blob that does not decode is asked for
    // again: 3 + 1 + 2 = 6.
    EXPECT_EQ(asked, 6);
    // A type between cached ones keeps the list in order.
    EXPECT_TRUE(store.GetName(15, 7, name).IsReady());

    // An empty provider must give a plain failure, not a call through an empty function.
    DebugNameStore without{DebugNameStore::Provider{}};
    EXPECT_TRUE(without.GetName(15, 7, name).IsFailed());
}

// The file name is the type number followed by ".names", so type 15 is found and type 16, which
// has no file, fails.
TEST(DebugNameTableTest, TheFileProviderReadsOneFilePerType)
{
    const std::string folder = ::testing::TempDir();
    const std::string path = folder + "/15.names";
    // Opened in binary mode so that the bytes are written unchanged on platforms that translate
    // line ends.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(kDense.data(), 1, kDense.size(), file);
    std::fclose(file);
    DebugNameStore store(DebugNameStore::MakeFileProvider(folder));
    const char* name = nullptr;
    EXPECT_TRUE(store.GetName(15, 0, name).IsReady());
    EXPECT_STREQ(name, "a");
    EXPECT_TRUE(store.GetName(16, 0, name).IsFailed());
    // The temporary folder is shared, so the file must not stay behind for later runs.
    std::remove(path.c_str());
}

// A content client holding groups of one archive in memory; groups listed as pending answer
// Pending once, then Ready.
class NameGroupsContent final : public Kx5Client {
public:
    const LoadResult& IsArchiveReady(const config::ArchiveDescriptor&) override { return LoadResult::Ready(); }
    const LoadResult& GetArchiveIndex(const Kx5ArchiveIndex*& out, const config::ArchiveDescriptor&) override
    {
        out = nullptr;
        return LoadResult::Failed();
    }
    const Kx5ArchiveIndex* FindLoadedIndex(const config::ArchiveDescriptor&) override { return nullptr; }
    const LoadResult& GetMasterIndex(const Kx5MasterIndex*& out) override
    {
        out = nullptr;
        return LoadResult::Pending();
    }
    const LoadResult& RequestFile(const config::ArchiveDescriptor&, std::uint32_t, std::uint32_t, std::uint8_t,
                                  std::uint8_t) override
    {
        return LoadResult::Ready();
    }
    const LoadResult& GetCacheState(const config::ArchiveDescriptor&, std::uint32_t, std::uint8_t, bool&) override
    {
        return LoadResult::Ready();
    }
    bool PrepareArchive(const config::ArchiveDescriptor&) override { return true; }
    const LoadResult& GetGroup(Kx5BufferRef& out, const config::ArchiveDescriptor& archive, std::uint32_t group,
                               std::uint32_t file, std::uint8_t, std::uint8_t, bool, bool) override
    {
        // Recorded before the answer is chosen, so pending and failed requests show up in the list
        // too.
        asked.emplace_back(archive.id, group, file);
        // Erasing returns 1 the first time and 0 afterwards, which makes a group pending exactly
        // once for each time it was inserted.
        if (pendingOnce.erase(group) > 0)
            return LoadResult::Pending();
        auto it = groups.find(group);
        if (it == groups.end())
            return LoadResult::Failed();
        out = MakeKx5Buffer(it->second);
        return LoadResult::Ready();
    }
    const LoadResult& EnsureGroup(const config::ArchiveDescriptor&, std::uint32_t, std::uint8_t) override
    {
        return LoadResult::Ready();
    }
    const LoadResult& GetCachedGroup(Kx5BufferRef&, const config::ArchiveDescriptor&, std::uint32_t, bool) override
    {
        return LoadResult::Failed();
    }
    bool IsRequestPending(const config::ArchiveDescriptor&, std::uint32_t, std::uint8_t, std::uint8_t) override
    {
        return false;
    }
    void QueueRequest(const config::ArchiveDescriptor&, std::uint32_t, std::uint8_t, std::uint8_t) override {}
    void ResetMasterIndex() override {}

    // Contents by group number; a group that is not here fails.
    std::map<std::uint32_t, std::vector<std::uint8_t>> groups;
    std::set<std::uint32_t> pendingOnce;
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> asked;  // archive, group, file
};

// The type number is used as the group number. Group 16 is pending first, to show that the store
// passes this on and asks again.
TEST(DebugNameTableTest, TheGroupProviderReadsFileZeroOfTheTypesGroup)
{
    NameGroupsContent content;
    content.groups[15] = std::vector<std::uint8_t>(kSparse.begin(), kSparse.end());
    content.groups[16] = std::vector<std::uint8_t>(kDense.begin(), kDense.end());
    content.pendingOnce.insert(16);
    config::ArchiveDescriptor archive;
    archive.id = 42;
    DebugNameStore store(DebugNameStore::MakeGroupProvider(content, archive));
    const char* name = nullptr;
    EXPECT_TRUE(store.GetName(15, 10, name).IsReady());
    EXPECT_STREQ(name, "y");
    EXPECT_TRUE(store.GetName(16, 0, name).IsPending());
    EXPECT_TRUE(store.GetName(16, 0, name).IsReady());
    EXPECT_STREQ(name, "a");
    EXPECT_TRUE(store.GetName(17, 0, name).IsFailed());
    // A negative type fails before the content client is asked, so it leaves no entry in the list
    // checked below.
    EXPECT_TRUE(store.GetName(-1, 0, name).IsFailed());
    using Ask = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;
    // Group 16 appears twice because its first answer was pending; the second lookup of type 16 is
    // the one that loaded it.
    EXPECT_EQ(content.asked, (std::vector<Ask>{{42, 15, 0}, {42, 16, 0}, {42, 16, 0}, {42, 17, 0}}));
}

}  // namespace
}  // namespace kor
