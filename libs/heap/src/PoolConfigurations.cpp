// Start-up pool configurations: the main thread's, the shared table's and one per kind of thread.
// Rows are added in order; size classes enter the size-class table, large pools are reached by
// best fit only. The alignment column is what is asked (a pool gets at least 16).
#include "heap/Pools.h"

#include "heap/ThreadId.h"
#include "heap/src/PoolsInternal.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>

namespace kor::memory {
namespace {

enum class RowKind { SizeClass, Large };

struct PoolRow {
    std::uint64_t blockSize;
    std::uint64_t blockCount;
    std::uint64_t alignment;
    RowKind kind;
};

struct Profile {
    PoolProfile profile;
    // Count for the pool of kMaxClassSize-byte blocks that InitThreadPools adds first; the rows
    // come after it.
    std::uint64_t defaultBlocks;
    std::span<const PoolRow> rows;
};

constexpr auto C = RowKind::SizeClass;
constexpr auto L = RowKind::Large;

// Block count of the default pool, which gets blocks of kMaxClassSize bytes and index 0 in the
// table. Sizes that no SizeClass row covers stay on it, because a class that was never mapped
// holds index 0.
constexpr std::uint64_t kMainDefaultBlocks = 2048;
// Both configuration functions pass this, but InitThreadPools uses it only on the main thread
// while the shared table is empty.
constexpr std::uint64_t kGlobalDefaultBlocks = 2048;

// 16348 4-byte blocks, not 16384: the count the client has always run with.
constexpr PoolRow kMainThreadRows[] = {
    {4, 16348, 4, C},   {8, 2048, 8, C},     {16, 20480, 16, C},  {32, 10240, 32, C}, {48, 8192, 16, C},
    {64, 20480, 64, C}, {96, 24576, 32, C},  {128, 8192, 64, C},  {192, 8192, 64, C}, {512, 2048, 64, L},
    {768, 5120, 64, L}, {1024, 128, 64, L},  {2048, 8192, 64, L}, {4096, 48, 64, L},  {8192, 128, 64, L},
    {16384, 64, 64, L}, {32768, 6, 64, L},   {65536, 6, 64, L},   {131072, 4, 64, L},
};

// Gaps between sizes widen the next class: the 8-byte row maps sizes 1 to 8, then the 32-byte row
// maps 32 down to 9, so size 16 leads to a 32-byte block.
constexpr PoolRow kGlobalRows[] = {
    {8, 384, 8, C},      {32, 4096, 32, C},  {48, 1280, 16, C},  {96, 4096, 32, C},  {512, 1280, 64, L},
    {1024, 768, 64, L},  {4096, 768, 64, L}, {8192, 64, 64, L},  {16384, 32, 64, L},
};

constexpr PoolRow kAssetWorkerRows[] = {
    {32, 8192, 32, C},  {64, 16384, 64, C}, {128, 16, 64, C},   {512, 256, 64, L},  {1024, 512, 64, L},
    {2048, 16, 64, L},  {4096, 4, 64, L},   {8192, 4, 64, L},   {16384, 4, 64, L},  {32768, 4, 64, L},
    {65536, 4, 64, L},  {131072, 4, 64, L},
};

// The 352-byte row asks for alignment 16, so its blocks promise no more than that: a 300-byte
// request at alignment 64 passes over it and best fit takes the 512-byte pool.
constexpr PoolRow kDiskCacheRows[] = {
    {4, 256, 4, C},      {8, 1024, 8, C},    {16, 768, 16, C},    {32, 512, 32, C},   {48, 256, 16, C},
    {64, 128, 64, C},    {96, 128, 32, C},   {128, 384, 64, C},   {352, 64, 16, L},   {512, 8, 64, L},
    {1024, 128, 64, L},  {2048, 32, 64, L},  {4096, 32, 64, L},   {4608, 2048, 64, L}, {8192, 4, 64, L},
    {16384, 4, 64, L},   {32768, 2, 64, L},  {65536, 2, 64, L},   {131072, 32, 64, L},
};

constexpr PoolRow kStoreWriterRows[] = {
    {4, 16, 4, C},      {8, 32, 8, C},     {16, 48, 16, C},    {32, 32, 32, C},    {48, 8, 16, C},
    {64, 8, 64, C},     {96, 24, 32, C},   {128, 64, 64, C},   {512, 8, 64, L},    {1024, 8, 64, L},
    {2048, 2, 64, L},   {4096, 2, 64, L},  {8192, 2, 64, L},   {16384, 2, 64, L},  {131072, 4, 64, L},
};

constexpr PoolRow kDeferredRenderRows[] = {
    {4, 4, 4, C},       {8, 4, 8, C},       {16, 4, 16, C},     {32, 4, 32, C},     {48, 4, 16, C},
    {64, 4, 64, C},     {96, 4, 32, C},     {128, 4, 64, C},    {512, 4, 64, L},    {1024, 4, 64, L},
    {2048, 4, 64, L},   {4096, 24, 64, L},  {8192, 16, 64, L},  {16384, 8, 64, L},
};

// With no row between the default pool and 16384, best fit sends a 300-byte request to one of the
// four 16384-byte blocks.
constexpr PoolRow kThreadPoolRows[] = {
    {4, 16, 4, C},   {8, 32, 8, C},   {16, 32, 16, C},  {32, 32, 32, C},    {48, 8, 16, C},
    {64, 8, 64, C},  {96, 24, 32, C}, {128, 64, 64, C}, {16384, 4, 64, L},
};

// Named workers have only the default pool; the content worker adds its connection pool itself
// (AddThreadLargePool).
constexpr Profile kProfiles[] = {
    {PoolProfile::AssetWorker, 8, kAssetWorkerRows},
    {PoolProfile::DiskCache, 256, kDiskCacheRows},
    {PoolProfile::StoreWriter, 24, kStoreWriterRows},
    {PoolProfile::DeferredRender, 16, kDeferredRenderRows},
    {PoolProfile::ThreadPool, 512, kThreadPoolRows},
    {PoolProfile::Worker, 16, {}},
};
// Compares counts only: Worker has to stay the last enumerator, and each profile needs its own
// row, because a profile without one gets no pools from ConfigureThreadPools.
static_assert(std::size(kProfiles) == static_cast<std::size_t>(PoolProfile::Worker) + 1, "one row per profile");

// The table needs room for the default pool plus these rows: past kMaxEntries the add returns
// kNoPool, and that result is not read here.
void AddThreadRows(std::span<const PoolRow> rows)
{
    for (const PoolRow& row : rows) {
        if (row.kind == RowKind::SizeClass)
            AddThreadSizeClass(row.blockSize, row.blockCount, row.alignment);
        else
            AddThreadLargePool(row.blockSize, row.blockCount, row.alignment);
    }
}

// Reached only from the main thread's start-up, so the shared table has a single writer here;
// AddPool itself takes no lock.
void AddGlobalRows(std::span<const PoolRow> rows)
{
    for (const PoolRow& row : rows) {
        if (row.kind == RowKind::SizeClass)
            detail::AddGlobalSizeClass(row.blockSize, row.blockCount, row.alignment);
        else
            detail::AddGlobalLargePool(row.blockSize, row.blockCount, row.alignment);
    }
}

}  // namespace

void ConfigureStartupPools()
{
    if (!ArePoolsEnabled())
        return;
    // Both answers must be taken before InitThreadPools, which puts the default pool into an empty
    // table; asked afterwards, they would be false and the rows would never be added.
    bool configureThread = detail::IsThreadTableEmpty();
    bool configureGlobal = kor::hal::IsMainThread() && detail::IsGlobalTableEmpty();
    InitThreadPools(kMainDefaultBlocks, kGlobalDefaultBlocks);
    if (configureThread)
        AddThreadRows(kMainThreadRows);
    if (configureGlobal)
        AddGlobalRows(kGlobalRows);
}

void ConfigureThreadPools(PoolProfile profile)
{
    // A thread that already has a pool in its table keeps its set, so a second call, even with
    // another profile, changes nothing.
    if (!ArePoolsEnabled() || !detail::IsThreadTableEmpty())
        return;
    for (const Profile& entry : kProfiles) {
        if (entry.profile != profile)
            continue;
        // Only the main thread builds the shared default pool; other threads leave it alone.
        InitThreadPools(entry.defaultBlocks, kGlobalDefaultBlocks);
        // Acts on the calling thread's table, so each thread has to configure itself.
        AddThreadRows(entry.rows);
        return;
    }
}

}  // namespace kor::memory
