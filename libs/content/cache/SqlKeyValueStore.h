#pragma once

#include "content/cache/CacheFolders.h"
#include "core/ErrorCode.h"
#include "core/SharedPtr.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Small named values kept between runs in one SQLite file per store (".kxcache"). Callers on the
// main thread queue operations and never wait; the store's writer thread ("FileSystemSQL-%d")
// runs them in order, and the outcomes come back as callbacks when the main thread pumps the
// completions (PumpCompletions, once per client tick). Opening a name that is already open
// returns the same store.
//
// Two table layouts:
//   blob layout      one table "cache": KEY = the whole operation key, DATA = the value's bytes;
//   category layout  one table per category: the key "<category>\<name>" (split at its last '/',
//                    '\' or ':') selects the table and the row; DATA holds the value as text.
namespace kor {

namespace content {
class StoreDatabase;
}

enum class StoreScope : std::int32_t { Cache = 0, User = 1 };
enum class StoreLayout { Blob, Category };

class SqlKeyValueStore final : public CacheFolderUser {
public:
    enum class OperationType : std::int32_t {
        None = -1,
        Get = 0,
        Put = 1,
        Delete = 2,
        Wipe = 3,
        BeginTransaction = 5,
        EndTransaction = 6,
    };

    // Error numbers the store reports (C run-time numbering).
    static constexpr std::int32_t kErrorNotFound = 2;
    static constexpr std::int32_t kErrorFailed = 5;
    // The key of the answer that ends a category's rows.
    static constexpr const char* kEndOfRows = "--end--";

    using DoneCallback = std::function<void()>;                         // wipe
    using KeyCallback = std::function<void(const std::string& key)>;   // put, delete
    using ValueCallback = std::function<void(const std::string& key, std::span<const std::uint8_t> value)>;
    using FailedCallback = std::function<void(const std::string& key, std::int32_t errorNumber, const std::string& text)>;

    struct Operation {
        OperationType type = OperationType::None;
        std::string key;
        std::vector<std::uint8_t> value;
        std::uint8_t userByte = 0;  // carried along, not interpreted
        DoneCallback onDone;
        KeyCallback onKeyDone;
        ValueCallback onValue;
        FailedCallback onFailed;
        hal::ErrorCode error;  // set by the store; {0, 0} is success
    };

    // Main thread. Returns the open store of that name (ASCII case ignored), scope and layout, or
    // makes one. name and every part of subFolder ('/' or '\' separated) may hold only
    // A-Z a-z 0-9 '_' '-'; anything else gives an empty handle. A store whose folder or file cannot
    // be made still opens: it answers every operation with failure.
    static shared_ptr<SqlKeyValueStore> Open(std::string_view name, StoreScope scope, std::string_view subFolder,
                                             StoreLayout layout);

    // Main thread. Queues a put of a copy of value; onDone(key) or onFailed(key, 5, text).
    void QueuePut(std::string_view key, std::span<const std::uint8_t> value, KeyCallback onDone = {},
                  FailedCallback onFailed = {});
    // Main thread. Queues a get: onValue(key, bytes), or onFailed with 2 (absent) or 5. In the
    // category layout the key must be "<category>\*": every row comes as one onValue call, then one
    // with the key "--end--"; a category never written fails with 2; another key gives no answer.
    void QueueGet(std::string_view key, ValueCallback onValue = {}, FailedCallback onFailed = {});
    // Main thread. Appends the operation to the queue (its fields move into the queue).
    void QueueOperation(Operation&& operation);
    // Main thread. Moves the store's file to folder, in queue order with the other operations;
    // the launcher is told before and after (LauncherMoveSink). A failure leaves the file where it
    // was and is reported to the launcher as a failure.
    void MoveTo(std::string_view folder);

    // Main thread: delivers up to 99 completions of every open store and refreshes the size totals.
    static void PumpCompletions();
    // Sum of the file sizes of the open user-scope and cache-scope stores at the last pump.
    static std::uint64_t GetUserScopeBytes();
    static std::uint64_t GetCacheScopeBytes();

    // Any thread. Page count x page size as last read by the writer thread.
    std::uint64_t GetSizeInBytes() const { return m_sizeInBytes.load(std::memory_order_relaxed); }
    // Main thread. Keeps the function object until the store is destroyed; returns true.
    bool KeepFunction(std::function<void()> function);

    const std::string& GetName() const { return m_name; }
    StoreScope GetScope() const { return m_scope; }
    StoreLayout GetLayout() const { return m_layout; }
    // Any thread. The store cannot make or open its file and fails every operation.
    bool HasFailed() const { return m_failed.load(std::memory_order_acquire); }
    // Main thread. Completions not yet delivered (rows of an enumeration count one each).
    std::size_t GetCompletionCount() const;

    // CacheFolderUser (main thread): a store of the moved scope moves its file under the new root.
    void OnCacheFolderMoved(const std::string& oldRoot, const std::string& newRoot) override;
    void OnUserFolderMoved(const std::string& oldRoot, const std::string& newRoot) override;

    // Use Open. Public for the shared-handle factory only.
    SqlKeyValueStore(std::string_view name, StoreScope scope, std::string_view subFolder, StoreLayout layout);
    // Main thread: puts and deletes still queued are written, gets dropped; joins the writer.
    ~SqlKeyValueStore() override;

    SqlKeyValueStore(const SqlKeyValueStore&) = delete;
    SqlKeyValueStore& operator=(const SqlKeyValueStore&) = delete;

private:
    enum class JobType { Get, Put, Delete, Wipe, Begin, End, Move, Rows, Discard };
    struct Callbacks;
    struct RowBlock;
    struct Job {
        JobType type = JobType::Discard;
        std::string key;  // the folder of a move
        std::vector<std::uint8_t> value;
        std::uint8_t userByte = 0;
        hal::ErrorCode error;
        shared_ptr<Callbacks> callbacks;
        shared_ptr<RowBlock> rows;  // Rows: a run of enumerated rows, each one answer
        std::size_t nextRow = 0;
        std::size_t Answers() const;
    };

    void Queue(Job&& job);
    void WriterMain(int number);
    void Execute(Job& job);
    void ExecuteGet(Job& job);
    void ExecuteMove(Job& job);
    void Complete(Job&& job);
    void DeliverCompletions();
    void DeliverRows(std::size_t& budget);
    std::string FolderForRoot(const std::string& root) const;

    std::string m_name;      // as given to Open
    std::string m_fileName;  // the name with the instance suffix when one applies
    StoreScope m_scope;
    std::string m_subFolder;
    StoreLayout m_layout;

    // Writer thread only after construction.
    std::string m_folder;
    std::string m_seedSource;  // file to copy from when the file does not exist yet
    std::unique_ptr<content::StoreDatabase> m_database;

    std::atomic<bool> m_running{false};
    std::atomic<bool> m_failed{false};
    std::atomic<std::uint64_t> m_sizeInBytes{0};

    std::mutex m_queueMutex;
    std::condition_variable m_queueWake;
    std::deque<Job> m_queue;
    bool m_stopping = false;  // guarded by m_queueMutex

    mutable std::mutex m_completionMutex;
    std::deque<Job> m_completions;
    std::size_t m_completionAnswers = 0;  // guarded by m_completionMutex
    std::atomic<bool> m_hasCompletions{false};
    std::deque<Job> m_delivering;         // main thread: taken from m_completions, not yet called
    std::size_t m_deliveringAnswers = 0;  // main thread

    std::vector<std::function<void()>> m_keptFunctions;
    struct WriterThread;
    std::unique_ptr<WriterThread> m_thread;
};

}  // namespace kor
