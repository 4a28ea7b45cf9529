// Key/value store throughput against a raw SQLite loop on the same pragmas: 10,000 puts (blob
// layout with its write-ahead log and no syncs, category layout syncing its log) and the enumeration of a
// 10,000-row category. The store adds a queue, a writer thread and main-thread callbacks on top of
// the same statements; the ratios below say what that costs.
#include "content/cache/CacheFolders.h"
#include "content/cache/SqlKeyValueStore.h"
#include "content/cache/SqliteSetup.h"
#include "BenchCacheRoots.h"
#include "RatioReport.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// Times the store and a bare SQLite loop in pairs, each pair handling the same number of rows and
// the same value bytes. The store side queues work and then pumps completions on the benchmark
// thread until its callbacks have counted everything in; the raw side binds and steps statements
// directly. Keys, the value and the folder roots come from shared helpers, so the two sides differ
// only in the path to the database. Setup and teardown stay outside the timed part of the put
// benchmarks. The recorded runs then go to the ratio printer, which matches them by benchmark
// name.
constexpr int kRows = 10000;
constexpr std::size_t kValueSize = 64;

// WAL mode with synchronous=OFF never waits for the disk, so the blob pair compares processing
// cost alone.
const char* kBlobPragmas =
    "PRAGMA temp_store=MEMORY;PRAGMA journal_mode=WAL;PRAGMA synchronous=OFF;PRAGMA auto_vacuum=NONE;";
// With synchronous=NORMAL in WAL mode SQLite syncs around checkpoints, not after every commit. The
// raw enumeration uses this string too, so change it only in step with what the category layout
// runs with.
const char* kCategoryPragmas =
    "PRAGMA temp_store=MEMORY;PRAGMA journal_mode=WAL;PRAGMA synchronous=NORMAL;PRAGMA auto_vacuum=NONE;";

using BenchRoots = kor::bench::BenchCacheRoots;

// Built on the first call and kept until the process exits, so every benchmark gets its paths
// under the same base folder.
BenchRoots& Roots()
{
    static BenchRoots roots("kor-bench-kv-");
    return roots;
}

// The category form puts the table name before a backslash: 42 gives Bench\item-00042, and without
// the category item-00042. Five padded digits keep all keys of one form equally long for indexes
// below 100,000, and the longest takes 17 bytes with its terminator, well inside the buffer.
std::string Key(int i, bool category)
{
    char key[32];
    std::snprintf(key, sizeof key, category ? "Bench\\item-%05d" : "item-%05d", i);
    return key;
}

const std::vector<std::uint8_t>& Value()
{
    // Parentheses matter here: they make 64 copies of the letter, where braces would make a vector
    // of two elements. Being static, the buffer outlives every statement that binds it without a
    // copy.
    static const std::vector<std::uint8_t> value(kValueSize, 'v');
    return value;
}

// SQLite keeps the -wal and -shm files beside a database in WAL mode, and a log left behind does
// not belong to a newly made file. A missing file is no error to remove. Call this only while no
// connection has the path open.
void RemoveStoreFiles(const std::string& path)
{
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(path + suffix);
}

// The counter is a plain int because the callbacks that raise it run inside PumpCompletions, on
// this same thread. Yielding between pumps gives the writer thread a chance to run. A counter
// already at the target returns without a pump.
void PumpUntil(const int& counter, int target)
{
    while (counter < target) {
        kor::SqlKeyValueStore::PumpCompletions();
        std::this_thread::yield();
    }
}

void StorePuts(benchmark::State& state, kor::StoreLayout layout)
{
    const bool category = layout == kor::StoreLayout::Category;
    const std::string name = category ? "BenchCategory" : "BenchBlob";
    // Has to name the file that Open uses for this name, scope and folder; otherwise later
    // iterations would replace existing rows and not fill an empty store.
    const std::string path = Roots().Base() + "/cache/bench/" + name + ".kxcache";
    // Keys are built once before the loop, so formatting them costs the timed part nothing.
    std::vector<std::string> keys;
    for (int i = 0; i < kRows; ++i)
        keys.push_back(Key(i, category));
    for (auto _ : state) {
        state.PauseTiming();
        RemoveStoreFiles(path);
        auto store = kor::SqlKeyValueStore::Open(name, kor::StoreScope::Cache, "bench", layout);
        int done = 0;
        state.ResumeTiming();
        // The timed part covers both queueing and waiting: it ends when all 10,000 callbacks have
        // run, not when the last put is queued. The callbacks hold a reference to done, which is
        // why the wait must finish before the iteration's scope does.
        for (const std::string& key : keys)
            store->QueuePut(key, Value(), [&done](const std::string&) { ++done; });
        PumpUntil(done, kRows);
        state.PauseTiming();
        // Letting go of the store is kept out of the timing and comes before the next iteration
        // deletes its files.
        store = nullptr;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// Starts each iteration from an empty database and runs one prepared insert per row. No
// transaction is opened, so every step commits by itself, and the timed part holds only the binds,
// steps and resets.
void RawPuts(benchmark::State& state, bool category)
{
    const std::string path = Roots().Base() + "/raw-puts.db";
    for (auto _ : state) {
        state.PauseTiming();
        RemoveStoreFiles(path);
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        sqlite3_exec(db, category ? kCategoryPragmas : kBlobPragmas, nullptr, nullptr, nullptr);
        sqlite3_exec(db,
                     category ? "CREATE TABLE Bench(KEY TEXT PRIMARY KEY UNIQUE,DATA TEXT);"
                              : "CREATE TABLE cache(KEY TEXT PRIMARY KEY UNIQUE,DATA BLOB);",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db,
                           category ? "INSERT OR REPLACE INTO Bench(KEY,DATA) VALUES(?,?);"
                                    : "INSERT OR REPLACE INTO cache(KEY,DATA) VALUES(?,?)",
                           -1, &insert, nullptr);
        std::vector<std::string> keys;
        // Keys carry no category prefix even for the category layout, because here the table Bench
        // itself stands for the category.
        for (int i = 0; i < kRows; ++i)
            keys.push_back(Key(i, false));
        state.ResumeTiming();
        for (const std::string& key : keys) {
            // SQLITE_STATIC makes SQLite read the caller's memory without copying it, so the key
            // and value must stay unchanged until the step is done. Both do: keys lives through
            // the loop and the value is static.
            sqlite3_bind_text(insert, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
            // A TEXT column does not convert a bound blob, so the category value has to be bound
            // as text to be stored as text.
            if (category)
                sqlite3_bind_text(insert, 2, reinterpret_cast<const char*>(Value().data()),
                                  static_cast<int>(Value().size()), SQLITE_STATIC);
            else
                sqlite3_bind_blob(insert, 2, Value().data(), static_cast<int>(Value().size()), SQLITE_STATIC);
            if (sqlite3_step(insert) != SQLITE_DONE)
                state.SkipWithError("raw insert failed");
            // A statement that has been stepped must be reset before new values can be bound;
            // without this the next bind is refused.
            sqlite3_reset(insert);
        }
        state.PauseTiming();
        // The statement goes first, since sqlite3_close refuses to close a connection that still
        // has one.
        sqlite3_finalize(insert);
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_StorePutBlob(benchmark::State& state) { StorePuts(state, kor::StoreLayout::Blob); }
void BM_RawPutBlob(benchmark::State& state) { RawPuts(state, false); }
void BM_StorePutCategory(benchmark::State& state) { StorePuts(state, kor::StoreLayout::Category); }
void BM_RawPutCategory(benchmark::State& state) { RawPuts(state, true); }

// This clock adds up the CPU time of all threads in the process, so a difference can exceed the
// elapsed time when two threads are busy. Two seconds and 500,000,000 ns come back as 2.5.
double ProcessCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Pumps back to back, without yielding between them, until the end of the rows arrives: the time is
// the store's own, not the scheduler's. Counts the pumps that delivered rows (the client ticks the
// enumeration would take at one pump per tick) and the process CPU time, the writer thread's
// included.
void BM_StoreEnumerate(benchmark::State& state)
{
    auto store = kor::SqlKeyValueStore::Open("BenchRows", kor::StoreScope::Cache, "bench", kor::StoreLayout::Category);
    int written = 0;
    for (int i = 0; i < kRows; ++i)
        store->QueuePut(Key(i, true), Value(), [&written](const std::string&) { ++written; });
    // All rows must be in before the first timed enumeration, or it would also measure the writes.
    PumpUntil(written, kRows);
    std::size_t bytes = 0;
    std::uint64_t deliveringPumps = 0;
    double cpuSeconds = 0;
    for (auto _ : state) {
        const double cpuStart = ProcessCpuSeconds();
        bool ended = false;
        bool delivered = false;
        // The lambda refers to locals of this iteration, so the loop below must not leave before
        // the end key has come. That key arrives through the same callback as the rows and is not
        // added to the byte count.
        store->QueueGet("Bench\\*", [&](const std::string& key, std::span<const std::uint8_t> value) {
            delivered = true;
            if (key == "--end--")
                ended = true;
            else
                bytes += key.size() + value.size();
        });
        while (!ended) {
            delivered = false;
            kor::SqlKeyValueStore::PumpCompletions();
            // The flag adds 0 or 1 per pump however many rows came. If rows arrived 2,500 at a
            // time with the end key in the last batch, one enumeration would count 4; an end key
            // arriving alone adds one more.
            deliveringPumps += delivered;
        }
        cpuSeconds += ProcessCpuSeconds() - cpuStart;
    }
    benchmark::DoNotOptimize(bytes);
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["pumps"] = static_cast<double>(deliveringPumps) / iterations;
    // PrintRatios looks this counter up by name, so the raw benchmark must record it under the
    // same one.
    state.counters["cpu_ms"] = cpuSeconds * 1000.0 / iterations;
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_RawEnumerate(benchmark::State& state)
{
    const std::string path = Roots().Base() + "/raw-rows.db";
    RemoveStoreFiles(path);
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_exec(db, kCategoryPragmas, nullptr, nullptr, nullptr);
    // Filled the way the store fills its file: one commit per row into the write-ahead log.
    sqlite3_exec(db, "CREATE TABLE Bench(KEY TEXT PRIMARY KEY UNIQUE,DATA TEXT);", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO Bench(KEY,DATA) VALUES(?,?);", -1, &insert, nullptr);
    for (int i = 0; i < kRows; ++i) {
        const std::string key = Key(i, false);
        // The key is a local of the loop body, yet needs no copy: it lives past the step and
        // reset, and the next round binds a new one before stepping again.
        sqlite3_bind_text(insert, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, reinterpret_cast<const char*>(Value().data()), static_cast<int>(Value().size()),
                          SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);

    // Each row is copied out of SQLite's buffers, as the store copies it into its row blocks and
    // hands the key over as a string: key and value into the caller's storage, reused row to row.
    std::string key;
    std::vector<std::uint8_t> value;
    std::size_t bytes = 0;
    double cpuSeconds = 0;
    for (auto _ : state) {
        const double cpuStart = ProcessCpuSeconds();
        // Prepare and finalize are inside the timed loop, so an iteration covers the whole query
        // from SQL text to last row.
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, "SELECT KEY,DATA FROM Bench;", -1, &select, nullptr);
        while (sqlite3_step(select) == SQLITE_ROW) {
            const auto* keyText = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
            // Asked after the text call, so the size is that of the UTF-8 text just fetched,
            // without its terminator.
            const int keySize = sqlite3_column_bytes(select, 0);
            const unsigned char* data = sqlite3_column_text(select, 1);
            const int dataSize = sqlite3_column_bytes(select, 1);
            if (!keyText || !data)
                continue;
            // The column pointers hold only until the next step, so the bytes must be copied now.
            key.assign(keyText, static_cast<std::size_t>(keySize));
            value.assign(data, data + dataSize);
            benchmark::DoNotOptimize(key.data());
            benchmark::DoNotOptimize(value.data());
            bytes += key.size() + value.size();
        }
        sqlite3_finalize(select);
        cpuSeconds += ProcessCpuSeconds() - cpuStart;
    }
    benchmark::DoNotOptimize(bytes);
    sqlite3_close(db);
    state.counters["cpu_ms"] = cpuSeconds * 1000.0 / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * kRows);
}

// Real time is needed because the benchmark thread's CPU time would leave out the writer thread's
// work.
BENCHMARK(BM_StorePutBlob)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawPutBlob)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StorePutCategory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawPutCategory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StoreEnumerate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawEnumerate)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each pair names the store's run first and the raw one second, spelled exactly like the benchmark
// functions. The pump line is left out when no enumeration run was recorded.
void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "time of the store / time of the raw loop (goal: 1.5 at most):",
                                {{"BM_StorePutBlob", "BM_RawPutBlob"},
                                 {"BM_StorePutCategory", "BM_RawPutCategory"},
                                 {"BM_StoreEnumerate", "BM_RawEnumerate"}});
    kor::bench::PrintRatioTable(runs, "enumeration, process CPU time of the store / of the raw loop:",
                                {{"BM_StoreEnumerate", "BM_RawEnumerate"}}, "cpu_ms");
    if (const kor::bench::RecordedRun* store = kor::bench::FindRun(runs, "BM_StoreEnumerate"))
        std::printf("enumeration of %d rows: %.0f pumps delivered rows\n", kRows, store->Counter("pumps"));
}

}  // namespace

int main(int argc, char** argv)
{
    // SQLite is configured before any benchmark opens a database.
    kor::ConfigureSqlite();
    Roots();
    // SQLite's mutexes skip their atomic instructions until a thread has been started; the raw
    // loop must not get that when it runs without the store benchmarks before it.
    kor::bench::StartAndJoinThread();
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
