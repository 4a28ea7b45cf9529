#pragma once

#include "content/kx5/Kx5ArchiveIndex.h"
#include "content/kx5/Kx5Buffer.h"
#include "content/kx5/Kx5Client.h"
#include "core/io/ByteReader.h"
#include "game/forgeline5/config/DefinitionCachePolicy.h"
#include "game/forgeline5/config/DefinitionList.h"
#include "game/forgeline5/config/FetchStatusBytes.h"
#include "game/forgeline5/config/PreloadState.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kor::config {

// Caching policy 3: every file of the type that the reference table lists is fetched and decoded
// while loading, into an array indexed by id; loaded once every id is settled. Afterwards Get is an
// array index that never fetches or fails, and Clear and Age do nothing. Main thread only.
template <class Def>
class PreloadedDefinitionArray final : public DefinitionCachePolicy<Def>, public PreloadState {
public:
    static constexpr std::uint32_t kStepLimit = 50;

    PreloadedDefinitionArray(DefinitionList& list, Kx5Client& content, const ArchiveDescriptor& archive,
                             const TypeDescriptor& type, std::uint32_t stepLimit = kStepLimit)
        : DefinitionCachePolicy<Def>(list, content, archive, type), PreloadState(stepLimit)
    {
    }

    bool IsLoaded() override { return IsPreloaded(); }
    std::int32_t Progress() override { return PreloadProgress(); }
    void Clear() override {}
    void Age(std::uint32_t) override {}

    const LoadResult& LoadStep() override
    {
        if (m_state == 2)
            return LoadResult::Ready();
        // Every id up to the list's limit: in a type of several groups, ids run past the number of
        // files the reference table lists.
        const std::int32_t count = this->m_list.GetIdLimit();
        m_totalCount = count < 0 ? 0 : static_cast<std::uint32_t>(count);
        const Kx5ArchiveIndex* index = nullptr;
        if (m_state == 0) {
            m_definitions.clear();
            m_definitions.resize(m_totalCount);
            const LoadResult& indexResult = this->m_content.GetArchiveIndex(index, this->m_archive);
            if (!indexResult.IsReady() || !index)
                return indexResult.IsReady() ? LoadResult::Pending() : indexResult;
            m_fetchStatus = std::make_unique<FetchStatusBytes>(m_totalCount);
            for (std::uint32_t id = 0; id < m_totalCount; ++id) {
                const GroupAndFile where = SplitDefinitionId(this->m_type, static_cast<std::int32_t>(id));
                if (index->IsFileValid(where.group, where.file))
                    (*m_fetchStatus)[id] = FetchStatusBytes::Make(FetchStatusBytes::kToRequest);
                else
                    ++m_settledCount;
            }
            m_state = 1;
            m_readable = m_totalCount;
        }
        const LoadResult& indexResult = this->m_content.GetArchiveIndex(index, this->m_archive);
        if (!indexResult.IsReady() || !index)
            return indexResult.IsReady() ? LoadResult::Pending() : indexResult;
        const std::uint32_t retry = m_fetchStatus->GetRetryInterval();
        for (std::uint32_t id = 0; id < m_totalCount && m_stepLimit != 0; ++id) {
            std::uint8_t& byte = (*m_fetchStatus)[id];
            const auto state = FetchStatusBytes::StateOf(byte);
            if (state == FetchStatusBytes::kNothing || state == FetchStatusBytes::kSettled)
                continue;
            if (state == FetchStatusBytes::kWaiting) {
                const std::uint8_t countdown = FetchStatusBytes::CountdownOf(byte);
                if (countdown > 0) {
                    byte = FetchStatusBytes::Make(FetchStatusBytes::kWaiting, countdown - 1u);
                    continue;
                }
                byte = FetchStatusBytes::Make(FetchStatusBytes::kWaiting, retry);
            }
            if (!RequestAndStore(static_cast<std::int32_t>(id), byte, retry))
                return LoadResult::Pending();
        }
        if (m_settledCount >= m_totalCount)
            m_lookupStatus = &LoadResult::Ready();
        return FinishWhenSettled(this->m_list);
    }

    // Loaded: Ready with the id's slot. Loading: Pending with the id's slot (empty until stored).
    // Before: Pending with the empty handle. An id outside 0 .. count - 1 reads no slot: the empty
    // handle with Failed (a non-negative id while the count is not known yet: Pending).
    const shared_ptr<Def>& Get(std::int32_t id, const LoadResult** status = nullptr) override
    {
        // m_readable is 0 until the walk starts, so this one test also keeps -1 and every other id
        // outside the array away from the slots.
        if (static_cast<std::uint32_t>(id) < m_readable) [[likely]] {
            SetStatus(status, *m_lookupStatus);
            return m_definitions[static_cast<std::uint32_t>(id)];
        }
        const bool outside = id < 0 || (m_state != 0 && static_cast<std::uint32_t>(id) >= m_totalCount);
        SetStatus(status, outside ? LoadResult::Failed() : *m_lookupStatus);
        return EmptyDefinitionHandle<Def>();
    }

    shared_ptr<Def>& Fetch(shared_ptr<Def>& out, std::int32_t) override
    {
        out = EmptyDefinitionHandle<Def>();
        return out;
    }

private:
    // Requests one id and stores its definition. False when decoding or acceptance is not finished:
    // the step ends at this id.
    bool RequestAndStore(std::int32_t id, std::uint8_t& status, std::uint32_t retry)
    {
        Kx5BufferRef file;
        if (!this->m_list.RequestFile(file, this->m_archive, id, RequestPriority(this->m_archive), 1).IsReady() || !file) {
            status = FetchStatusBytes::Make(FetchStatusBytes::kWaiting, retry);
            return true;
        }
        shared_ptr<Def> definition = MakeDefinition<Def>(this->m_list, id);
        io::ByteReader reader(file->Span());
        const LoadResult& decoded = definition->DecodeAll(reader);
        if (decoded.IsPending())
            return false;
        if (decoded.IsFailed()) {
            // An unreadable file counts as a missing one: settled, its slot stays empty.
            this->m_list.ReportUnreadableFile(id, "ends inside an opcode's data");
            ++m_settledCount;
            status = static_cast<std::uint8_t>((status & 0x3F) | (FetchStatusBytes::kSettled << 6));
            return true;
        }
        definition->PostDecode();
        const LoadResult& accepted = this->m_list.AcceptDefinition(definition);
        if (accepted.IsFailed()) {
            // Refused for good (what it names cannot be had): settled like a missing file.
            ++m_settledCount;
            status = static_cast<std::uint8_t>((status & 0x3F) | (FetchStatusBytes::kSettled << 6));
            return true;
        }
        if (!accepted.IsReady())
            return false;
        m_definitions[static_cast<std::size_t>(id)] = definition;
        ++m_settledCount;
        status = static_cast<std::uint8_t>((status & 0x3F) | (FetchStatusBytes::kSettled << 6));
        return true;
    }

    std::vector<shared_ptr<Def>> m_definitions;
    // Slots Get may read (0 before the walk starts) and the status it answers.
    std::uint32_t m_readable = 0;
    const LoadResult* m_lookupStatus = &LoadResult::Pending();
};

}  // namespace kor::config
