#pragma once

#include "core/SharedPtr.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kor::ui {

class Stylesheet;

// One style property: the 32-bit hash of its key text and its 32-bit value word.
struct StyleProperty {
    std::uint32_t hash = 0;
    std::uint32_t value = 0;
};

// Where a key was found: the stylesheet, its value and the level of that stylesheet counted from
// the root of the parent chain (root 1). Not found: all empty, level 0.
struct StyleLookup {
    const Stylesheet* sheet = nullptr;
    const std::uint32_t* value = nullptr;
    std::uint8_t level = 0;

    explicit operator bool() const { return value != nullptr; }
    std::int32_t AsInt() const { return static_cast<std::int32_t>(*value); }
    std::uint8_t FirstByte() const { return static_cast<std::uint8_t>(*value); }
};

// One stylesheet: id, parent id (-1 none), a weak link to the parent, and properties sorted by
// hash as an unsigned number. Parents are linked by the interface manager. Main thread.
class Stylesheet {
public:
    // Parent links come from content: a chain is followed for at most this many links, so a parent
    // cycle ends as not found.
    static constexpr int kMaxParentLinks = 255;

    Stylesheet(std::int32_t id, std::int32_t parentId, std::vector<StyleProperty> properties);

    std::int32_t GetId() const { return m_id; }
    std::int32_t GetParentId() const { return m_parentId; }
    void SetParent(const kor::shared_ptr<Stylesheet>& parent) { m_parent = parent; }
    const kor::weak_ptr<Stylesheet>& GetParentLink() const { return m_parent; }
    const std::vector<StyleProperty>& Properties() const { return m_properties; }

    // Looks hash up here, then up the chain of live parents; a nearer sheet hides the same key in
    // its parents. Empty when absent or when the chain runs past kMaxParentLinks.
    StyleLookup FindProperty(std::uint32_t hash) const
    {
        // Inline: components look keys up one by one, and most sheets answer from their own list.
        if (const std::uint32_t* value = FindOwn(hash)) {
            if (!m_parent.GetControlBlock())
                return {this, value, 1};
            return WithLevel(value);
        }
        if (m_parentId == -1 || !m_parent.GetControlBlock())
            return {};
        return FindInParents(hash);
    }
    // 1 for a sheet without a live parent, else the parent's level + 1; 0 when the chain runs past
    // kMaxParentLinks.
    std::uint8_t GetLevel() const;

private:
    // The first property whose hash is not below hash, if it is that hash.
    const std::uint32_t* FindOwn(std::uint32_t hash) const
    {
        const auto end = m_properties.end();
        const auto it = std::lower_bound(m_properties.begin(), end, hash,
                                         [](const StyleProperty& p, std::uint32_t h) { return p.hash < h; });
        return it != end && it->hash == hash ? &it->value : nullptr;
    }
    // This sheet's own value with its level; empty when the parent chain runs past kMaxParentLinks.
    StyleLookup WithLevel(const std::uint32_t* value) const;
    StyleLookup FindInParents(std::uint32_t hash) const;

    std::int32_t m_id;
    std::int32_t m_parentId;
    kor::weak_ptr<Stylesheet> m_parent;
    std::vector<StyleProperty> m_properties;
};

// Looks up the six keys k to k + 5 (horizontal, vertical, left, top, right, bottom; key numbers of
// the style key table, 607 or more absent) and writes edges[0..3] (left, top, right, bottom): a side
// takes its generic key (horizontal for left and right, vertical for top and bottom) when its own
// key is absent or the generic one was found at the same or a deeper level; a side with neither
// keeps its byte.
void GetStylePropertyByIndex(std::uint8_t (&edges)[4], std::int32_t keyNumber, const Stylesheet& sheet);

}  // namespace kor::ui
