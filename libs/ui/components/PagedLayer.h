#pragma once

#include "core/ObjectPool.h"
#include "core/SharedPtr.h"
#include "ui/components/LayerBase.h"
#include "ui/components/StyleKeys.h"
#include "ui/components/ValueControl.h"
#include "ui/components/Visuals.h"
#include "ui/components/Widgets.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kor::ui {

class InterfaceHost;
struct ComponentEnvironment;

// One page of a paged layer: its own child lists (also its draw lists), scroll state and tab look.
struct Page {
    std::vector<ChildEntry> staticChildren;
    std::vector<ChildEntry> dynamicChildren;
    std::int32_t scrollX = 0;
    std::int32_t scrollY = 0;
    std::int32_t scrollWidth = 0;
    std::int32_t scrollHeight = 0;
    bool m_enabled = true;
    std::string m_label;         // UTF-8
    std::int32_t m_iconId = -1;  // below 1: no icon
};

// A container whose children belong to pages; only the active page is drawn, laid out and walked.
// A child's page is its header's page byte (m_auxByte); a dynamic child joins the page active when it
// is added. Page changes are reported as a range change (previous page, then the new one). With no
// pages at all the full child lists stand in for the page lists and the scroll state reads 0.
class PagedLayer : public LayerBase, public ValueControl {
public:
    static constexpr std::uint8_t kTypeCode = 22;
    static constexpr std::size_t kMaxPages = 255;

    explicit PagedLayer(InterfaceHost* host);

    std::uint8_t GetType() const override { return kTypeCode; }
    void Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds) override;
    // Payload (big-endian): static page count, active page, labels present (u16) and a label per page,
    // icons present (u16) and an icon id (i32) per page, content margins (4 bytes), transparency,
    // colour (u32), background sprite. An active page beyond the pages becomes 0.
    void Decode(io::ByteReader& reader, int version) override;
    void ApplyStyle(const Stylesheet& sheet) override;
    SlicedSprite* GetSpritePart(std::int32_t part) override { return part == 0 ? &m_background : nullptr; }
    // Integer property 0: the content margins, left | top << 8 | right << 16 | bottom << 24.
    void SetContentMargins(std::int32_t index, std::uint32_t packed) override;
    std::uint32_t GetContentMargins(std::int32_t index) const override;
    bool HasContentMargins(std::int32_t index) const override { return index == 0; }
    ContainerLayoutDefaults GetLayoutDefaults() const override;

    ValueControl* GetValueControl() override { return this; }
    Kind GetKind() const override { return Kind::Range; }
    bool HasChange() const override { return m_activePage != m_reportedPage; }
    void AcknowledgeChange() override { m_reportedPage = m_activePage; }
    std::int32_t GetValue() const override { return m_reportedPage; }
    std::int32_t GetNewValue() const override { return m_activePage; }
    bool KeepsPreviousValue() const override { return true; }

    std::vector<ChildEntry>& GetStaticDrawOrder() override;
    std::vector<ChildEntry>& GetDynamicDrawOrder() override;
    const std::vector<ChildEntry>& GetEffectiveStaticOrder() const override;
    const std::vector<ChildEntry>& GetEffectiveDynamicOrder() const override;
    // Also into the list of the child's page, when that page exists.
    void AddStaticChild(const ChildEntry& entry) override;
    // Also into the active page's list (a replaced child leaves its old page's list); the child's
    // page byte becomes the active page.
    bool AddDynamicChild(const ChildEntry& entry, bool replace) override;
    bool RemoveDynamicChild(std::uint16_t subIndex) override;
    void ClearDynamicChildren() override;
    // Within the child's page list: to the start (drawn first) or the end (drawn last).
    void SendChildToBack(const ChildEntry& entry) override;
    void BringChildToFront(const ChildEntry& entry) override;
    void SetChildHidden(const Component& component, std::uint8_t hidden) override;
    // The active page's scroll state; without pages nothing is stored and every answer is 0.
    void SetScrollPosition(std::int32_t x, std::int32_t y) override;
    void SetScrollSize(std::int32_t width, std::int32_t height) override;
    std::int32_t GetScrollX() const override;
    std::int32_t GetScrollY() const override;
    std::int32_t GetScrollWidth() const override;
    std::int32_t GetScrollHeight() const override;

    // Called before the active page changes to page.
    virtual void BeforePageChange(std::uint8_t page);
    // Has the host lay the children out again.
    virtual void RequestRelayout();
    // Called after the number of pages changed.
    virtual void PageCountChanged() {}

    // False for a page beyond the pages; true without effect for the active page.
    bool SetActivePage(std::uint8_t page);
    // False when the static pages and count exceed 255 pages. Dropping the active page makes page 0
    // active.
    bool SetDynamicPageCount(std::uint8_t count);
    std::size_t GetPageCount() const { return m_pages.size(); }
    // The page with index, or null.
    Page* GetPage(std::size_t index) { return index < m_pages.size() ? &m_pages[index] : nullptr; }
    const Page* GetPage(std::size_t index) const { return index < m_pages.size() ? &m_pages[index] : nullptr; }
    Page* GetActivePage() { return GetPage(m_activePage); }
    const Page* GetActivePage() const { return GetPage(m_activePage); }

    struct Box {
        std::int32_t x, y, width, height;
    };
    // The content box of the layer drawn at (x, y): margins of 255 take the background's edge.
    Box ContentBox(std::int32_t x, std::int32_t y) const;

    std::vector<Page> m_pages;
    std::uint8_t m_staticPageCount = 0;
    std::uint8_t m_activePage = 0;
    std::uint8_t m_reportedPage = 255;
    SlicedSprite m_background;
    std::uint8_t m_contentMargins[4] = {255, 255, 255, 255};  // left, top, right, bottom

protected:
    // Switches to page and asks for the layout (the steps every page change shares).
    void ChangePage(std::uint8_t page);
    // Draws the background over the whole box when it is ready.
    void DrawBackground(DrawContext* context, std::int32_t x, std::int32_t y);
    // The list of the child's page (static or dynamic by its sub-index), or null.
    std::vector<ChildEntry>* PageListOf(const Component& child);
    // Moves the entry's child to the end (toFront) or the start of its page's list; nothing for a
    // child the pages do not hold.
    void MovePageChild(const ChildEntry& entry, bool toFront);

    InterfaceHost* m_layoutHost;
};

// The page header's style keys, as numbers of the key table (stylesheets name them by hash).
namespace header_key {
inline constexpr std::int32_t kTintRgb = style_key::kPagedLayerHeader;
inline constexpr std::int32_t kSpacing = kTintRgb + 2;
inline constexpr std::int32_t kSize = kTintRgb + 3;
inline constexpr std::int32_t kIconSize = kTintRgb + 4;
inline constexpr std::int32_t kToggleVisuals = kTintRgb + 5;
inline constexpr std::int32_t kBackground = kTintRgb + 6;
inline constexpr std::int32_t kTabSprite = kBackground + style_key::kSpriteGroupSize;
inline constexpr std::int32_t kDisabledIcon = kTabSprite + style_key::kSpriteGroupSize;
inline constexpr std::int32_t kText = kDisabledIcon + style_key::kSpriteGroupSize;
inline constexpr std::int32_t kContentMargins = kText + style_key::kTextGroupSize;
inline constexpr std::int32_t kTabMargins = kContentMargins + style_key::kMarginGroupSize;
}  // namespace header_key

// One tab of a page header.
struct PageTab {
    bool m_enabled = true;
    SlicedSprite icon;
    ButtonState button;
};

// Shows a tab per page of the linked paged layer, with the page's label or icon; pressing a tab
// makes its page active. Without a live linked layer only the background shows.
class PagedLayerHeader final : public Component {
public:
    static constexpr std::uint8_t kTypeCode = 14;

    PagedLayerHeader();

    std::uint8_t GetType() const override { return kTypeCode; }
    // seconds: the frame time the tabs animate by.
    void Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds) override;
    // Payload (big-endian): enabled byte, tab size, tab spacing, icon size, disabled-icon size and gap
    // (u16 each), toggle-visuals byte, content and tab margins (4 bytes each), linked index (u16),
    // transparency, colour (u32), background, disabled-icon and tab sprites, text style.
    void Decode(io::ByteReader& reader, int version) override;
    void ApplyStyle(const Stylesheet& sheet) override;
    SlicedSprite* GetSpritePart(std::int32_t part) override
    {
        switch (part) {
        case 7: return &m_background;
        case 8: return &m_tabSprite;
        case 9: return &m_disabledIcon;
        default: return nullptr;
        }
    }
    TextStyle* GetTextPart(std::int32_t part) override { return part == 0 ? &m_text : nullptr; }
    // Index 0: the content margins; 2: the tab margins; other indices: set ignored, get 0.
    void SetContentMargins(std::int32_t index, std::uint32_t packed) override;
    std::uint32_t GetContentMargins(std::int32_t index) const override;
    bool HasContentMargins(std::int32_t index) const override { return index == 0 || index == 2; }
    std::int32_t GetLinkedComponentIndex() const override { return m_linkedIndex == 0xffff ? -1 : m_linkedIndex; }
    // Links a paged layer (type code 22); false for anything else.
    bool LinkComponent(const kor::shared_ptr<Component>& component) override;

    using Component::UpdateInput;
    // The walk's step: HandleInput with the tick's pointer.
    void UpdateInput(const FrameContext& frame, std::int32_t x, std::int32_t y, bool pressed, bool held, bool hovered,
                     bool lastTick) override;
    // One input step at (x, y): a pressed tab makes its page active.
    void HandleInput(const WidgetInput& input, std::int32_t x, std::int32_t y);

    // Tabs made or dropped to the page count, their enabled flag and icon taken from the pages.
    void SyncTabs(const PagedLayer& layer);

    struct TabRow {
        std::int32_t x = 0, y = 0;          // the first tab
        std::int32_t width = 0, height = 0;  // every tab
        std::int32_t stepX = 0, stepY = 0;   // from one tab to the next
        bool usable = false;
    };
    // Where the tabs of the header drawn at (x, y) go.
    TabRow ComputeTabRow(std::int32_t x, std::int32_t y) const;

    SlicedSprite m_background;
    SlicedSprite m_disabledIcon;
    SlicedSprite m_tabSprite;
    TextStyle m_text;
    std::uint16_t m_tabSize = 50;
    std::uint16_t m_tabSpacing = 10;
    std::uint16_t m_iconSize = 20;
    std::uint16_t m_disabledIconSize = 10;
    std::uint16_t m_disabledIconGap = 2;
    bool m_useToggleVisuals = false;
    std::uint16_t m_linkedIndex = 0xffff;
    kor::weak_ptr<Component> m_linkedLayer;
    std::vector<PageTab> m_tabs;
    std::uint8_t m_contentMargins[4] = {255, 255, 255, 255};
    std::uint8_t m_tabMargins[4] = {0, 0, 0, 0};

private:
    void DrawTab(DrawContext& context, std::size_t index, const Page& page, std::int32_t x, std::int32_t y,
                 std::int32_t width, std::int32_t height, bool tabReady, const SpriteTexture& tabTexture,
                 const float (&tabRect)[4], bool markReady, const SpriteTexture& markTexture,
                 const float (&markRect)[4], std::uint8_t activePage);
};

kor::shared_ptr<Component> CreatePagedLayer(const ComponentEnvironment& environment);
kor::shared_ptr<Component> CreatePagedLayerHeader(const ComponentEnvironment& environment);
// Registers the creators for type bytes 18 (paged layer) and 19 (page header).
void RegisterPagedLayerClasses();

}  // namespace kor::ui

KOR_OBJECT_POOL_TRAITS(kor::ui::PagedLayer, 16, true);
KOR_OBJECT_POOL_TRAITS(kor::ui::PagedLayerHeader, 16, true);
