/*
 * Points SQLite at the program's own memory routines and initialises it once per process.
 * ConfigureSqlite does the work under a mutex the first time and hands later callers the
 * remembered result. The routines wrap the heap's allocate, free and size calls, so the block size
 * SQLite asks for comes from the heap itself and no size header is stored. The settings must be
 * made before sqlite3_initialize, since SQLite refuses them afterwards.
 */
#include "content/cache/SqliteSetup.h"

#include "content/cache/src/SqliteMemory.h"
#include "heap/Memory.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace kor {
namespace content::sqlite_memory {

void* Allocate(int size)
{
    if (size <= 0)
        return nullptr;
    return memory::PoolAllocate(static_cast<std::size_t>(size), 16);
}

void Free(void* block) { memory::Free(block); }

void* Reallocate(void* block, int size)
{
    if (!block)
        return Allocate(size);
    if (size <= 0)
        return nullptr;
    const std::size_t oldSize = memory::GetAllocationSize(block);
    if (oldSize >= static_cast<std::size_t>(size))
        return block;
    // The block grows from here on, so oldSize is below size and copying oldSize bytes fits; on
    // failure the old block stays valid.
    void* grown = Allocate(size);
    if (!grown)
        return nullptr;
    std::memcpy(grown, block, oldSize);
    memory::Free(block);
    return grown;
}

int Size(void* block) { return static_cast<int>(memory::GetAllocationSize(block)); }

// Adding 3 and clearing the low two bits rounds up: 13 gives 16, and 16 stays 16.
int Roundup(int size) { return (size + 3) & ~3; }

}  // namespace content::sqlite_memory

namespace {

int InitMemory(void*) { return SQLITE_OK; }
void ShutdownMemory(void*) {}

void ShutdownSqlite() { sqlite3_shutdown(); }

std::mutex g_setupMutex;
bool g_setupDone = false;
bool g_setupResult = false;

}  // namespace

bool ConfigureSqlite()
{
    std::lock_guard<std::mutex> lock(g_setupMutex);
    if (g_setupDone)
        return g_setupResult;
    // Set before the outcome is known, so a failed initialisation is remembered, not retried.
    g_setupDone = true;

    static const sqlite3_mem_methods kMethods = {
        content::sqlite_memory::Allocate, content::sqlite_memory::Free, content::sqlite_memory::Reallocate,
        content::sqlite_memory::Size,     content::sqlite_memory::Roundup, InitMemory,
        ShutdownMemory,                   nullptr,
    };
    // Each call fails only when the library is already initialised (something used it before us);
    // it then keeps its own settings, which still work.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    sqlite3_config(SQLITE_CONFIG_LOG, nullptr, nullptr);
    sqlite3_config(SQLITE_CONFIG_MALLOC, &kMethods);

    g_setupResult = sqlite3_initialize() == SQLITE_OK;
    if (g_setupResult)
        std::atexit(ShutdownSqlite);
    return g_setupResult;
}

}  // namespace kor
