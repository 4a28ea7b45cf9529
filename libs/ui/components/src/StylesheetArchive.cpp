/*
 * Turns stylesheet records into registry entries and then joins them by parent id. Decoding stores
 * just the parent's number, so linking has to run after the sheets are inserted, or a parent not
 * yet present is treated as missing. Linking refuses a parent whose chain leads back to the child,
 * which keeps the links free of loops.
 */
#include "ui/components/StylesheetArchive.h"

#include "core/io/ByteReader.h"

#include <algorithm>
#include <vector>

namespace kor::ui {
namespace {

// Whether following parent links up from start reaches target (start itself included).
bool ChainReaches(const Stylesheet* start, const Stylesheet* target)
{
    // Keeps the current sheet alive while the raw pointer stands on it.
    kor::shared_ptr<Stylesheet> held;
    const Stylesheet* at = start;
    for (int links = 0; at && links <= Stylesheet::kMaxParentLinks; ++links) {
        if (at == target)
            return true;
        held = at->GetParentLink().Lock();
        at = held.Get();
    }
    // A chain longer than any lookup follows counts as reaching: linking to it would gain nothing.
    return at != nullptr;
}

}  // namespace

kor::shared_ptr<Stylesheet> DecodeStylesheet(std::int32_t id, io::ByteReader& reader)
{
    const std::int32_t parentId = reader.ReadInt16();
    const std::size_t count = reader.ReadUInt16();
    // Checking the count against the bytes left comes before reserve, so a bad count cannot cause
    // a large allocation.
    if (reader.HasFailed() || count > reader.Remaining() / kStylesheetPropertyBytes)
        return {};
    std::vector<StyleProperty> properties;
    properties.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t kind = reader.ReadUInt8();
        const std::uint32_t hash = reader.ReadUInt32();
        const std::uint32_t value = reader.ReadUInt32();
        // An unknown kind or a short read rejects the whole sheet, not just this property.
        if (kind != 0 || reader.HasFailed())
            return {};
        // Inserting at the lower bound keeps the list sorted by hash. For a repeated hash the
        // first value stays.
        auto at = std::lower_bound(properties.begin(), properties.end(), hash,
                                   [](const StyleProperty& p, std::uint32_t h) { return p.hash < h; });
        if (at == properties.end() || at->hash != hash)
            properties.insert(at, StyleProperty{hash, value});
    }
    return kor::MakeShared<Stylesheet>(id, parentId, std::move(properties));
}

bool DecodeStylesheetFile(StylesheetRegistry& registry, std::int32_t id, io::ByteReader& reader)
{
    kor::shared_ptr<Stylesheet> sheet = DecodeStylesheet(id, reader);
    // Insert would replace a sheet with the same id, so a duplicate is turned away here.
    if (!sheet || FindStylesheet(registry, id))
        return false;
    registry.Insert(std::move(sheet));
    return true;
}

int LinkStylesheetParents(StylesheetRegistry& registry)
{
    int refused = 0;
    for (StylesheetRegistry::Entry& entry : registry.m_entries) {
        Stylesheet& sheet = *entry.sheet;
        if (sheet.GetParentId() == -1)
            continue;
        const auto parent = std::find_if(registry.m_entries.begin(), registry.m_entries.end(),
                                         [&](const StylesheetRegistry::Entry& e) { return e.id == sheet.GetParentId(); });
        if (parent == registry.m_entries.end()) {
            sheet.SetParent({});
            continue;
        }
        // With sheets 1 and 2 naming each other, 1 links to 2 first, then 2 is refused because 1
        // already reaches it. A sheet naming itself is refused too. A missing parent is not
        // counted.
        if (ChainReaches(parent->sheet.Get(), &sheet)) {
            sheet.SetParent({});
            ++refused;
            continue;
        }
        sheet.SetParent(parent->sheet);
    }
    return refused;
}

}  // namespace kor::ui
