#pragma once

#include "content/kx5/Kx5ArchiveIndex.h"
#include "content/kx5/Kx5Buffer.h"
#include "content/kx5/Kx5Client.h"
#include "content/kx5/Kx5Container.h"
#include "core/io/ByteReader.h"
#include "game/forgeline5/config/DefinitionCachePolicy.h"
#include "game/forgeline5/config/DefinitionList.h"
#include "game/forgeline5/config/FetchStatusBytes.h"
#include "game/forgeline5/config/PreloadState.h"
#include "heap/BlockPool.h"
#include "heap/Pools.h"

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace kor::config {

// Caching policy 2. While loading it copies the bytes of every group of the type that the reference
// table lists (reported loaded once all are held); from then on a definition is cut out of the held
// bytes and decoded the first time it is asked for and kept in a three-level table (pages of 65536
// ids, 256 blocks of 256 entries each, blocks from the page-block pool). Age examines 16 ids of
// every page per call and releases definitions nothing else holds. Main thread only.
template <class Def>
class SparseDefinitionTable final : public DefinitionCachePolicy<Def>, public PreloadState {
public:
    static constexpr std::uint32_t kStepLimit = 5000;
    static constexpr std::uint32_t kIdsAgedPerPage = 16;

    struct Block {
        shared_ptr<Def> entries[256];
        std::int32_t count = 0;
        memory::BlockRef poolReceipt;
    };
    static_assert(sizeof(Block) <= memory::kPageBlockSize, "a table block must fit a page block");

    struct Page {
        Block* blocks[256] = {};
        std::int32_t key = 0;
        std::uint32_t sweepCursor = 0;
    };

    SparseDefinitionTable(DefinitionList& list, Kx5Client& content, const ArchiveDescriptor& archive,
                          const TypeDescriptor& type, std::uint32_t stepLimit = kStepLimit)
        : DefinitionCachePolicy<Def>(list, content, archive, type), PreloadState(stepLimit),
          m_blockPool(memory::GetPageBlockPool())
    {
    }

    ~SparseDefinitionTable() override
    {
        Clear();
        m_fetchStatus.reset();
        m_defaultDefinition = nullptr;
    }

    bool IsLoaded() override { return IsPreloaded(); }
    std::int32_t Progress() override { return PreloadProgress(); }

    const LoadResult& LoadStep() override
    {
        if (m_state == 2)
            return LoadResult::Ready();
        const Kx5ArchiveIndex* index = nullptr;
        const LoadResult& indexResult = this->m_content.GetArchiveIndex(index, this->m_archive);
        if (!indexResult.IsReady() || !index)
            return indexResult.IsReady() ? LoadResult::Pending() : indexResult;
        const std::int32_t groupCount = this->m_list.GetGroupCount() < 0 ? 0 : this->m_list.GetGroupCount();
        m_totalCount = static_cast<std::uint32_t>(this->m_list.GetDefinitionCount()) + static_cast<std::uint32_t>(groupCount);
        if (m_state == 0) {
            m_fetchStatus = std::make_unique<FetchStatusBytes>(static_cast<std::size_t>(groupCount));
            for (std::int32_t slot = 0; slot < groupCount; ++slot) {
                if (IsGroupListed(*index, GroupOfSlot(slot)))
                    (*m_fetchStatus)[slot] = FetchStatusBytes::Make(FetchStatusBytes::kToRequest);
                else
                    ++m_settledCount;
            }
            m_groupBytes.clear();
            m_groupBytes.resize(static_cast<std::size_t>(groupCount));
            m_state = 1;
        }
        if (!this->m_content.PrepareArchive(this->m_archive))
            return LoadResult::Pending();
        for (std::size_t slot = 0; slot < m_fetchStatus->GetCount(); ++slot) {
            if (FetchStatusBytes::StateOf((*m_fetchStatus)[slot]) == FetchStatusBytes::kToRequest)
                FetchGroup(*index, GroupOfSlot(static_cast<std::int32_t>(slot)), slot);
        }
        return FinishWhenSettled(this->m_list);
    }

    const shared_ptr<Def>& Get(std::int32_t id, const LoadResult** status = nullptr) override
    {
        // Entries exist only once loaded, so a stored entry answers Ready without the state test.
        if (id == m_lastId && m_lastEntry && *m_lastEntry) [[likely]] {
            if (status)
                *status = m_ready;
            return *m_lastEntry;
        }
        if (const shared_ptr<Def>* entry = Find(id); entry && *entry) {
            if (status)
                *status = m_ready;
            return *entry;
        }
        return GetUnstored(id, status);
    }

    // A new decode on every call, not stored; the empty handle before loading (the group bytes are
    // not held yet).
    shared_ptr<Def>& Fetch(shared_ptr<Def>& out, std::int32_t id) override
    {
        out = EmptyDefinitionHandle<Def>();
        if (m_state == 2)
            DecodeDefinition(id, out);
        return out;
    }

    // Releases every stored definition, gives every block back and frees every page. The policy
    // stays loaded and decodes again from the held bytes; the default definition (id -1) stays.
    void Clear() override
    {
        for (Page* page : m_pages) {
            for (Block*& block : page->blocks) {
                if (block) {
                    ReleaseBlock(block);
                    block = nullptr;
                }
            }
            delete page;
        }
        m_pages.clear();
        ForgetLast();
    }

    // The sweep: 16 ids of every page; the tick count plays no part.
    void Age(std::uint32_t) override
    {
        for (Page* page : m_pages) {
            for (std::uint32_t step = 0; step < kIdsAgedPerPage; ++step) {
                const std::uint32_t offset = page->sweepCursor;
                Block*& block = page->blocks[offset >> 8];
                if (block) {
                    shared_ptr<Def>& entry = block->entries[offset & 0xFF];
                    if (entry && entry.UseCount() == 1) {
                        if (block == m_lastBlock && (offset & 0xFF) == m_lastSlot)
                            ForgetLast();
                        entry = nullptr;
                        if (--block->count == 0) {
                            ReleaseBlock(block);
                            block = nullptr;
                        }
                    }
                }
                page->sweepCursor = (offset + 1) & 0xFFFF;
            }
        }
    }

    // Inspection for tests and benchmarks.
    std::size_t GetPageCount() const { return m_pages.size(); }
    std::size_t GetPageRoom() const { return m_pages.capacity(); }
    const Page* GetPage(std::size_t index) const { return m_pages[index]; }
    // Lookups that searched the pages (every Get but a repeat of the last stored id).
    std::uint64_t GetPageWalkCount() const { return m_pageWalks; }

private:
    // Get of an id the table does not hold: Pending before loading, the default definition for -1,
    // Failed for any other negative id, else a decode. Nothing here is kept across the decode: an AcceptDefinition may call Get again.
    [[gnu::noinline]] const shared_ptr<Def>& GetUnstored(std::int32_t id, const LoadResult** status)
    {
        if (m_state != 2) {
            SetStatus(status, LoadResult::Pending());
            return EmptyDefinitionHandle<Def>();
        }
        if (id == -1 && m_defaultDefinition) {
            SetStatus(status, LoadResult::Ready());
            return m_defaultDefinition;
        }
        // No other negative id names a definition (and none may open a page at a negative base).
        if (id < -1) {
            SetStatus(status, LoadResult::Failed());
            return EmptyDefinitionHandle<Def>();
        }
        shared_ptr<Def> made;
        if (!DecodeDefinition(id, made)) {
            SetStatus(status, LoadResult::Failed());
            return EmptyDefinitionHandle<Def>();
        }
        if (!made) {
            SetStatus(status, LoadResult::Pending());
            return EmptyDefinitionHandle<Def>();
        }
        SetStatus(status, LoadResult::Ready());
        return Store(made, id);
    }

    // The group of a group slot: the type's own group for a one-group type.
    std::uint32_t GroupOfSlot(std::int32_t slot) const
    {
        return this->m_type.idBits == 0 ? static_cast<std::uint32_t>(this->m_type.typeId) : static_cast<std::uint32_t>(slot);
    }
    std::size_t SlotOfGroup(std::uint32_t group) const { return this->m_type.idBits == 0 ? 0 : group; }

    static bool IsGroupListed(const Kx5ArchiveIndex& index, std::uint32_t group)
    {
        return index.GetHighestGroupId() >= 0 && group <= static_cast<std::uint32_t>(index.GetHighestGroupId()) &&
               index.GetVersion(group) != -1;
    }

    void FetchGroup(const Kx5ArchiveIndex& index, std::uint32_t group, std::size_t slot)
    {
        Kx5BufferRef bytes;
        if (!this->m_content.GetCachedGroup(bytes, this->m_archive, group, true).IsReady() || !bytes)
            return;
        m_groupBytes[slot] = ByteBuffer(bytes->Data(), bytes->Size());
        m_settledCount += 1 + index.GetFileIdCount(group);
        (*m_fetchStatus)[slot] = FetchStatusBytes::Make(FetchStatusBytes::kSettled);
    }

    // False when the id has no file (or its file cannot be read, or its definition was refused with
    // Failed); true otherwise, with out set when a definition is ready and empty while it is pending.
    bool DecodeDefinition(std::int32_t id, shared_ptr<Def>& out)
    {
        out = EmptyDefinitionHandle<Def>();
        if (id < 0) {
            // -1: the default definition, neither decoded nor accepted.
            if (id != -1)
                return false;
            out = MakeDefinition<Def>(this->m_list, id);
            return true;
        }
        const GroupAndFile where = SplitDefinitionId(this->m_type, id);
        const Kx5ArchiveIndex* index = nullptr;
        const LoadResult& indexResult = this->m_content.GetArchiveIndex(index, this->m_archive);
        if (indexResult.IsFailed())
            return false;
        if (!indexResult.IsReady() || !index)
            return true;
        if (!index->IsFileValid(where.group, where.file))
            return false;
        const std::size_t slot = SlotOfGroup(where.group);
        if (slot >= m_groupBytes.size())
            return false;
        const ByteBuffer& group = m_groupBytes[slot];
        ByteBuffer bytes;
        if (index->GetFileCount(where.group) == 1) {
            bytes = group;
        } else if (!Kx5Group::ExtractFile(bytes, group.Span(), index->GetFilePosition(where.group, where.file))) {
            this->m_list.ReportUnreadableFile(id, "cannot be cut out of its group");
            return false;
        }
        m_reader = io::ByteReader(std::move(bytes));
        shared_ptr<Def> definition = MakeDefinition<Def>(this->m_list, id);
        const LoadResult& decoded = definition->DecodeAll(m_reader);
        if (decoded.IsFailed()) {
            this->m_list.ReportUnreadableFile(id, "ends inside an opcode's data");
            return false;
        }
        if (!decoded.IsReady())
            return true;
        definition->PostDecode();
        // The reader is done with: the list's acceptance may decode other ids through Get. A
        // definition refused with Failed (what it names cannot be had) answers Failed, Pending
        // stays Pending; neither is kept, so the next Get tries again.
        const LoadResult& accepted = this->m_list.AcceptDefinition(definition);
        if (accepted.IsFailed())
            return false;
        if (accepted.IsReady())
            out = std::move(definition);
        return true;
    }

    const shared_ptr<Def>* Find(std::int32_t id) const
    {
        ++m_pageWalks;
        const std::int32_t key = static_cast<std::int32_t>(static_cast<std::uint32_t>(id) & 0xFFFF0000u);
        for (const Page* page : m_pages) {
            if (page->key == key) {
                const Block* block = page->blocks[(static_cast<std::uint32_t>(id) >> 8) & 0xFF];
                return block ? &block->entries[id & 0xFF] : nullptr;
            }
        }
        return nullptr;
    }

    const shared_ptr<Def>& Store(const shared_ptr<Def>& handle, std::int32_t id)
    {
        if (id == -1) {
            m_defaultDefinition = handle;
            return m_defaultDefinition;
        }
        const std::int32_t key = static_cast<std::int32_t>(static_cast<std::uint32_t>(id) & 0xFFFF0000u);
        Page* page = nullptr;
        for (Page* candidate : m_pages) {
            if (candidate->key == key) {
                page = candidate;
                break;
            }
        }
        if (!page) {
            page = new Page();
            page->key = key;
            m_pages.push_back(page);
        }
        Block*& block = page->blocks[(static_cast<std::uint32_t>(id) >> 8) & 0xFF];
        if (!block) {
            const memory::BlockRef receipt = m_blockPool->Allocate();
            block = ::new (receipt.pointer) Block();
            block->poolReceipt = receipt;
        }
        shared_ptr<Def>& entry = block->entries[id & 0xFF];
        if (!entry)
            ++block->count;
        entry = handle;
        m_lastId = id;
        m_lastBlock = block;
        m_lastSlot = static_cast<std::uint32_t>(id & 0xFF);
        m_lastEntry = &entry;
        return entry;
    }

    void ReleaseBlock(Block* block)
    {
        void* memory = block->poolReceipt.pointer;
        block->~Block();
        m_blockPool->Free(memory);
    }

    void ForgetLast()
    {
        m_lastEntry = nullptr;
        m_lastBlock = nullptr;
        m_lastSlot = 0;
        m_lastId = -1;
    }

    // Held so that a hit writes its status without a call (the hit path then needs no stack frame).
    const LoadResult* const m_ready = &LoadResult::Ready();
    std::vector<Page*> m_pages;
    mutable std::uint64_t m_pageWalks = 0;
    std::int32_t m_lastId = -1;
    Block* m_lastBlock = nullptr;
    std::uint32_t m_lastSlot = 0;
    // The entry of m_lastId itself, for the shortcut.
    const shared_ptr<Def>* m_lastEntry = nullptr;
    memory::BlockPool* m_blockPool;
    shared_ptr<Def> m_defaultDefinition;
    std::vector<ByteBuffer> m_groupBytes;
    io::ByteReader m_reader;
};

}  // namespace kor::config
