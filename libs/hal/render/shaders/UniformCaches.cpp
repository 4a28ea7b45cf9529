/*
 * Remembers what was last sent to a program and what its name lookups returned, so that callers
 * can skip repeated GL calls. Values sit in a vector sorted by key, where CompareAndStore and
 * Forget reach entries through FindOrInsert, which creates missing ones. Lookup results sit in a
 * multimap keyed by the name's hash.
 */
#include "hal/render/shaders/UniformCaches.h"

#include <algorithm>
#include <cstring>

namespace kor::render {
namespace {

constexpr std::uint32_t kUnsetPattern = 0xDDDDDDDDu;

}  // namespace

// The reference holds only until the next insertion, which may move the vector's storage.
UniformValueCache::Entry& UniformValueCache::FindOrInsert(std::int32_t key)
{
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                               [](const Entry& entry, std::int32_t k) { return entry.key < k; });
    if (it != m_entries.end() && it->key == key)
        return *it;
    Entry entry;
    entry.key = key;
    std::fill(std::begin(entry.values), std::end(entry.values), kUnsetPattern);
    return *m_entries.insert(it, entry);
}

bool UniformValueCache::CompareAndStore(std::int32_t location, const void* values, std::int32_t count)
{
    const auto* source = static_cast<const std::uint8_t*>(values);
    bool changed = false;
    Entry* entry = nullptr;
    for (std::int32_t i = 0; i < count; i += 4) {
        // With location 5 and count 20, values 0-15 go to key 5 and values 16-19 to key 6. Steps
        // of four divide 16 evenly, so a group never straddles two entries.
        if (i % kValuesPerEntry == 0)
            entry = &FindOrInsert(location + i / kValuesPerEntry);
        // The last group may be short: count 6 compares four values, then two.
        const std::int32_t n = std::min(4, count - i);
        std::uint32_t* cached = entry->values + (i % kValuesPerEntry);
        const std::size_t bytes = static_cast<std::size_t>(n) * 4;
        if (std::memcmp(cached, source + static_cast<std::size_t>(i) * 4, bytes) != 0) {
            std::memcpy(cached, source + static_cast<std::size_t>(i) * 4, bytes);
            changed = true;
        }
    }
    return changed;
}

// Whole entries are reset, so count 20 wipes all 32 values under two keys.
void UniformValueCache::Forget(std::int32_t location, std::int32_t count)
{
    for (std::int32_t i = 0; i < count; i += kValuesPerEntry) {
        Entry& entry = FindOrInsert(location + i / kValuesPerEntry);
        std::fill(std::begin(entry.values), std::end(entry.values), kUnsetPattern);
    }
}

UniformNameCache::UniformNameCache() { m_results.reserve(33); }

// Different names may share a hash, so every entry under it is tried. On a miss result is left
// untouched.
bool UniformNameCache::Find(const HashedName& name, std::int32_t& result) const
{
    const auto range = m_results.equal_range(name.hash);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second.pointer == name.text || it->second.text == name.text) {
            result = it->second.value;
            return true;
        }
    }
    return false;
}

// Does not look for an existing entry: inserting a name twice keeps both, so insert only after
// Find has missed.
void UniformNameCache::Insert(const HashedName& name, std::int32_t result)
{
    m_results.emplace(name.hash, Result{name.text, name.text, result});
}

void UniformNameCache::Clear() { m_results.clear(); }

std::size_t UniformNameCache::Size() const { return m_results.size(); }

}  // namespace kor::render
