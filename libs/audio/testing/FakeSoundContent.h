/*
 * Supplies sound groups from memory, so that loading can be tested without an archive or a server.
 * GetGroup is the one lookup with real behaviour: it counts the request, applies a scripted answer
 * if there is one, and otherwise looks for stored bytes. The three maps share one key but are
 * filled separately, so a group may have bytes, an answer and a count in any mix. The remaining
 * overrides give fixed replies.
 */
#pragma once

#include "content/kx5/ArchiveDescriptor.h"
#include "content/kx5/Kx5Buffer.h"
#include "content/kx5/Kx5Client.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace kor::audio::testing {

// Sound groups by (archive, group) with a scripted answer; everything else answers Failed.
class FakeSoundContent final : public Kx5Client {
public:
    // Ready only lifts an earlier Pending or Failed; without stored bytes the group still fails.
    enum class Answer { Ready, Pending, Failed };

    // Replaces earlier bytes but leaves the scripted answer alone, so a group set to Pending stays
    // pending until SetAnswer changes it.
    void Set(std::uint32_t archive, std::uint32_t group, std::vector<std::uint8_t> bytes)
    {
        m_groups[{archive, group}] = std::move(bytes);
    }
    void SetAnswer(std::uint32_t archive, std::uint32_t group, Answer answer) { m_answers[{archive, group}] = answer; }
    std::int32_t Asks(std::uint32_t archive, std::uint32_t group) const
    {
        // Uses find, so looking up a group that was never requested adds no entry and gives 0.
        auto it = m_asks.find({archive, group});
        return it == m_asks.end() ? 0 : it->second;
    }

    const LoadResult& GetGroup(Kx5BufferRef& out, const config::ArchiveDescriptor& archive, std::uint32_t group,
                               std::uint32_t, std::uint8_t, std::uint8_t, bool, bool) override
    {
        // Keyed by the archive's id, so two descriptors with the same id reach the same group.
        const Key key{archive.id, group};
        // Counted before the answer is chosen, so pending and failed requests show up in Asks as
        // well.
        ++m_asks[key];
        // A scripted Pending or Failed wins over stored bytes, and out is then left as the caller
        // passed it.
        if (auto it = m_answers.find(key); it != m_answers.end() && it->second != Answer::Ready)
            return it->second == Answer::Pending ? LoadResult::Pending() : LoadResult::Failed();
        auto it = m_groups.find(key);
        if (it == m_groups.end())
            return LoadResult::Failed();
        out = MakeKx5Buffer(it->second);
        return LoadResult::Ready();
    }

    const LoadResult& IsArchiveReady(const config::ArchiveDescriptor&) override { return LoadResult::Failed(); }
    const LoadResult& GetArchiveIndex(const Kx5ArchiveIndex*& out, const config::ArchiveDescriptor&) override
    {
        // Cleared so that the caller does not go on with an old pointer after the failure.
        out = nullptr;
        return LoadResult::Failed();
    }
    const Kx5ArchiveIndex* FindLoadedIndex(const config::ArchiveDescriptor&) override { return nullptr; }
    const LoadResult& GetMasterIndex(const Kx5MasterIndex*& out) override
    {
        out = nullptr;
        // Pending, unlike the failures around it: the master index looks as if it were still on
        // its way, however often it is asked for.
        return LoadResult::Pending();
    }
    const LoadResult& RequestFile(const config::ArchiveDescriptor&, std::uint32_t, std::uint32_t, std::uint8_t,
                                  std::uint8_t) override
    {
        return LoadResult::Failed();
    }
    const LoadResult& GetCacheState(const config::ArchiveDescriptor&, std::uint32_t, std::uint8_t, bool& queued) override
    {
        queued = false;
        return LoadResult::Failed();
    }
    bool PrepareArchive(const config::ArchiveDescriptor&) override { return true; }
    const LoadResult& EnsureGroup(const config::ArchiveDescriptor&, std::uint32_t, std::uint8_t) override
    {
        return LoadResult::Failed();
    }
    const LoadResult& GetCachedGroup(Kx5BufferRef&, const config::ArchiveDescriptor&, std::uint32_t, bool) override
    {
        return LoadResult::Failed();
    }
    bool IsRequestPending(const config::ArchiveDescriptor&, std::uint32_t, std::uint8_t, std::uint8_t) override
    {
        return false;
    }
    // Requests are dropped, in keeping with IsRequestPending, which reports none.
    void QueueRequest(const config::ArchiveDescriptor&, std::uint32_t, std::uint8_t, std::uint8_t) override {}
    void ResetMasterIndex() override {}

private:
    using Key = std::pair<std::uint32_t, std::uint32_t>;
    std::map<Key, std::vector<std::uint8_t>> m_groups;
    std::map<Key, Answer> m_answers;
    std::map<Key, std::int32_t> m_asks;
};

}  // namespace kor::audio::testing
