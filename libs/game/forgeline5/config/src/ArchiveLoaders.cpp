/*
 * Brings whole content archives in over repeated Step calls and passes each group to a target
 * table, a handler callback or a decoder. Four loaders drive a walk that keeps one status byte per
 * group, so a Step that returns false keeps its progress and the next one carries on from there.
 * The paired loader finishes its second archive before it hands out the first, and the defaults
 * loader works through a fixed list of files with its own done flags. Each loader adds its total
 * to the manager once, then counts every item as it settles, so the order of those calls matters
 * for progress.
 */
#include "game/forgeline5/config/ArchiveLoaders.h"

#include "content/kx5/Kx5ArchiveIndex.h"
#include "content/kx5/Kx5Client.h"
#include "core/io/ByteReader.h"
#include "core/log/Logger.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/FetchStatusBytes.h"

#include <memory>
#include <string>

// Sections: the walk shared by the group-walking loaders; group and file loaders; paired loader;
// animation-graph loader; defaults files.
namespace kor::config {

namespace {

// Every GetGroup call below passes this pair; EnsureGroup takes the priority alone.
constexpr std::uint8_t kLoaderPriority = 0;
constexpr std::uint8_t kLoaderRequestClass = 1;

// What one attempt at a group means for the walk: Settled is final, Waiting retries after a
// countdown, and Deferred retries on the very next walk because only the order held the group
// back.
enum class GroupOutcome { Settled, Waiting, Deferred };

// Walks the listed groups of one archive through their status bytes (to request, waiting with a
// countdown, settled). Subclasses say what a group to request becomes.
class GroupWalk {
public:
    GroupWalk(DefinitionManager& manager, const ArchiveDescriptor& archive) : m_manager(manager), m_archive(archive) {}

    // Takes the reference table (false while it is Pending), marks every listed group to request
    // and reports the count to the manager once.
    bool Start()
    {
        // The table pointer doubles as the started flag, so later calls leave the status bytes as
        // they are.
        if (m_index)
            return true;
        const Kx5ArchiveIndex* index = nullptr;
        // A ready result with a null table also counts as not there yet, since Walk dereferences
        // the table unchecked.
        if (!m_manager.GetContent().GetArchiveIndex(index, m_archive).IsReady() || !index)
            return false;
        m_index = index;
        // Status bytes are indexed by group id, gaps included. Ids 0, 2 and 5 give highest 5 and
        // six bytes; a negative highest gives none.
        const std::int32_t highest = index->GetHighestGroupId();
        m_status = std::make_unique<FetchStatusBytes>(static_cast<std::size_t>(highest < 0 ? 0 : highest + 1),
                                                      m_manager.GetTicksPerSecond());
        for (std::uint32_t group : index->GetGroupIds())
            if (group < m_status->GetCount())
                (*m_status)[group] = FetchStatusBytes::Make(FetchStatusBytes::kToRequest);
        // The number of listed groups, not of slots: ids 0, 2 and 5 give 3 here, while
        // GetGroupCount gives 6.
        m_count = static_cast<std::int32_t>(index->GetGroupIds().size());
        return true;
    }

    // Start, and the first time it succeeds hand the file count and the loader to the manager's
    // progress; first is set then.
    bool Begin(bool* first = nullptr)
    {
        // Once reported, the total must not be added again, as Step calls this every time.
        if (m_reported)
            return true;
        if (!Start())
            return false;
        m_manager.AddFilesTotal(m_count);
        m_manager.ReportLoader();
        m_reported = true;
        // Left untouched on all other calls, so the caller has to initialise it to false.
        if (first)
            *first = true;
        return true;
    }

    // One pass over the listed groups in table order; true once none is outstanding. Needs a
    // successful Start first. tryGroup gets the group and whether every group before it in this
    // pass has settled, and its outcome decides the group's next status byte.
    template <class TryGroup>
    bool Walk(TryGroup tryGroup)
    {
        // Until the archive is prepared the pass does nothing, so the countdowns stand still too.
        if (!m_manager.GetContent().PrepareArchive(m_archive))
            return false;
        bool allSettled = true;
        for (std::uint32_t group : m_index->GetGroupIds()) {
            // An id without a status byte is passed over and does not keep the walk from
            // finishing.
            if (group >= m_status->GetCount())
                continue;
            std::uint8_t& status = (*m_status)[group];
            switch (FetchStatusBytes::StateOf(status)) {
            case FetchStatusBytes::kSettled:
                continue;
            case FetchStatusBytes::kNothing:
                allSettled = false;
                continue;
            case FetchStatusBytes::kWaiting:
                // The countdown is measured in passes, not in time. With an interval of 3, the
                // next three passes take it to 2, 1 and 0 without an attempt, and the fourth tries
                // the group again.
                if (FetchStatusBytes::CountdownOf(status) > 0) {
                    status = FetchStatusBytes::Make(FetchStatusBytes::kWaiting,
                                                    FetchStatusBytes::CountdownOf(status) - 1u);
                    allSettled = false;
                    continue;
                }
                // The countdown has run out, so the group is tried again in this same pass.
                break;
            case FetchStatusBytes::kToRequest:
                break;
            }
            // allSettled goes in with its value so far; it covers the groups earlier in the list,
            // not the later ones.
            switch (tryGroup(group, allSettled)) {
            case GroupOutcome::Settled:
                // Settled groups are skipped from now on, so each is handed over and counted as
                // done once.
                status = FetchStatusBytes::Make(FetchStatusBytes::kSettled);
                ++m_loaded;
                m_manager.CountFileDone();
                break;
            case GroupOutcome::Deferred:
                // Back to the request state without a countdown, so the group can settle in the
                // same pass as the one it waited for.
                status = FetchStatusBytes::Make(FetchStatusBytes::kToRequest);
                allSettled = false;
                break;
            case GroupOutcome::Waiting:
                status = FetchStatusBytes::Make(FetchStatusBytes::kWaiting, m_status->GetRetryInterval());
                allSettled = false;
                NoteRetry(group);
                break;
            }
        }
        return allSettled;
    }

    const Kx5ArchiveIndex* GetIndex() const { return m_index; }
    std::int32_t GetCount() const { return m_count; }
    // The number of slots for a table indexed by group id, which is the highest id plus one; 0
    // before Start has succeeded.
    std::int32_t GetGroupCount() const { return m_index ? m_index->GetHighestGroupId() + 1 : 0; }
    const ArchiveDescriptor& GetArchive() const { return m_archive; }
    DefinitionManager& GetManager() const { return m_manager; }

private:
    // Start-up waits for every group as it should; a group refused this often is named once.
    void NoteRetry(std::uint32_t group)
    {
        // The count is shared by all groups of the walk: 50 groups refused in one pass add 50. The
        // group named is therefore the one that reached the limit, not necessarily the one refused
        // most.
        if (m_reportedWait || ++m_retries < kLoaderWaitReportRetries)
            return;
        m_reportedWait = true;
        core::Logger::Get().Write("definitions: archive " + std::to_string(m_archive.id) + " still waits for group " +
                                      std::to_string(group) + " (reported once)",
                                  kLogWarning);
    }

    DefinitionManager& m_manager;
    // Kept by reference, as is the manager; both must outlive the loader.
    const ArchiveDescriptor& m_archive;
    const Kx5ArchiveIndex* m_index = nullptr;
    std::unique_ptr<FetchStatusBytes> m_status;
    std::int32_t m_count = 0;
    std::int32_t m_loaded = 0;
    std::uint32_t m_retries = 0;
    bool m_reported = false;
    bool m_reportedWait = false;
};

// Without a handler the groups settle unhanded; named once.
void ReportUnhanded(bool& reported, const ArchiveDescriptor& archive)
{
    // The flag belongs to the calling loader, which gives one line per loader rather than per
    // group.
    if (reported)
        return;
    reported = true;
    core::Logger::Get().Write("definitions: no handler for archive " + std::to_string(archive.id) +
                                  "; its groups are settled unhanded",
                              kLogWarning);
}

// Loads archives whose groups are taken as a single file, number 0. A target takes the data in
// preference to the handler's onGroup, but the handler's ordered flag and onFinished apply in both
// cases.
class ArchiveGroupLoader final : public ArchiveLoader {
public:
    ArchiveGroupLoader(DefinitionManager& manager, const ArchiveDescriptor& archive, std::vector<Kx5BufferRef>* target,
                       ArchiveHandler* handler)
        : m_walk(manager, archive), m_target(target), m_handler(handler)
    {
    }

    bool Step() override
    {
        bool first = false;
        if (!m_walk.Begin(&first))
            return false;
        // Sized before the first walk because TryGroup indexes it by group id without a check; ids
        // not in the archive keep an empty buffer.
        if (first && m_target)
            m_target->assign(static_cast<std::size_t>(m_walk.GetGroupCount()), Kx5BufferRef());
        const bool done = m_walk.Walk([this](std::uint32_t group, bool allSettled) { return TryGroup(group, allSettled); });
        if (!done)
            return false;
        // Reached on every Step that finds all groups settled, so calling Step again after it
        // returned true would run onFinished again.
        if (m_handler && m_handler->onFinished)
            m_handler->onFinished();
        return true;
    }

private:
    GroupOutcome TryGroup(std::uint32_t group, bool allSettled)
    {
        Kx5BufferRef data;
        // Fewer than two bytes counts as not arrived, so such a group is retried and never settles
        // as empty.
        if (!m_walk.GetManager().GetContent()
                 .GetGroup(data, m_walk.GetArchive(), group, 0, kLoaderPriority, kLoaderRequestClass, true, false)
                 .IsReady() ||
            !data || data->Size() < 2)
            return GroupOutcome::Waiting;
        // The order test comes after the fetch, so later groups are still asked for while an
        // earlier one is outstanding. If group 3 waits, 4 and 5 are deferred; once 3 settles, 4
        // and 5 can follow in that same pass.
        if (!allSettled && m_handler && m_handler->ordered)
            return GroupOutcome::Deferred;
        if (m_target) {
            (*m_target)[group] = MakeKx5Buffer(data->Span());
        } else if (m_handler && m_handler->onGroup) {
            // The group is passed as one file (count 1, file 0), with no held buffers of a second
            // archive.
            m_handler->onGroup(m_walk.GetGroupCount(), static_cast<std::int32_t>(group), 1, 0, data, nullptr);
        } else {
            ReportUnhanded(m_reportedUnhanded, m_walk.GetArchive());
        }
        return GroupOutcome::Settled;
    }

    GroupWalk m_walk;
    std::vector<Kx5BufferRef>* m_target;
    ArchiveHandler* m_handler;
    bool m_reportedUnhanded = false;
};

// Loads archives whose groups hold several files: the group is ensured as a whole, then each valid
// file goes to the target or, without one, to the handler's onGroup.
class ArchiveFileLoader final : public ArchiveLoader {
public:
    ArchiveFileLoader(DefinitionManager& manager, const ArchiveDescriptor& archive,
                      std::vector<std::vector<Kx5BufferRef>>* target, ArchiveHandler* handler)
        : m_walk(manager, archive), m_target(target), m_handler(handler)
    {
    }

    bool Step() override
    {
        bool first = false;
        if (!m_walk.Begin(&first))
            return false;
        // Clearing first drops the file lists of an earlier load; each group's own list is sized
        // when the group arrives.
        if (first && m_target) {
            m_target->clear();
            m_target->resize(static_cast<std::size_t>(m_walk.GetGroupCount()));
        }
        const bool done = m_walk.Walk([this](std::uint32_t group, bool allSettled) { return TryGroup(group, allSettled); });
        if (!done)
            return false;
        if (m_handler && m_handler->onFinished)
            m_handler->onFinished();
        return true;
    }

private:
    GroupOutcome TryGroup(std::uint32_t group, bool allSettled)
    {
        Kx5Client& content = m_walk.GetManager().GetContent();
        // Waiting is decided here for the whole group; nothing in the file loop below can send it
        // back to a retry.
        if (!content.EnsureGroup(m_walk.GetArchive(), group, kLoaderPriority).IsReady())
            return GroupOutcome::Waiting;
        if (!allSettled && m_handler && m_handler->ordered)
            return GroupOutcome::Deferred;
        const Kx5ArchiveIndex& index = *m_walk.GetIndex();
        const std::uint32_t slots = index.GetFileIdCount(group);
        // Points into the target's slot for this group, which stays put because the outer vector
        // is not resized after the first Step.
        std::vector<Kx5BufferRef>* files = m_target ? &(*m_target)[group] : nullptr;
        if (files)
            files->assign(slots, Kx5BufferRef());
        if (!files && !(m_handler && m_handler->onGroup))
            ReportUnhanded(m_reportedUnhanded, m_walk.GetArchive());
        for (std::uint32_t file = 0; file < slots; ++file) {
            // Invalid file numbers keep their empty buffer in the target and are not passed to the
            // handler, so a handler may see gaps in the numbers.
            if (!index.IsFileValid(group, file))
                continue;
            Kx5BufferRef data;
            // A file that can't be read is skipped and the group settles all the same; its target
            // slot stays empty.
            if (!content.GetGroup(data, m_walk.GetArchive(), group, file, kLoaderPriority, kLoaderRequestClass, false,
                                  false)
                     .IsReady() ||
                !data)
                continue;
            if (files)
                (*files)[file] = MakeKx5Buffer(data->Span());
            else if (m_handler && m_handler->onGroup)
                m_handler->onGroup(m_walk.GetGroupCount(), static_cast<std::int32_t>(group),
                                   static_cast<std::int32_t>(slots), static_cast<std::int32_t>(file), data, nullptr);
        }
        return GroupOutcome::Settled;
    }

    GroupWalk m_walk;
    std::vector<std::vector<Kx5BufferRef>>* m_target;
    ArchiveHandler* m_handler;
    bool m_reportedUnhanded = false;
};

// Loads two archives where handling a group of the first needs the second. All of the second is
// collected in m_held, then each group of the first is handed over together with that whole table.
// Of the handler, onGroup alone is used.
class PairedArchiveLoader final : public ArchiveLoader {
public:
    PairedArchiveLoader(DefinitionManager& manager, const ArchiveDescriptor& first, const ArchiveDescriptor& second,
                        ArchiveHandler* handler)
        : m_first(manager, first), m_second(manager, second), m_handler(handler)
    {
    }

    bool Step() override
    {
        // Uses Start on both walks rather than Begin, which would report this single loader to the
        // manager twice.
        if (!m_started) {
            // Both tables before anything is counted.
            if (!m_first.Start() || !m_second.Start())
                return false;
            m_started = true;
            // Indexed by group id of the second archive. It is not resized afterwards, so the
            // pointer given to the handler stays valid while the loader lives.
            m_held.assign(static_cast<std::size_t>(m_second.GetGroupCount()), Kx5BufferRef());
            m_first.GetManager().AddFilesTotal(m_first.GetCount() + m_second.GetCount());
            m_first.GetManager().ReportLoader();
        }
        // Once the second archive is complete it is not walked again, and the first is started in
        // the same Step.
        if (!m_secondDone)
            m_secondDone = m_second.Walk([this](std::uint32_t group, bool) { return HoldSecond(group); });
        if (!m_secondDone)
            return false;
        return m_first.Walk([this](std::uint32_t group, bool) { return HandFirst(group); });
    }

private:
    GroupOutcome HoldSecond(std::uint32_t group)
    {
        Kx5BufferRef data;
        const LoadResult& result = m_second.GetManager().GetContent().GetCachedGroup(data, m_second.GetArchive(), group, true);
        // Only a pending result is worth a retry. A failed one settles with an empty buffer, so an
        // absent group of the second archive can't block the first.
        if (result.IsPending())
            return GroupOutcome::Waiting;
        m_held[group] = result.IsReady() ? data : Kx5BufferRef();
        return GroupOutcome::Settled;
    }

    GroupOutcome HandFirst(std::uint32_t group)
    {
        Kx5BufferRef data;
        if (!m_first.GetManager().GetContent()
                 .GetGroup(data, m_first.GetArchive(), group, 0, kLoaderPriority, kLoaderRequestClass, true, false)
                 .IsReady() ||
            !data || data->Size() < 2)
            return GroupOutcome::Waiting;
        // Here the file count is 0 and the file number repeats the group id. The held table has
        // the second archive's size, so the handler must check an id of the first against it
        // before indexing.
        if (m_handler && m_handler->onGroup)
            m_handler->onGroup(m_first.GetGroupCount(), static_cast<std::int32_t>(group), 0,
                               static_cast<std::int32_t>(group), data, &m_held);
        return GroupOutcome::Settled;
    }

    GroupWalk m_first;
    GroupWalk m_second;
    ArchiveHandler* m_handler;
    std::vector<Kx5BufferRef> m_held;
    bool m_started = false;
    bool m_secondDone = false;
};

// Each group of the graph archive goes through the program's decoder into the graph table; a
// group that fails keeps an empty entry.
class AnimGraphLoader final : public ArchiveLoader {
public:
    AnimGraphLoader(DefinitionManager& manager, const ArchiveDescriptor& archive) : m_walk(manager, archive) {}

    bool Step() override
    {
        if (!m_walk.Begin())
            return false;
        if (!m_walk.Walk([this](std::uint32_t group, bool) { return TryGroup(group); }))
            return false;
        // The manager's table changes in one swap after the last group has settled, so no partly
        // loaded table shows. The previous table moves into m_graphs and goes with the loader.
        m_walk.GetManager().GetAnimGraphs().swap(m_graphs);
        std::size_t decoded = 0;
        // Failed groups have a null entry: ten groups with two failures log 8 of 10.
        for (const auto& [id, graph] : m_walk.GetManager().GetAnimGraphs())
            decoded += graph ? 1 : 0;
        const std::size_t total = m_walk.GetManager().GetAnimGraphs().size();
        core::Logger::Get().Write("animation graphs decoded: " + std::to_string(decoded) + " of " +
                                      std::to_string(total) + " groups" +
                                      (m_walk.GetManager().GetAnimGraphDecoder() ? "" : " (no decoder installed)"),
                                  kLogInfo);
        return true;
    }

private:
    GroupOutcome TryGroup(std::uint32_t group)
    {
        Kx5BufferRef data;
        if (!m_walk.GetManager().GetContent()
                 .GetGroup(data, m_walk.GetArchive(), group, 0, kLoaderPriority, kLoaderRequestClass, true, false)
                 .IsReady() ||
            !data || data->Size() < 2)
            return GroupOutcome::Waiting;
        // Stays null without a decoder or when decoding fails. The group settles either way,
        // because decoding the same bytes again would not help; only absent data is retried.
        shared_ptr<AssetObject> graph;
        if (const auto& decode = m_walk.GetManager().GetAnimGraphDecoder()) {
            std::string error;
            graph = decode(data->Span(), &error);
            if (!graph && !error.empty())
                core::Logger::Get().Write("animation graph " + std::to_string(group) + ": " + error, kLogWarning);
        }
        m_graphs[static_cast<std::int32_t>(group)] = std::move(graph);
        return GroupOutcome::Settled;
    }

    GroupWalk m_walk;
    std::map<std::int32_t, shared_ptr<AssetObject>> m_graphs;
};

// Fetches the fixed list of defaults files, each as file 0 of its own group, and decodes each on
// arrival. There is no countdown: every Step asks again for all files still absent, and one that
// never arrives keeps the loader unfinished.
class DefaultsFileLoader final : public ArchiveLoader {
public:
    DefaultsFileLoader(DefinitionManager& manager, const ArchiveDescriptor& archive)
        : m_manager(manager), m_archive(archive)
    {
    }

    bool Step() override
    {
        Kx5Client& content = m_manager.GetContent();
        if (!m_started) {
            const Kx5ArchiveIndex* index = nullptr;
            // Only the readiness of the table matters here; its contents are not used, as the file
            // numbers are fixed.
            if (!content.GetArchiveIndex(index, m_archive).IsReady())
                return false;
            m_started = true;
            m_done.fill(false);
            m_manager.AddFilesTotal(DefinitionManager::kDefaultsFileCount);
            m_manager.ReportLoader();
        }
        if (!content.PrepareArchive(m_archive))
            return false;
        bool all = true;
        for (std::size_t i = 0; i < m_done.size(); ++i) {
            // Keeps a file from being decoded, and counted as done, a second time while others are
            // still awaited.
            if (m_done[i])
                continue;
            const std::int32_t file = DefinitionManager::kDefaultsFiles[i];
            Kx5BufferRef data;
            if (content.GetGroup(data, m_archive, static_cast<std::uint32_t>(file), 0, kLoaderPriority,
                                 kLoaderRequestClass, true, false)
                    .IsReady() &&
                data) {
                DecodeDefaultsFile(m_manager, file, data->Span());
                m_done[i] = true;
            } else {
                all = false;
            }
        }
        return all;
    }

private:
    DefinitionManager& m_manager;
    const ArchiveDescriptor& m_archive;
    std::array<bool, DefinitionManager::kDefaultsFileCount> m_done{};
    bool m_started = false;
};

// Opcode stream of files 1, 4 and 12: a byte opcode, 0 ends; the reader stops at the end of the data.
template <class OnOpcode>
void ReadDefaultsOpcodes(std::span<const std::uint8_t> data, OnOpcode onOpcode)
{
    io::ByteReader reader(data);
    while (reader.Remaining() != 0) {
        const std::uint8_t opcode = reader.ReadUInt8();
        if (opcode == 0)
            return;
        // The callback must consume exactly the operand of its opcode, since the next byte is read
        // as an opcode. One it ignores is taken to have no operand.
        onOpcode(reader, opcode);
        if (reader.HasFailed())
            return;
    }
}

}  // namespace

void DecodeDefaultsFile(DefinitionManager& manager, std::int32_t file, std::span<const std::uint8_t> data)
{
    // Counted before the switch, so a file number without a decoder still moves progress towards
    // the total.
    manager.CountFileDone();
    switch (file) {
    case 1: {
        auto record = std::make_unique<DefaultsPairRecord>();
        // With the bytes 01 00 05 0A 00, opcode 1 sets first to 5. Opcode 10 finds a single byte
        // left, so second keeps its default, and the read in the last branch fails the reader,
        // which ends the stream.
        ReadDefaultsOpcodes(data, [&record](io::ByteReader& reader, std::uint8_t opcode) {
            // A truncated operand leaves the field as it was.
            if (opcode == 1 && reader.Remaining() >= 2)
                record->first = reader.ReadUInt16();
            else if (opcode == 10 && reader.Remaining() >= 2)
                record->second = reader.ReadUInt16();
            else if (opcode == 1 || opcode == 10)
                reader.ReadUInt16();
        });
        manager.SetDefaultsRecord(file, std::move(record));
        break;
    }
    case 4: {
        auto record = std::make_unique<DefaultsValueRecord>();
        // Read unsigned and stored signed, so FF FF FF FF becomes -1. The value goes through a
        // local first, so a truncated one leaves the record's default.
        ReadDefaultsOpcodes(data, [&record](io::ByteReader& reader, std::uint8_t opcode) {
            if (opcode == 1) {
                const std::uint32_t value = reader.ReadUInt32();
                if (!reader.HasFailed())
                    record->value = static_cast<std::int32_t>(value);
            }
        });
        manager.SetDefaultsRecord(file, std::move(record));
        break;
    }
    case 12: {
        auto record = std::make_unique<DefaultsPairRecord>();
        ReadDefaultsOpcodes(data, [&record](io::ByteReader& reader, std::uint8_t opcode) {
            if (opcode != 1)
                return;
            const std::int32_t first = reader.ReadBigSmartOrNone();
            if (reader.HasFailed())
                return;
            // Stored before the second value is read, so data that ends between the two still
            // keeps the first.
            record->first = first;
            const std::int32_t second = reader.ReadBigSmartOrNone();
            if (!reader.HasFailed())
                record->second = second;
        });
        manager.SetDefaultsRecord(file, std::move(record));
        break;
    }
    case 3:
    case 6:
    case 7:
    case 9:
    case 10:
        manager.SetDefaultsRecord(file, DecodeDefaultsRecord(file, data));
        break;
    // Other file numbers store no record.
    default:
        break;
    }
}

// The loader owns neither target nor handler; either may be null, but what is passed must outlive
// it. With both null the groups still settle, with one warning.
shared_ptr<ArchiveLoader> MakeArchiveGroupLoader(DefinitionManager& manager, const ArchiveDescriptor& archive,
                                                 std::vector<Kx5BufferRef>* target, ArchiveHandler* handler)
{
    return MakeShared<ArchiveGroupLoader>(manager, archive, target, handler);
}

// The target is indexed by group id, then by file number; ownership is as for the group loader.
shared_ptr<ArchiveLoader> MakeArchiveFileLoader(DefinitionManager& manager, const ArchiveDescriptor& archive,
                                                std::vector<std::vector<Kx5BufferRef>>* target,
                                                ArchiveHandler* handler)
{
    return MakeShared<ArchiveFileLoader>(manager, archive, target, handler);
}

// The order of the archives matters: the second is held complete, the first is handed out group by
// group.
shared_ptr<ArchiveLoader> MakePairedArchiveLoader(DefinitionManager& manager, const ArchiveDescriptor& first,
                                                  const ArchiveDescriptor& second, ArchiveHandler* handler)
{
    return MakeShared<PairedArchiveLoader>(manager, first, second, handler);
}

// The decoder is looked up in the manager for each group, so it must be installed before the first
// Step; groups settled without one keep a null graph.
shared_ptr<ArchiveLoader> MakeAnimGraphLoader(DefinitionManager& manager, const ArchiveDescriptor& archive)
{
    return MakeShared<AnimGraphLoader>(manager, archive);
}

shared_ptr<ArchiveLoader> MakeDefaultsFileLoader(DefinitionManager& manager, const ArchiveDescriptor& archive)
{
    return MakeShared<DefaultsFileLoader>(manager, archive);
}

}  // namespace kor::config
