/*
 * Serves enumeration lookups from a fixed in-memory list, visiting the pairs in their given order
 * without sorting or removing duplicate keys.
 */
#pragma once

#include "ui/components/SelectionSource.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kor::ui::testing {

// Enumeration entries held in a list, in the order given.
class FakeEnumEntries final : public EnumEntrySource {
public:
    FakeEnumEntries(std::vector<std::pair<std::int32_t, std::string>> entries, std::string defaultText,
                    bool valid = true)
        : m_entries(std::move(entries)), m_default(std::move(defaultText)), m_valid(valid)
    {
    }
    // Set apart from the entries, so an invalid source can still hold some and a valid one can be
    // empty.
    bool IsValid() const override { return m_valid; }
    bool HasEntries() const override { return !m_entries.empty(); }
    std::int32_t GetCount() const override { return static_cast<std::int32_t>(m_entries.size()); }
    void ForEach(const std::function<void(std::int32_t, std::string_view)>& visit) const override
    {
        for (const auto& [key, text] : m_entries)
            visit(key, text);
    }
    // The view points into this object's own string and must not outlive it.
    std::string_view GetDefaultText() const override { return m_default; }

private:
    std::vector<std::pair<std::int32_t, std::string>> m_entries;
    std::string m_default;
    bool m_valid;
};

}  // namespace kor::ui::testing
