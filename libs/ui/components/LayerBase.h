#pragma once

#include "ui/components/ChildEntry.h"
#include "ui/components/Component.h"

#include <cstdint>
#include <vector>

namespace kor::ui {

// Where a dynamic sub-index is indexed: sub-indices 0 to 4095 form category 0 with the sub-index as
// key; s from 4096 to 64255 belongs to category ((s - 4096) >> 8) + 1 with key s & 0xff. The legal
// sub-indices 64000 to 64255 land in category 235, so the index holds 236 categories.
struct SubIdSlot {
    std::uint32_t category = 0;
    std::int32_t key = 0;
};

inline constexpr std::uint16_t kMaxDynamicSubIndex = 64255;
inline constexpr std::uint32_t kSubIdCategoryCount = ((kMaxDynamicSubIndex - 4096u) >> 8) + 2;

// Category and key of sub-index s; a sub-index above 64255 (never found) maps to category 0 by value.
constexpr SubIdSlot SubIdSlotOf(std::uint16_t subIndex)
{
    if (subIndex < 4096 || subIndex > kMaxDynamicSubIndex)
        return {0, subIndex};
    return {((subIndex - 4096u) >> 8) + 1, subIndex & 0xff};
}

// SubIdSlotOf with no branch on the category (lookups arrive in any order, so category 0 and the
// others alternate unpredictably); a sub-index above 64255 lands past the last category.
constexpr SubIdSlot SubIdSlotOfIndexed(std::uint16_t subIndex)
{
    // Past 4095 the category is the 256-block number less 15.
    const std::int32_t block = (subIndex >> 8) - 15;
    const bool pastFirst = block > 0;
    return {static_cast<std::uint32_t>(pastFirst ? block : 0), pastFirst ? subIndex & 0xff : subIndex};
}

// index < items.size() compared in bytes: the count of a vector of 24- or 40-byte elements costs a
// multiply that the lookups by sub-index would pay on every find. index stays below 2^32.
template <class T>
constexpr bool IsIndexWithin(const std::vector<T>& items, std::size_t index)
{
    return index * sizeof(T) < items.size() * sizeof(T);
}

// One category of a container's sub-index index: entries sorted by key.
struct SubIdBucket {
    struct Entry {
        kor::shared_ptr<Component> component;
        std::int32_t key = 0;
    };

    std::int32_t highestKey = 0;
    std::vector<Entry> entries;
    bool dirty = false;
    std::int32_t nextFreeKey = 0;

    // Inserts key in order, or replaces the handle of an entry that has it.
    void Insert(std::int32_t key, const kor::shared_ptr<Component>& component);
    // Removes key; false when absent.
    bool Erase(std::int32_t key);
    // The entry with key, or null.
    const Entry* Find(std::int32_t key) const;
};

// Scripts' categories of sub-indices: 0 (0 to 4095) and 1 to 234 ((n + 15) x 256, 256 each).
inline constexpr std::int32_t kLastScriptCategory = 234;
constexpr std::int32_t CategoryStart(std::int32_t category) { return category == 0 ? 0 : (category + 15) * 256; }
constexpr std::int32_t CategorySize(std::int32_t category) { return category == 0 ? 4096 : 256; }

// Base of every component that holds others: static children from the definition (in component-index
// order), dynamic children made by scripts (sorted by sub-index), a draw order per kind (empty: the
// list order) and a scroll position and size. The container slots continue the component's, from 33.
// Main thread.
//
// What the layout pass reads of a container beyond its margins: the group box's title bands and the
// default margin word of a group box or paged layer (four bytes as the packed margins, 255 unset).
struct ContainerLayoutDefaults {
    std::uint32_t defaultMargins = 0xffffffff;
    std::int32_t titleBand1 = 0;
    std::int32_t titleBand2 = 0;
};

// Dynamic children are indexed by their owner, the static ancestor: a static container finds its
// own dynamic children in its list, and once a dynamic container below it gets children, its index
// (m_categories, one bucket per category) records every dynamic component of its subtree. Index
// entries hold strong handles; a dynamic container leaves the index with its children when it goes.
class LayerBase : public Component {
public:
    LayerBase();
    ~LayerBase() override;

    bool IsContainer() const final { return true; }
    // Has the container arrange its children again (slot 34 with force).
    void OnContentChanged() override { Relayout(true); }

    // Slot 33: whether a relayout is due.
    virtual bool IsRelayoutDue() const { return false; }
    // Slot 34: arranges the children (containers that lay them out themselves); true when it did.
    virtual bool Relayout(bool force);
    // Slots 35 to 38. A list handed out writable may be given entries: the container then counts
    // as one that may hold children.
    virtual const std::vector<ChildEntry>& GetStaticChildren() const { return m_staticChildren; }
    virtual std::vector<ChildEntry>& GetStaticChildren()
    {
        NoteChildren();
        return m_staticChildren;
    }
    virtual const std::vector<ChildEntry>& GetDynamicChildren() const { return m_dynamicChildren; }
    virtual std::vector<ChildEntry>& GetDynamicChildren()
    {
        NoteChildren();
        return m_dynamicChildren;
    }
    // Slots 39 and 40.
    virtual std::vector<ChildEntry>& GetStaticDrawOrder()
    {
        NoteChildren();
        return m_staticDrawOrder;
    }
    virtual std::vector<ChildEntry>& GetDynamicDrawOrder()
    {
        NoteChildren();
        return m_dynamicDrawOrder;
    }
    // Slots 41 and 42: the draw order when it has entries, else the children list.
    virtual const std::vector<ChildEntry>& GetEffectiveStaticOrder() const;
    virtual const std::vector<ChildEntry>& GetEffectiveDynamicOrder() const;
    // Slot 43: appends a child of the definition (the builder adds them in index order).
    virtual void AddStaticChild(const ChildEntry& entry);
    // Room for count more static children (the builder, before it appends them).
    void ReserveStaticChildren(std::size_t count)
    {
        NoteChildren();
        m_staticChildren.reserve(m_staticChildren.size() + count);
    }
    // Slot 44: false when a child with that sub-index exists and replace is not set.
    virtual bool AddDynamicChild(const ChildEntry& entry, bool replace);
    // Slot 45: false for an absent sub-index.
    virtual bool RemoveDynamicChild(std::uint16_t subIndex);
    // Slot 46: removes every dynamic child, then empties the dynamic draw order.
    virtual void ClearDynamicChildren();
    // Slots 47 and 48: moves a child of this container to the start or the end of its draw order.
    virtual void SendChildToBack(const ChildEntry& entry);
    virtual void BringChildToFront(const ChildEntry& entry);
    // Slot 49: sets the hidden byte a child list records for component.
    virtual void SetChildHidden(const Component& component, std::uint8_t hidden);
    // Slots 50 and 51: store clamped to the content; a change marks the layout dirty.
    virtual void SetScrollPosition(std::int32_t x, std::int32_t y);
    virtual void SetScrollSize(std::int32_t width, std::int32_t height);
    // Slots 52 and 53: the stored position clamped to 0..(content size - resolved size), 0 when the
    // content is smaller; the stored value is not changed.
    virtual std::int32_t GetScrollX() const;
    virtual std::int32_t GetScrollY() const;
    // Slots 54 and 55.
    virtual std::int32_t GetScrollWidth() const { return m_scrollWidth; }
    virtual std::int32_t GetScrollHeight() const { return m_scrollHeight; }
    // Slot 56 as a field: the scroll script commands ask it first, on every scroll command, so the
    // classes that refuse scrolling (the model group) clear m_scrollable instead of overriding.
    bool IsScrollable() const { return m_scrollable; }
    // Slot 57: whether a child of that type code may be added.
    virtual bool CanAddChild(std::uint8_t typeCode) const;

    // Title bands and default margins (group box and paged layer); none in the base.
    virtual ContainerLayoutDefaults GetLayoutDefaults() const { return {}; }

    // The dynamic child with subIndex: this container's own, else one its index records (an owner's
    // whole dynamic subtree); the shared empty handle when there is none or subIndex is above 64255.
    const kor::shared_ptr<Component>& FindDynamicChild(std::uint16_t subIndex) const
    {
        // Inline, the common answer of a built index: a bucket filled from key 0 up holds key k at k.
        // One bound test turns away an index not built and a sub-index above 64255.
        const SubIdSlot slot = SubIdSlotOfIndexed(subIndex);
        if (IsIndexWithin(m_categories, slot.category)) [[likely]] {
            const std::vector<SubIdBucket::Entry>& entries = m_categories[slot.category].entries;
            const auto at = static_cast<std::size_t>(slot.key);
            if (IsIndexWithin(entries, at) && entries[at].key == slot.key) [[likely]]
                return entries[at].component;
        }
        return SearchDynamicChild(subIndex);
    }
    // FindDynamicChild's search.
    const kor::shared_ptr<Component>& SearchDynamicChild(std::uint16_t subIndex) const;
    // The smallest free sub-index key of a script category (0 to 234) under this container's owner;
    // -1 for a category above 234 or a full one.
    std::int32_t NextFreeSubIdInCategory(std::int32_t category);
    // The next sibling of the same type code as entry's component, cycling through both lists; the
    // entry's own component when there is none or it is no child here.
    kor::shared_ptr<Component> NextChildOfSameType(const ChildEntry& entry) const;
    // The container whose index records this one's dynamic subtree: the live owner, else this
    // container when it is static, else null. holder keeps the owner alive while it is used.
    LayerBase* GetIndexOwner(kor::shared_ptr<Component>& holder);
    // Clears every dynamic child (nested dynamic containers first), taking them out of the owner's
    // index, and empties this container's own index.
    void ReleaseDynamicChildren();

    // Whether slots 17 (margins), 41, 42 (effective orders), 54 and 55 (scroll size) of this class
    // are final and answer from the plain fields (Layer and the views built on it), and its content
    // is laid out as a layer's (type code 19, or 7 for the cutscene layer): the layout pass then
    // reads them without a call and does not ask the type.
    bool HasPlainLayout() const { return (m_containerFacts & kPlainLayout) != 0; }
    // False while no child list of this container has been given an entry: the layout pass then
    // ends at the container without reading its lists.
    bool MayHoldChildren() const { return (m_containerFacts & kMayHoldChildren) != 0; }

    std::vector<SubIdBucket> m_categories;  // empty until built
    std::int32_t m_scrollX = 0;
    std::int32_t m_scrollY = 0;
    std::int32_t m_scrollWidth = 0;
    std::int32_t m_scrollHeight = 0;
    // Code that fills these directly goes through ReserveStaticChildren or the writable accessors
    // first (MayHoldChildren).
    std::vector<ChildEntry> m_staticChildren;
    std::vector<ChildEntry> m_staticDrawOrder;
    std::vector<ChildEntry> m_dynamicChildren;
    std::vector<ChildEntry> m_dynamicDrawOrder;

protected:
    // The stored offset clamped to 0..max(content, view) - view.
    static std::int32_t ClampScroll(std::int32_t position, std::int32_t content, std::int32_t view);

    // For the classes HasPlainLayout describes, from their constructors.
    void MarkPlainLayout() { m_containerFacts |= kPlainLayout; }
    // Every path that gives a child list an entry calls this first.
    void NoteChildren() { m_containerFacts |= kMayHoldChildren; }

    bool m_scrollable = true;

private:
    void IndexDynamicChild(std::uint16_t subIndex, const ChildEntry& entry);
    void UnindexDynamicChild(const Component& child);
    void UnindexDynamicChildren(const std::vector<ChildEntry>& list);
    void BuildIndex();
    void MoveInDrawOrder(const ChildEntry& entry, bool toFront);
};

}  // namespace kor::ui
