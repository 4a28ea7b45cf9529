#pragma once

#include "core/SharedPtr.h"
#include "ui/components/Stylesheet.h"

#include <cstdint>
#include <vector>

namespace kor::ui {

// The process-wide table from stylesheet id to stylesheet, sorted by id with unique ids. Filled and
// linked by the interface manager and emptied by the client's reset, all on the main thread.
struct StylesheetRegistry {
    struct Entry {
        std::int32_t id = 0;
        kor::shared_ptr<Stylesheet> sheet;
    };

    static constexpr std::size_t kReservedEntries = 256;

    StylesheetRegistry() { m_entries.reserve(kReservedEntries); }

    // Adds sheet under its id, replacing one with the same id; the entries stay sorted.
    void Insert(kor::shared_ptr<Stylesheet> sheet);
    void Clear() { m_entries.clear(); }

    std::vector<Entry> m_entries;
};

// The registry; made by the first call (thread-safe) and destroyed at exit.
StylesheetRegistry& GetStylesheets();

// The stylesheet with id, or null.
Stylesheet* FindStylesheet(const StylesheetRegistry& registry, std::int32_t id);

}  // namespace kor::ui
