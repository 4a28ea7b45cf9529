/*
 * Keeps the children of a container in two lists, static ones sorted by component index and
 * dynamic ones by sub-index, each with an optional draw order that replaces it for drawing once
 * filled. Dynamic containers can nest, and sub-indexes are unique below one static owner. That
 * owner gets an index of the whole subtree, split into category buckets, when a nested container
 * receives its first child. A change to a dynamic child has to reach the list, the draw order and
 * the index alike.
 */
#include "ui/components/LayerBase.h"

#include "ui/components/Interface.h"
#include "ui/components/InterfaceTeardown.h"

#include <algorithm>

namespace kor::ui {

// These checks pin the category borders: sub-index 4095 closes category 0 and 4096 opens category
// 1.
static_assert(SubIdSlotOf(4095).category == 0 && SubIdSlotOf(4096).category == 1);
static_assert(SubIdSlotOf(kMaxDynamicSubIndex).category == kSubIdCategoryCount - 1);
// One sub-index beyond the maximum lands one past the last bucket, so a lookup has to reject it
// before using the category.
static_assert(SubIdSlotOfIndexed(static_cast<std::uint16_t>(kMaxDynamicSubIndex + 1)).category == kSubIdCategoryCount);
// Compares both ways of computing a slot for each valid sub-index, so that either may stand in for
// the other.
static_assert([] {
    for (std::uint32_t s = 0; s <= kMaxDynamicSubIndex; ++s) {
        const SubIdSlot plain = SubIdSlotOf(static_cast<std::uint16_t>(s));
        const SubIdSlot indexed = SubIdSlotOfIndexed(static_cast<std::uint16_t>(s));
        if (plain.category != indexed.category || plain.key != indexed.key)
            return false;
    }
    return true;
}());

namespace {

// Both key functions dereference the component, so the lists searched with them must not hold
// empty entries.
std::uint16_t StaticKey(const ChildEntry& entry) { return entry.component->m_componentIndex; }
std::uint16_t DynamicKey(const ChildEntry& entry) { return entry.component->m_subIndex; }

// First entry of a list sorted by key whose key is not below key.
std::vector<ChildEntry>::iterator LowerBoundBy(std::vector<ChildEntry>& list, std::uint16_t key,
                                               std::uint16_t (*keyOf)(const ChildEntry&))
{
    return std::lower_bound(list.begin(), list.end(), key,
                            [keyOf](const ChildEntry& entry, std::uint16_t k) { return keyOf(entry) < k; });
}

std::vector<ChildEntry>::const_iterator FindSorted(const std::vector<ChildEntry>& list, std::uint16_t key,
                                                   std::uint16_t (*keyOf)(const ChildEntry&))
{
    auto it = std::lower_bound(list.begin(), list.end(), key,
                               [keyOf](const ChildEntry& entry, std::uint16_t k) { return keyOf(entry) < k; });
    return it != list.end() && keyOf(*it) == key ? it : list.end();
}

// The smallest key missing from sorted keys starting at 0 (the count when there is no gap).
template <class Keys>
std::int32_t SmallestMissingKey(const Keys& keys, std::size_t count)
{
    // Keys 1, 2 give 0; keys 0, 1, 3 give 2; keys 0, 1, 2 give 3.
    if (count == 0 || keys(0) > 0)
        return 0;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (keys(i + 1) != keys(i) + 1)
            return keys(i) + 1;
    }
    return static_cast<std::int32_t>(count);
}

const kor::shared_ptr<Component>& EmptyComponentHandle()
{
    // Lookups that return a reference need an empty handle that outlives the call.
    static const kor::shared_ptr<Component> empty;
    return empty;
}

}  // namespace

void SubIdBucket::Insert(std::int32_t key, const kor::shared_ptr<Component>& component)
{
    auto it = std::lower_bound(entries.begin(), entries.end(), key,
                               [](const Entry& entry, std::int32_t k) { return entry.key < k; });
    if (it != entries.end() && it->key == key) {
        it->component = component;
    } else {
        entries.insert(it, Entry{component, key});
        // Only taking the cached free key makes it stale. With keys 0 and 1 the free key is 2:
        // adding 5 leaves it right, adding 2 does not.
        if (key == nextFreeKey)
            dirty = true;
    }
    highestKey = std::max(highestKey, key);
}

bool SubIdBucket::Erase(std::int32_t key)
{
    auto it = std::lower_bound(entries.begin(), entries.end(), key,
                               [](const Entry& entry, std::int32_t k) { return entry.key < k; });
    if (it == entries.end() || it->key != key)
        return false;
    entries.erase(it);
    // Any removal can open a gap below the cached free key, so it is worked out again on the next
    // request.
    dirty = true;
    highestKey = entries.empty() ? -1 : entries.back().key;
    return true;
}

const SubIdBucket::Entry* SubIdBucket::Find(std::int32_t key) const
{
    // Keys are unique and sorted from 0 up, so entry key holds key exactly when no key below it is
    // missing: a filled bucket answers without a search.
    if (key >= 0 && static_cast<std::size_t>(key) < entries.size() && entries[static_cast<std::size_t>(key)].key == key)
        return &entries[static_cast<std::size_t>(key)];
    // Reached when a lower key is missing. With keys 0, 1, 4, key 1 is found directly, but key 4
    // sits at position 2 and needs the search.
    auto it = std::lower_bound(entries.begin(), entries.end(), key,
                               [](const Entry& entry, std::int32_t k) { return entry.key < k; });
    return it != entries.end() && it->key == key ? &*it : nullptr;
}

LayerBase::LayerBase()
{
    // Pass-through is the starting state; Layer::Decode may change it for versions below 0.
    m_flags |= kFlagPassThrough;
    m_containerFacts |= kContainerBase;
}

LayerBase::~LayerBase()
{
    // A dynamic container takes its nested dynamic descendants out of its owner's index.
    if (m_subIndex != 0xffff) {
        // This must run while the lists are still filled, since it reads the sub-indexes to remove
        // from them.
        ReleaseDynamicChildren();
        m_dynamicDrawOrder.clear();
    }
    // Taking an interface down, children whose own turn is still to come are released there.
    if (!m_staticChildren.empty() || !m_staticDrawOrder.empty()) {
        if (InterfaceTeardown* teardown = InterfaceTeardown::OnThisThread()) {
            teardown->TakeLaterChildren(m_staticDrawOrder, m_componentIndex);
            teardown->TakeLaterChildren(m_staticChildren, m_componentIndex);
        }
    }
    // Taken down for the owner of a build's scratch, the static list's storage goes to its next
    // build: the lists are emptied here in the order their members would go.
    if (m_staticChildren.capacity() != 0) {
        if (InterfaceBuildScratch* keeper = InterfaceBuildScratch::ChildListKeeperOnThisThread()) {
            m_dynamicDrawOrder.clear();
            m_dynamicChildren.clear();
            m_staticDrawOrder.clear();
            m_staticChildren.clear();
            // KeepChildList accepts only an emptied list, which the clearing above provides. If it
            // refuses, the storage is freed with the member.
            keeper->KeepChildList(m_staticChildren);
        }
    }
}

bool LayerBase::Relayout(bool) { return false; }

const std::vector<ChildEntry>& LayerBase::GetEffectiveStaticOrder() const
{
    // An empty draw order means that the children are drawn in list order. MoveInDrawOrder fills
    // it on the first change.
    return m_staticDrawOrder.empty() ? m_staticChildren : m_staticDrawOrder;
}

const std::vector<ChildEntry>& LayerBase::GetEffectiveDynamicOrder() const
{
    return m_dynamicDrawOrder.empty() ? m_dynamicChildren : m_dynamicDrawOrder;
}

// Appends without sorting, so the caller has to add children in rising component index, as
// BuildInterface does.
void LayerBase::AddStaticChild(const ChildEntry& entry)
{
    NoteChildren();
    m_staticChildren.push_back(entry);
    MarkLayoutDirty();
}

// Adds a child at its sorted place. It returns false for an empty entry, for a sub-index in use
// without replace, and for a nested container whose owner is gone.
bool LayerBase::AddDynamicChild(const ChildEntry& entry, bool replace)
{
    if (!entry.component)
        return false;
    const std::uint16_t subIndex = entry.component->m_subIndex;
    bool taken = false;
    // A static container is its own owner. A nested one asks its owner, because the sub-index must
    // be free in the whole subtree.
    if (m_subIndex == 0xffff) {
        taken = static_cast<bool>(FindDynamicChild(subIndex));
    } else {
        const kor::shared_ptr<Component> owner = m_owner.Lock();
        if (!owner || !owner->IsContainer())
            return false;
        taken = static_cast<bool>(static_cast<const LayerBase&>(*owner).FindDynamicChild(subIndex));
    }
    if (taken && !replace)
        return false;

    NoteChildren();
    // The hidden byte is taken from the component's flag, not from the entry passed in.
    const ChildEntry made{static_cast<std::uint8_t>((entry.component->m_flags & kFlagHidden) ? 1 : 0),
                          entry.component};
    if (m_dynamicChildren.empty())
        m_dynamicChildren.reserve(50);
    // Children mostly arriving in rising order go to the end without a search; others get their
    // sorted place.
    auto place = m_dynamicChildren.empty() || DynamicKey(m_dynamicChildren.back()) < subIndex
                     ? m_dynamicChildren.end()
                     : LowerBoundBy(m_dynamicChildren, subIndex, &DynamicKey);
    if (replace) {
        if (place != m_dynamicChildren.end() && DynamicKey(*place) == subIndex) {
            *place = made;
            // The draw order holds copies, so the new child is written there too and takes over
            // the old one's place in drawing.
            for (ChildEntry& drawn : m_dynamicDrawOrder) {
                if (drawn.component && drawn.component->m_subIndex == subIndex) {
                    drawn = made;
                    break;
                }
            }
            // Inserting under an existing key overwrites the bucket's entry, so the old child
            // needs no separate removal.
            IndexDynamicChild(subIndex, made);
            MarkLayoutDirty();
            return true;
        }
        if (taken)
            return false;  // another container of the owner's subtree has it
    }
    m_dynamicChildren.insert(place, made);
    // With a draw order in use the new child goes to its end. Without one the sorted list alone
    // decides.
    if (!m_dynamicDrawOrder.empty())
        m_dynamicDrawOrder.push_back(made);
    IndexDynamicChild(subIndex, made);
    MarkLayoutDirty();
    return true;
}

bool LayerBase::RemoveDynamicChild(std::uint16_t subIndex)
{
    auto it = LowerBoundBy(m_dynamicChildren, subIndex, &DynamicKey);
    if (it == m_dynamicChildren.end() || DynamicKey(*it) != subIndex)
        return false;
    // This handle keeps the child alive once its entry is erased; its sub-index is still needed
    // for the index below.
    const kor::shared_ptr<Component> child = it->component;
    m_dynamicChildren.erase(it);
    auto drawn = std::find_if(m_dynamicDrawOrder.begin(), m_dynamicDrawOrder.end(),
                              [subIndex](const ChildEntry& e) { return e.component && e.component->m_subIndex == subIndex; });
    if (drawn != m_dynamicDrawOrder.end())
        m_dynamicDrawOrder.erase(drawn);
    UnindexDynamicChild(*child);
    MarkLayoutDirty();
    return true;
}

void LayerBase::ClearDynamicChildren()
{
    ReleaseDynamicChildren();
    m_dynamicDrawOrder.clear();
}

// Works from the inside out: nested containers are emptied first, and each takes its own children
// out of the owner's index. The list is cleared only after unindexing has read it. The draw order
// is left to the callers, which both clear it.
void LayerBase::ReleaseDynamicChildren()
{
    for (const ChildEntry& entry : m_dynamicChildren) {
        if (entry.component && entry.component->IsContainer())
            static_cast<LayerBase&>(*entry.component).ClearDynamicChildren();
    }
    UnindexDynamicChildren(m_dynamicChildren);
    m_dynamicChildren.clear();
    m_categories.clear();
}

// Finds the container that holds the index. holder keeps the owner alive while the caller uses the
// raw pointer, so it must outlive that use. A dynamic container whose owner is gone gets null, and
// its callers then do nothing.
LayerBase* LayerBase::GetIndexOwner(kor::shared_ptr<Component>& holder)
{
    holder = m_owner.Lock();
    if (holder)
        return holder->IsContainer() ? static_cast<LayerBase*>(holder.Get()) : nullptr;
    return m_subIndex == 0xffff ? this : nullptr;
}

// The container's own children are enough here: the build happens just before the first child of a
// nested container is indexed, and later ones are added one by one.
void LayerBase::BuildIndex()
{
    m_categories.assign(kSubIdCategoryCount, SubIdBucket());
    for (const ChildEntry& entry : m_dynamicChildren) {
        const SubIdSlot slot = SubIdSlotOf(entry.component->m_subIndex);
        m_categories[slot.category].Insert(slot.key, entry.component);
    }
}

void LayerBase::IndexDynamicChild(std::uint16_t subIndex, const ChildEntry& entry)
{
    kor::shared_ptr<Component> holder;
    LayerBase* owner = GetIndexOwner(holder);
    if (!owner)
        return;
    if (owner != this && owner->m_categories.empty())
        owner->BuildIndex();
    if (owner->m_categories.empty())
        return;  // a static container finds its own children in its list
    const SubIdSlot slot = SubIdSlotOf(subIndex);
    owner->m_categories[slot.category].Insert(slot.key, entry.component);
}

void LayerBase::UnindexDynamicChild(const Component& child)
{
    kor::shared_ptr<Component> holder;
    LayerBase* owner = GetIndexOwner(holder);
    // Without an index there is nothing to take out, as the child list was the only record.
    if (!owner || owner->m_categories.empty())
        return;
    const SubIdSlot slot = SubIdSlotOf(child.m_subIndex);
    SubIdBucket& bucket = owner->m_categories[slot.category];
    // Only the entry of this very child: a replaced child's key names its successor.
    if (const SubIdBucket::Entry* found = bucket.Find(slot.key); found && found->component.Get() == &child)
        bucket.Erase(slot.key);
}

void LayerBase::UnindexDynamicChildren(const std::vector<ChildEntry>& list)
{
    if (list.empty())
        return;
    kor::shared_ptr<Component> holder;
    LayerBase* owner = GetIndexOwner(holder);
    if (!owner || owner->m_categories.empty())
        return;
    // The list is sorted by sub-index: one run per bucket.
    std::vector<std::int32_t> keys;
    // Each turn handles one run of the same category. Sub-indexes 4095 and 4096 may be neighbours
    // in the list, but the first ends a run and the second starts the next.
    for (std::size_t first = 0; first < list.size();) {
        const std::uint32_t category = SubIdSlotOf(list[first].component->m_subIndex).category;
        keys.clear();
        std::size_t end = first;
        for (; end < list.size(); ++end) {
            const SubIdSlot slot = SubIdSlotOf(list[end].component->m_subIndex);
            if (slot.category != category)
                break;
            keys.push_back(slot.key);
        }
        SubIdBucket& bucket = owner->m_categories[category];
        // keys is sorted because the list is, as binary_search needs. One pass over the bucket
        // replaces a search and a shift for each child.
        std::erase_if(bucket.entries, [&keys](const SubIdBucket::Entry& entry) {
            return std::binary_search(keys.begin(), keys.end(), entry.key);
        });
        bucket.dirty = true;
        bucket.highestKey = bucket.entries.empty() ? -1 : bucket.entries.back().key;
        first = end;
    }
}

const kor::shared_ptr<Component>& LayerBase::SearchDynamicChild(std::uint16_t subIndex) const
{
    // Must come before the slot is computed, as a larger sub-index would name a category beyond
    // the buckets.
    if (subIndex > kMaxDynamicSubIndex)
        return EmptyComponentHandle();
    // A built index records this container's own dynamic children too: one lookup answers.
    if (!m_categories.empty()) {
        const SubIdSlot slot = SubIdSlotOf(subIndex);
        const SubIdBucket::Entry* found = m_categories[slot.category].Find(slot.key);
        return found ? found->component : EmptyComponentHandle();
    }
    if (auto it = FindSorted(m_dynamicChildren, subIndex, &DynamicKey); it != m_dynamicChildren.end())
        return it->component;
    return EmptyComponentHandle();
}

// Returns the lowest free number counted from the start of the category, not a full sub-index. The
// answer is -1 for a category out of range, a full one, or a nested container without an owner.
std::int32_t LayerBase::NextFreeSubIdInCategory(std::int32_t category)
{
    if (category < 0 || category > kLastScriptCategory)
        return -1;
    // Only the owner knows all sub-indexes in use below it, so a nested container passes the
    // question on.
    if (m_subIndex != 0xffff) {
        const kor::shared_ptr<Component> owner = m_owner.Lock();
        if (!owner || !owner->IsContainer())
            return -1;
        return static_cast<LayerBase&>(*owner).NextFreeSubIdInCategory(category);
    }
    if (m_dynamicChildren.empty())
        return 0;
    const std::int32_t size = CategorySize(category);
    std::int32_t answer = 0;
    if (!m_categories.empty()) {
        SubIdBucket& bucket = m_categories[static_cast<std::size_t>(category)];
        // The gap is searched only after a change that could have moved it; otherwise the cached
        // key answers.
        if (bucket.dirty) {
            bucket.nextFreeKey = SmallestMissingKey([&](std::size_t i) { return bucket.entries[i].key; },
                                                    bucket.entries.size());
            bucket.dirty = false;
        }
        answer = bucket.nextFreeKey;
    } else {
        // Without an index, two binary searches bound the category's run in the sorted list. With
        // start 4096, sub-indexes 4096, 4097 and 4099 become keys 0, 1 and 3, so the answer is 2.
        const std::int32_t start = CategoryStart(category);
        const auto first = std::lower_bound(m_dynamicChildren.begin(), m_dynamicChildren.end(), start,
                                            [](const ChildEntry& e, std::int32_t k) { return DynamicKey(e) < k; });
        const auto last = std::lower_bound(first, m_dynamicChildren.end(), start + size,
                                           [](const ChildEntry& e, std::int32_t k) { return DynamicKey(e) < k; });
        answer = SmallestMissingKey([&](std::size_t i) { return DynamicKey(first[static_cast<std::ptrdiff_t>(i)]) - start; },
                                    static_cast<std::size_t>(last - first));
    }
    return answer >= size ? -1 : answer;
}

// Goes round all children once, starting behind the given one: the rest of its own list, then the
// whole other list, then its own list up to it. With static children A, B, C where A and C share a
// type, asking for C tries the dynamic children and then A. If nothing matches, the given
// component comes back.
kor::shared_ptr<Component> LayerBase::NextChildOfSameType(const ChildEntry& entry) const
{
    const Component* child = entry.component.Get();
    if (!child)
        return entry.component;
    const std::uint8_t type = child->GetType();
    const auto firstOfType = [type](const std::vector<ChildEntry>& list, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to && i < list.size(); ++i) {
            if (list[i].component && list[i].component->GetType() == type)
                return list[i].component;
        }
        return kor::shared_ptr<Component>();
    };
    const auto positionIn = [child](const std::vector<ChildEntry>& list) -> std::ptrdiff_t {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].component.Get() == child)
                return static_cast<std::ptrdiff_t>(i);
        }
        return -1;
    };
    const std::vector<ChildEntry>* own = &m_staticChildren;
    const std::vector<ChildEntry>* other = &m_dynamicChildren;
    std::ptrdiff_t p = positionIn(*own);
    // Not among the static children, so the lists change roles. A child in neither is returned
    // unchanged.
    if (p < 0) {
        std::swap(own, other);
        p = positionIn(*own);
        if (p < 0)
            return entry.component;
    }
    const auto at = static_cast<std::size_t>(p);
    if (auto found = firstOfType(*own, at + 1, own->size()))
        return found;
    if (auto found = firstOfType(*other, 0, other->size()))
        return found;
    if (auto found = firstOfType(*own, 0, at))
        return found;
    return entry.component;
}

void LayerBase::MoveInDrawOrder(const ChildEntry& entry, bool toFront)
{
    const Component* child = entry.component.Get();
    if (!child)
        return;
    const bool dynamic = child->m_subIndex != 0xffff;
    std::vector<ChildEntry>& children = dynamic ? m_dynamicChildren : m_staticChildren;
    std::vector<ChildEntry>& order = dynamic ? m_dynamicDrawOrder : m_staticDrawOrder;
    std::uint16_t (*keyOf)(const ChildEntry&) = dynamic ? &DynamicKey : &StaticKey;
    const auto place = FindSorted(children, keyOf(entry), keyOf);
    // The key alone is not enough: a different component may hold the same index in this
    // container.
    if (place == children.end() || place->component.Get() != child)
        return;  // not a child of this container
    const ChildEntry moved = *place;
    // The first move creates the order from the sorted list. From children 1, 2, 3, sending 2 to
    // the back gives 2, 1, 3 and bringing it to the front gives 1, 3, 2.
    if (order.empty()) {
        NoteChildren();
        order.reserve(children.size());
        if (!toFront)
            order.push_back(moved);
        order.insert(order.end(), children.cbegin(), place);
        order.insert(order.end(), place + 1, children.cend());
        if (toFront)
            order.push_back(moved);
        return;
    }
    // Later moves take the child out and put it back at one end, so it stays in the order once.
    auto drawn = std::find_if(order.begin(), order.end(), [child](const ChildEntry& e) { return e.component.Get() == child; });
    if (drawn != order.end())
        order.erase(drawn);
    if (toFront)
        order.push_back(moved);
    else
        order.insert(order.begin(), moved);
}

void LayerBase::SendChildToBack(const ChildEntry& entry) { MoveInDrawOrder(entry, false); }
void LayerBase::BringChildToFront(const ChildEntry& entry) { MoveInDrawOrder(entry, true); }

// Updates the child list and the draw order, since both hold their own copy of the byte. Dynamic
// children are told apart by sub-index, static ones by component index.
void LayerBase::SetChildHidden(const Component& component, std::uint8_t hidden)
{
    const bool dynamic = component.m_subIndex != 0xffff;
    const std::uint16_t key = dynamic ? component.m_subIndex : component.m_componentIndex;
    const auto setFirst = [&](std::vector<ChildEntry>& list) {
        for (ChildEntry& e : list) {
            if (e.component && (dynamic ? e.component->m_subIndex : e.component->m_componentIndex) == key) {
                e.hidden = hidden;
                return;
            }
        }
    };
    setFirst(dynamic ? m_dynamicChildren : m_staticChildren);
    setFirst(dynamic ? m_dynamicDrawOrder : m_staticDrawOrder);
}

std::int32_t LayerBase::ClampScroll(std::int32_t position, std::int32_t content, std::int32_t view)
{
    // The difference is taken in 64 bits so it cannot overflow. Content 500 in a view of 200
    // allows up to 300, so 350 becomes 300; content smaller than the view allows only 0.
    const std::int64_t limit = std::max<std::int64_t>(std::int64_t{content} - view, 0);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(position, 0, limit));
}

void LayerBase::SetScrollPosition(std::int32_t x, std::int32_t y)
{
    const std::int32_t clampedX = ClampScroll(x, m_scrollWidth, m_width);
    const std::int32_t clampedY = ClampScroll(y, m_scrollHeight, m_height);
    // Comparing after clamping means that scrolling on past an end does not mark the layout dirty
    // again.
    if (clampedX == m_scrollX && clampedY == m_scrollY)
        return;
    m_scrollX = clampedX;
    m_scrollY = clampedY;
    MarkLayoutDirty();
}

void LayerBase::SetScrollSize(std::int32_t width, std::int32_t height)
{
    if (width == m_scrollWidth && height == m_scrollHeight)
        return;
    m_scrollWidth = width;
    m_scrollHeight = height;
    // The new size must be stored first, because shrinking content can leave the old position
    // beyond the new limit.
    m_scrollX = ClampScroll(m_scrollX, m_scrollWidth, m_width);
    m_scrollY = ClampScroll(m_scrollY, m_scrollHeight, m_height);
    MarkLayoutDirty();
}

// The position is clamped again on reading, because the limit also depends on the container's own
// size, which can differ from when it was stored.
std::int32_t LayerBase::GetScrollX() const { return ClampScroll(m_scrollX, m_scrollWidth, m_width); }
std::int32_t LayerBase::GetScrollY() const { return ClampScroll(m_scrollY, m_scrollHeight, m_height); }

bool LayerBase::CanAddChild(std::uint8_t) const { return true; }

}  // namespace kor::ui
