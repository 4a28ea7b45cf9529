/*
 * Checks that repeated and concurrent calls to configure SQLite report one result, then opens a
 * database in memory to show the library still works. A second test calls the memory routines
 * directly, taking one block through allocation, resizing and release. The block's address passes
 * from step to step, so the order of the calls matters.
 */
#include "content/cache/SqliteSetup.h"

#include "content/cache/src/SqliteMemory.h"
#include "heap/Memory.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

namespace mem = kor::content::sqlite_memory;

TEST(SqliteSetupTest, LaterCallsReturnTheFirstResult)
{
    const bool first = kor::ConfigureSqlite();
    EXPECT_TRUE(first);
    std::vector<std::thread> threads;
    // Chars instead of bools: vector<bool> packs its elements into shared words, so threads
    // writing neighbouring results would race.
    std::vector<char> results(4);
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] { results[i] = kor::ConfigureSqlite(); });
    for (auto& t : threads)
        t.join();
    for (char r : results)
        EXPECT_EQ(static_cast<bool>(r), first);
    // The library works with the routed memory: a database in memory round-trips a row.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE t(v);INSERT INTO t VALUES(randomblob(5000));", nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
}

TEST(SqliteSetupTest, MemoryRoutinesKeepBlocksThatFitAndCopyOnGrowth)
{
    void* block = mem::Allocate(100);
    ASSERT_NE(block, nullptr);
    const int size = mem::Size(block);
    EXPECT_GE(size, 100);
    EXPECT_EQ(static_cast<std::size_t>(size), kor::memory::GetAllocationSize(block));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
    EXPECT_EQ(mem::Reallocate(block, 40), block);
    // The full usable size counts as fitting, even where it exceeds the 100 bytes first asked for.
    EXPECT_EQ(mem::Reallocate(block, size), block);

    std::memset(block, 0x5A, static_cast<std::size_t>(size));
    // Four times the usable size cannot fit in place. From here block is dead and only grown may
    // be freed.
    void* grown = mem::Reallocate(block, size * 4);
    ASSERT_NE(grown, nullptr);
    EXPECT_GE(mem::Size(grown), size * 4);
    std::vector<unsigned char> expected(static_cast<std::size_t>(size), 0x5A);
    EXPECT_EQ(std::memcmp(grown, expected.data(), expected.size()), 0);
    mem::Free(grown);
    mem::Free(nullptr);

    // Sizes round up to a multiple of 4, so 257 becomes 260, while 0 and 4 stay as they are.
    const int rounding[][2] = {{0, 0}, {1, 4}, {4, 4}, {5, 8}, {257, 260}};
    for (const auto& r : rounding)
        EXPECT_EQ(mem::Roundup(r[0]), r[1]);
}

}  // namespace
