/*
 * Keeps stylesheets in a vector sorted by id, so that insertion and lookup can both use binary
 * search. The entries share ownership of their sheets, while lookup hands out a plain pointer.
 */
#include "ui/components/StylesheetRegistry.h"

#include <algorithm>

namespace kor::ui {
namespace {

auto LowerBoundById(std::vector<StylesheetRegistry::Entry>& entries, std::int32_t id)
{
    return std::lower_bound(entries.begin(), entries.end(), id,
                            [](const StylesheetRegistry::Entry& e, std::int32_t i) { return e.id < i; });
}

}  // namespace

// Replaces the sheet when the id is already present. The sheet must not be null, since its id is
// read first.
void StylesheetRegistry::Insert(kor::shared_ptr<Stylesheet> sheet)
{
    const std::int32_t id = sheet->GetId();
    auto it = LowerBoundById(m_entries, id);
    if (it != m_entries.end() && it->id == id)
        it->sheet = std::move(sheet);
    else
        m_entries.insert(it, Entry{id, std::move(sheet)});
}

StylesheetRegistry& GetStylesheets()
{
    static StylesheetRegistry registry;
    return registry;
}

// The caller gets no ownership: the pointer lasts as long as something still holds the sheet.
Stylesheet* FindStylesheet(const StylesheetRegistry& registry, std::int32_t id)
{
    auto it = std::lower_bound(registry.m_entries.begin(), registry.m_entries.end(), id,
                               [](const StylesheetRegistry::Entry& e, std::int32_t i) { return e.id < i; });
    return it != registry.m_entries.end() && it->id == id ? it->sheet.Get() : nullptr;
}

}  // namespace kor::ui
