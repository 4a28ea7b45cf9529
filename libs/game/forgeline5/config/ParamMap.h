#pragma once

#include "core/SharedPtr.h"
#include "core/Variant.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace kor::io {
class ByteReader;
}

namespace kor::config {

// The parameters of a definition: integer or string values by 24-bit key, sorted by key, each key
// once. Main thread.
class ParamMap {
public:
    using Entry = std::pair<std::int32_t, Variant>;

    // Reads one parameter-map payload (u8 count; per entry u8 kind (1 string, else integer), u24
    // key, then a string or an i32) into the map. The first value read for a key stays. A payload
    // cut short fails the reader and keeps the entries read whole.
    void Decode(io::ByteReader& reader);
    // Inserts at the sorted place; false (nothing changed) when the key is present.
    bool Insert(std::int32_t key, Variant value);
    // Removes the key's entry; false when there is none.
    bool Erase(std::int32_t key);
    // The value of a key, or null.
    const Variant* Find(std::int32_t key) const;

    const std::vector<Entry>& Entries() const { return m_entries; }
    std::size_t Size() const { return m_entries.size(); }

private:
    std::vector<Entry> m_entries;
};

}  // namespace kor::config
