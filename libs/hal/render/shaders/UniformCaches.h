#pragma once

#include "hal/render/shaders/HashedName.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// The per-program caches that keep uniform work cheap: the values last sent per location, the
// integers last sent per location, and uniform and block lookups by name. None locks by itself;
// the program takes their mutexes when it was built with locked caches.
namespace kor::render {

// Values last sent, 16 32-bit values per entry: values 0-15 of the uniform at location L are kept
// under key L, values 16-31 under L + 1, and so on. A new entry holds 0xDD bytes, so the first
// value stored counts as a change.
class UniformValueCache {
public:
    static constexpr int kValuesPerEntry = 16;

    // Compares count 32-bit values (bit patterns: 0.0 and -0.0 differ, a NaN equals itself) with
    // those cached for location and stores the new ones. True when any group of four differed.
    bool CompareAndStore(std::int32_t location, const void* values, std::int32_t count);
    // Resets every entry that covers count values from location to 0xDD bytes.
    void Forget(std::int32_t location, std::int32_t count);
    void Clear() { m_entries.clear(); }
    std::size_t GetEntryCount() const { return m_entries.size(); }

private:
    struct Entry {
        std::int32_t key;
        std::uint32_t values[kValuesPerEntry];
    };
    Entry& FindOrInsert(std::int32_t key);

    std::vector<Entry> m_entries;  // sorted by key
};

// Results of uniform, block and storage-block lookups by name. A hit needs the hash and the text
// to match; -1 and GL_INVALID_INDEX are cached like any result.
class UniformNameCache {
public:
    UniformNameCache();
    // True with result set when name was looked up before.
    bool Find(const HashedName& name, std::int32_t& result) const;
    void Insert(const HashedName& name, std::int32_t result);
    void Clear();
    std::size_t Size() const;

private:
    struct Result {
        std::string text;
        // The caller's text pointer at insertion: callers keep their names, so a match of the
        // pointer spares the text compare.
        const char* pointer;
        std::int32_t value;
    };
    std::unordered_multimap<std::uint64_t, Result> m_results;
};

}  // namespace kor::render
