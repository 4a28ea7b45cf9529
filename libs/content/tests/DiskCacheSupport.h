/*
 * Helpers for driving a disk cache step by step against real SQLite files. SteppedCache owns a
 * temporary folder, a manual clock, an archive registry and a fake host, and builds the cache on
 * top of them. Tables published to the host are what the cache asks it for, and results come back
 * into the host's list of reads once Serve has stepped the cache and pumped its results. The free
 * functions work on the files directly with zlib and SQLite, so a test can prepare rows or count
 * them without going through the cache.
 */
#pragma once

#include "content/cache/CacheFolders.h"
#include "content/cache/Kx5DiskCache.h"
#include "content/kx5/Kx5ArchiveIndex.h"
#include "content/testing/SyntheticContent.h"
#include "content/testing/TempCacheRoots.h"
#include "core/testing/ManualWorkerClock.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <zlib.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kor::content::testing {

// Stands in for the content client: publishes tables and records what the cache hands back.
class FakeCacheHost final : public Kx5DiskCacheHost {
public:
    struct Read {
        std::uint32_t archive = 0;
        std::int32_t group = 0;
        Bytes data;
        std::uint32_t crc = 0;
        std::uint32_t version = 0;
        bool found = false;
        bool fromScan = false;
    };

    void Publish(const SyntheticArchive& archive)
    {
        // Decoding happens before the lock is taken, so the mutex is held only for the map update.
        // Publishing an id again replaces the pointer, while anyone still holding the earlier
        // table keeps it alive through the shared_ptr.
        auto table = std::make_shared<Kx5ArchiveIndex>();
        EXPECT_EQ(table->Decode(archive.tableCrc, archive.tableDigest, archive.table),
                  Kx5ArchiveIndex::DecodeStatus::Decoded);
        std::lock_guard lock(m_mutex);
        m_tables[archive.id] = std::move(table);
    }

    std::shared_ptr<const Kx5ArchiveIndex> GetPublishedTable(std::uint32_t archive) override
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_tables.find(archive);
        return found == m_tables.end() ? nullptr : found->second;
    }

    void OnCacheRead(std::uint32_t archive, std::int32_t group, Kx5BufferRef data, std::uint32_t crc,
                     std::uint32_t version, std::uint8_t, std::uint8_t, bool fromScan, bool) override
    {
        Read read{archive, group, data ? Bytes(data->Data(), data->Data() + data->Size()) : Bytes{}, crc, version,
                  true, fromScan};
        // The bytes were copied out of the buffer above, so the record does not depend on the
        // buffer's lifetime; a null buffer is recorded as empty data. The list has no lock, unlike
        // the tables, so callbacks must not run while another thread looks at it.
        reads.push_back(std::move(read));
    }

    void OnCacheMiss(std::uint32_t archive, std::int32_t group, std::uint8_t, std::uint8_t) override
    {
        reads.push_back({archive, group, {}, 0, 0, false, false});
    }

    std::vector<Read> reads;

private:
    std::mutex m_mutex;
    std::map<std::uint32_t, std::shared_ptr<const Kx5ArchiveIndex>> m_tables;
};

// Form-1 row data made with zlib's own one-call compressor: magic, length, zlib stream.
inline Bytes WrapRow(const Bytes& bytes)
{
    // compressBound gives the worst-case size. compress2 then overwrites size with the real one,
    // and the final resize trims the unused tail. The length in the header is that of the
    // uncompressed bytes, high byte first: 700 bytes give 00 00 02 BC.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    Bytes out(8 + size);
    const std::uint8_t header[8] = {0x5A, 0x4C, 0x42, 0x01, static_cast<std::uint8_t>(bytes.size() >> 24),
                                    static_cast<std::uint8_t>(bytes.size() >> 16),
                                    static_cast<std::uint8_t>(bytes.size() >> 8),
                                    static_cast<std::uint8_t>(bytes.size())};
    std::copy(header, header + 8, out.begin());
    EXPECT_EQ(compress2(out.data() + 8, &size, bytes.data(), static_cast<uLong>(bytes.size()), Z_DEFAULT_COMPRESSION),
              Z_OK);
    out.resize(8 + size);
    return out;
}

// Where a form-1 row belongs: what its identity check covers.
struct RowPlace {
    std::uint32_t archive = 0;
    std::int32_t group = 0;
    std::uint32_t crc = 0;      // the group's CRC in the reference table
    std::uint32_t version = 0;  // the group's version there
};

// Ends a row with the identity check the cache gives its form-1 rows: CRC-32 over the place (four
// big-endian 32-bit values) and then the row's bytes.
inline Bytes SealRow(Bytes row, const RowPlace& place)
{
    // A negative group wraps to its 32-bit pattern, so group -1 goes into the checksum as FF FF FF
    // FF.
    const std::uint32_t values[4] = {place.archive, static_cast<std::uint32_t>(place.group), place.crc, place.version};
    std::uint8_t head[16];
    for (int i = 0; i < 4; ++i) {
        for (int b = 0; b < 4; ++b)
            head[i * 4 + b] = static_cast<std::uint8_t>(values[i] >> (24 - 8 * b));
    }
    // The second crc32 call continues from the first sum, which equals one CRC over the 16 place
    // bytes followed by the row. The sum is finished before its own four bytes are appended, so
    // they are not part of it.
    uLong sum = crc32(crc32(0L, Z_NULL, 0), head, sizeof head);
    sum = crc32(sum, row.data(), static_cast<uInt>(row.size()));
    for (int b = 0; b < 4; ++b)
        row.push_back(static_cast<std::uint8_t>(sum >> (24 - 8 * b)));
    return row;
}

inline Bytes WrapRow(const Bytes& bytes, const RowPlace& place)
{
    return SealRow(WrapRow(bytes), place);
}

// A row put straight into a cache file with SQLite (the file is made with the cache's schema).
inline void PutRow(const std::string& path, const char* table, std::int64_t key, const Bytes& data, std::uint32_t version,
                   std::uint32_t crc)
{
    // This has to stay a void function, because the ASSERT macros leave it with a plain return.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db,
                 "CREATE TABLE IF NOT EXISTS cache(KEY INTEGER PRIMARY KEY,DATA BLOB,VERSION INTEGER,CRC INTEGER);"
                 "CREATE TABLE IF NOT EXISTS cache_index(KEY INTEGER PRIMARY KEY,DATA BLOB,VERSION INTEGER,CRC INTEGER);",
                 nullptr, nullptr, nullptr);
    // The table name is pasted into the text because SQL parameters can only stand for values. An
    // existing row with the same key is replaced.
    const std::string sql = std::string("INSERT OR REPLACE INTO ") + table + "(KEY,DATA,VERSION,CRC) VALUES(?,?,?,?)";
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
    sqlite3_bind_int64(statement, 1, key);
    sqlite3_bind_blob(statement, 2, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
    // Values above 0x7FFFFFFF are stored as negative numbers: a CRC of 0xFFFFFFFF ends up as -1 in
    // the column.
    sqlite3_bind_int(statement, 3, static_cast<int>(version));
    sqlite3_bind_int(statement, 4, static_cast<int>(crc));
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

// Number of rows with the key (-1: every row) in the table of a cache file.
inline int CountRows(const std::string& path, const char* table, std::int64_t key = -1)
{
    sqlite3* db = nullptr;
    // Opening read-only keeps the count from creating a file that is not there. A missing file or
    // table gives -1, which a test can tell apart from 0 for an existing but empty table.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and that handle must be
        // closed too.
        sqlite3_close(db);
        return -1;
    }
    std::string sql = std::string("SELECT COUNT(*) FROM ") + table;
    if (key >= 0)
        sql += " WHERE KEY = " + std::to_string(key);
    sqlite3_stmt* statement = nullptr;
    int count = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
        count = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return count;
}

// A cache driven by the test (no thread) on a temporary folder with a manual clock.
class SteppedCache {
public:
    explicit SteppedCache(std::int32_t instance = 0) : roots(instance) { CacheFolders::EnsureFolders(); }

    config::ArchiveDescriptor& Add(std::uint32_t id, std::uint8_t form = 1)
    {
        // The registry holds bare pointers, so each descriptor lives on the heap and stays put
        // while the vector grows. Adding id 5 first makes byId six slots long, with slots 0 to 4
        // null. The returned reference lets a test set further fields before it calls Make.
        auto descriptor = std::make_unique<config::ArchiveDescriptor>();
        descriptor->id = id;
        descriptor->storageClass = form;
        descriptor->expectedGroupCount = 8;
        if (registry.byId.size() <= id)
            registry.byId.resize(id + 1, nullptr);
        registry.byId[id] = descriptor.get();
        registry.highestId = std::max(registry.highestId, id);
        descriptors.push_back(std::move(descriptor));
        return *descriptors.back();
    }

    Kx5DiskCache& Make(const std::string& language = "en", bool thread = false)
    {
        Kx5DiskCache::Options options;
        options.clock = &clock;
        options.startThread = thread;
        // The new cache is constructed before the assignment destroys the old one. A test that
        // reopens the same files therefore resets cache first, so that two caches do not overlap
        // on them.
        cache = std::make_unique<Kx5DiskCache>(host, "game", language, registry, options);
        return *cache;
    }

    // Serves everything queued, then hands the results to the host.
    void Serve()
    {
        cache->StepUntilIdle();
        cache->PumpResults();
    }

    void AdvanceMs(std::uint64_t ms) { clock.Advance(ms * core::testing::ManualWorkerClock::kNsPerMs); }

    // The order of these members matters. They are destroyed from last to first, so the cache goes
    // before the registry, descriptors, host and clock it was given, and the temporary folder goes
    // last.
    kor::testing::TempCacheRoots roots;
    core::testing::ManualWorkerClock clock;
    FakeCacheHost host;
    std::vector<std::unique_ptr<config::ArchiveDescriptor>> descriptors;
    config::ArchiveRegistry registry;
    std::unique_ptr<Kx5DiskCache> cache;
};

}  // namespace kor::content::testing
