/*
 * Runs key/value stores, each with its own SQLite file and writer thread. Calls become Jobs in
 * m_queue, which the writer executes in order, folder moves included. Finished jobs go to
 * m_completions; PumpCompletions shifts them to m_delivering and runs their callbacks on the
 * pumping thread. Each of the first two lists has its own mutex, while m_delivering has none and
 * belongs to the main thread, so pumping must stay there. A registry of weak pointers lets Open
 * share a store that is already in use.
 */
#include "content/cache/SqlKeyValueStore.h"

#include "content/cache/LauncherMoveSink.h"
#include "content/cache/SqliteSetup.h"
#include "content/cache/src/CoreServices.h"
#include "core/fs/SystemErrors.h"
#include "content/cache/src/StoreDatabase.h"
#include "core/Thread.h"
#include "core/text/String.h"
#include "heap/Assert.h"

#include <cerrno>
#include <chrono>
#include <cstdio>

namespace kor {
namespace {

// Limits the answers one store delivers in one pump, so a large read is spread out: a full block
// of 256 rows takes three pumps, 99 + 99 + 58.
constexpr std::size_t kCompletionsPerPump = 99;
constexpr std::size_t kRowBatch = 256;
constexpr std::size_t kRowBatchBytes = 64 * 1024;
constexpr const char* kFileExtension = ".kxcache";

// Dots, colons and separators are refused, which rules out "..", drive names and file extensions
// as well as the empty part.
bool IsNamePart(std::string_view part)
{
    if (part.empty())
        return false;
    for (char c : part) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

// Sub-folder parts separated by '/' or '\'; empty means the root itself. No part may climb out
// ("..") or start again at the top (empty part, drive or absolute path).
bool IsSubFolder(std::string_view subFolder)
{
    if (subFolder.empty())
        return true;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = subFolder.find_first_of("/\\", start);
        // "a/b" passes as "a" and "b". "/a" and "a/" fail, because each has an empty part.
        if (!IsNamePart(subFolder.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start)))
            return false;
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

// The mutex guards the list alone. The byte totals are atomics that PumpCompletions rewrites, and
// writerCount numbers the writer threads for their names.
struct OpenStores {
    std::mutex mutex;
    std::vector<weak_ptr<SqlKeyValueStore>> stores;
    std::atomic<std::uint64_t> userBytes{0};
    std::atomic<std::uint64_t> cacheBytes{0};
    std::atomic<int> writerCount{0};
};

OpenStores& Stores()
{
    static OpenStores stores;
    return stores;
}

bool IsError(const hal::ErrorCode& error) { return error.crtError != 0 || error.windowsError != 0; }

}  // namespace

// Shared by a get's row blocks and its end marker, so the functions are not copied for each block.
struct SqlKeyValueStore::Callbacks {
    DoneCallback onDone;
    KeyCallback onKeyDone;
    ValueCallback onValue;
    FailedCallback onFailed;
};

// Enumerated rows travel in blocks: one allocation for many rows instead of one per row.
struct SqlKeyValueStore::RowBlock {
    // Offsets into bytes, where each key is followed directly by its value.
    struct Row {
        std::uint32_t keyOffset;
        std::uint32_t keySize;
        std::uint32_t valueOffset;
        std::uint32_t valueSize;
    };
    std::vector<std::uint8_t> bytes;
    std::vector<Row> rows;
};

// Counts what is still to be delivered: a block of 256 rows with nextRow at 99 counts 157, and a
// job of another kind counts 1.
std::size_t SqlKeyValueStore::Job::Answers() const
{
    return type == JobType::Rows ? (rows ? rows->rows.size() - nextRow : 0) : 1;
}

struct SqlKeyValueStore::WriterThread {
    content::services::Thread thread;
};

// Returns the live store with the same scope, layout and name, ignoring case, or creates one. The
// result is null when the name or sub-folder is refused.
shared_ptr<SqlKeyValueStore> SqlKeyValueStore::Open(std::string_view name, StoreScope scope, std::string_view subFolder,
                                                    StoreLayout layout)
{
    if (!IsNamePart(name) || !IsSubFolder(subFolder))
        return {};
    OpenStores& stores = Stores();
    {
        std::lock_guard<std::mutex> lock(stores.mutex);
        for (const weak_ptr<SqlKeyValueStore>& entry : stores.stores) {
            shared_ptr<SqlKeyValueStore> store = entry.Lock();
            if (store && store->m_scope == scope && store->m_layout == layout && store->m_name.size() == name.size() &&
                text::CompareNoCase(store->m_name, name, name.size()) == 0)
                return store;
        }
    }
    shared_ptr<SqlKeyValueStore> store = MakeShared<SqlKeyValueStore>(name, scope, subFolder, layout);
    std::lock_guard<std::mutex> lock(stores.mutex);
    std::erase_if(stores.stores, [](const weak_ptr<SqlKeyValueStore>& entry) { return entry.Expired(); });
    // A weak entry: the registry does not keep a store alive, its users do.
    stores.stores.emplace_back(store);
    return store;
}

SqlKeyValueStore::SqlKeyValueStore(std::string_view name, StoreScope scope, std::string_view subFolder,
                                   StoreLayout layout)
    : m_name(name),
      m_fileName(name),
      m_scope(scope),
      m_subFolder(subFolder),
      m_layout(layout),
      m_database(std::make_unique<content::StoreDatabase>(layout))
{
    CacheFolders::EnsureFolders();
    m_folder = FolderForRoot(scope == StoreScope::User ? CacheFolders::GetUserRoot() : CacheFolders::GetCacheRoot());
    // Paired with Unregister in the destructor, which also runs for a store whose setup failed
    // below.
    CacheFolders::Register(this);

    // A later client instance keeps its own user settings, starting from the first instance's.
    if (scope == StoreScope::User) {
        const std::int32_t instance = CacheFolders::GetInstanceNumber();
        if (instance > 0) {
            // For instance 2 the store "Settings" uses "Settings-2.kxcache", with
            // "Settings.kxcache" as the seed source.
            text::AppendFormat(m_fileName, "-%d", instance);
            m_seedSource = content::services::JoinPath(m_folder, m_name + kFileExtension);
        }
    }
    m_database->SetFilePath(content::services::JoinPath(m_folder, m_fileName + kFileExtension));

    // A failure here still leaves a usable object: m_running stays false, and Queue answers each
    // job with an error.
    if (!content::services::CreateDirectories(m_folder)) {
        m_failed.store(true, std::memory_order_release);
        return;
    }
    m_thread = std::make_unique<WriterThread>();
    const int number = ++Stores().writerCount;
    // Started after the paths and the database object are set, because the writer reads them
    // without a lock.
    if (!m_thread->thread.Start([this, number] { WriterMain(number); })) {
        m_failed.store(true, std::memory_order_release);
        return;
    }
    m_running.store(true, std::memory_order_release);
}

// Lets the writer finish the queued writes and waits for it, so this can take as long as those
// writes do. The writer works on a plain this pointer and must have ended before the members go.
SqlKeyValueStore::~SqlKeyValueStore()
{
    if (m_thread) {
        // A thread cannot join itself, so the last reference must be dropped elsewhere.
        KOR_ASSERT(!m_thread->thread.IsCurrent(), "store %s released on its own writer thread", m_name.c_str());
        {
            // Set under the mutex, so the writer cannot miss the change between testing its wait
            // condition and going to sleep.
            std::lock_guard<std::mutex> lock(m_queueMutex);
            m_stopping = true;
        }
        m_queueWake.notify_one();
        m_thread->thread.Join();
    }
    // Whatever the writer left (dropped gets, undelivered answers) is released here, on the main
    // thread, with the callbacks' captures.
    m_keptFunctions.clear();
    m_queue.clear();
    m_completions.clear();
    m_delivering.clear();
    m_completionAnswers = 0;
    m_deliveringAnswers = 0;
    m_database.reset();
    CacheFolders::Unregister(this);
}

// Splits at either separator and joins the parts anew, so "a/b" and "a\b" lead to the same folder.
std::string SqlKeyValueStore::FolderForRoot(const std::string& root) const
{
    std::string folder = root;
    std::size_t start = 0;
    while (start < m_subFolder.size()) {
        std::size_t end = m_subFolder.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = m_subFolder.size();
        folder = content::services::JoinPath(folder, std::string_view(m_subFolder).substr(start, end - start));
        start = end + 1;
    }
    return folder;
}

// Copies the key and the bytes, so the caller's buffers are free again on return.
void SqlKeyValueStore::QueuePut(std::string_view key, std::span<const std::uint8_t> value, KeyCallback onDone,
                                FailedCallback onFailed)
{
    Operation operation;
    operation.type = OperationType::Put;
    operation.key = std::string(key);
    operation.value.assign(value.begin(), value.end());
    operation.onKeyDone = std::move(onDone);
    operation.onFailed = std::move(onFailed);
    QueueOperation(std::move(operation));
}

// In the blob layout the key names one value. In the category layout it must have the form
// "table\*"; onValue then runs once per row and once more with kEndOfRows.
void SqlKeyValueStore::QueueGet(std::string_view key, ValueCallback onValue, FailedCallback onFailed)
{
    Operation operation;
    operation.type = OperationType::Get;
    operation.key = std::string(key);
    operation.onValue = std::move(onValue);
    operation.onFailed = std::move(onFailed);
    QueueOperation(std::move(operation));
}

void SqlKeyValueStore::QueueOperation(Operation&& operation)
{
    Job job;
    switch (operation.type) {
    case OperationType::Get: job.type = JobType::Get; break;
    case OperationType::Put: job.type = JobType::Put; break;
    case OperationType::Delete: job.type = JobType::Delete; break;
    case OperationType::Wipe: job.type = JobType::Wipe; break;
    case OperationType::BeginTransaction: job.type = JobType::Begin; break;
    case OperationType::EndTransaction: job.type = JobType::End; break;
    // Dropped without an answer; no callback runs.
    case OperationType::None: return;
    }
    job.key = std::move(operation.key);
    job.value = std::move(operation.value);
    job.userByte = operation.userByte;
    // A job without callbacks carries a null pointer, which delivery tests before it looks for a
    // function to call.
    if (operation.onDone || operation.onKeyDone || operation.onValue || operation.onFailed)
        job.callbacks = MakeShared<Callbacks>(Callbacks{std::move(operation.onDone), std::move(operation.onKeyDone),
                                                        std::move(operation.onValue), std::move(operation.onFailed)});
    Queue(std::move(job));
}

// Waits its turn in the queue, so writes queued earlier still go to the old file.
void SqlKeyValueStore::MoveTo(std::string_view folder)
{
    Job job;
    job.type = JobType::Move;
    job.key = std::string(folder);
    Queue(std::move(job));
}

void SqlKeyValueStore::Queue(Job&& job)
{
    // A store without its writer answers at once: callers (a settings group waiting for its load)
    // must not wait for an answer that cannot come.
    if (!m_running.load(std::memory_order_acquire)) {
        job.error = {kErrorFailed, 0};
        // The failure is only queued here. The callback runs from a later step of a pump, not
        // inside this call, so callers see the same order as with a running writer.
        Complete(std::move(job));
        return;
    }
    bool wasEmpty;
    {
        // The writer sleeps only while the queue is empty, so the job that ends the emptiness is
        // the one that has to wake it.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        wasEmpty = m_queue.empty();
        m_queue.push_back(std::move(job));
    }
    if (wasEmpty)
        m_queueWake.notify_one();
}

// Holds the function, with whatever it captured, until the destructor clears the list after the
// writer has ended.
bool SqlKeyValueStore::KeepFunction(std::function<void()> function)
{
    m_keptFunctions.push_back(std::move(function));
    return true;
}

// Counts answers rather than jobs. The mutex covers only the first number; the second belongs to
// the main thread, so call this there.
std::size_t SqlKeyValueStore::GetCompletionCount() const
{
    std::lock_guard<std::mutex> lock(m_completionMutex);
    return m_completionAnswers + m_deliveringAnswers;
}

void SqlKeyValueStore::OnCacheFolderMoved(const std::string&, const std::string& newRoot)
{
    // The new root replaces only the root; the store's own sub-folder is appended again.
    if (m_scope == StoreScope::Cache)
        MoveTo(FolderForRoot(newRoot));
}

void SqlKeyValueStore::OnUserFolderMoved(const std::string&, const std::string& newRoot)
{
    if (m_scope == StoreScope::User)
        MoveTo(FolderForRoot(newRoot));
}

void SqlKeyValueStore::WriterMain(int number)
{
    char name[32];
    std::snprintf(name, sizeof name, "FileSystemSQL-%d", number);
    hal::SetThreadName(name);
    content::services::ConfigureStoreWriterPools();

    // SQLite must be configured before the database opens. If either step fails the loop below
    // still runs, so that queued jobs get their error answers.
    bool opened = ConfigureSqlite();
    // Seeds only when this instance has no file yet; later starts keep what the instance has
    // written itself.
    if (opened && !m_seedSource.empty() && !content::services::IsFile(m_database->GetFilePath()) &&
        content::services::IsFile(m_seedSource))
        m_database->SeedFrom(m_seedSource);
    opened = opened && m_database->Open();
    m_failed.store(!opened, std::memory_order_release);
    m_sizeInBytes.store(m_database->GetSizeInBytes(), std::memory_order_relaxed);

    for (;;) {
        Job job;
        bool stopping;
        {
            std::unique_lock<std::mutex> lock(m_queueMutex);
            if (m_queue.empty()) {
                // Idle: the size the main thread reads catches up with the writes.
                lock.unlock();
                // Done without the lock, so that a caller of Queue does not wait for the size to
                // be read. Jobs that arrive meanwhile are seen by the wait condition below.
                m_database->RefreshSize();
                m_sizeInBytes.store(m_database->GetSizeInBytes(), std::memory_order_relaxed);
                lock.lock();
            }
            // The timeout brings an idle writer round twice a second, which repeats the size
            // refresh above.
            m_queueWake.wait_for(lock, std::chrono::milliseconds(500),
                                 [this] { return !m_queue.empty() || m_stopping; });
            // Stopping counts only once the queue is empty, so writes accepted before the
            // destructor ran are carried out.
            if (m_queue.empty()) {
                if (m_stopping)
                    break;
                continue;
            }
            job = std::move(m_queue.front());
            m_queue.pop_front();
            stopping = m_stopping;
        }
        // A closing store still writes what it was given, but nobody waits for reads any more.
        if (stopping && job.type == JobType::Get) {
            // Handed over instead of dropped, so that its callbacks are not destroyed on the
            // writer thread.
            job.type = JobType::Discard;
            Complete(std::move(job));
            continue;
        }
        Execute(job);
    }
    m_database->Close();
    content::services::OnThreadPoolsExit();
}

void SqlKeyValueStore::Execute(Job& job)
{
    // Wipe and Move go on with a closed database, because both open it again themselves; a wipe
    // can bring a failed store back to work.
    if (!m_database->IsOpen() && job.type != JobType::Wipe && job.type != JobType::Move) {
        job.error = {kErrorFailed, 0};
        Complete(std::move(job));
        return;
    }
    switch (job.type) {
    // ExecuteGet completes its job itself, possibly after several row blocks, so this case must
    // return and not reach the Complete below.
    case JobType::Get: ExecuteGet(job); return;
    case JobType::Put:
        // Zero means success; another number becomes the first half of the error pair.
        if (const std::int32_t error = m_database->Put(job.key, job.value))
            job.error = {error, 0};
        break;
    case JobType::Delete:
        if (const std::int32_t error = m_database->Delete(job.key))
            job.error = {error, 0};
        break;
    case JobType::Wipe: {
        // Only this store's own file goes: the folder may hold other stores and the disk cache.
        m_database->Close();
        m_database->DeleteFiles();
        // Covers the case that the folder itself has gone since the store was opened.
        content::services::CreateDirectories(m_folder);
        const bool opened = m_database->Open();
        m_failed.store(!opened, std::memory_order_release);
        if (!opened)
            job.error = {kErrorFailed, 0};
        break;
    }
    case JobType::Begin:
        if (!m_database->Begin())
            job.error = {kErrorFailed, 0};
        break;
    case JobType::End:
        if (!m_database->End())
            job.error = {kErrorFailed, 0};
        break;
    case JobType::Move: ExecuteMove(job); break;
    case JobType::Rows:
    case JobType::Discard: break;
    }
    m_sizeInBytes.store(m_database->GetSizeInBytes(), std::memory_order_relaxed);
    Complete(std::move(job));
}

void SqlKeyValueStore::ExecuteGet(Job& job)
{
    // A blob read gives a single answer, with the value carried in the job itself.
    if (m_layout == StoreLayout::Blob) {
        if (const std::int32_t error = m_database->Get(job.key, job.value))
            job.error = {error, 0};
        Complete(std::move(job));
        return;
    }
    const content::CategoryKey split = content::SplitCategoryKey(job.key);
    // The category layout reads whole tables only. Another kind of key ends as Discard, and no
    // callback runs for it.
    if (!split.hasSeparator || split.name != "*") {
        job.type = JobType::Discard;
        Complete(std::move(job));
        return;
    }
    // Rows gather in buffers of the writer's own that stay in its cache, and each full run goes
    // over in one copy the main thread alone reads. Copying row by row into memory the main
    // thread had read makes every row wait for its cache lines: SQLite's lock on the next step
    // drains the pending stores first.
    std::vector<std::uint8_t> bytes;
    std::vector<RowBlock::Row> rows;
    // Sends the gathered rows as one block. The vectors are copied and then cleared, so their
    // capacity serves the next run. An empty run sends nothing, and DeliverRows relies on each
    // block having a row.
    auto flush = [&] {
        if (rows.empty())
            return;
        Job block;
        block.type = JobType::Rows;
        block.userByte = job.userByte;
        block.callbacks = job.callbacks;
        block.rows = MakeShared<RowBlock>(RowBlock{bytes, rows});
        Complete(std::move(block));
        bytes.clear();
        rows.clear();
    };
    // False means that the table does not exist, which becomes a failure below. An existing but
    // empty table gives just the end marker.
    const bool known = m_database->Enumerate(split.table, [&](std::string_view key, std::span<const std::uint8_t> value) {
        // Reserved at the first row, so a missing or empty table costs no allocation.
        if (rows.capacity() == 0) {
            bytes.reserve(kRowBatchBytes);
            rows.reserve(kRowBatch);
        }
        // A first row with key "ab" and a 3-byte value is stored as {0, 2, 2, 3}, and the next key
        // starts at offset 5.
        const auto keyOffset = static_cast<std::uint32_t>(bytes.size());
        bytes.insert(bytes.end(), key.begin(), key.end());
        const auto valueOffset = static_cast<std::uint32_t>(bytes.size());
        bytes.insert(bytes.end(), value.begin(), value.end());
        rows.push_back({keyOffset, static_cast<std::uint32_t>(key.size()), valueOffset,
                        static_cast<std::uint32_t>(value.size())});
        // Tested after the row is added, so a row is never split. One large value can take a block
        // past 64 KiB, and the block is then sent at once.
        if (rows.size() >= kRowBatch || bytes.size() >= kRowBatchBytes)
            flush();
    });
    // Sends the last, partly filled run before the end marker, so the marker arrives after all
    // rows.
    flush();
    if (!known) {
        job.error = {kErrorNotFound, 0};
    } else {
        // The end marker carries the operation's own callbacks, so their last reference is
        // released by the main thread.
        job.key = kEndOfRows;
        job.value.clear();
    }
    Complete(std::move(job));
}

// Announces the move, closes the database, moves the file and opens the database again at
// whichever path holds it. Runs on the writer thread, so no read or write of this store can come
// in between.
void SqlKeyValueStore::ExecuteMove(Job& job)
{
    const std::string oldFolder = m_folder;
    const std::string oldFile = m_database->GetFilePath();
    const std::string newFolder = job.key;
    const std::string newFile = content::services::JoinPath(newFolder, m_fileName + kFileExtension);
    // Already there: the sink is not told, and the job ends without an error.
    if (ComparePaths(oldFile, newFile))
        return;

    // Read once, so both notices go to the same sink even if another is set meanwhile. The sink
    // has to stay alive until the second one is sent.
    LauncherMoveSink* sink = GetLauncherMoveSink();
    if (sink)
        sink->SendFileMoving(oldFile, newFile);

    hal::ErrorCode error;
    if (!content::services::CreateDirectories(newFolder, &error)) {
        // Nothing moved; the file stays open where it is.
    } else if (const bool wasInTransaction = m_database->IsInTransaction(); !m_database->Close()) {
        // The database did not close, so its file is left alone and the move is reported as busy.
        error = {EBUSY, 0};
    } else {
        bool moved = content::services::Move(oldFile, newFile, &error);
        // Either half of the error pair may say that the target exists, so both are tested.
        if (!moved && (error.windowsError == hal::kErrorFileExists || error.windowsError == hal::kErrorAlreadyExists ||
                       error.crtError == EEXIST)) {
            // A leftover file at the target (and its log) would replace or corrupt ours.
            content::StoreDatabase stale(m_layout);
            // This object is never opened; it only serves to delete the files that belong to the
            // target path.
            stale.SetFilePath(newFile);
            stale.DeleteFiles();
            moved = content::services::Move(oldFile, newFile, &error);
        }
        if (moved) {
            // Clears what a failed first attempt may have left.
            error = {};
            // A clean close leaves no log; one that stayed behind belongs with the file.
            const std::string oldLog = oldFile + "-wal";
            if (content::services::IsFile(oldLog))
                content::services::Move(oldLog, newFile + "-wal");
            // SQLite rebuilds this shared-memory index from the log, so it is deleted and not
            // moved.
            if (content::services::IsFile(oldFile + "-shm"))
                content::services::DeleteFile(oldFile + "-shm");
            // Changed only after a successful move; otherwise the Open below goes back to the old
            // file.
            m_folder = newFolder;
            m_database->SetFilePath(newFile);
            // Other stores may still have files in the old folder. It then stays, and the failure
            // is ignored.
            content::services::RemoveEmptyDirectory(oldFolder);
        } else if (!IsError(error)) {
            // An all-zero pair reads as success, so a failure that came without a code gets a
            // general one.
            error = {kErrorFailed, 0};
        }
        const bool opened = m_database->Open();
        m_failed.store(!opened, std::memory_order_release);
        // Closing ended the open transaction. A new one begins, so that the End operation still to
        // come finds one.
        if (opened && wasInTransaction)
            m_database->Begin();
    }
    // MoveTo attaches no callbacks, so the sink is where the outcome is reported.
    if (sink)
        sink->SendMoveResult(error, oldFile, newFile);
    job.error = error;
}

// Called by the writer, and by Queue when there is no writer. This is the one way into
// m_completions, which keeps the list, the answer count and the flag in step.
void SqlKeyValueStore::Complete(Job&& job)
{
    std::lock_guard<std::mutex> lock(m_completionMutex);
    // Counted before the job is moved into the list, while its rows can still be read.
    m_completionAnswers += job.Answers();
    m_completions.push_back(std::move(job));
    m_hasCompletions.store(true, std::memory_order_release);
}

// Expects a row block at the front and a budget above zero. Takes one from the budget for each row
// and leaves nextRow where the next pump has to go on.
void SqlKeyValueStore::DeliverRows(std::size_t& budget)
{
    // The block and the callbacks are held once for the run of rows this pump delivers from the
    // block, not once per row. A callback that pumps again may deliver rows of this block and
    // pop it: the front is read again after every call, and the run ends once it is another job.
    const shared_ptr<RowBlock> rows = m_delivering.front().rows;
    const shared_ptr<Callbacks> callbacks = m_delivering.front().callbacks;
    const ValueCallback* onValue = callbacks && callbacks->onValue ? &callbacks->onValue : nullptr;
    const std::uint8_t* bytes = rows->bytes.data();
    std::string key;
    do {
        Job& front = m_delivering.front();
        const RowBlock::Row& row = rows->rows[front.nextRow++];
        // The position is advanced and a finished block removed before the callback runs, so a
        // nested pump continues with the next row. The local reference keeps the bytes alive.
        if (front.nextRow == rows->rows.size())
            m_delivering.pop_front();
        --budget;
        --m_deliveringAnswers;
        // Without a value callback the rows are still counted off, so the block drains all the
        // same.
        if (onValue) {
            key.assign(reinterpret_cast<const char*>(bytes) + row.keyOffset, row.keySize);
            (*onValue)(key, std::span<const std::uint8_t>(bytes + row.valueOffset, row.valueSize));
        }
    } while (budget > 0 && !m_delivering.empty() && m_delivering.front().rows.Get() == rows.Get());
}

void SqlKeyValueStore::DeliverCompletions()
{
    // Answers move to the main thread's own list in one step, then leave it one by one: the
    // writer is held up once per pump, not once per row, and a callback that pumps again (a
    // settings group waiting for its load) still sees the answers in order.
    // The flag spares the writer a contended mutex while the main thread pumps an idle store.
    if (m_deliveringAnswers < kCompletionsPerPump && m_hasCompletions.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(m_completionMutex);
        // Whole jobs are taken until at least 99 answers are at hand. One block of 256 rows is
        // therefore enough, and its rest stays in m_delivering for later pumps.
        while (m_deliveringAnswers < kCompletionsPerPump && !m_completions.empty()) {
            const std::size_t answers = m_completions.front().Answers();
            m_completionAnswers -= answers;
            m_deliveringAnswers += answers;
            m_delivering.push_back(std::move(m_completions.front()));
            m_completions.pop_front();
        }
        // Relaxed order is enough here, because Complete sets the flag under the same mutex.
        m_hasCompletions.store(!m_completions.empty(), std::memory_order_relaxed);
    }
    std::size_t budget = kCompletionsPerPump;
    while (budget > 0 && !m_delivering.empty()) {
        Job& front = m_delivering.front();
        if (front.type == JobType::Rows) {
            DeliverRows(budget);
            continue;
        }
        --budget;
        --m_deliveringAnswers;
        // Taken off the list before its callback runs, so a nested pump starts at the following
        // job. The local job keeps the callbacks alive during the call.
        Job job = std::move(front);
        m_delivering.pop_front();
        if (job.type == JobType::Discard || !job.callbacks)
            continue;
        const Callbacks& callbacks = *job.callbacks;
        // Failures are handled before the type is looked at, so they reach onFailed for every kind
        // of operation, with the key that was asked for.
        if (IsError(job.error)) {
            if (callbacks.onFailed)
                callbacks.onFailed(job.key, job.error.crtError, core::FormatErrorCode(job.error));
            continue;
        }
        switch (job.type) {
        // Serves both a blob value and the end marker of a category read.
        case JobType::Get:
            if (callbacks.onValue)
                callbacks.onValue(job.key, job.value);
            break;
        case JobType::Put:
        case JobType::Delete:
            if (callbacks.onKeyDone)
                callbacks.onKeyDone(job.key);
            break;
        case JobType::Wipe:
            if (callbacks.onDone)
                callbacks.onDone();
            break;
        // Begin, End and Move have no success callback; for a transaction step, silence means that
        // it worked.
        default: break;
        }
    }
}

// Gives each open store one turn. The callbacks run on a copy of the list without the registry
// lock, so they may open stores or pump again. A store opened by a callback joins at the next
// pump.
void SqlKeyValueStore::PumpCompletions()
{
    OpenStores& stores = Stores();
    std::vector<weak_ptr<SqlKeyValueStore>> snapshot;
    {
        std::lock_guard<std::mutex> lock(stores.mutex);
        std::erase_if(stores.stores, [](const weak_ptr<SqlKeyValueStore>& entry) { return entry.Expired(); });
        snapshot = stores.stores;
    }
    std::uint64_t userBytes = 0;
    std::uint64_t cacheBytes = 0;
    for (const weak_ptr<SqlKeyValueStore>& entry : snapshot) {
        // The strong reference keeps the store alive through its own callbacks. If one of them
        // drops the last other reference, the store is destroyed here, on the pumping thread.
        shared_ptr<SqlKeyValueStore> store = entry.Lock();
        if (!store)
            continue;
        store->DeliverCompletions();
        (store->m_scope == StoreScope::User ? userBytes : cacheBytes) += store->GetSizeInBytes();
    }
    // Published after the whole round, so readers see the previous totals until then.
    stores.userBytes.store(userBytes, std::memory_order_relaxed);
    stores.cacheBytes.store(cacheBytes, std::memory_order_relaxed);
}

// Both totals date from the last finished pump and are 0 before the first one.
std::uint64_t SqlKeyValueStore::GetUserScopeBytes() { return Stores().userBytes.load(std::memory_order_relaxed); }
std::uint64_t SqlKeyValueStore::GetCacheScopeBytes() { return Stores().cacheBytes.load(std::memory_order_relaxed); }

}  // namespace kor
