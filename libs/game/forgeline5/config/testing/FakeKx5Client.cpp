/*
 * Answers content client calls from archives held in memory, with results a test can script. A
 * request is logged and then goes to IndexAnswer or ContentAnswer, which use up scripted asks;
 * ContentAnswer also keeps the queued marks in m_queued. Content asks pass through the index
 * answer first, so they consume index scripts too. Bytes are handed out after a Ready answer,
 * which also guarantees that the archive is held. Archives must be added before their index
 * script, prepared flag or group bytes are set, because those setters ignore unknown ids.
 */
#include "game/forgeline5/config/testing/FakeKx5Client.h"

#include "content/kx5/Kx5Container.h"
#include "core/io/ByteReader.h"

#include <stdexcept>
#include <utility>

namespace kor::config::testing {

FakeKx5Client::FakeKx5Client() = default;

// Decodes the reference table at once and throws if that fails, so a badly built archive stops the
// test at set-up instead of at a later ask.
void FakeKx5Client::AddArchive(const content::testing::SyntheticArchive& archive)
{
    HeldArchive held;
    io::ByteReader reader(archive.table);
    if (held.index.Decode(reader, false) != Kx5ArchiveIndex::DecodeStatus::Decoded)
        throw std::invalid_argument("archive " + std::to_string(archive.id) + ": its reference table does not decode");
    for (const auto& [id, group] : archive.groups)
        held.groupBytes[id] = group.forUse;
    // Replaces the whole entry, including an earlier index script, prepared flag and changed group
    // bytes. Content scripts and queued marks live in maps of their own and stay.
    m_archives[archive.id] = std::move(held);
}

void FakeKx5Client::SetMasterArchiveCount(std::uint32_t count)
{
    // Only the count matters here: the highest archive id is read whether or not the entries verify.
    const std::vector<Kx5MasterEntry> entries(count);
    // Starts from a new object so that nothing of an earlier decode remains.
    m_master = Kx5MasterIndex();
    m_master.Decode(content::testing::EncodeMasterIndex(entries, content::testing::Signing::Unsigned),
                    Kx5SignatureKey::Unsigned());
}

void FakeKx5Client::SetGroupBytes(std::uint32_t archive, std::uint32_t group, std::vector<std::uint8_t> bytes)
{
    // The index is left alone: version, CRC and file layout stay as the table gives them, even
    // where the new bytes do not match.
    if (HeldArchive* held = FindArchive(archive))
        held->groupBytes[group] = std::move(bytes);
}

void FakeKx5Client::ScriptIndex(std::uint32_t archive, Answer answer, std::uint32_t count)
{
    if (HeldArchive* held = FindArchive(archive))
        held->indexScript = {answer, count};
}

void FakeKx5Client::SetPrepared(std::uint32_t archive, bool prepared)
{
    if (HeldArchive* held = FindArchive(archive))
        held->prepared = prepared;
}

void FakeKx5Client::ScriptContent(std::uint32_t archive, std::uint32_t group, std::uint32_t file, Answer answer,
                                  std::uint32_t count)
{
    // Kept outside the held archives, so content can be scripted before its archive is added. A
    // second script for the same key replaces the first.
    m_contentScripts[{archive, group, file}] = {answer, count};
}

std::size_t FakeKx5Client::CountRequests(const std::string& operation) const
{
    std::size_t count = 0;
    for (const Request& request : m_requests)
        count += operation.empty() || request.operation == operation ? 1 : 0;
    return count;
}

void FakeKx5Client::Log(const char* operation, std::uint32_t archive, std::uint32_t group, std::uint32_t file)
{
    m_requests.push_back({m_tick, operation, archive, group, file});
}

// std::map does not move its elements, so the pointer, and the index address GetArchiveIndex hands
// out, outlast the adding of other archives.
FakeKx5Client::HeldArchive* FakeKx5Client::FindArchive(std::uint32_t archive)
{
    auto it = m_archives.find(archive);
    return it == m_archives.end() ? nullptr : &it->second;
}

const LoadResult& FakeKx5Client::ResultOf(Answer answer)
{
    switch (answer) {
    case Answer::Ready:
        return LoadResult::Ready();
    case Answer::Pending:
        return LoadResult::Pending();
    case Answer::Failed:
        break;
    }
    return LoadResult::Failed();
}

const LoadResult& FakeKx5Client::IndexAnswer(std::uint32_t archive)
{
    HeldArchive* held = FindArchive(archive);
    // An archive that was not added answers Pending, not Failed, as if its table were still on the
    // way.
    if (!held)
        return LoadResult::Pending();
    Script& script = held->indexScript;
    if (script.remaining == 0)
        return LoadResult::Ready();
    // A script with count 2 answers twice, and the third ask finds remaining at 0 and gets Ready.
    // kAlways is not counted down.
    if (script.remaining != kAlways)
        --script.remaining;
    return ResultOf(script.answer);
}

const LoadResult& FakeKx5Client::ContentAnswer(std::uint32_t archive, std::uint32_t group, std::uint32_t file)
{
    HeldArchive* held = FindArchive(archive);
    // An index that is not Ready makes the content Pending, even when the index is scripted
    // Failed. Returning here leaves content scripts unconsumed and the queued mark as it was.
    if (!held || !IndexAnswer(archive).IsReady())
        return LoadResult::Pending();
    // A group ask needs a version other than -1 and an id up to the highest group; a file ask
    // needs that very file in the table.
    const bool listed = file == kAnyFile ? held->index.GetVersion(group) != -1 && group <= static_cast<std::uint32_t>(held->index.GetHighestGroupId())
                                         : held->index.IsFileValid(group, file);
    if (!listed)
        return LoadResult::Failed();
    Answer answer = Answer::Ready;
    // The file's own script goes before the group-wide one, and one ask uses up at most one of
    // them. With file 3 scripted Pending once and kAnyFile Failed, asks for file 3 give Pending,
    // then Failed. For a group ask both passes look up the same key, which changes nothing.
    for (std::uint32_t key : {file, kAnyFile}) {
        auto it = m_contentScripts.find({archive, group, key});
        if (it != m_contentScripts.end() && it->second.remaining != 0) {
            answer = it->second.answer;
            if (it->second.remaining != kAlways)
                --it->second.remaining;
            break;
        }
    }
    // The mark is per group, so a Ready or Failed answer for one file clears it even if another
    // file of the group was Pending.
    if (answer == Answer::Pending)
        m_queued[{archive, group}] = true;
    else
        m_queued.erase({archive, group});
    return ResultOf(answer);
}

const LoadResult& FakeKx5Client::IsArchiveReady(const ArchiveDescriptor& archive)
{
    Log("IsArchiveReady", archive.id, 0, 0);
    return IndexAnswer(archive.id);
}

const LoadResult& FakeKx5Client::GetArchiveIndex(const Kx5ArchiveIndex*& out, const ArchiveDescriptor& archive)
{
    Log("GetArchiveIndex", archive.id, 0, 0);
    out = nullptr;
    const LoadResult& answer = IndexAnswer(archive.id);
    if (answer.IsReady())
        out = &FindArchive(archive.id)->index;
    return answer;
}

// Reads the script without counting it down and logs nothing, so a look at the index does not
// shift the answers to later asks.
const Kx5ArchiveIndex* FakeKx5Client::FindLoadedIndex(const ArchiveDescriptor& archive)
{
    HeldArchive* held = FindArchive(archive.id);
    if (!held || (held->indexScript.remaining != 0 && held->indexScript.answer != Answer::Ready))
        return nullptr;
    return &held->index;
}

const LoadResult& FakeKx5Client::GetMasterIndex(const Kx5MasterIndex*& out)
{
    Log("GetMasterIndex", 0, 0, 0);
    out = m_masterReady ? &m_master : nullptr;
    return m_masterReady ? LoadResult::Ready() : LoadResult::Pending();
}

const LoadResult& FakeKx5Client::RequestFile(const ArchiveDescriptor& archive, std::uint32_t group, std::uint32_t file,
                                             std::uint8_t, std::uint8_t)
{
    Log("RequestFile", archive.id, group, file);
    return ContentAnswer(archive.id, group, file);
}

const LoadResult& FakeKx5Client::GetCacheState(const ArchiveDescriptor& archive, std::uint32_t group, std::uint8_t,
                                               bool& queued)
{
    Log("GetCacheState", archive.id, group, 0);
    const LoadResult& answer = ContentAnswer(archive.id, group, kAnyFile);
    // Read after ContentAnswer, which may have just set or cleared the mark.
    queued = m_queued.count({archive.id, group}) != 0;
    return answer;
}

bool FakeKx5Client::PrepareArchive(const ArchiveDescriptor& archive)
{
    Log("PrepareArchive", archive.id, 0, 0);
    HeldArchive* held = FindArchive(archive.id);
    // The order matters: an unknown or unprepared archive returns false before an index ask is
    // used up.
    return held && held->prepared && IndexAnswer(archive.id).IsReady();
}

const LoadResult& FakeKx5Client::GetGroup(Kx5BufferRef& out, const ArchiveDescriptor& archive, std::uint32_t group,
                                          std::uint32_t file, std::uint8_t, std::uint8_t, bool, bool)
{
    Log("GetGroup", archive.id, group, file);
    out = nullptr;
    const LoadResult& answer = ContentAnswer(archive.id, group, file);
    if (!answer.IsReady())
        return answer;
    HeldArchive& held = *FindArchive(archive.id);
    const std::vector<std::uint8_t>& bytes = held.groupBytes[group];
    // A one-file group is held as the file's bare bytes, so there is nothing to cut. Otherwise the
    // file is cut out by its position in the group, which the index looks up from the file id.
    if (held.index.GetFileCount(group) == 1) {
        out = MakeKx5Buffer(bytes);
        return answer;
    }
    ByteBuffer cut;
    // Replaced bytes may not cut, so this can answer Failed although ContentAnswer said Ready; out
    // is still null then.
    if (!Kx5Group::ExtractFile(cut, bytes, held.index.GetFilePosition(group, file)))
        return LoadResult::Failed();
    out = MakeKx5Buffer(std::move(cut));
    return answer;
}

const LoadResult& FakeKx5Client::EnsureGroup(const ArchiveDescriptor& archive, std::uint32_t group, std::uint8_t)
{
    Log("EnsureGroup", archive.id, group, 0);
    const LoadResult& answer = ContentAnswer(archive.id, group, kAnyFile);
    if (answer.IsReady()) {
        HeldArchive& held = *FindArchive(archive.id);
        // Version and CRC come from the reference table and are not computed from the bytes, so
        // replaced bytes are stored under the table's values.
        m_groupCache.Store(archive.id, group, static_cast<std::uint32_t>(held.index.GetVersion(group)),
                           held.index.GetCrc(group), MakeKx5Buffer(held.groupBytes[group]));
    }
    return answer;
}

const LoadResult& FakeKx5Client::GetCachedGroup(Kx5BufferRef& out, const ArchiveDescriptor& archive,
                                                std::uint32_t group, bool)
{
    Log("GetCachedGroup", archive.id, group, 0);
    out = nullptr;
    const LoadResult& answer = ContentAnswer(archive.id, group, kAnyFile);
    // Hands out the group's bytes as held, without cutting files; they come from the archive, not
    // from m_groupCache.
    if (answer.IsReady())
        out = MakeKx5Buffer(FindArchive(archive.id)->groupBytes[group]);
    return answer;
}

bool FakeKx5Client::IsRequestPending(const ArchiveDescriptor& archive, std::uint32_t group, std::uint8_t,
                                     std::uint8_t)
{
    Log("IsRequestPending", archive.id, group, 0);
    // Reports the mark alone, so polling uses up no scripted ask.
    return m_queued.count({archive.id, group}) != 0;
}

void FakeKx5Client::QueueRequest(const ArchiveDescriptor& archive, std::uint32_t group, std::uint8_t, std::uint8_t)
{
    Log("QueueRequest", archive.id, group, 0);
    // Sets the mark without checking that the archive or group exists. It stays until an ask for
    // the group is answered Ready or Failed by ContentAnswer.
    m_queued[{archive.id, group}] = true;
}

}  // namespace kor::config::testing
