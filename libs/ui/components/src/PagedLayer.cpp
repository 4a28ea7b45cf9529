/*
 * Implements a container that shows one page of children at a time, and a strip of tabs that
 * switches between those pages. The layer keeps every child in the lists shared with its base
 * class and again in a list on the child's page; the active page's lists are the ones handed to
 * the host for drawing. Scrolling is stored per page, and a page switch goes through one path that
 * marks the layout dirty and asks the host for a new one. The header holds a link to the layer,
 * rebuilds its tabs from the layer's pages while drawing, and uses those same tabs to handle
 * input. Both read their settings with Decode, and ApplyStyle can then override part of them.
 */
#include "ui/components/PagedLayer.h"

#include "core/io/ByteReader.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/DrawContext.h"
#include "ui/components/InterfaceHost.h"
#include "ui/components/StyleKeys.h"

#include <algorithm>

namespace kor::ui {
namespace {

namespace paged_key {
// The keys are chained: margins start two after the tint key, and the background starts right
// after the margin group. Moving the first constant moves them all.
constexpr std::int32_t kTintRgb = style_key::kPagedLayer;
constexpr std::int32_t kMargins = kTintRgb + 2;
constexpr std::int32_t kBackground = kMargins + style_key::kMarginGroupSize;
}  // namespace paged_key


// Margins with 255 replaced by the sprite's edge (itself 255 counting as 0).
void ResolvePagedMargins(const std::uint8_t (&margins)[4], const SlicedSprite& sprite, std::int32_t (&out)[4])
{
    for (int side = 0; side < 4; ++side)
        out[side] = MarginOrEdge(margins[side], sprite.edges[side]);
}

// The texture and rectangle of a ready sprite; false when it is not ready or has no picture.
bool ResolvePagedSprite(DrawContext& context, SlicedSprite& sprite, SpriteTexture& texture, float (&rect)[4])
{
    // GetSpriteImage is reached only after Resolve reports Ready, so a sprite that is still
    // loading is skipped and tried again on the next draw.
    if (!context.sprites || sprite.Resolve(*context.sprites, false) != SpriteLoad::Ready)
        return false;
    // Preset to the whole texture, from 0 to 1 on both axes, before the lookup gets the chance to
    // narrow it.
    rect[0] = rect[1] = 0;
    rect[2] = rect[3] = 1;
    return context.sprites->GetSpriteImage(sprite.sprite, texture, rect) && texture.handle;
}

void DrawPagedSprite(DrawContext& context, SlicedSprite& sprite, std::int32_t x, std::int32_t y, std::int32_t width,
                     std::int32_t height, std::uint32_t colour)
{
    SpriteTexture texture;
    float rect[4];
    if (!context.canvas || !ResolvePagedSprite(context, sprite, texture, rect))
        return;
    sprite.Draw(*context.canvas, static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                static_cast<float>(height), colour, rect[0], rect[1], rect[2], rect[3], texture, 0);
}

}  // namespace

PagedLayer::PagedLayer(InterfaceHost* host) : m_layoutHost(host)
{
    m_pages.reserve(4);
    // A layer that has not been decoded still has one page, so children can be added to it
    // straight away. Decode throws this page away.
    m_pages.emplace_back();
}

// The reads must stay in stream order, since each one moves the reader on. Existing pages are
// dropped together with their child lists, so decoding has to come before children are added.
void PagedLayer::Decode(io::ByteReader& reader, int version)
{
    m_staticPageCount = reader.ReadUInt8();
    m_pages.clear();
    m_pages.resize(m_staticPageCount);
    const std::uint8_t active = reader.ReadUInt8();
    // An index past the end falls back to the first page: with 3 pages, a stored 7 becomes 0.
    m_activePage = active < m_pages.size() ? active : 0;
    m_reportedPage = m_activePage;
    // The 16-bit value serves only as a presence flag. The number of labels read comes from the
    // page count, so with 2 pages a value of 5 still reads 2 labels. The icon block below works
    // the same way.
    if (reader.ReadUInt16() != 0) {
        for (Page& page : m_pages)
            reader.ReadString(page.m_label);
    }
    if (reader.ReadUInt16() != 0) {
        for (Page& page : m_pages)
            page.m_iconId = reader.ReadInt32();
    }
    for (std::uint8_t& margin : m_contentMargins)
        margin = reader.ReadUInt8();
    // The stream holds the inverse of alpha: 0 gives 255, and 255 gives 0, for which
    // DrawBackground draws nothing.
    m_alpha = static_cast<std::uint8_t>(255 - reader.ReadUInt8());
    m_colour = reader.ReadUInt32();
    m_background.Decode(reader, version);
    // Capacity only, at ten children per page; it sets no limit.
    m_staticChildren.reserve(std::size_t{m_staticPageCount} * 10);
    PageCountChanged();
}

void PagedLayer::ApplyStyle(const Stylesheet& sheet)
{
    ApplyTintStyle(sheet, paged_key::kTintRgb, m_colour, m_alpha);
    GetStylePropertyByIndex(m_contentMargins, paged_key::kMargins, sheet);
    m_background.ApplyStyle(paged_key::kBackground, sheet);
}

// The layer has a single margin set, at index 0. Other indices are ignored here and read back as 0
// in GetContentMargins.
void PagedLayer::SetContentMargins(std::int32_t index, std::uint32_t packed)
{
    if (index == 0)
        UnpackMarginBytes(m_contentMargins, packed);
}

std::uint32_t PagedLayer::GetContentMargins(std::int32_t index) const
{
    return index == 0 ? PackMarginBytes(m_contentMargins) : 0;
}

ContainerLayoutDefaults PagedLayer::GetLayoutDefaults() const
{
    ContainerLayoutDefaults defaults;
    defaults.defaultMargins = PackMarginBytes(m_background.edges);
    return defaults;
}

// Hands out the active page's own list, or the full list when there is no active page. The
// reference points into m_pages, so it must not be kept across a change of the page count.
std::vector<ChildEntry>& PagedLayer::GetStaticDrawOrder()
{
    NoteChildren();
    Page* page = GetActivePage();
    return page ? page->staticChildren : m_staticChildren;
}

std::vector<ChildEntry>& PagedLayer::GetDynamicDrawOrder()
{
    NoteChildren();
    Page* page = GetActivePage();
    return page ? page->dynamicChildren : m_dynamicChildren;
}

const std::vector<ChildEntry>& PagedLayer::GetEffectiveStaticOrder() const
{
    const Page* page = GetActivePage();
    return page ? page->staticChildren : m_staticChildren;
}

const std::vector<ChildEntry>& PagedLayer::GetEffectiveDynamicOrder() const
{
    const Page* page = GetActivePage();
    return page ? page->dynamicChildren : m_dynamicChildren;
}

// The child's m_auxByte picks its page, which need not be the active one. If no such page exists,
// the child is kept in the full list alone and is not drawn while some page is active.
void PagedLayer::AddStaticChild(const ChildEntry& entry)
{
    NoteChildren();
    m_staticChildren.push_back(entry);
    if (entry.component) {
        if (Page* page = GetPage(entry.component->m_auxByte))
            page->staticChildren.push_back(entry);
    }
    MarkLayoutDirty();
}

// Adds the child to the base's list and to the page that is active now, whatever page byte it
// carried before. With replace set, the child that held the same m_subIndex also has to leave its
// page list, so it is looked up before the base call overwrites it.
bool PagedLayer::AddDynamicChild(const ChildEntry& entry, bool replace)
{
    if (!entry.component)
        return false;
    const std::uint16_t subIndex = entry.component->m_subIndex;
    kor::shared_ptr<Component> previous;
    if (replace) {
        // The binary search relies on m_dynamicChildren being sorted by ascending m_subIndex.
        // Holding the old child in a shared_ptr keeps its page byte readable after the base has
        // let go of it.
        auto it = std::lower_bound(m_dynamicChildren.begin(), m_dynamicChildren.end(), subIndex,
                                   [](const ChildEntry& e, std::uint16_t k) { return e.component->m_subIndex < k; });
        if (it != m_dynamicChildren.end() && it->component->m_subIndex == subIndex)
            previous = it->component;
    }
    if (!LayerBase::AddDynamicChild(entry, replace))
        return false;
    // The base keeps no draw order here: the page lists are the draw lists.
    m_dynamicDrawOrder.clear();
    // Searched again because the base call may have inserted an element or moved the storage,
    // which would leave the earlier iterator invalid.
    auto found = std::lower_bound(m_dynamicChildren.begin(), m_dynamicChildren.end(), subIndex,
                                  [](const ChildEntry& e, std::uint16_t k) { return e.component->m_subIndex < k; });
    const ChildEntry made = *found;
    Page* active = GetActivePage();
    bool placed = false;
    if (previous) {
        if (Page* old = GetPage(previous->m_auxByte)) {
            auto& list = old->dynamicChildren;
            auto at = std::find_if(list.begin(), list.end(),
                                   [&previous](const ChildEntry& e) { return e.component == previous; });
            if (at != list.end()) {
                // On the active page the new child takes over the old slot and so keeps its place
                // in the draw order: replacing B in A, B, C leaves the new one between A and C. On
                // another page the old entry is erased, and the new child is appended to the
                // active page below.
                if (old == active) {
                    *at = made;
                    placed = true;
                } else {
                    list.erase(at);
                }
            }
        }
    }
    if (!placed && active)
        active->dynamicChildren.push_back(made);
    // Later removal, reordering and hiding find the page list through this byte. It is written
    // last because, if the same component is being added again, the code above still needs its old
    // page.
    entry.component->m_auxByte = m_activePage;
    return true;
}

// The page entry goes first, while the child can still be found in the full list and its m_auxByte
// tells which page holds it. An unknown m_subIndex changes nothing and returns false.
bool PagedLayer::RemoveDynamicChild(std::uint16_t subIndex)
{
    auto it = std::lower_bound(m_dynamicChildren.begin(), m_dynamicChildren.end(), subIndex,
                               [](const ChildEntry& e, std::uint16_t k) { return e.component->m_subIndex < k; });
    if (it == m_dynamicChildren.end() || it->component->m_subIndex != subIndex)
        return false;
    const kor::shared_ptr<Component> child = it->component;
    if (Page* page = GetPage(child->m_auxByte)) {
        auto& list = page->dynamicChildren;
        auto at = std::find_if(list.begin(), list.end(), [subIndex](const ChildEntry& e) {
            return e.component && e.component->m_subIndex == subIndex;
        });
        if (at != list.end())
            list.erase(at);
    }
    return LayerBase::RemoveDynamicChild(subIndex);
}

void PagedLayer::ClearDynamicChildren()
{
    // Every page is emptied, not just the active one, because the entries share ownership and
    // would otherwise keep removed children alive and drawn.
    for (Page& page : m_pages)
        page.dynamicChildren.clear();
    LayerBase::ClearDynamicChildren();
}

std::vector<ChildEntry>* PagedLayer::PageListOf(const Component& child)
{
    Page* page = GetPage(child.m_auxByte);
    if (!page)
        return nullptr;
    // An m_subIndex of 0xffff marks a static child; other values belong to the dynamic list.
    return child.m_subIndex == 0xffff ? &page->staticChildren : &page->dynamicChildren;
}

// Reorders only the page's list; the full lists stay as they are, which the dynamic one needs for
// its binary searches. The front is the end of the list.
void PagedLayer::MovePageChild(const ChildEntry& entry, bool toFront)
{
    if (!entry.component)
        return;
    std::vector<ChildEntry>* list = PageListOf(*entry.component);
    if (!list)
        return;
    auto at = std::find_if(list->begin(), list->end(),
                           [&entry](const ChildEntry& e) { return e.component == entry.component; });
    if (at == list->end())
        return;
    // Rotating moves one entry and keeps the others in order. With A, B, C, D, bringing B to the
    // front gives A, C, D, B, and sending it to the back gives B, A, C, D.
    if (toFront)
        std::rotate(at, at + 1, list->end());
    else
        std::rotate(list->begin(), at, at + 1);
}

void PagedLayer::SendChildToBack(const ChildEntry& entry)
{
    MovePageChild(entry, false);
}

void PagedLayer::BringChildToFront(const ChildEntry& entry)
{
    MovePageChild(entry, true);
}

// Page lists hold copies of the entries, so the flag set through the base has to be repeated in
// the copy that gets drawn.
void PagedLayer::SetChildHidden(const Component& component, std::uint8_t hidden)
{
    LayerBase::SetChildHidden(component, hidden);
    std::vector<ChildEntry>* list = PageListOf(component);
    if (!list)
        return;
    for (ChildEntry& e : *list) {
        if (e.component.Get() == &component) {
            e.hidden = hidden;
            return;
        }
    }
}

void PagedLayer::SetScrollPosition(std::int32_t x, std::int32_t y)
{
    Page* page = GetActivePage();
    if (!page)
        return;
    // Clamping comes before the comparison, so a request beyond the limit that ends up at the
    // current position does not dirty the layout.
    const std::int32_t clampedX = ClampScroll(x, page->scrollWidth, m_width);
    const std::int32_t clampedY = ClampScroll(y, page->scrollHeight, m_height);
    if (clampedX == page->scrollX && clampedY == page->scrollY)
        return;
    page->scrollX = clampedX;
    page->scrollY = clampedY;
    MarkLayoutDirty();
}

void PagedLayer::SetScrollSize(std::int32_t width, std::int32_t height)
{
    Page* page = GetActivePage();
    if (!page || (width == page->scrollWidth && height == page->scrollHeight))
        return;
    page->scrollWidth = width;
    page->scrollHeight = height;
    // The stored offsets are clamped again against the new size, since they were valid only for
    // the old one.
    page->scrollX = ClampScroll(page->scrollX, width, m_width);
    page->scrollY = ClampScroll(page->scrollY, height, m_height);
    MarkLayoutDirty();
}

std::int32_t PagedLayer::GetScrollX() const
{
    const Page* page = GetActivePage();
    // Clamped on reading as well, because m_width may have changed after the offset was stored.
    return page ? ClampScroll(page->scrollX, page->scrollWidth, m_width) : 0;
}

std::int32_t PagedLayer::GetScrollY() const
{
    const Page* page = GetActivePage();
    return page ? ClampScroll(page->scrollY, page->scrollHeight, m_height) : 0;
}

std::int32_t PagedLayer::GetScrollWidth() const
{
    const Page* page = GetActivePage();
    return page ? page->scrollWidth : 0;
}

std::int32_t PagedLayer::GetScrollHeight() const
{
    const Page* page = GetActivePage();
    return page ? page->scrollHeight : 0;
}

void PagedLayer::BeforePageChange(std::uint8_t) {}

void PagedLayer::RequestRelayout()
{
    if (m_layoutHost)
        m_layoutHost->LayoutContainerContent(*this, true);
}

// Does no range check; callers pass an index that exists, or 0. BeforePageChange runs while
// m_activePage still names the old page, and the relayout comes last so that the host sees the new
// one.
void PagedLayer::ChangePage(std::uint8_t page)
{
    BeforePageChange(page);
    // Remembers the page being left, so it must precede the next assignment: going from 2 to 5
    // leaves 2 here and 5 in m_activePage.
    m_reportedPage = m_activePage;
    m_activePage = page;
    MarkLayoutDirty();
    RequestRelayout();
}

// Choosing the page that is already active succeeds without a relayout. False means only that the
// index is out of range.
bool PagedLayer::SetActivePage(std::uint8_t page)
{
    if (page >= m_pages.size())
        return false;
    if (page != m_activePage)
        ChangePage(page);
    return true;
}

// The count covers only the pages after the static ones: 3 static pages and a count of 2 give 5 in
// total. Shrinking removes pages from the end, along with their lists, and a total above kMaxPages
// is refused with nothing changed.
bool PagedLayer::SetDynamicPageCount(std::uint8_t count)
{
    const std::size_t total = std::size_t{m_staticPageCount} + count;
    if (total > kMaxPages)
        return false;
    if (total == m_pages.size())
        return true;
    m_pages.resize(total);
    PageCountChanged();
    // If the active page survived the resize, nothing more is needed. Otherwise, say with page 4
    // active and 3 pages left, the layer goes back to page 0.
    if (m_activePage < total)
        return true;
    MarkLayoutDirty();
    if (total == 0 || m_activePage == 0)
        return true;
    ChangePage(0);
    return true;
}

PagedLayer::Box PagedLayer::ContentBox(std::int32_t x, std::int32_t y) const
{
    std::int32_t m[4];
    ResolvePagedMargins(m_contentMargins, m_background, m);
    // The margins run left, top, right, bottom. A width of 200 with side margins of 10 and 15
    // starts the box at x + 10 and makes it 175 wide; margins larger than the layer give 0, not a
    // negative size.
    return {x + m[0], y + m[1], std::max(0, m_width - m[0] - m[2]), std::max(0, m_height - m[1] - m[3])};
}

void PagedLayer::DrawBackground(DrawContext* context, std::int32_t x, std::int32_t y)
{
    // The colour moves up eight bits to make room for alpha in the low byte: 0x112233 with alpha
    // 0x80 becomes 0x11223380.
    if (m_alpha != 0 && context && context->canvas)
        DrawPagedSprite(*context, m_background, x, y, m_width, m_height, m_colour << 8 | m_alpha);
}

void PagedLayer::Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds)
{
    DrawBackground(context, x, y);
    if (!m_layoutHost)
        return;
    const Box box = ContentBox(x, y);
    // Scrolling shifts the children's origin while the clip stays on the box. With the box at 10
    // and a scroll of 30, children are laid from -20 and cut off at 10.
    const std::int32_t originX = box.x - GetScrollX();
    const std::int32_t originY = box.y - GetScrollY();
    const InterfaceHost::Clip clip{box.x, box.y, box.width, box.height};
    // Static children are handed over before dynamic ones, whatever order they were added in.
    if (const auto& list = GetEffectiveStaticOrder(); !list.empty())
        m_layoutHost->DrawComponents(list, originX, originY, clip, seconds);
    if (const auto& list = GetEffectiveDynamicOrder(); !list.empty())
        m_layoutHost->DrawComponents(list, originX, originY, clip, seconds);
}

PagedLayerHeader::PagedLayerHeader() { m_flags |= kFlagActive; }

void PagedLayerHeader::Decode(io::ByteReader& reader, int version)
{
    SetActive(reader.ReadUInt8() == 1);
    // The order of this list is the order of the fields in the stream.
    for (std::uint16_t* field : {&m_tabSize, &m_tabSpacing, &m_iconSize, &m_disabledIconSize, &m_disabledIconGap})
        *field = reader.ReadUInt16();
    m_useToggleVisuals = reader.ReadUInt8() == 1;
    for (std::uint8_t& margin : m_contentMargins)
        margin = reader.ReadUInt8();
    for (std::uint8_t& margin : m_tabMargins)
        margin = reader.ReadUInt8();
    m_linkedIndex = reader.ReadUInt16();
    m_alpha = static_cast<std::uint8_t>(255 - reader.ReadUInt8());
    m_colour = reader.ReadUInt32();
    m_background.Decode(reader, version);
    m_disabledIcon.Decode(reader, version);
    m_tabSprite.Decode(reader, version);
    m_text.Decode(reader, version);
}

// A key that the sheet lacks leaves the decoded value in place. The size and gap of the disabled
// icon have no key here, so they come from Decode alone.
void PagedLayerHeader::ApplyStyle(const Stylesheet& sheet)
{
    ApplyTintStyle(sheet, header_key::kTintRgb, m_colour, m_alpha);
    if (const StyleLookup v = FindStyleKey(sheet, header_key::kSize))
        m_tabSize = static_cast<std::uint16_t>(*v.value);
    if (const StyleLookup v = FindStyleKey(sheet, header_key::kIconSize))
        m_iconSize = static_cast<std::uint16_t>(*v.value);
    if (const StyleLookup v = FindStyleKey(sheet, header_key::kSpacing))
        m_tabSpacing = static_cast<std::uint16_t>(*v.value);
    if (const StyleLookup v = FindStyleKey(sheet, header_key::kToggleVisuals))
        m_useToggleVisuals = *v.value == 1;
    GetStylePropertyByIndex(m_contentMargins, header_key::kContentMargins, sheet);
    GetStylePropertyByIndex(m_tabMargins, header_key::kTabMargins, sheet);
    m_text.ApplyStyle(header_key::kText, sheet);
    m_background.ApplyStyle(header_key::kBackground, sheet);
    m_disabledIcon.ApplyStyle(header_key::kDisabledIcon, sheet);
    m_tabSprite.ApplyStyle(header_key::kTabSprite, sheet);
}

// Index 0 is the margin around the whole strip and index 2 the margin inside each tab; others are
// ignored, and GetContentMargins returns 0 for them.
void PagedLayerHeader::SetContentMargins(std::int32_t index, std::uint32_t packed)
{
    if (index == 0)
        UnpackMarginBytes(m_contentMargins, packed);
    else if (index == 2)
        UnpackMarginBytes(m_tabMargins, packed);
}

std::uint32_t PagedLayerHeader::GetContentMargins(std::int32_t index) const
{
    if (index == 0)
        return PackMarginBytes(m_contentMargins);
    if (index == 2)
        return PackMarginBytes(m_tabMargins);
    return 0;
}

// The type check is what makes the later casts to PagedLayer valid. A refused component leaves the
// earlier link untouched. The link has to be locked before use, and the lock comes back empty once
// the layer is gone.
bool PagedLayerHeader::LinkComponent(const kor::shared_ptr<Component>& component)
{
    if (!component || component->GetType() != PagedLayer::kTypeCode)
        return false;
    m_linkedLayer = component;
    return true;
}

// Brings the tabs in line with the layer's pages. Tabs that survive a resize keep their button
// state, and only newly made ones get the style and behaviour values.
void PagedLayerHeader::SyncTabs(const PagedLayer& layer)
{
    const std::size_t count = layer.GetPageCount();
    if (m_tabs.size() != count) {
        const std::size_t old = m_tabs.size();
        m_tabs.resize(count);
        for (std::size_t i = old; i < count; ++i) {
            m_tabs[i].button.visualStyle = m_useToggleVisuals ? 3 : 2;
            m_tabs[i].button.behaviourKind = 1;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        PageTab& tab = m_tabs[i];
        const Page& page = *layer.GetPage(i);
        tab.m_enabled = page.m_enabled;
        // A changed icon id also resets the cache key and the sprite handle, so the picture
        // resolved for the old id is not reused for the new one.
        if (tab.icon.spriteId != page.m_iconId) {
            tab.icon.spriteId = page.m_iconId;
            tab.icon.cacheKey = -1;
            tab.icon.sprite = {};
        }
    }
}

PagedLayerHeader::TabRow PagedLayerHeader::ComputeTabRow(std::int32_t x, std::int32_t y) const
{
    std::int32_t m[4];
    ResolvePagedMargins(m_contentMargins, m_background, m);
    TabRow row;
    row.x = x + m[0];
    row.y = y + m[1];
    // A strip wider than it is tall lays its tabs side by side; a square or taller one stacks
    // them. At 300 by 40 with a tab size of 80 and spacing of 4, the step is 84, so the third tab
    // starts 168 from the row's left edge.
    if (m_height < m_width) {
        row.width = m_tabSize;
        row.height = m_height - (m[1] + m[3]);
        row.stepX = m_tabSize + m_tabSpacing;
    } else {
        row.width = m_width - (m[0] + m[2]);
        row.height = m_tabSize;
        row.stepY = m_tabSize + m_tabSpacing;
    }
    row.usable = row.width > 0 && row.height > 0;
    return row;
}

void PagedLayerHeader::UpdateInput(const FrameContext& frame, std::int32_t x, std::int32_t y, bool pressed, bool held,
                                   bool hovered, bool)
{
    HandleInput(MakeWidgetInput(frame, pressed, held, hovered), x, y);
}

// Works on the tabs that the last Draw built, so before the first Draw with a linked layer there
// is nothing to click. The locked pointer keeps the layer alive throughout the loop.
void PagedLayerHeader::HandleInput(const WidgetInput& input, std::int32_t x, std::int32_t y)
{
    if (!IsEnabled())
        return;
    const kor::shared_ptr<Component> linked = m_linkedLayer.Lock();
    auto* layer = linked && linked->GetType() == PagedLayer::kTypeCode ? static_cast<PagedLayer*>(linked.Get()) : nullptr;
    const TabRow row = ComputeTabRow(x, y);
    if (!row.usable)
        return;
    // The pointer is made relative to the row's origin, which is why the tab positions passed to
    // Update below leave out row.x and row.y.
    const float px = input.pointerX - static_cast<float>(row.x);
    const float py = input.pointerY - static_cast<float>(row.y);
    for (std::size_t i = 0; i < m_tabs.size(); ++i) {
        PageTab& tab = m_tabs[i];
        // The active page's tab and the tabs of disabled pages do not accept a press, yet Update
        // still runs for them with allowed set to false.
        const bool allowed = layer && tab.m_enabled && i != layer->m_activePage && input.hovered;
        const auto offset = static_cast<std::int32_t>(i);
        const int result = tab.button.Update(px, py, static_cast<float>(offset * row.stepX),
                                             static_cast<float>(offset * row.stepY), static_cast<float>(row.width),
                                             static_cast<float>(row.height), allowed, input.pressedNow, false);
        // The page count may have dropped since the tabs were built; SetActivePage refuses an
        // index that no longer exists.
        if (result == ButtonState::kActivated && layer)
            layer->SetActivePage(static_cast<std::uint8_t>(i));
    }
}

void PagedLayerHeader::Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds)
{
    // Comes before the canvas check, so button animations advance even when nothing can be drawn.
    if (IsEnabled()) {
        for (PageTab& tab : m_tabs)
            tab.button.Animate(seconds);
    }
    if (!context || !context->canvas)
        return;
    const std::uint32_t colour = m_colour << 8 | m_alpha;
    DrawPagedSprite(*context, m_background, x, y, m_width, m_height, colour);
    const kor::shared_ptr<Component> linked = m_linkedLayer.Lock();
    if (!linked || linked->GetType() != PagedLayer::kTypeCode)
        return;
    const auto& layer = static_cast<const PagedLayer&>(*linked);
    // Must run before the loop below, which uses one index for both m_tabs and the layer's pages.
    SyncTabs(layer);
    SpriteTexture tabTexture, markTexture;
    float tabRect[4] = {0, 0, 1, 1};
    float markRect[4] = {0, 0, 1, 1};
    // The tab and mark sprites are the same for each tab, so they are resolved once here and
    // passed down.
    const bool tabReady = ResolvePagedSprite(*context, m_tabSprite, tabTexture, tabRect);
    const bool markReady = ResolvePagedSprite(*context, m_disabledIcon, markTexture, markRect);
    const TabRow row = ComputeTabRow(x, y);
    if (!row.usable)
        return;
    for (std::size_t i = 0; i < m_tabs.size(); ++i) {
        const auto offset = static_cast<std::int32_t>(i);
        DrawTab(*context, i, *layer.GetPage(i), row.x + offset * row.stepX, row.y + offset * row.stepY, row.width,
                row.height, tabReady, tabTexture, tabRect, markReady, markTexture, markRect, layer.m_activePage);
    }
}

// Draws the button, then either the page's icon or its label inside the tab margins. A tab sprite
// that is not ready leaves out only the button picture; the contents are still drawn.
void PagedLayerHeader::DrawTab(DrawContext& context, std::size_t index, const Page& page, std::int32_t x,
                               std::int32_t y, std::int32_t width, std::int32_t height, bool tabReady,
                               const SpriteTexture& tabTexture, const float (&tabRect)[4], bool markReady,
                               const SpriteTexture& markTexture, const float (&markRect)[4], std::uint8_t activePage)
{
    PageTab& tab = m_tabs[index];
    const std::uint32_t colour = m_colour << 8 | m_alpha;
    if (tabReady)
        tab.button.Draw(*context.canvas, x, y, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                        colour, IsEnabled(), tabTexture, tabRect[0], tabRect[1], tabRect[2], tabRect[3], m_tabSprite,
                        index == activePage);
    std::int32_t m[4];
    ResolvePagedMargins(m_tabMargins, m_tabSprite, m);
    const std::int32_t innerX = x + m[0];
    const std::int32_t innerY = y + m[1];
    std::int32_t innerWidth = std::max(0, width - m[0] - m[2]);
    const std::int32_t innerHeight = std::max(0, height - m[1] - m[3]);
    const std::int32_t markSize = m_disabledIconSize;
    // Draws the mark of a disabled page at the right, centred vertically, and tells the caller
    // whether it did. With innerX 10, innerWidth 100, a mark of 16 and a gap of 4, it starts at
    // 90.
    const auto drawMark = [&] {
        if (page.m_enabled || !markReady)
            return false;
        m_disabledIcon.Draw(*context.canvas, static_cast<float>(innerX + innerWidth - markSize - m_disabledIconGap),
                            static_cast<float>(innerY + (innerHeight - markSize) / 2), static_cast<float>(markSize),
                            static_cast<float>(markSize), colour, markRect[0], markRect[1], markRect[2], markRect[3],
                            markTexture, 0);
        return true;
    };
    // An icon id below 1 means the page shows its label. Until the font is ready, neither label
    // nor mark is drawn.
    if (page.m_iconId < 1) {
        if (m_text.fontId == -1 || !context.text || !context.text->IsFontReady(m_text.fontId))
            return;
        if (drawMark())
            innerWidth = std::max(0, innerWidth - (2 * m_disabledIconGap + markSize));
        context.text->DrawTextInBox(m_text, page.m_label, colour, innerX, innerY, innerWidth, innerHeight);
        return;
    }
    SpriteTexture iconTexture;
    float iconRect[4];
    if (!ResolvePagedSprite(context, tab.icon, iconTexture, iconRect))
        return;
    drawMark();
    // The icon is a square that shrinks to fit: a size of 32 in a space 60 wide and 24 high gives
    // 24, placed 18 from the left. Unlike the label, it is centred over the full width even when a
    // mark is present.
    const std::int32_t side = std::min<std::int32_t>({m_iconSize, innerHeight, innerWidth});
    tab.icon.Draw(*context.canvas, static_cast<float>(innerX + (innerWidth - side) / 2),
                  static_cast<float>(innerY + (innerHeight - side) / 2), static_cast<float>(side),
                  static_cast<float>(side), colour, iconRect[0], iconRect[1], iconRect[2], iconRect[3], iconTexture, 0);
}

kor::shared_ptr<Component> CreatePagedLayer(const ComponentEnvironment& environment)
{
    return ObjectPool<PagedLayer>::MakeShared(environment.layoutHost);
}

// The header needs nothing from the environment: it asks for no layout itself and reaches the
// layer through LinkComponent.
kor::shared_ptr<Component> CreatePagedLayerHeader(const ComponentEnvironment&)
{
    return ObjectPool<PagedLayerHeader>::MakeShared();
}

void RegisterPagedLayerClasses()
{
    RegisterComponentClass(18, &CreatePagedLayer);
    RegisterComponentClass(19, &CreatePagedLayerHeader);
}

}  // namespace kor::ui
