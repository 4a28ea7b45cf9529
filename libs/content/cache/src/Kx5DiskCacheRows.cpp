#include "content/cache/Kx5DiskCache.h"

#include "content/cache/src/CoreServices.h"
#include "content/cache/src/Kx5DiskCacheRecords.h"
#include "content/kx5/Kx5ArchiveIndex.h"
#include "content/kx5/Kx5Container.h"
#include "content/kx5/src/Kx5Log.h"
#include "content/kx5/src/formats/BigEndian.h"
#include "core/hash/Crc32.h"

#include <sqlite3.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// One archive's file: opening (a damaged file is deleted and made again), the schema, closing,
// and reading, writing and deleting one row. A row is only ever served after its data checked out:
// the files run without journal and synchronous writes, so a killed writer may leave a torn page.
//
// Row layout (tables cache and cache_index, KEY INTEGER PRIMARY KEY, DATA BLOB, VERSION INTEGER,
// CRC INTEGER): VERSION the group's version, CRC the group's CRC-32 plus the storage form (the
// table's row: the master CRC plus 1). DATA in form 1:
//   0    4  magic "ZLB" 0x01
//   4    4  unwrapped length, big-endian
//   8    .  zlib stream (RFC 1950) of the bytes
//   n-4  4  identity check, big-endian (RowIdentity)
// and in form 2 the content container as fetched. The CRC and VERSION columns are the table's, not
// the data's: the table's CRC covers the container, which form 1 does not keep, so the identity
// check is what ties a form-1 row's data to its group. Readers that stop at the stream's end skip
// it; rows made before it are refetched once (a core file, which this cache never writes, is read
// without it).
namespace kor {
namespace {

constexpr std::uint8_t kWrapMagic[4] = {0x5A, 0x4C, 0x42, 0x01};
constexpr std::size_t kWrapHeader = 8;
constexpr std::size_t kIdentitySize = 4;

const char* const kCreateSchema =
    "CREATE TABLE IF NOT EXISTS cache(KEY INTEGER PRIMARY KEY,DATA BLOB,VERSION INTEGER,CRC INTEGER);"
    "CREATE TABLE IF NOT EXISTS cache_index(KEY INTEGER PRIMARY KEY,DATA BLOB,VERSION INTEGER,CRC INTEGER);";
const char* const kPragmas =
    "PRAGMA page_size;PRAGMA page_count;PRAGMA freelist_count;PRAGMA temp_store=MEMORY;"
    "PRAGMA journal_mode=OFF;PRAGMA synchronous=OFF;PRAGMA auto_vacuum=NONE;";

const char* const kStatementTexts[kStmtCount] = {
    "PRAGMA page_count;",
    "PRAGMA freelist_count;",
    "INSERT OR REPLACE INTO cache(KEY,DATA,VERSION,CRC) VALUES(?,?,?,?);",
    "INSERT OR REPLACE INTO cache_index(KEY,DATA,VERSION,CRC) VALUES(1,?,?,?)",
    "SELECT DATA,VERSION,CRC FROM cache WHERE KEY = ?",
    "SELECT DATA,VERSION,CRC FROM cache_index WHERE KEY = 1",
    "SELECT DATA,VERSION,CRC,KEY FROM cache",
    "DELETE FROM cache WHERE KEY = ?",
    "DELETE FROM cache_index WHERE KEY = 1",
    "BEGIN",
    "END",
    "SELECT KEY, CRC, VERSION FROM cache",
};

std::uint32_t ReadBigEndian32(const std::uint8_t* bytes)
{
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

// CRC-32 over the row's place (archive, group, and the table's CRC and version of the group, each
// big-endian 32-bit) and then the row's bytes before the check: data moved to another row, or
// left from another version of the group, fails it, as does a damaged byte.
std::uint32_t RowIdentity(const Kx5DiskCache::Request& place, const std::uint8_t* row, std::size_t length)
{
    std::uint8_t head[16];
    Kx5::detail::StoreBigEndian32(head, static_cast<std::uint32_t>(place.archive));
    Kx5::detail::StoreBigEndian32(head + 4, static_cast<std::uint32_t>(place.group));
    Kx5::detail::StoreBigEndian32(head + 8, place.crc);
    Kx5::detail::StoreBigEndian32(head + 12, place.version);
    uLong sum = crc32(0L, Z_NULL, 0);
    sum = crc32(sum, head, sizeof head);
    sum = crc32_z(sum, row, length);
    return static_cast<std::uint32_t>(sum);
}

int PragmaRow(void* argument, int columns, char** values, char** names)
{
    auto& record = *static_cast<Kx5DiskCache::FileRecord*>(argument);
    for (int i = 0; i < columns; ++i) {
        if (!names[i] || !values[i])
            continue;
        const auto value = static_cast<std::uint32_t>(std::strtoul(values[i], nullptr, 10));
        if (std::strcmp(names[i], "page_size") == 0)
            record.pageSize = value;
        else if (std::strcmp(names[i], "page_count") == 0)
            record.pageCount = value;
        else if (std::strcmp(names[i], "freelist_count") == 0)
            record.freelistCount = value;
    }
    return 0;
}

}  // namespace

// The statement of the record, prepared on first use; null with *code set on failure.
static sqlite3_stmt* Kx5Prepare(Kx5DiskCache::FileRecord& record, Kx5Statement which, int* code)
{
    *code = SQLITE_OK;
    if (!record.statements[which]) {
        *code = sqlite3_prepare_v2(record.db, kStatementTexts[which], -1, &record.statements[which], nullptr);
        if (*code != SQLITE_OK) {
            sqlite3_finalize(record.statements[which]);
            record.statements[which] = nullptr;
            if (Kx5IsDamageCode(*code))
                record.damaged = true;
            return nullptr;
        }
    }
    return record.statements[which];
}

// The cache thread's zlib streams: made on first use and reset for every row, so that a row costs
// no stream set-up. A stream that cannot be made stays absent (its rows fail).
struct Kx5DiskCache::ZlibStreams {
    z_stream deflater{};
    z_stream inflater{};
    bool hasDeflater = false;
    bool hasInflater = false;
};

void Kx5DiskCache::ZlibStreamsDeleter::operator()(ZlibStreams* streams) const
{
    if (streams->hasDeflater)
        deflateEnd(&streams->deflater);
    if (streams->hasInflater)
        inflateEnd(&streams->inflater);
    delete streams;
}

// Wraps bytes in form 1 for the request's row; false (nothing to store) when the compressor
// cannot run.
static bool Kx5Wrap(z_stream& stream, std::span<const std::uint8_t> bytes, const Kx5DiskCache::Request& place,
                    std::vector<std::uint8_t>& out, std::size_t& length)
{
    const std::size_t n = bytes.size();
    if (n > Kx5DiskCache::kMaxStoredLength)
        return false;
    // The buffer only grows: a row reuses the room of the largest before it without clearing it.
    const std::size_t bound = n + (n >> 12) + (n >> 14) + (n >> 25) + 21 + kIdentitySize;
    if (out.size() < bound)
        out.resize(bound);
    std::memcpy(out.data(), kWrapMagic, 4);
    Kx5::detail::StoreBigEndian32(out.data() + 4, static_cast<std::uint32_t>(n));
    if (deflateReset(&stream) != Z_OK)
        return false;
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = static_cast<uInt>(n);
    stream.next_out = out.data() + kWrapHeader;
    stream.avail_out = static_cast<uInt>(bound - kWrapHeader - kIdentitySize);
    const int result = deflate(&stream, Z_FINISH);
    if (result != Z_STREAM_END)
        return false;
    const std::size_t wrapped = stream.total_out + kWrapHeader;
    Kx5::detail::StoreBigEndian32(out.data() + wrapped, RowIdentity(place, out.data(), wrapped));
    length = wrapped + kIdentitySize;
    return true;
}

// ---- Opening and closing ---------------------------------------------------------------------

bool Kx5DiskCache::IsGivenUp(const FileRecord& record) const
{
    return record.openFailures >= m_options.openAttempts;
}

bool Kx5DiskCache::IsOpenDeferred(const FileRecord& record, std::int64_t now) const
{
    // A failed open left the file closed: the failure count says so without touching the handle.
    return IsGivenUp(record) || (record.openFailures > 0 && now < record.nextOpenAttemptMs);
}

bool Kx5DiskCache::OpenArchive(FileRecord& record)
{
    record.needsOpen = false;
    if (m_stopping.load() || record.archive < 0)
        return false;
    if (record.db)
        return true;
    // A file that would not open is tried again a few times, spaced out; meanwhile and afterwards
    // (until the next Init) the archive's requests answer missing instead of holding the thread.
    if (IsOpenDeferred(record, NowMs()))
        return false;
    for (int pass = 0; pass < 2; ++pass) {
        record.path = GetFilePath(static_cast<std::uint32_t>(record.archive), record.mode.load() == 0);
        if (record.damaged && record.mode.load() != 0 && !SetAsideForRemaking(record))
            break;
        record.ready = false;
        const bool created = !content::services::Exists(record.path);
        if (!CreateSchema(record, created)) {
            // A damaged main file is made again on the second pass.
            if (record.damaged && record.mode.load() != 0 && pass == 0)
                continue;
            break;
        }
        if (m_uncleanEnd.load() && !record.checked) {
            record.checked = true;
            bool ok = false;
            sqlite3_exec(
                record.db, "PRAGMA quick_check;",
                [](void* argument, int columns, char** values, char**) {
                    *static_cast<bool*>(argument) = columns > 0 && values[0] && std::strcmp(values[0], "ok") == 0;
                    return 1;
                },
                &ok, nullptr);
            if (!ok && record.mode.load() != 0) {
                Kx5Log(kLogWarning, "disk cache: %s failed its check after an unclean end", record.path.c_str());
                record.damaged = true;
                CloseFile(record);
                continue;
            }
        }
        if (created && record.mode.load() == 1)
            m_state[static_cast<std::size_t>(record.archive)]->verification = kNewFile;
        record.ready = true;
        record.openFailures = 0;
        m_openFiles.fetch_add(1);
        m_sizeDirty = true;
        return true;
    }
    ++record.openFailures;
    record.nextOpenAttemptMs = NowMs() + static_cast<std::int64_t>(m_options.openRetryMs);
    record.needsOpen = true;
    if (IsGivenUp(record))
        Kx5Log(kLogWarning,
               "disk cache: %s cannot be opened or made; archive %d is fetched from the network until the cache "
               "starts again",
               record.path.c_str(), record.archive);
    return false;
}

// Before a damaged main file is made again it is moved aside, beside it with ".damaged" appended
// (replacing the one an earlier damage left there, so that repeated damage cannot fill the disk),
// for whoever wants to see what happened to it. False when it cannot be moved: the archive is
// given up rather than its file deleted.
bool Kx5DiskCache::SetAsideForRemaking(FileRecord& record)
{
    SettleUncommitted(record, kMissing);
    record.ready = false;
    const bool discard = record.discard;
    record.damaged = false;
    record.discard = false;
    Archive& state = *m_state[static_cast<std::size_t>(record.archive)];
    std::lock_guard lock(state.mutex);
    if (record.db) {
        CloseFile(record);
        m_openFiles.fetch_sub(1);
    }
    if (content::services::IsFile(record.path)) {
        if (discard) {
            content::services::DeleteFile(record.path);
        } else {
            const std::string aside = record.path + ".damaged";
            if (content::services::IsFile(aside))
                content::services::DeleteFile(aside);
            hal::ErrorCode error;
            if (!content::services::Move(record.path, aside, &error)) {
                Kx5Log(kLogWarning, "disk cache: %s is damaged and cannot be set aside as %s (%s)",
                       record.path.c_str(), aside.c_str(), core::FormatErrorCode(error).c_str());
                record.openFailures = m_options.openAttempts - 1;
                return false;
            }
            Kx5Log(kLogWarning, "disk cache: %s is damaged or not laid out as a cache file; set aside as %s and made again",
                   record.path.c_str(), aside.c_str());
        }
    }
    for (std::uint8_t& value : state.groupStates) {
        if (value == kValid)
            value = kUndecided;
    }
    state.missingCount = static_cast<std::uint32_t>(state.groupStates.size());
    return true;
}

// Tables that exist hold exactly the columns KEY (the integer primary key), DATA, VERSION and CRC:
// a file laid out otherwise would fail every statement without a damage code, for good. Checked
// before the schema is made, so that a file set aside is kept as it was found. SQLITE_SCHEMA for
// another layout, else the code of the check itself.
int Kx5DiskCache::CheckLayout(FileRecord& record)
{
    static constexpr const char* kColumns[] = {"KEY", "DATA", "VERSION", "CRC"};
    for (const char* table : {"cache", "cache_index"}) {
        const std::string sql = std::string("PRAGMA table_info(") + table + ");";
        sqlite3_stmt* statement = nullptr;
        int code = sqlite3_prepare_v2(record.db, sql.c_str(), -1, &statement, nullptr);
        if (code != SQLITE_OK) {
            sqlite3_finalize(statement);
            return code;
        }
        std::size_t count = 0;
        bool matches = true;
        while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
            const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(statement, 2));
            const bool key = sqlite3_column_int(statement, 5) != 0;
            if (count >= std::size(kColumns) || !name || sqlite3_stricmp(name, kColumns[count]) != 0 ||
                key != (count == 0) || (count == 0 && (!type || sqlite3_stricmp(type, "INTEGER") != 0)))
                matches = false;
            ++count;
        }
        sqlite3_finalize(statement);
        if (code != SQLITE_DONE)
            return code;
        if (count != 0 && (!matches || count != std::size(kColumns)))
            return SQLITE_SCHEMA;
    }
    return SQLITE_OK;
}

bool Kx5DiskCache::CreateSchema(FileRecord& record, bool isNew)
{
    int code = sqlite3_open_v2(record.path.c_str(), &record.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (code == SQLITE_OK) {
        code = CheckLayout(record);
        if (code == SQLITE_OK)
            code = sqlite3_exec(record.db, kCreateSchema, nullptr, nullptr, nullptr);
        if (code != SQLITE_OK) {
            sqlite3_close(record.db);
            record.db = nullptr;
        }
    } else {
        sqlite3_close(record.db);
        record.db = nullptr;
    }
    if (code != SQLITE_OK) {
        if (code == SQLITE_ERROR || Kx5IsDamageCode(code))
            record.damaged = true;
        return false;
    }
    std::string pragmas = kPragmas;
    if (isNew)
        pragmas += "PRAGMA application_id=" + std::to_string(kApplicationId) +
                   ";PRAGMA user_version=" + std::to_string(kUserVersion) + ";";
    else
        pragmas += "PRAGMA application_id;PRAGMA user_version;";
    sqlite3_exec(record.db, pragmas.c_str(), PragmaRow, &record, nullptr);
    return true;
}

bool Kx5DiskCache::CloseFile(FileRecord& record)
{
    if (record.verifying.load())
        record.stopVerification = true;
    bool ok = true;
    for (sqlite3_stmt*& statement : record.statements) {
        if (statement) {
            sqlite3_reset(statement);
            ok = sqlite3_finalize(statement) == SQLITE_OK && ok;
            statement = nullptr;
        }
    }
    if (!record.db)
        return ok;
    // Closing ends an open transaction without its rows.
    SettleUncommitted(record, kMissing);
    const int code = sqlite3_close(record.db);
    if (code == SQLITE_OK) {
        record.db = nullptr;
        record.needsOpen = true;
        record.inTransaction = false;
    } else if (Kx5IsDamageCode(code)) {
        record.damaged = true;
    }
    return ok && code == SQLITE_OK;
}

// ---- Rows ------------------------------------------------------------------------------------

std::int32_t Kx5DiskCache::ReadGroup(FileRecord& record, Request& request)
{
    const auto archive = static_cast<std::uint32_t>(request.archive);
    MarkBusyState(archive, request.group, kBusy);
    Result result;
    result.request = request;
    result.request.data = nullptr;
    result.outcome = kOutcomeMissing;

    const bool table = request.group == -1;
    int code = SQLITE_OK;
    sqlite3_stmt* statement = Kx5Prepare(record, table ? kStmtSelectIndex : kStmtSelect, &code);
    if (!statement) {
        // Answered missing rather than left busy: the client would wait on it for ever.
        PushResult(std::move(result));
        MarkBusyState(archive, request.group, kMissing);
        return 0;
    }
    if (!table)
        code = sqlite3_bind_int(statement, 1, request.group);
    bool failed = false;
    bool deleteRow = false;
    if (code == SQLITE_OK) {
        code = sqlite3_step(statement);
        if (code == SQLITE_ROW) {
            const auto version = static_cast<std::uint32_t>(sqlite3_column_int(statement, 1));
            const auto crc = static_cast<std::uint32_t>(sqlite3_column_int(statement, 2));
            const std::uint32_t form = table ? 1u : static_cast<std::uint32_t>(request.storageForm);
            const bool matches = (table && request.fromCoreFile) ||
                                 (crc == request.crc + form && version == request.version);
            if (matches) {
                const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, 0));
                const auto length = static_cast<std::size_t>(sqlite3_column_bytes(statement, 0));
                // The row's own values: the same as the request's, but for a table read from a core
                // file, which is taken whatever they are.
                Request decodeAs = request;
                decodeAs.storageForm = static_cast<std::int32_t>(form);
                decodeAs.crc = crc - form;
                decodeAs.version = version;
                if (DecodeRow(data, length, decodeAs, result.data))
                    result.outcome = kOutcomeFound;
                else
                    deleteRow = true;
            } else {
                deleteRow = true;
            }
            code = SQLITE_OK;
        } else if (code == SQLITE_DONE) {
            code = SQLITE_OK;
        } else {
            failed = true;
        }
    } else {
        failed = true;
    }
    sqlite3_reset(statement);
    if (failed && Kx5IsLockCode(code)) {
        PushRetry(std::move(request));
        return 2;
    }
    if (failed) {
        if (Kx5IsDamageCode(code))
            record.damaged = true;
        result.outcome = kOutcomeBusy;
        result.data = ByteBuffer();
    }
    if (deleteRow && record.mode.load() != 0) {
        Request removal = request;
        removal.kind = kDelete;
        removal.data = nullptr;
        if (DeleteGroup(record, removal) == 2) {
            PushRetry(std::move(request));
            return 2;
        }
    }
    const std::uint8_t finalState = result.outcome == kOutcomeFound ? kValid : kMissing;
    PushResult(std::move(result));
    MarkBusyState(archive, request.group, finalState);
    return failed ? 0 : 1;
}

bool Kx5DiskCache::DecodeRow(const std::uint8_t* data, std::size_t length, const Request& request, ByteBuffer& out)
{
    out = ByteBuffer();
    if (!data || length == 0)
        return false;
    if (length >= 4 && std::memcmp(data, kWrapMagic, 4) == 0) {
        if (length < kWrapHeader)
            return false;
        const std::uint32_t stored = ReadBigEndian32(data + 4);
        if (stored > kMaxStoredLength)
            return false;
        // Checked before anything is inflated: only this group's data is worth the work.
        std::size_t streamLength = length - kWrapHeader;
        const bool identified = length >= kWrapHeader + kIdentitySize &&
                                ReadBigEndian32(data + length - kIdentitySize) ==
                                    RowIdentity(request, data, length - kIdentitySize);
        if (identified)
            streamLength -= kIdentitySize;
        else if (!request.fromCoreFile)
            return false;
        if (streamLength == 0)
            return stored == 0;
        // Found only when the stream ends, its Adler-32 checked, at exactly the stored length: a
        // stream that wants more room than that, or ends short of it, is damage.
        std::uint8_t scratch = 0;
        if (stored > 0)
            out.Resize(stored);
        if (!m_zlib)
            m_zlib.reset(new ZlibStreams);
        if (!m_zlib->hasInflater)
            m_zlib->hasInflater = inflateInit2(&m_zlib->inflater, 15) == Z_OK;
        z_stream& stream = m_zlib->inflater;
        if (!m_zlib->hasInflater || inflateReset(&stream) != Z_OK) {
            out = ByteBuffer();
            return false;
        }
        stream.next_in = const_cast<Bytef*>(data + kWrapHeader);
        stream.avail_in = static_cast<uInt>(streamLength);
        stream.next_out = stored > 0 ? out.Data() : &scratch;
        stream.avail_out = stored > 0 ? static_cast<uInt>(stored) : 1u;
        const int result = inflate(&stream, Z_FINISH);
        const std::size_t produced = stream.total_out;
        if (result != Z_STREAM_END || produced != stored || (identified && stream.avail_in != 0)) {
            out = ByteBuffer();
            return false;
        }
        return true;
    }
    if (request.storageForm != 2)
        return false;
    // A container as fetched (the worker keeps two reserved bytes after it): it must still be the
    // container the table names.
    const std::span<const std::uint8_t> bytes(data, length);
    Kx5::ContainerHeader header;
    if (!Kx5::ReadContainerHeader(bytes, header) || header.totalSize > length)
        return false;
    const std::span<const std::uint8_t> container = bytes.first(static_cast<std::size_t>(header.totalSize));
    if (m_options.checkContainers && hash::Crc32(container) != request.crc)
        return false;
    const std::shared_ptr<const Kx5ArchiveIndex> table = m_host.GetPublishedTable(static_cast<std::uint32_t>(request.archive));
    if (!table)
        return false;
    // The digest was checked when the container was fetched; on the disk the CRC-32 catches torn
    // and flipped bytes at a fraction of the digest's cost.
    const auto group = static_cast<std::uint32_t>(request.group);
    ByteBuffer decoded;
    if (Kx5::DecompressContainer(decoded, container) != Kx5::kStatusOk)
        return false;
    const std::uint32_t files = table->GetFileCount(group);
    if (files > 1) {
        std::string error;
        if (!Kx5::RelayoutGroup(out, decoded.Span(), files, &error))
            return false;
        return true;
    }
    out = std::move(decoded);
    return true;
}

std::int32_t Kx5DiskCache::WriteGroup(FileRecord& record, Request& request)
{
    if (record.mode.load() == 0)
        return 1;
    const auto archive = static_cast<std::uint32_t>(request.archive);
    MarkBusyState(archive, request.group, kBusy);
    const bool table = request.group == -1;
    int code = SQLITE_OK;
    sqlite3_stmt* statement = Kx5Prepare(record, table ? kStmtInsertIndex : kStmtInsert, &code);
    if (!statement) {
        MarkBusyState(archive, request.group, kMissing);
        return 0;
    }
    const std::span<const std::uint8_t> bytes =
        request.data ? request.data->Span() : std::span<const std::uint8_t>{};
    const std::int32_t form = table ? 1 : request.storageForm;
    std::vector<std::uint8_t>& wrapped = m_wrapBuffer;
    std::span<const std::uint8_t> stored = bytes;
    if (form == 1) {
        if (!m_zlib)
            m_zlib.reset(new ZlibStreams);
        if (!m_zlib->hasDeflater)
            m_zlib->hasDeflater = deflateInit2(&m_zlib->deflater, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8,
                                               Z_DEFAULT_STRATEGY) == Z_OK;
        std::size_t length = 0;
        if (!m_zlib->hasDeflater || !Kx5Wrap(m_zlib->deflater, bytes, request, wrapped, length)) {
            // No row rather than one that claims data it does not hold.
            Kx5Log(kLogWarning, "disk cache: group %d/%d of %zu bytes could not be compressed; not stored",
                   request.archive, request.group, bytes.size());
            MarkBusyState(archive, request.group, kMissing);
            return 0;
        }
        stored = std::span<const std::uint8_t>(wrapped.data(), length);
    } else if (bytes.size() > kMaxStoredLength) {
        MarkBusyState(archive, request.group, kMissing);
        return 0;
    }
    int column = 1;
    if (!table)
        code = sqlite3_bind_int(statement, column++, request.group);
    if (code == SQLITE_OK)
        code = sqlite3_bind_blob(statement, column++, stored.data(), static_cast<int>(stored.size()), SQLITE_STATIC);
    if (code == SQLITE_OK)
        code = sqlite3_bind_int(statement, column++, static_cast<int>(request.version));
    if (code == SQLITE_OK)
        code = sqlite3_bind_int(statement, column++, static_cast<int>(request.crc + static_cast<std::uint32_t>(form)));
    if (code == SQLITE_OK)
        code = sqlite3_step(statement);
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (code == SQLITE_DONE) {
        // Inside a transaction the row is not stored until the commit: the group stays busy till
        // then (a kill before it loses the row).
        if (record.inTransaction)
            record.uncommitted.push_back(request.group);
        else
            MarkBusyState(archive, request.group, kValid);
        return 1;
    }
    if (Kx5IsLockCode(code)) {
        PushRetry(std::move(request));
        return 2;
    }
    if (Kx5IsDamageCode(code))
        record.damaged = true;
    MarkBusyState(archive, request.group, kMissing);
    return 0;
}

void Kx5DiskCache::SettleUncommitted(FileRecord& record, std::uint8_t state)
{
    std::vector<std::int32_t> groups;
    groups.swap(record.uncommitted);
    for (const std::int32_t group : groups)
        MarkBusyState(static_cast<std::uint32_t>(record.archive), group, state);
}

std::int32_t Kx5DiskCache::DeleteGroup(FileRecord& record, Request& request)
{
    if (record.mode.load() == 0)
        return 1;
    const auto archive = static_cast<std::uint32_t>(request.archive);
    MarkBusyState(archive, request.group, kBusy);
    const bool table = request.group == -1;
    int code = SQLITE_OK;
    sqlite3_stmt* statement = Kx5Prepare(record, table ? kStmtDeleteIndex : kStmtDelete, &code);
    if (!statement) {
        MarkBusyState(archive, request.group, kMissing);
        return 0;
    }
    if (!table)
        code = sqlite3_bind_int(statement, 1, request.group);
    if (code == SQLITE_OK)
        code = sqlite3_step(statement);
    sqlite3_reset(statement);
    if (Kx5IsLockCode(code)) {
        PushRetry(std::move(request));
        return 2;
    }
    if (Kx5IsDamageCode(code))
        record.damaged = true;
    std::erase(record.uncommitted, request.group);
    MarkBusyState(archive, request.group, kMissing);
    return code == SQLITE_DONE ? 1 : 0;
}

void Kx5DiskCache::WriteBatch(Request& request)
{
    FileRecord& record = *m_mainRecords[static_cast<std::size_t>(request.archive)];
    Archive& state = *m_state[static_cast<std::size_t>(request.archive)];
    int code = SQLITE_OK;
    if (!record.inTransaction) {
        if (sqlite3_stmt* begin = Kx5Prepare(record, kStmtBegin, &code)) {
            code = sqlite3_step(begin);
            sqlite3_reset(begin);
            if (code == SQLITE_DONE)
                record.inTransaction = true;
            else if (Kx5IsDamageCode(code))
                record.damaged = true;
        }
    }
    std::int32_t result = WriteGroup(record, request);
    if (result != 0 && !m_stopping.load()) {
        // The archive's other queued writes and deletes join the transaction, giving way to reads
        // of priority 0 and 1.
        std::unique_lock lock(m_workMutex);
        for (std::size_t i = m_work.size(); i > 0 && (state.queuedWrites > 0 || state.queuedDeletes > 0);) {
            --i;
            if (m_stopping.load() || record.damaged)
                break;
            Request& entry = m_work[i];
            if (entry.priority == 2) {
                std::lock_guard incoming(m_incomingMutex);
                if (m_waitingByPriority[0] > 0 || m_waitingByPriority[1] > 0)
                    break;
            }
            if (entry.archive != request.archive || (entry.kind != kWrite && entry.kind != kDelete))
                continue;
            Request taken = std::move(entry);
            m_work.erase(m_work.begin() + static_cast<std::ptrdiff_t>(i));
            if (taken.kind == kWrite)
                --state.queuedWrites;
            else
                --state.queuedDeletes;
            lock.unlock();
            result = taken.kind == kWrite ? WriteGroup(record, taken) : DeleteGroup(record, taken);
            lock.lock();
            if (result == 0)
                break;
            if (i > m_work.size())
                i = m_work.size();
        }
    }
    if (EndTransaction(record))
        PageStatisticsStep(record);
}

// A read and the reads of the same file and priority queued right behind it share one read
// transaction, so that the file's lock and page cache are checked once for all of them.
void Kx5DiskCache::ReadBatch(FileRecord& record, Request& request)
{
    if (record.inTransaction || !record.db) {
        ReadGroup(record, request);
        return;
    }
    int code = SQLITE_OK;
    sqlite3_stmt* begin = Kx5Prepare(record, kStmtBegin, &code);
    const bool batched = begin && sqlite3_step(begin) == SQLITE_DONE;
    if (begin)
        sqlite3_reset(begin);
    record.inTransaction = batched;
    ReadGroup(record, request);
    Archive& state = *m_state[static_cast<std::size_t>(request.archive)];
    while (batched && !m_stopping.load() && !record.damaged) {
        Request next;
        {
            std::lock_guard lock(m_workMutex);
            if (m_work.empty())
                break;
            const Request& last = m_work.back();
            if (last.kind != kRead || last.archive != request.archive || last.priority != request.priority ||
                last.fromCoreFile != request.fromCoreFile || last.group == -1)
                break;
            next = std::move(m_work.back());
            m_work.pop_back();
            --state.queuedReads;
        }
        if (ReadGroup(record, next) == 0)
            break;
    }
    if (batched)
        EndTransaction(record);
}

bool Kx5DiskCache::EndTransaction(FileRecord& record)
{
    if (!record.inTransaction)
        return true;
    int code = SQLITE_OK;
    sqlite3_stmt* end = Kx5Prepare(record, kStmtEnd, &code);
    if (!end)
        return false;
    code = sqlite3_step(end);
    sqlite3_reset(end);
    if (code == SQLITE_DONE) {
        record.inTransaction = false;
        SettleUncommitted(record, kValid);
        return true;
    }
    if (Kx5IsLockCode(code)) {
        Request request;
        request.kind = kEndTransaction;
        request.archive = record.archive;
        request.group = -1;
        request.priority = 0;
        std::lock_guard lock(m_workMutex);
        m_work.push_back(std::move(request));
        ++m_state[static_cast<std::size_t>(record.archive)]->queuedWrites;
        return false;
    }
    if (Kx5IsDamageCode(code))
        record.damaged = true;
    // A transaction that cannot end is given up, so that the file's other requests are not held
    // back for ever; rows it wrote read back missing.
    sqlite3_exec(record.db, "ROLLBACK", nullptr, nullptr, nullptr);
    record.inTransaction = false;
    SettleUncommitted(record, kMissing);
    return false;
}

void Kx5DiskCache::PageStatisticsStep(FileRecord& record)
{
    const Kx5Statement which = record.statisticsStep == 0 ? kStmtPageCount : kStmtFreelistCount;
    record.statisticsStep ^= 1;
    int code = SQLITE_OK;
    sqlite3_stmt* statement = Kx5Prepare(record, which, &code);
    if (!statement)
        return;
    code = sqlite3_step(statement);
    if (code == SQLITE_ROW) {
        const auto value = static_cast<std::uint32_t>(sqlite3_column_int64(statement, 0));
        const char* name = sqlite3_column_name(statement, 0);
        if (name && std::strcmp(name, "page_count") == 0) {
            if (value != record.pageCount) {
                record.pageCount = value;
                m_sizeDirty = true;
            }
        } else {
            record.freelistCount = value;
        }
    } else if (Kx5IsDamageCode(code)) {
        record.damaged = true;
    }
    sqlite3_reset(statement);
}

}  // namespace kor
