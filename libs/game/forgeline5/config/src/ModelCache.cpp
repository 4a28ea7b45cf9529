/*
 * Keeps built models by key in a bounded cache, together with the builds still running for it.
 * AddPending records a task, and Find moves finished tasks from the pending list into the cache
 * before it looks the key up. The tag is a second check on the key: an entry is a hit only when
 * its tag matches too.
 */
#include "game/forgeline5/config/ModelCache.h"

#include <algorithm>

namespace kor::config {
namespace {

constexpr std::int32_t kEntryCost = 1;
constexpr std::size_t kTagSlack = 64;

}  // namespace

ModelCache::ModelCache(std::int32_t capacity) : m_entries(capacity < 0 ? 0 : capacity)
{
    m_pending.reserve(capacity > 0 ? static_cast<std::size_t>(capacity) : 0);
}

// A failed build, or a model below the level its task wanted, is dropped without an entry, so a
// later Find can miss and the caller can build again.
void ModelCache::TakeFinished(const PendingBuild& build)
{
    const graphics::ModelBuildTask& task = *build.task;
    if (task.m_resultCode == kAssetResultFailed)
        return;
    if (task.m_model && task.m_model->GetLevel() >= task.m_wantedLevel)
        Insert(task.m_model, build.key, build.tag);
}

// A key without a stored tag counts as tag 0, which is why Insert erases the tag instead of
// storing 0.
bool ModelCache::HasTag(std::uint64_t key, std::uint64_t tag) const
{
    const auto it = m_tags.find(key);
    return (it == m_tags.end() ? 0 : it->second) == tag;
}

ModelCache::Lookup ModelCache::Find(std::uint64_t key, util::AsyncModel& slot, std::uint64_t tag)
{
    std::size_t looked = 0;
    for (std::size_t i = 0; i < m_pending.size() && looked < kSweepLimit; ++looked) {
        if (m_pending[i].task->GetState() != kAssetFinished) {
            ++i;
            continue;
        }
        const PendingBuild build = std::move(m_pending[i]);
        // i stays put, since the erase moves the next build into its place.
        m_pending.erase(m_pending.begin() + static_cast<std::ptrdiff_t>(i));
        TakeFinished(build);
    }

    // The sweep may stop before it gets to this key, so the key's own build is looked up
    // separately. The search needs m_pending sorted by key, which AddPending keeps up.
    auto it = std::lower_bound(m_pending.begin(), m_pending.end(), key,
                               [](const PendingBuild& build, std::uint64_t k) { return build.key < k; });
    if (it != m_pending.end() && it->key == key && it->tag == tag) {
        if (it->task->GetState() != kAssetFinished)
            return Lookup::Pending;
        const PendingBuild build = std::move(*it);
        m_pending.erase(it);
        TakeFinished(build);
    }

    if ((tag != 0 || !m_tags.empty()) && !HasTag(key, tag))
        return Lookup::Miss;
    auto* entry = m_entries.Find(key);
    if (!entry)
        return Lookup::Miss;
    slot.Set(entry->m_value);
    return Lookup::Hit;
}

void ModelCache::AddPending(std::uint64_t key, shared_ptr<graphics::ModelBuildTask> task, std::uint64_t tag)
{
    auto it = std::lower_bound(m_pending.begin(), m_pending.end(), key,
                               [](const PendingBuild& build, std::uint64_t k) { return build.key < k; });
    // The first build of a key stays, also when the tags differ.
    if (it != m_pending.end() && it->key == key)
        return;
    m_pending.insert(it, PendingBuild{key, std::move(task), tag});
}

void ModelCache::Insert(shared_ptr<graphics::AssetModel> model, std::uint64_t key, std::uint64_t tag)
{
    m_entries.Insert(std::move(model), kEntryCost, key);
    if (tag != 0) {
        m_tags[key] = tag;
    } else {
        m_tags.erase(key);
    }
    // Evicted entries leave their tags behind. With 100 entries they are swept out once there are
    // more than 264 tags.
    if (m_tags.size() > 2 * m_entries.Size() + kTagSlack)
        std::erase_if(m_tags, [this](const auto& item) { return m_entries.Peek(item.first) == nullptr; });
}

void ModelCache::Clear()
{
    m_pending.clear();
    m_entries.Clear();
    m_tags.clear();
}

void ModelCache::Age(std::uint32_t ticks) { m_entries.Trim(ticks); }

shared_ptr<graphics::AssetModel> ModelCache::Peek(std::uint64_t key) const
{
    const auto* entry = m_entries.Peek(key);
    return entry ? entry->m_value : shared_ptr<graphics::AssetModel>();
}

}  // namespace kor::config
