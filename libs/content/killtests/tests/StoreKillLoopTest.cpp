// A blob-layout store whose writer process dies by SIGKILL at any point must, when opened again,
// read back every put it acknowledged, or find its file damaged and start again empty; it must
// never answer "absent" for some acknowledged keys while keeping the rest.
//
// Each seed forks a copy of this process that opens the store, as a restarted client would, reads
// back every put acknowledged so far and reports the outcome over a pipe. Then it writes batches,
// one transaction each of deletes of its oldest keys and puts of new ones, and reports every
// operation it has run and every batch whose commit it has seen. SQLite's writes in the child go
// through a counter: at the seeded write the writer thread stops in the middle of its write-out
// (a commit, a log append, a checkpoint) and the parent kills the child. A few files are written
// side by side, each by its own line of seeds and living through all of them, as a cache file
// lives through many killed clients.
#include "content/cache/SqlKeyValueStore.h"

#include "content/tests/StoreTestSupport.h"
#include "core/testing/WaitFor.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using kor::SqlKeyValueStore;
using kor::StoreLayout;
using kor::StoreScope;

constexpr int kSeeds = 100;
constexpr int kLanes = 4;                   // files written side by side
constexpr std::size_t kLiveKeys = 400;      // beyond this, each batch deletes the oldest keys
constexpr std::uint32_t kBatchPuts = 32;
constexpr std::uint32_t kKillWrites = 200;  // the kill comes at one of the first writes
constexpr std::uint32_t kBatchesAhead = 2;
constexpr const char* kStoreName = "ObjCache";
constexpr const char* kBatchKey = "last-batch";

// Every put has a sequence number, and its key (one of its own, scattered over the key order so
// that the key index splits and merges everywhere) and its value follow from it.
std::string KeyOf(std::uint32_t sequence)
{
    char key[48];
    std::snprintf(key, sizeof key, "icons/preload/%08x/model", sequence * 2654435761u);
    return key;
}

std::vector<std::uint8_t> ValueOf(std::uint32_t sequence)
{
    std::vector<std::uint8_t> value(16 + sequence * 7u % 400);
    std::memcpy(value.data(), &sequence, sizeof sequence);
    for (std::size_t i = sizeof sequence; i < value.size(); ++i)
        value[i] = static_cast<std::uint8_t>((sequence + i) * 131u);
    return value;
}

// What the parent knows of the key of each put sequence.
enum class KeyState : std::uint8_t {
    Live,     // the put was acknowledged
    Deleted,  // then a delete of it was acknowledged
    Either,   // a delete of it may have run after the last acknowledged batch
};
using Acknowledged = std::map<std::uint32_t, KeyState>;

struct ReadBackResult {
    std::uint32_t intact = 0;   // live keys that read back with their value
    std::uint32_t absent = 0;   // live keys answered "not found"
    std::uint32_t failing = 0;  // answered with a failure
    std::uint32_t wrong = 0;    // other bytes, or a deleted key that is back
    // Live keys answered "not found" while the store still served the file: a later live key read
    // back intact, or the file was not made again empty.
    std::uint32_t silentlyAbsent = 0;
    std::uint32_t emptyFile = 0;
};

std::string CountRows(const std::string& path)
{
    sqlite3* db = nullptr;
    std::string count;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT count(*) FROM cache;", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        count = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    sqlite3_close_v2(db);
    return count;
}

std::size_t LiveCount(const Acknowledged& acknowledged)
{
    std::size_t live = 0;
    for (const auto& entry : acknowledged)
        live += entry.second == KeyState::Live;
    return live;
}

// Delivers the store's answers once it has some: a pump of an idle store still allocates, and a
// forked writer pays for every page it touches.
bool PumpIfAnswered(SqlKeyValueStore& store)
{
    if (store.GetCompletionCount() == 0)
        return false;
    SqlKeyValueStore::PumpCompletions();
    return true;
}

ReadBackResult ReadBack(SqlKeyValueStore& store, const Acknowledged& acknowledged, const std::string& path)
{
    struct State {
        ReadBackResult result;
        std::size_t answers = 0;
        std::uint32_t absentSinceIntact = 0;  // the answers come in queue order
    };
    auto state = std::make_shared<State>();
    for (const auto& [sequence, key] : acknowledged) {
        store.QueueGet(
            KeyOf(sequence),
            [state, sequence = sequence, key = key](const std::string&, std::span<const std::uint8_t> value) {
                ++state->answers;
                if (key == KeyState::Deleted || std::vector<std::uint8_t>(value.begin(), value.end()) != ValueOf(sequence)) {
                    ++state->result.wrong;
                } else if (key == KeyState::Live) {
                    ++state->result.intact;
                    state->result.silentlyAbsent += state->absentSinceIntact;
                    state->absentSinceIntact = 0;
                }
            },
            [state, key = key](const std::string&, std::int32_t error, const std::string&) {
                ++state->answers;
                if (error != SqlKeyValueStore::kErrorNotFound) {
                    ++state->result.failing;
                } else if (key == KeyState::Live) {
                    ++state->result.absent;
                    ++state->absentSinceIntact;
                }
            });
    }
    EXPECT_TRUE(kor::core::testing::WaitFor([&] {
        PumpIfAnswered(store);
        return state->answers == acknowledged.size();
    }));
    ReadBackResult& result = state->result;
    if (result.intact != LiveCount(acknowledged))
        result.emptyFile = CountRows(path) == "0";
    if (!result.emptyFile)
        result.silentlyAbsent += state->absentSinceIntact;
    return result;
}

enum class Note : std::uint32_t { ReadBack, PutRun, DeleteRun, BatchCommitted, Failed, Stopped };
struct Message {
    Note note;
    std::uint32_t sequence;
    ReadBackResult readBack;
};

void Send(int fd, const Message& message)
{
    if (write(fd, &message, sizeof message) != static_cast<ssize_t>(sizeof message))
        _exit(4);
}

// In the child, every write of SQLite's file layer passes here; the seeded one stops the writer
// thread before it is made, tells the parent and waits for the SIGKILL.
using PwriteFunction = ssize_t (*)(int, const void*, size_t, off_t);
struct WriteStop {
    PwriteFunction write = nullptr;
    int noteFd = -1;
    std::uint32_t writesLeft = 0;
};
WriteStop g_writeStop;

ssize_t StoppingPwrite(int fd, const void* bytes, size_t size, off_t offset)
{
    if (--g_writeStop.writesLeft == 0) {
        Send(g_writeStop.noteFd, {Note::Stopped, 0, {}});
        for (;;)
            pause();
    }
    return g_writeStop.write(fd, bytes, size, offset);
}

void StopAtWrite(int noteFd, std::uint32_t write)
{
    sqlite3_vfs* files = sqlite3_vfs_find(nullptr);
    if (!files || !files->xGetSystemCall || !(g_writeStop.write = reinterpret_cast<PwriteFunction>(files->xGetSystemCall(files, "pwrite64"))))
        _exit(5);
    g_writeStop.noteFd = noteFd;
    g_writeStop.writesLeft = write;
    if (files->xSetSystemCall(files, "pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(StoppingPwrite)) != SQLITE_OK)
        _exit(5);
}

// The child's whole life: it never returns, and ends by the parent's SIGKILL, or by _exit with a
// status the parent reports when it cannot even open the store.
[[noreturn]] void RunWriter(int fd, const std::string& folder, const std::string& path, const Acknowledged& acknowledged,
                            std::uint32_t firstSequence, std::uint32_t killWrite)
{
    auto store = SqlKeyValueStore::Open(kStoreName, StoreScope::Cache, folder, StoreLayout::Blob);
    if (!store || store->HasFailed())
        _exit(2);
    Send(fd, {Note::ReadBack, 0, ReadBack(*store, acknowledged, path)});
    // The writer thread is idle: nothing is queued.
    StopAtWrite(fd, killWrite);

    // A failed operation is the store reporting trouble (damage found, say): the parent hears of it.
    const SqlKeyValueStore::FailedCallback failed = [fd](const std::string&, std::int32_t, const std::string&) {
        Send(fd, {Note::Failed, 0, {}});
    };
    auto queue = [&](SqlKeyValueStore::OperationType type, std::uint32_t sequence, SqlKeyValueStore::KeyCallback done) {
        SqlKeyValueStore::Operation operation;
        operation.type = type;
        if (type == SqlKeyValueStore::OperationType::Put || type == SqlKeyValueStore::OperationType::Delete)
            operation.key = KeyOf(sequence);
        if (type == SqlKeyValueStore::OperationType::Put)
            operation.value = ValueOf(sequence);
        operation.onKeyDone = std::move(done);
        operation.onFailed = failed;
        store->QueueOperation(std::move(operation));
    };
    std::deque<std::uint32_t> live;  // oldest first
    for (const auto& [sequence, key] : acknowledged)
        if (key != KeyState::Deleted)
            live.push_back(sequence);
    // A few batches stay queued, so the writer thread never waits for the main thread. Each batch
    // deletes the oldest keys first and then puts new ones: the commit follows the last put.
    std::uint32_t nextSequence = firstSequence;
    std::function<void()> queueBatch = [&] {
        using Type = SqlKeyValueStore::OperationType;
        const std::uint32_t first = nextSequence;
        nextSequence += kBatchPuts;
        queue(Type::BeginTransaction, 0, {});
        for (; live.size() + kBatchPuts > kLiveKeys; live.pop_front())
            queue(Type::Delete, live.front(), [fd, sequence = live.front()](const std::string&) {
                Send(fd, {Note::DeleteRun, sequence, {}});
            });
        for (std::uint32_t sequence = first; sequence < first + kBatchPuts; ++sequence) {
            queue(Type::Put, sequence, [fd, sequence](const std::string&) { Send(fd, {Note::PutRun, sequence, {}}); });
            live.push_back(sequence);
        }
        queue(Type::EndTransaction, 0, {});
        // Answered after the commit has run: the batch is acknowledged.
        store->QueuePut(kBatchKey, ValueOf(first),
                        [fd, first, &queueBatch](const std::string&) {
                            Send(fd, {Note::BatchCommitted, first, {}});
                            queueBatch();
                        },
                        failed);
    };
    for (std::uint32_t batch = 0; batch < kBatchesAhead; ++batch)
        queueBatch();
    for (;;)
        if (!PumpIfAnswered(*store))
            std::this_thread::yield();
}

std::size_t ThreadCount()
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                                  std::filesystem::directory_iterator()));
}

// One writer process and what it reported.
struct Writer {
    int seed = 0;
    pid_t child = -1;
    int fd = -1;  // the read end of its notes
    std::vector<std::uint8_t> pending;
    bool readBack = false;
    ReadBackResult result;
    bool failed = false;   // an operation of its writing failed
    bool stopped = false;  // its writer thread stopped at the seeded write, and it was killed
    std::vector<std::pair<std::uint32_t, KeyState>> batch;      // run, not yet committed
    std::vector<std::pair<std::uint32_t, KeyState>> committed;  // acknowledged
};

// One file and the line of writers that write it, one after the other.
struct Lane {
    std::string folder;
    std::string file;
    Acknowledged acknowledged;
    Writer writer;
};

bool StartWriter(Lane& lane, int seed)
{
    const std::uint32_t killWrite = 1 + std::mt19937(static_cast<std::uint32_t>(seed))() % kKillWrites;
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        RunWriter(fds[1], lane.folder, lane.file, lane.acknowledged, static_cast<std::uint32_t>(seed) * 1000000u, killWrite);
    }
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        return false;
    }
    lane.writer = Writer();
    lane.writer.seed = seed;
    lane.writer.child = child;
    lane.writer.fd = fds[0];
    return true;
}

// Takes what the writer has written so far; false once it is gone and everything has been read.
bool ReadNotes(Writer& writer)
{
    std::uint8_t buffer[4096];
    const ssize_t got = read(writer.fd, buffer, sizeof buffer);
    if (got <= 0)
        return false;
    writer.pending.insert(writer.pending.end(), buffer, buffer + got);
    std::size_t used = 0;
    for (; writer.pending.size() - used >= sizeof(Message); used += sizeof(Message)) {
        Message message;
        std::memcpy(&message, writer.pending.data() + used, sizeof message);
        switch (message.note) {
        case Note::ReadBack:
            writer.readBack = true;
            writer.result = message.readBack;
            break;
        case Note::DeleteRun: writer.batch.emplace_back(message.sequence, KeyState::Deleted); break;
        case Note::PutRun: writer.batch.emplace_back(message.sequence, KeyState::Live); break;
        case Note::BatchCommitted:
            writer.committed.insert(writer.committed.end(), writer.batch.begin(), writer.batch.end());
            writer.batch.clear();
            break;
        case Note::Failed: writer.failed = true; break;
        case Note::Stopped:
            kill(writer.child, SIGKILL);
            writer.stopped = true;
            break;
        }
    }
    writer.pending.erase(writer.pending.begin(), writer.pending.begin() + static_cast<std::ptrdiff_t>(used));
    return true;
}

int Reap(Writer& writer)
{
    close(writer.fd);
    writer.fd = -1;
    int status = 0;
    waitpid(writer.child, &status, 0);
    writer.child = -1;
    return status;
}

// The writer works up to kBatchesAhead batches ahead of its notes, so the batches after the last
// acknowledged one may have run and even committed: the keys they delete, the oldest as the
// writer's own plan goes, may be gone.
void MarkMaybeDeleted(Acknowledged& acknowledged)
{
    std::vector<std::uint32_t> oldest;
    for (const auto& [sequence, key] : acknowledged)
        if (key != KeyState::Deleted)
            oldest.push_back(sequence);
    std::size_t live = oldest.size();
    std::size_t deletes = 0;
    for (std::uint32_t batch = 0; batch < kBatchesAhead; ++batch) {
        const std::size_t excess = live + kBatchPuts > kLiveKeys ? live + kBatchPuts - kLiveKeys : 0;
        deletes += excess;
        live = live - excess + kBatchPuts;
    }
    for (std::size_t i = 0; i < deletes && i < oldest.size(); ++i)
        acknowledged[oldest[i]] = KeyState::Either;
}

enum class Outcome { Intact, Recreated, Lost };

// After a kill the store keeps the file and reads back every acknowledged put (and no deleted
// key), or it finds the damage and makes the file again empty. Anything else loses acknowledged
// puts: keys answered "not found" from a file the store still uses, other bytes, a deleted key
// that came back, or failures from a damaged file the store goes on using.
Outcome Classify(const ReadBackResult& result, std::size_t live)
{
    if (result.intact == live && result.wrong == 0 && result.failing == 0)
        return Outcome::Intact;
    return result.emptyFile && !result.silentlyAbsent && !result.wrong ? Outcome::Recreated : Outcome::Lost;
}

std::string Describe(const std::string& when, const ReadBackResult& result, std::size_t live)
{
    char text[200];
    std::snprintf(text, sizeof text, "%s: of %zu live keys %u absent (%u of them silently), %u failing, %u wrong%s\n",
                  when.c_str(), live, result.absent, result.silentlyAbsent, result.failing, result.wrong,
                  result.emptyFile ? ", file made again empty" : "");
    return text;
}

TEST(StoreKillLoopTest, KilledWritersLoseNoAcknowledgedPut)
{
    kor::testing::TempCacheRoots roots;
    // Before any use of the library, which would set it up with its own memory routines.
    ASSERT_TRUE(kor::ConfigureSqlite());
    std::vector<Lane> lanes(kLanes);
    for (int i = 0; i < kLanes; ++i) {
        lanes[i].folder = "lane" + std::to_string(i);
        lanes[i].file = roots.CacheRoot() + "/" + lanes[i].folder + "/" + kStoreName + ".kxcache";
    }
    std::string report;
    int losses = 0;
    int damaged = 0;
    std::size_t checkedKeys = 0;
    auto judge = [&](Lane& lane, const std::string& when, const ReadBackResult& result) {
        const std::size_t live = LiveCount(lane.acknowledged);
        checkedKeys += lane.acknowledged.size();
        const Outcome outcome = Classify(result, live);
        if (outcome != Outcome::Intact)
            report += Describe(when, result, live);
        losses += outcome == Outcome::Lost;
        damaged += outcome != Outcome::Intact;
        return outcome;
    };
    // Seed s runs on lane (s - 1) % kLanes, after the lane's previous seed.
    auto start = [&](Lane& lane, int seed) {
        if (seed > kSeeds)
            return;
        // A forked copy of a process with other threads may inherit a lock one of them held.
        EXPECT_EQ(ThreadCount(), 1u) << "the writers are forked from a process with a single thread";
        EXPECT_TRUE(StartWriter(lane, seed)) << "seed " << seed << ": cannot start the writer";
    };
    auto finish = [&](Lane& lane) {
        Writer& writer = lane.writer;
        const int status = Reap(writer);
        const std::string when = "seed " + std::to_string(writer.seed);
        if (!writer.readBack || !writer.stopped || !WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
            ADD_FAILURE() << when << ": the writer ended on its own, status " << status;
            lane.acknowledged.clear();
            return;
        }
        const Outcome outcome = judge(lane, when, writer.result);
        if (outcome == Outcome::Lost) {
            // The lane's next seeds start from an empty file of their own.
            for (const char* suffix : {"", "-wal", "-shm", "-journal"})
                std::filesystem::remove(lane.file + suffix);
            lane.acknowledged.clear();
            return;
        }
        if (writer.failed) {
            // The store found trouble while this writer wrote, and may have made the file again
            // empty: nothing acknowledged before can be expected any more.
            ++damaged;
            report += when + ": operations of the writer failed\n";
            lane.acknowledged.clear();
            return;
        }
        // Deleted keys were seen absent once; after a recreation nothing older is expected.
        std::erase_if(lane.acknowledged,
                      [&](const auto& entry) { return entry.second == KeyState::Deleted || outcome == Outcome::Recreated; });
        for (const auto& [sequence, key] : writer.committed)
            lane.acknowledged[sequence] = key;
        MarkMaybeDeleted(lane.acknowledged);
    };

    for (int i = 0; i < kLanes; ++i)
        start(lanes[i], i + 1);
    // The time limit is a safety net only.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    for (;;) {
        std::vector<pollfd> readable;
        std::vector<Lane*> running;
        for (Lane& lane : lanes)
            if (lane.writer.fd >= 0) {
                readable.push_back({lane.writer.fd, POLLIN, 0});
                running.push_back(&lane);
            }
        if (running.empty())
            break;
        if (std::chrono::steady_clock::now() > limit) {
            for (Lane* lane : running) {
                kill(lane->writer.child, SIGKILL);
                Reap(lane->writer);
            }
            FAIL() << "the writers stopped answering";
        }
        if (poll(readable.data(), readable.size(), 1000) <= 0)
            continue;
        for (std::size_t i = 0; i < running.size(); ++i) {
            if (!readable[i].revents || ReadNotes(running[i]->writer))
                continue;
            Lane& lane = *running[i];
            finish(lane);
            start(lane, lane.writer.seed + kLanes);
        }
    }

    // What the last writer of each lane acknowledged.
    for (Lane& lane : lanes) {
        auto store = SqlKeyValueStore::Open(kStoreName, StoreScope::Cache, lane.folder, StoreLayout::Blob);
        judge(lane, lane.folder + " after its last seed", ReadBack(*store, lane.acknowledged, lane.file));
    }

    EXPECT_EQ(losses, 0) << "kills after which acknowledged puts neither read back nor went with a recreated file:\n"
                         << report;
    // The log keeps every commit whole: a kill never damages the file in the first place.
    EXPECT_EQ(damaged, 0) << "kills that left the file damaged:\n" << report;
    EXPECT_GT(checkedKeys, 0u);
}

}  // namespace
