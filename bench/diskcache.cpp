// The content client's held-group lookup against a hash map find and a handle copy; the disk
// cache's writes and reads against raw prepared-statement loops on the same pragmas and zlib level;
// reads of stored containers with their CRC-32 and digest checks against the same reads without.

#include "RatioReport.h"

#include "content/cache/CacheFolders.h"
#include "content/cache/Kx5DiskCache.h"
#include "content/cache/SqliteSetup.h"
#include "content/kx5/Kx5ArchiveIndex.h"
#include "content/kx5/Kx5GroupCache.h"
#include "content/testing/SyntheticContent.h"

#include <sqlite3.h>
#include <zlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using kor::content::testing::ArchiveBuilder;
using kor::content::testing::Bytes;
using kor::content::testing::GroupSpec;
using kor::content::testing::PatternBytes;
using kor::content::testing::SyntheticArchive;

// Group ids run from 0 to 255, so the lookups can step through them modulo kGroups, and one write
// or read pass counts as 256 items.
constexpr std::uint32_t kGroups = 256;
constexpr std::size_t kGroupBytes = 8192;

// The cache root of the run: a temporary folder removed at exit.
class DiskBenchRoots final : public kor::CacheFolderProvider {
public:
    DiskBenchRoots()
    {
        // mkdtemp replaces the trailing XXXXXX in place, so it needs the string's own writable
        // buffer. m_base is set before the provider is registered because GetFolders builds its
        // paths from it.
        std::string pattern = (std::filesystem::temp_directory_path() / "kor-bench-disk-XXXXXX").string();
        if (char* made = mkdtemp(pattern.data()))
            m_base = made;
        kor::CacheFolders::SetProvider(this);
        kor::CacheFolders::EnsureFolders();
    }
    ~DiskBenchRoots()
    {
        kor::CacheFolders::SetProvider(nullptr);
        // The error_code overload reports file system errors in ec. An exception leaving this
        // destructor at exit would end the process.
        std::error_code ec;
        std::filesystem::remove_all(m_base, ec);
    }
    void GetFolders(kor::FolderRoots& roots) override
    {
        roots.cacheRoot = m_base + "/cache";
        roots.userRoot = m_base + "/user";
    }
    void ReadLauncherPreferences(kor::FolderRoots&) override {}
    void PrepareFolders(const kor::FolderRoots& roots) override { std::filesystem::create_directories(roots.cacheRoot); }
    std::int32_t GetInstanceNumber() override { return 0; }
    std::string CacheRoot() const { return m_base + "/cache"; }

private:
    std::string m_base;
};

DiskBenchRoots& BenchRoots()
{
    // Built on the first call and destroyed at normal exit, which is when the folder goes. RawFile
    // takes its path from here too, so both sides of a comparison write beneath the same root.
    static DiskBenchRoots roots;
    return roots;
}

const SyntheticArchive& BenchArchive()
{
    // Built once and shared by every benchmark. Each of the 256 groups holds a single file of 8192
    // bytes whose pattern is seeded with the group id.
    static const SyntheticArchive archive = [] {
        ArchiveBuilder builder(5);
        builder.WithDigests();
        for (std::uint32_t g = 0; g < kGroups; ++g) {
            GroupSpec spec;
            spec.id = g;
            spec.files = {PatternBytes(kGroupBytes, g)};
            spec.compression = 2;
            builder.AddGroup(std::move(spec));
        }
        return builder.Build();
    }();
    return archive;
}

const kor::Kx5ArchiveIndex& BenchTable()
{
    // The initialiser calls BenchArchive, so the archive is complete before the table and outlives
    // it at exit.
    static const kor::Kx5ArchiveIndex table = [] {
        kor::Kx5ArchiveIndex decoded;
        decoded.Decode(BenchArchive().tableCrc, BenchArchive().tableDigest, BenchArchive().table);
        return decoded;
    }();
    return table;
}

// ---- Held-group lookup -----------------------------------------------------------------------

void BM_HeldLookup(benchmark::State& state)
{
    kor::Kx5GroupCache cache;
    const kor::Kx5ArchiveIndex& table = BenchTable();
    // Entries are stored with the version and CRC of the same table that GetFile is later given.
    // Payloads are just 64 bytes, since the loop measures finding an entry and not handling its
    // data.
    for (std::uint32_t g = 0; g < kGroups; ++g)
        cache.Store(5, g, static_cast<std::uint32_t>(table.GetVersion(g)), table.GetCrc(g),
                    kor::MakeKx5Buffer(Bytes(64, static_cast<std::uint8_t>(g))));
    // The handle lives outside the loop, as in BM_MapLookup, so one handle is reused across
    // iterations on both sides.
    kor::Kx5BufferRef out;
    std::uint32_t g = 0;
    for (auto _ : state) {
        // The validity test is part of the timed work, and a false answer would skip GetFile
        // altogether through the short circuit.
        const bool valid = table.IsFileValid(g, 0);
        benchmark::DoNotOptimize(valid && cache.GetFile(out, 5, g, 0, table, false).IsReady());
        g = (g + 1) % kGroups;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_MapLookup(benchmark::State& state)
{
    std::unordered_map<std::uint64_t, kor::Kx5BufferRef> map;
    // The key keeps the archive number 5 in the low byte and the group above it: group 3 gives 3 *
    // 256 + 5 = 773. The find below must build its key the same way.
    for (std::uint32_t g = 0; g < kGroups; ++g)
        map[std::uint64_t{g} << 8 | 5] = kor::MakeKx5Buffer(Bytes(64, static_cast<std::uint8_t>(g)));
    kor::Kx5BufferRef out;
    std::uint32_t g = 0;
    for (auto _ : state) {
        // The result is used without a comparison against end() because g stays within 0 to 255
        // and all those keys were inserted above.
        const auto found = map.find(std::uint64_t{g} << 8 | 5);
        out = found->second;
        benchmark::DoNotOptimize(out);
        g = (g + 1) % kGroups;
    }
    state.SetItemsProcessed(state.iterations());
}

// ---- Disk cache against raw loops ------------------------------------------------------------

class BenchHost final : public kor::Kx5DiskCacheHost {
public:
    // The host holds its own copy of the decoded table and hands out shared ownership of it,
    // whatever archive number is asked for.
    BenchHost() : m_table(std::make_shared<kor::Kx5ArchiveIndex>(BenchTable())) {}
    std::shared_ptr<const kor::Kx5ArchiveIndex> GetPublishedTable(std::uint32_t) override { return m_table; }
    void OnCacheRead(std::uint32_t, std::int32_t, kor::Kx5BufferRef data, std::uint32_t, std::uint32_t, std::uint8_t,
                     std::uint8_t, bool, bool) override
    {
        // A null buffer counts as zero bytes.
        bytes += data ? data->Size() : 0;
    }
    void OnCacheMiss(std::uint32_t, std::int32_t, std::uint8_t, std::uint8_t) override { ++misses; }
    std::uint64_t bytes = 0;
    std::uint64_t misses = 0;

private:
    std::shared_ptr<const kor::Kx5ArchiveIndex> m_table;
};

// One disk cache with the host and registry it is given. The form chooses what is stored: 1 queues
// bare payloads, other values queue whole containers. The registry keeps a pointer to the
// descriptor member, so an instance must not be copied or moved. The cache is declared after them
// and is therefore destroyed first.
struct CacheBench {
    explicit CacheBench(std::uint8_t form, bool checks = true)
    {
        static int made = 0;
        descriptor.id = 5;
        descriptor.storageClass = form;
        descriptor.expectedGroupCount = kGroups;
        // Six slots make index 5 valid; slots 0 to 4 stay null.
        registry.byId.assign(6, nullptr);
        registry.byId[5] = &descriptor;
        registry.highestId = 5;
        kor::Kx5DiskCache::Options options;
        // With no worker thread, the passes drive the queue themselves through StepUntilIdle,
        // which puts the work on the measured thread.
        options.startThread = false;
        options.instanceNumber = 1;  // no maintenance while measuring
        options.checkContainers = checks;
        // The counter gives each instance its own name (bench1, bench2 and so on). The library may
        // call a benchmark function several times while it settles the iteration count, and each
        // call builds a new CacheBench.
        cache = std::make_unique<kor::Kx5DiskCache>(host, "bench" + std::to_string(++made), "en", registry, options);
    }

    // The shared buffers the client hands over, as the worker delivered them.
    void WriteAll()
    {
        // Buffers are made on the first pass and reused later. They are matched to groups purely
        // by position, which holds because both loops walk the same unchanging collection in the
        // same order.
        if (stored.empty()) {
            for (const auto& [id, group] : BenchArchive().groups)
                stored.push_back(kor::MakeKx5Buffer(descriptor.storageClass == 1 ? group.payload : group.container));
        }
        std::size_t i = 0;
        for (const auto& [id, group] : BenchArchive().groups)
            cache->QueueWrite(5, static_cast<std::int32_t>(id), stored[i++], group.crc, group.version,
                              descriptor.storageClass);
        // Waiting for idle inside the pass makes the timing cover the queued writes and not merely
        // the queueing.
        cache->StepUntilIdle();
    }

    void ReadAll()
    {
        // The CRC, version and storage class are the ones WriteAll queued, so a read after a write
        // asks for exactly what was stored.
        for (const auto& [id, group] : BenchArchive().groups)
            cache->QueueRead(5, static_cast<std::int32_t>(id), group.crc, group.version, descriptor.storageClass, 1, 1,
                             false);
        cache->StepUntilIdle();
        cache->PumpResults();
    }

    BenchHost host;
    kor::config::ArchiveDescriptor descriptor;
    kor::config::ArchiveRegistry registry;
    std::unique_ptr<kor::Kx5DiskCache> cache;
    std::vector<kor::Kx5BufferRef> stored;
};

void BM_CacheWrite(benchmark::State& state)
{
    CacheBench bench(1);
    for (auto _ : state)
        bench.WriteAll();
    state.SetItemsProcessed(state.iterations() * kGroups);
}

void BM_CacheRead(benchmark::State& state)
{
    CacheBench bench(1);
    // Filling happens before the timed loop, so reads alone are measured.
    bench.WriteAll();
    for (auto _ : state)
        bench.ReadAll();
    // A single miss in any pass marks the run as failed, since a read that finds nothing would
    // distort the time per group.
    if (bench.host.misses)
        state.SkipWithError("reads missed");
    state.SetItemsProcessed(state.iterations() * kGroups);
}

// The raw loops: one file with the cache's pragmas, one transaction per pass of writes, deflate and
// inflate at the same level and window.
struct RawFile {
    RawFile()
    {
        static int made = 0;
        const std::string path = BenchRoots().CacheRoot() + "/raw" + std::to_string(++made) + ".kxcache";
        // The counter in the path gives every instance a new, empty database file.
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db,
                     "CREATE TABLE IF NOT EXISTS cache(KEY INTEGER PRIMARY KEY,DATA BLOB,VERSION INTEGER,CRC INTEGER);"
                     "PRAGMA temp_store=MEMORY;PRAGMA journal_mode=OFF;PRAGMA synchronous=OFF;PRAGMA auto_vacuum=NONE;",
                     nullptr, nullptr, nullptr);
        // Both statements are compiled once and reused, which keeps SQL parsing out of the timed
        // loops. The -1 length means the text is read up to its terminator.
        sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO cache(KEY,DATA,VERSION,CRC) VALUES(?,?,?,?);", -1, &insert, nullptr);
        sqlite3_prepare_v2(db, "SELECT DATA,VERSION,CRC FROM cache WHERE KEY = ?", -1, &select, nullptr);
    }
    ~RawFile()
    {
        // Statements are finalized first because sqlite3_close refuses to close a connection that
        // still has any.
        sqlite3_finalize(insert);
        sqlite3_finalize(select);
        sqlite3_close(db);
    }

    void WriteAll()
    {
        // One transaction spans all the groups; without it each insert would commit by itself.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        Bytes out;
        for (const auto& [id, group] : BenchArchive().groups) {
            // compress2 takes the buffer's capacity in size and leaves the compressed length
            // there. The capacity is the worst case, so the output fits. The data starts 8 bytes
            // in: 100 compressed bytes make a blob of 108.
            uLongf size = compressBound(static_cast<uLong>(group.payload.size()));
            out.resize(size + 8);
            compress2(out.data() + 8, &size, group.payload.data(), static_cast<uLong>(group.payload.size()),
                      Z_DEFAULT_COMPRESSION);
            sqlite3_bind_int(insert, 1, static_cast<int>(id));
            // SQLITE_STATIC makes SQLite use the buffer without copying it, so out must stay
            // untouched until the step is done. The next group resizes it only after the reset.
            sqlite3_bind_blob(insert, 2, out.data(), static_cast<int>(size + 8), SQLITE_STATIC);
            sqlite3_bind_int(insert, 3, static_cast<int>(group.version));
            sqlite3_bind_int(insert, 4, static_cast<int>(group.crc + 1));
            sqlite3_step(insert);
            // A statement that has been stepped must be reset before it can take new bindings.
            sqlite3_reset(insert);
        }
        sqlite3_exec(db, "END", nullptr, nullptr, nullptr);
    }

    std::uint64_t ReadAll()
    {
        std::uint64_t bytes = 0;
        for (const auto& [id, group] : BenchArchive().groups) {
            sqlite3_bind_int(select, 1, static_cast<int>(id));
            if (sqlite3_step(select) == SQLITE_ROW) {
                // The blob belongs to SQLite and is valid only until the statement is stepped or
                // reset, so it is inflated before the reset below.
                const auto* data = static_cast<const Bytef*>(sqlite3_column_blob(select, 0));
                const auto length = static_cast<uLong>(sqlite3_column_bytes(select, 0));
                // A new shared buffer is allocated for each group, sized from the known payload
                // length because the row is not asked for it.
                auto decoded = std::make_shared<Bytes>(group.payload.size());
                uLongf size = static_cast<uLongf>(decoded->size());
                // The 8 leading bytes that WriteAll reserved are skipped: a blob of 108 bytes
                // passes 100 to zlib.
                uncompress(decoded->data(), &size, data + 8, length - 8);
                bytes += size;
            }
            sqlite3_reset(select);
        }
        return bytes;
    }

    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* select = nullptr;
};

void BM_RawWrite(benchmark::State& state)
{
    RawFile raw;
    for (auto _ : state)
        raw.WriteAll();
    state.SetItemsProcessed(state.iterations() * kGroups);
}

void BM_RawRead(benchmark::State& state)
{
    RawFile raw;
    raw.WriteAll();
    for (auto _ : state)
        benchmark::DoNotOptimize(raw.ReadAll());
    state.SetItemsProcessed(state.iterations() * kGroups);
}

// ---- Row checks ------------------------------------------------------------------------------

void ReadContainers(benchmark::State& state, bool checks)
{
    // Form 2 stores whole containers. The checks flag is the sole difference between the two
    // benchmarks that call this, so their ratio isolates its cost.
    CacheBench bench(2, checks);
    bench.WriteAll();
    for (auto _ : state)
        bench.ReadAll();
    if (bench.host.misses)
        state.SkipWithError("reads missed");
    state.SetItemsProcessed(state.iterations() * kGroups);
}

void BM_CheckedRead(benchmark::State& state) { ReadContainers(state, true); }
void BM_UncheckedRead(benchmark::State& state) { ReadContainers(state, false); }

BENCHMARK(BM_HeldLookup);
BENCHMARK(BM_MapLookup);
// The disk benchmarks are measured in wall time, so waiting on the file system counts, which CPU
// time would leave out.
BENCHMARK(BM_CacheWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CacheRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckedRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UncheckedRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "held lookup / map find and copy (goal: 4 at most):",
                                {{"BM_HeldLookup", "BM_MapLookup"}});
    // The limit of 1.11 is the rate goal turned over: 1 / 0.9 is about 1.11.
    kor::bench::PrintRatioTable(runs, "disk cache / raw loop (goal: 1.11 at most, a rate of 0.9 or more):",
                                {{"BM_CacheWrite", "BM_RawWrite"}, {"BM_CacheRead", "BM_RawRead"}});
    kor::bench::PrintRatioTable(runs, "reads with the container checks / without (goal: 1.15 at most):",
                                {{"BM_CheckedRead", "BM_UncheckedRead"}});
}

}  // namespace

int main(int argc, char** argv)
{
    // SQLite takes most global settings only before it is initialised, so this runs ahead of the
    // benchmarks that open databases.
    kor::ConfigureSqlite();
    // CacheBench never calls BenchRoots itself, so the folder provider has to be registered here
    // before any benchmark runs.
    BenchRoots();
    kor::bench::StartAndJoinThread();
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
