/*
 * Lays out pages of child components, draws them and moves between them by two buttons or the
 * wheel. With m_sideVisibility 0 the active page stands alone and the children of the others are
 * kept from input; otherwise smaller side pages appear to its left and right. A button or wheel
 * step changes the active page at once and moves m_slideOffset by one page, which Draw then runs
 * back to 0 while it lays the children out again. Relayout records where each page was placed in
 * m_pagePositions. Drawing works out its own page boxes and shifts the children by the difference,
 * so one page can appear in several places.
 */
#include "ui/components/PagedCarousel.h"

#include "core/io/ByteReader.h"
#include "ui/components/AnimationBinding.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/DrawContext.h"
#include "ui/components/InterfaceHost.h"
#include "ui/components/StyleKeys.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kor::ui {
namespace {

namespace carousel_key {
// The keys are offsets from one base, and the sprite and margin groups follow one another by their
// group sizes. Changing kButtonSprite or a group size therefore moves the groups behind it.
constexpr std::int32_t kTintRgb = style_key::kPagedCarousel;
constexpr std::int32_t kFadeSize = kTintRgb + 2;
constexpr std::int32_t kPageSpacing = kTintRgb + 3;
constexpr std::int32_t kButtonWidth = kTintRgb + 4;
constexpr std::int32_t kButtonHeight = kTintRgb + 5;
constexpr std::int32_t kButtonOffset = kTintRgb + 6;
constexpr std::int32_t kVisibility = kTintRgb + 7;
constexpr std::int32_t kScale = kTintRgb + 8;
constexpr std::int32_t kAllowInput = kTintRgb + 9;
constexpr std::int32_t kButtonSprite = kTintRgb + 10;
constexpr std::int32_t kBackground = kButtonSprite + style_key::kSpriteGroupSize;
constexpr std::int32_t kEntryBackground = kBackground + style_key::kSpriteGroupSize;
constexpr std::int32_t kBodyMargins = kEntryBackground + style_key::kSpriteGroupSize;
constexpr std::int32_t kPageMargins = kBodyMargins + style_key::kMarginGroupSize;
}  // namespace carousel_key

constexpr std::uint8_t kPageDisabledFlag = Component::kFlagInputSuppressed;
constexpr float kMaxSideVisibility = 255.0f;
// Bounds the slide that quick clicks or wheel turns can pile up, and with it the number of boxes
// ComputeSidePageBoxes has to make.
constexpr float kMaxSlideOffset = 256.0f;

// A float to int toward zero; false for a value that is not finite or outside 32 bits.
bool CarouselToInt(float value, std::int32_t& out)
{
    // The upper limit is excluded because 2147483648 is exact as a float but does not fit, while
    // -2147483648 does. A cast from outside the range would be undefined.
    if (!std::isfinite(value) || value < -2147483648.0f || value >= 2147483648.0f)
        return false;
    out = static_cast<std::int32_t>(value);
    return true;
}

// TruncToInt32 inline, for the per-child arithmetic: the in-range case first.
inline std::int32_t CarouselTrunc(float value)
{
    // A value that is not a number fails both comparisons and so goes to TruncToInt32 along with
    // those out of range.
    if (value > -2147483648.0f && value < 2147483648.0f)
        return static_cast<std::int32_t>(value);
    return TruncToInt32(value);
}

std::int32_t SaturateCarousel(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// ((value mod count) + count) mod count, for count above 0.
std::size_t WrapPage(std::int64_t value, std::size_t count)
{
    // The remainder in C++ takes the sign of the dividend, so with 5 pages -1 gives -1 first;
    // adding 5 and reducing again gives page 4.
    const auto n = static_cast<std::int64_t>(count);
    return static_cast<std::size_t>(((value % n) + n) % n);
}

// The shared numbers of side-page placement: pages per side n, the fraction f of the outermost
// ones, and the active and side widths a and b for an available width; false when they cannot be
// formed from finite, sound values.
struct SideGeometry {
    // A fraction above 0 means the outermost page on either side is partly visible, and n counts
    // that page too.
    float f = 0;
    std::int32_t n = 0;
    std::int32_t a = 0;
    std::int32_t b = 0;
};

bool ComputeSideGeometry(float v, float c, std::int32_t width, std::int32_t spacing, SideGeometry& out)
{
    if (!std::isfinite(v) || !std::isfinite(c) || !(v > 0) || v > kMaxSideVisibility || !(c > 0))
        return false;
    out.f = std::fmod(v, 1.0f);
    out.n = static_cast<std::int32_t>(v) + (out.f > 0 ? 1 : 0);
    const std::int64_t available = std::int64_t{width} - 2 * std::int64_t{out.n} * spacing;
    const auto w = static_cast<float>(available);
    return CarouselToInt(w / ((2 * v + 1) * c), out.a) &&
           CarouselToInt((w - static_cast<float>(out.a)) / (2 * v), out.b);
}

// A page's size at slide distance d (|d| >= 1: a side page).
void InterpolatedSize(const SideGeometry& g, float d, std::int32_t height, float c, std::int32_t& outWidth,
                      std::int32_t& outHeight)
{
    const std::int32_t sideHeight = CarouselTrunc(static_cast<float>(height) * c);
    // The sign is dropped, so pages to the left and right of the centre shrink alike.
    const float m = std::fabs(d);
    if (m >= 1) {
        outWidth = g.b;
        outHeight = sideHeight;
        return;
    }
    // Blends linearly from the active size at distance 0 to the side size at distance 1. With a
    // 480 and b 160, a distance of 0.25 gives 480 - 80 = 400; a height of 200 with scale 0.5 gives
    // 200 - 25 = 175.
    outWidth = SaturateCarousel(std::int64_t{g.a} + CarouselTrunc(static_cast<float>(std::int64_t{g.b} - g.a) * m));
    outHeight = SaturateCarousel(std::int64_t{height} +
                                 CarouselTrunc(static_cast<float>(std::int64_t{sideHeight} - height) * m));
}

// Fills in the sprite's texture and its part of it as start and extent, beginning with the whole
// texture. False means there is nothing to draw on this pass, and the callers simply leave the
// sprite out.
bool ResolveCarouselSprite(DrawContext& context, SlicedSprite& sprite, SpriteTexture& texture, float (&rect)[4])
{
    if (!context.sprites || sprite.Resolve(*context.sprites, false) != SpriteLoad::Ready)
        return false;
    rect[0] = rect[1] = 0;
    rect[2] = rect[3] = 1;
    return context.sprites->GetSpriteImage(sprite.sprite, texture, rect) && texture.handle;
}

// Uses the canvas without a test, so the callers check context.canvas first.
void DrawCarouselSprite(DrawContext& context, SlicedSprite& sprite, std::int32_t x, std::int32_t y,
                        std::int32_t width, std::int32_t height, std::uint32_t colour)
{
    SpriteTexture texture;
    float rect[4];
    if (!ResolveCarouselSprite(context, sprite, texture, rect))
        return;
    sprite.Draw(*context.canvas, static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                static_cast<float>(height), colour, rect[0], rect[1], rect[2], rect[3], texture, 0);
}

// The length of one child axis in an inner length by the size modes 0 (value), 1 (inner - value)
// and 2 (value / 16384 of inner); 0 for any other mode.
std::int32_t CarouselChildLength(std::uint8_t mode, std::int32_t value, std::int32_t inner)
{
    // For an inner length of 300, mode 1 with value 40 gives 260 and mode 2 with value 8192 gives
    // 150.
    switch (mode) {
    case 0:
        return value;
    case 1:
        return SaturateCarousel(std::int64_t{inner} - value);
    case 2:
        return CarouselTrunc(static_cast<float>(inner) * (static_cast<float>(value) * (1.0f / 16384.0f)));
    default:
        return 0;
    }
}

}  // namespace

PagedCarousel::PagedCarousel(InterfaceHost* host) : PagedLayer(host)
{
    m_flags &= ~kFlagPassThrough;
    m_flags |= kFlagActive;
    for (ButtonState* button : {&m_previousButton, &m_nextButton}) {
        button->visualStyle = 0;
        button->behaviourKind = 3;
    }
    // These reserves save early regrowth and are not limits; more pages or boxes still fit.
    m_pagePositions.reserve(5);
    m_drawBoxes.reserve(16);
    PageCountChanged();
}

// The reads follow the stream's order and cannot be rearranged. Existing pages are dropped and
// made anew from the stored count, so their children have to be added afterwards. An active index
// outside the pages becomes 0. The visibility and scale are taken as they come;
// ComputeSideGeometry turns away values it cannot use.
void PagedCarousel::Decode(io::ByteReader& reader, int version)
{
    SetActive(reader.ReadUInt8() == 1);
    m_staticPageCount = reader.ReadUInt8();
    m_pages.clear();
    m_pages.resize(m_staticPageCount);
    const std::uint8_t active = reader.ReadUInt8();
    m_activePage = active < m_pages.size() ? active : 0;
    m_reportedPage = m_activePage;
    m_buttonParameter = reader.ReadUInt8();
    m_fadeSize = reader.ReadUInt16();
    // Read as a signed byte, so 0xFE means -2 and neighbouring pages overlap by 2.
    m_pageSpacing = static_cast<std::int8_t>(reader.ReadUInt8());
    m_buttonWidth = reader.ReadUInt16();
    m_buttonHeight = reader.ReadUInt16();
    m_buttonOffset = reader.ReadUInt16();
    m_sideVisibility = reader.ReadFloat();
    m_sideScale = reader.ReadFloat();
    m_sideInput = reader.ReadUInt8() == 1;
    for (std::uint8_t& margin : m_contentMargins)
        margin = reader.ReadUInt8();
    for (std::uint8_t& margin : m_pageMargins)
        margin = reader.ReadUInt8();
    // The stream holds transparency, the reverse of alpha: 0 becomes 255, which is opaque.
    m_alpha = static_cast<std::uint8_t>(255 - reader.ReadUInt8());
    m_colour = reader.ReadUInt32();
    m_buttonSprite.Decode(reader, version);
    m_background.Decode(reader, version);
    m_entryBackground.Decode(reader, version);
    m_staticChildren.reserve(m_pages.size() * 10);
    PageCountChanged();
    m_layoutDirty = true;
}

// A key that is absent from the sheet leaves its field alone. The layout is marked dirty in any
// case, since sizes, margins and sprite edges all feed into page placement.
void PagedCarousel::ApplyStyle(const Stylesheet& sheet)
{
    using namespace carousel_key;
    if (const StyleLookup v = FindStyleKey(sheet, kFadeSize))
        m_fadeSize = static_cast<std::uint16_t>(*v.value);
    if (const StyleLookup v = FindStyleKey(sheet, kPageSpacing))
        m_pageSpacing = v.AsInt();
    if (const StyleLookup v = FindStyleKey(sheet, kButtonWidth))
        m_buttonWidth = static_cast<std::uint16_t>(*v.value);
    if (const StyleLookup v = FindStyleKey(sheet, kButtonHeight))
        m_buttonHeight = static_cast<std::uint16_t>(*v.value);
    if (const StyleLookup v = FindStyleKey(sheet, kButtonOffset))
        m_buttonOffset = static_cast<std::uint16_t>(*v.value);
    // Stylesheet values are integers, so visibility and scale are given in thousandths: 1500 means
    // 1.5 pages per side.
    if (const StyleLookup v = FindStyleKey(sheet, kVisibility))
        m_sideVisibility = static_cast<float>(v.AsInt()) / 1000.0f;
    if (const StyleLookup v = FindStyleKey(sheet, kScale))
        m_sideScale = static_cast<float>(v.AsInt()) / 1000.0f;
    if (const StyleLookup v = FindStyleKey(sheet, kAllowInput))
        m_sideInput = *v.value == 1;
    ApplyTintStyle(sheet, kTintRgb, m_colour, m_alpha);
    GetStylePropertyByIndex(m_contentMargins, kBodyMargins, sheet);
    GetStylePropertyByIndex(m_pageMargins, kPageMargins, sheet);
    m_buttonSprite.ApplyStyle(kButtonSprite, sheet);
    m_background.ApplyStyle(kBackground, sheet);
    m_entryBackground.ApplyStyle(kEntryBackground, sheet);
    m_layoutDirty = true;
}

// Index 0 selects the margins around the body and index 2 those inside a page. Any other index is
// ignored here and reads as 0 in GetContentMargins.
void PagedCarousel::SetContentMargins(std::int32_t index, std::uint32_t packed)
{
    std::uint8_t(*margins)[4] = index == 0 ? &m_contentMargins : index == 2 ? &m_pageMargins : nullptr;
    if (!margins)
        return;
    UnpackMarginBytes(*margins, packed);
    m_layoutDirty = true;
}

std::uint32_t PagedCarousel::GetContentMargins(std::int32_t index) const
{
    if (index == 0)
        return PackMarginBytes(m_contentMargins);
    if (index == 2)
        return PackMarginBytes(m_pageMargins);
    return 0;
}

// True while a slide is still running or either button is hovered.
bool PagedCarousel::IsLoading() const
{
    return m_slideOffset != 0 || m_previousButton.hovered || m_nextButton.hovered;
}

// Keeps one stored position per page. PlacePage writes by index without a bounds test, so the two
// lengths have to agree before a layout.
void PagedCarousel::PageCountChanged() { m_pagePositions.resize(m_pages.size()); }

// Sets or clears the input flag on the children the page holds at the time of the call. Relayout
// repeats it for all pages in single-page mode, which covers children added since. An unknown page
// is ignored.
void PagedCarousel::SetPageDisabled(std::size_t page, bool disabled)
{
    Page* p = GetPage(page);
    if (!p)
        return;
    for (const std::vector<ChildEntry>* list : {&p->staticChildren, &p->dynamicChildren}) {
        for (const ChildEntry& entry : *list) {
            if (!entry.component)
                continue;
            if (disabled)
                entry.component->m_flags |= kPageDisabledFlag;
            else
                entry.component->m_flags &= static_cast<std::uint8_t>(~kPageDisabledFlag);
        }
    }
}

// Has to run while m_activePage still names the old page. Disabling comes before enabling, so a
// change to the same page leaves it enabled. With side pages showing, the flags are left alone.
void PagedCarousel::BeforePageChange(std::uint8_t page)
{
    if (m_sideVisibility != 0)
        return;
    SetPageDisabled(m_activePage, true);
    SetPageDisabled(page, false);
}

// Fills the margins in the order left, top, right, bottom, as BodyBox uses them.
void PagedCarousel::BodyMargins(std::int32_t (&out)[4]) const
{
    for (int side = 0; side < 4; ++side)
        out[side] = MarginOrEdge(m_contentMargins[side], m_background.edges[side]);
}

// The area inside the body margins, at the given origin. A width of 400 with side margins 10 and
// 20 gives 370; margins larger than the carousel give 0 rather than a negative size.
PagedLayer::Box PagedCarousel::BodyBox(std::int32_t x, std::int32_t y) const
{
    std::int32_t m[4];
    BodyMargins(m);
    return {SaturateCarousel(std::int64_t{x} + m[0]), SaturateCarousel(std::int64_t{y} + m[1]),
            SaturateCarousel(std::max<std::int64_t>(0, std::int64_t{m_width} - m[0] - m[2])),
            SaturateCarousel(std::max<std::int64_t>(0, std::int64_t{m_height} - m[1] - m[3]))};
}

// Centres the buttons between the top and bottom margins, relative to the carousel. Height 200,
// margins 10 and 20 and a button of 40 give 10 + (200 - 30 - 40) / 2 = 75. The margin sum wraps at
// 256, as it does in Relayout. DrawButtons and HandleInput both take the position from here, so
// picture and hit area agree.
std::int32_t PagedCarousel::ButtonTop() const
{
    std::int32_t m[4];
    BodyMargins(m);
    return SaturateCarousel(m[1] + (std::int64_t{m_height} - (m[1] + m[3]) % 256 - m_buttonHeight) / 2);
}

// Sizes and positions the children inside the page box less the page margins. The results are
// relative to the carousel rather than to the page, which is why DrawPageLists takes the page's
// own position off again. Sizes are finished in a first pass; the contents of containers are laid
// out in a second one, which needs those sizes.
void PagedCarousel::PlacePageChildren(const std::vector<ChildEntry>& list, std::int32_t x, std::int32_t y,
                                      std::int32_t width, std::int32_t height)
{
    std::int32_t m[4];
    for (int side = 0; side < 4; ++side)
        m[side] = MarginOrEdge(m_pageMargins[side], m_entryBackground.edges[side]);
    const std::int32_t innerWidth = std::max<std::int32_t>(0, SaturateCarousel(std::int64_t{width} - m[0] - m[2]));
    const std::int32_t innerHeight = std::max<std::int32_t>(0, SaturateCarousel(std::int64_t{height} - m[1] - m[3]));
    // Boxes and child values below 2^20 (positions below 2^28) cannot leave 32 bits on the way:
    // those children take the plain arithmetic, any other the saturating one.
    const auto small = [](std::int32_t v, std::int32_t limit) {
        // One unsigned comparison tests that v lies from -limit up to but not including limit.
        // With limit 8, -8 becomes 0 and 7 becomes 15, which pass; 8 becomes 16 and fails, and -9
        // wraps to a huge number and fails too.
        return static_cast<std::uint32_t>(v) + static_cast<std::uint32_t>(limit) < 2 * static_cast<std::uint32_t>(limit);
    };
    constexpr std::int32_t kSmallValue = 1 << 20;
    constexpr std::int32_t kSmallPosition = 1 << 28;
    // The inner sizes need no lower test because they were clamped to 0 or more above.
    const bool smallBox = small(x, kSmallPosition) && small(y, kSmallPosition) && innerWidth < kSmallValue &&
                          innerHeight < kSmallValue;
    const float fw = static_cast<float>(innerWidth);
    const float fh = static_cast<float>(innerHeight);
    // The margin is added here just for a small box, where the sum cannot overflow. The saturating
    // branch below does not use left or top and adds the margins itself in 64 bits.
    const std::int32_t left = x + (smallBox ? m[0] : 0);
    const std::int32_t top = y + (smallBox ? m[1] : 0);
    bool containers = false;
    for (const ChildEntry& entry : list) {
        Component* child = entry.component.Get();
        if (!child)
            continue;
        // All four values small: none of their offsets by kSmallValue has a bit at 2 x kSmallValue or above.
        const std::uint32_t values = (static_cast<std::uint32_t>(child->m_widthValue) + kSmallValue) |
                                     (static_cast<std::uint32_t>(child->m_heightValue) + kSmallValue) |
                                     (static_cast<std::uint32_t>(child->m_x) + kSmallValue) |
                                     (static_cast<std::uint32_t>(child->m_y) + kSmallValue);
        if (smallBox && values < 2 * static_cast<std::uint32_t>(kSmallValue)) {
            child->m_width = child->m_widthMode == 2
                                 ? static_cast<std::int32_t>(fw * (static_cast<float>(child->m_widthValue) * (1.0f / 16384.0f)))
                                 : CarouselChildLength(child->m_widthMode, child->m_widthValue, innerWidth);
            child->m_height = child->m_heightMode == 2
                                  ? static_cast<std::int32_t>(fh * (static_cast<float>(child->m_heightValue) * (1.0f / 16384.0f)))
                                  : CarouselChildLength(child->m_heightMode, child->m_heightValue, innerHeight);
            const Anchor anchor = child->GetAnchor();
            // With an inner width of 300, a fraction of 0.5, an offset of -20 and left at 10, the
            // child lands at 150 - 20 + 10 = 140.
            child->m_layoutX = static_cast<std::int32_t>(fw * anchor.fractionX) + anchor.offsetX + left;
            child->m_layoutY = static_cast<std::int32_t>(fh * anchor.fractionY) + anchor.offsetY + top;
        } else {
            child->m_width = CarouselChildLength(child->m_widthMode, child->m_widthValue, innerWidth);
            child->m_height = CarouselChildLength(child->m_heightMode, child->m_heightValue, innerHeight);
            const Anchor anchor = child->GetAnchor();
            child->m_layoutX = SaturateCarousel(std::int64_t{CarouselTrunc(fw * anchor.fractionX)} + anchor.offsetX +
                                                x + m[0]);
            child->m_layoutY = SaturateCarousel(std::int64_t{CarouselTrunc(fh * anchor.fractionY)} + anchor.offsetY +
                                                y + m[1]);
        }
        containers = containers || child->IsContainer();
    }
    if (!containers || !m_layoutHost)
        return;
    for (const ChildEntry& entry : list) {
        // The cast rests on IsContainer: a component that answers true has to derive from
        // LayerBase.
        if (entry.component && entry.component->IsContainer())
            m_layoutHost->LayoutContainerContent(static_cast<LayerBase&>(*entry.component), true);
    }
}

// Places both child lists with the same box and records the origin they were placed at.
// DrawPageLists subtracts that origin, so it must be stored whenever the children move.
void PagedCarousel::PlacePage(std::size_t page, std::int32_t x, std::int32_t y, std::int32_t width,
                              std::int32_t height)
{
    Page& p = m_pages[page];
    PlacePageChildren(p.staticChildren, x, y, width, height);
    PlacePageChildren(p.dynamicChildren, x, y, width, height);
    m_pagePositions[page] = {x, y};
}

// Without force it does nothing and returns false unless the layout is dirty. True means the
// request was dealt with, even if there are no pages or the side geometry could not be formed; in
// that last case the children and positions stay as they were. Each page is placed once here,
// while the boxes for drawing are worked out separately.
bool PagedCarousel::Relayout(bool force)
{
    if (!force && !m_layoutDirty)
        return false;
    // Cleared before the work, so the early returns below also count as done and are not repeated
    // on the next call.
    m_layoutDirty = false;
    const std::size_t count = m_pages.size();
    m_pagePositions.resize(count);
    if (count == 0)
        return true;
    std::int32_t m[4];
    BodyMargins(m);
    std::int32_t W = m_width;
    std::int32_t H = m_height;
    // The margins reduce the page area when there is a background sprite. Their sum wraps at 256,
    // so 200 and 100 take off 44.
    if (m_background.spriteId > 0) {
        W = SaturateCarousel(std::int64_t{W} - (m[0] + m[2]) % 256);
        H = SaturateCarousel(std::int64_t{H} - (m[1] + m[3]) % 256);
    }
    const std::int32_t L = m[0];
    const std::int32_t T = m[1];
    const std::int32_t s = m_pageSpacing;
    if (m_sideVisibility == 0) {
        const std::int32_t x = SaturateCarousel(std::int64_t{L} + s);
        const std::int32_t width = SaturateCarousel(std::int64_t{W} - 2 * std::int64_t{s});
        // In single-page mode the pages all share one place, so the input flag is what keeps the
        // hidden ones from reacting. The y is 0, and DrawSinglePage adds the body's top when it
        // draws.
        for (std::size_t i = 0; i < count; ++i) {
            PlacePage(i, x, 0, width, H);
            SetPageDisabled(i, i != m_activePage);
        }
        return true;
    }
    const float c = m_sideScale;
    const float o = m_slideOffset;
    SideGeometry g;
    if (!std::isfinite(o) || !ComputeSideGeometry(m_sideVisibility, c, W, s, g))
        return true;
    std::int32_t shift = 0, part = 0;
    if (!CarouselToInt(static_cast<float>(g.b) * o, shift) || !CarouselToInt(static_cast<float>(g.b) * g.f, part))
        return true;
    // The first page starts left of the body by the part that is hidden. With b 160, f 0.5 and no
    // slide it begins at L + 80 - 160, so half of it shows. A slide of 1 moves the row right by
    // one side width.
    std::int64_t x = std::int64_t{shift} + part - (g.f > 0 ? g.b : 0) + L;
    const auto active = static_cast<std::int64_t>(m_activePage);
    const std::int32_t sideHeight = TruncToInt32(static_cast<float>(H) * c);
    // Page (i - n + active) mod count, stepped rather than divided for every page.
    std::size_t k = WrapPage(active - g.n, count);
    for (std::size_t i = 0; i < count; ++i, k = k + 1 == count ? 0 : k + 1) {
        std::int32_t width = 0, height = 0;
        // At rest the sizes are known outright. During a slide each page is sized by its distance
        // from the centre, so the old active page shrinks while the new one grows.
        if (o == 0) {
            width = k == m_activePage ? g.a : g.b;
            height = k == m_activePage ? H : sideHeight;
        } else {
            const auto offset = static_cast<float>(static_cast<std::int64_t>(k) - active);
            float d = o + offset;
            // The last page is the left neighbour of page 0, but its index difference would make
            // it look far away. With 5 pages and a slide of 0.25 the plain distance is 4.25, a
            // side page; here 1 - 0.25 + 4 = 4.75 reduced by 4 gives 0.75, its true distance from
            // the centre.
            if (k == count - 1 && m_activePage == 0 && o > 0 && o <= 1) {
                // A single page wraps onto itself: it slides by the offset alone.
                d = count > 1 ? std::fmod(1 - o + offset, static_cast<float>(count - 1)) : o;
            }
            InterpolatedSize(g, d, H, c, width, height);
        }
        // Centres a shorter page in the height: T 10, H 200 and a height of 100 give 60.
        const std::int32_t y = SaturateCarousel(std::int64_t{T} + (std::int64_t{H} - height) / 2);
        PlacePage(k, SaturateCarousel(x), y, width, height);
        x += std::int64_t{width} + s;
    }
    return true;
}

// Lists the boxes to draw from left to right at the given body origin, replacing the contents of
// out. The slots run over page indices in a circle, so with 2 pages and n 2 the list is 0, 1, 0,
// 1, 0 around active page 0. It also stores the active width in m_selectedWidth. False means that
// there is nothing sound to draw.
bool PagedCarousel::ComputeSidePageBoxes(std::int32_t bx, std::int32_t by, std::int32_t bw, std::int32_t bh,
                                         std::vector<CarouselPageBox>& out)
{
    out.clear();
    const std::size_t count = m_pages.size();
    const float o = m_slideOffset;
    const float c = m_sideScale;
    const std::int32_t s = m_pageSpacing;
    SideGeometry g;
    if (count == 0 || !std::isfinite(o) || std::fabs(o) > kMaxSlideOffset ||
        !ComputeSideGeometry(m_sideVisibility, c, bw, s, g))
        return false;
    m_selectedWidth = g.a;
    const std::int64_t step = std::int64_t{s} + g.b;
    std::int32_t shift = 0, part = 0;
    if (!CarouselToInt(o * static_cast<float>(step), shift) || !CarouselToInt(static_cast<float>(g.b) * g.f, part))
        return false;
    std::int64_t x0 = std::int64_t{shift} + part - (g.f > 0 ? g.b : 0);
    // A negative slide moves the row left and opens a gap on the right, which is filled with the
    // slide rounded up to whole pages: -0.4 adds one.
    std::int64_t last = g.n + (o < 0 ? static_cast<std::int64_t>(std::ceil(-o)) : 0);
    std::int64_t first = -g.n;
    // A positive slide opens a gap on the left, so the start moves back by whole steps. With
    // spacing 10, b 160, f 0.5 and a slide of 1, x0 is 170 + 80 - 160 = 90; one step of 170 takes
    // it to -80, and first goes from -2 to -3. A step of 0 or less cannot close a gap and would
    // upset the division.
    if (x0 > s && step > 0) {
        const auto k = static_cast<std::int64_t>(std::ceil(static_cast<double>(x0) / static_cast<double>(step)));
        x0 -= k * step;
        first -= k;
    }
    const std::int32_t sideHeight = TruncToInt32(static_cast<float>(bh) * c);
    std::int64_t x = std::int64_t{bx} + x0;
    std::size_t p = WrapPage(static_cast<std::int64_t>(m_activePage) + first, count);
    for (std::int64_t j = first; j <= last; ++j, p = p + 1 == count ? 0 : p + 1) {
        std::int32_t width = 0, height = 0;
        // At scale 1 the active and side widths agree but for rounding, so the size does not
        // change during a slide.
        if (c == 1) {
            width = g.a;
            height = bh;
        } else if (o == 0) {
            width = j == 0 ? g.a : g.b;
            height = j == 0 ? bh : sideHeight;
        } else {
            InterpolatedSize(g, static_cast<float>(j) + o, bh, c, width, height);
        }
        const std::int32_t y = SaturateCarousel(std::int64_t{by} + (std::int64_t{bh} - height) / 2);
        out.push_back({static_cast<std::int32_t>(p), SaturateCarousel(x), y, width, height});
        // Step less g.b is the spacing alone, so the next page starts one spacing after this
        // page's real width: 170 - 160 + 480 = 490.
        x += step - g.b + width;
    }
    return true;
}

void PagedCarousel::DrawPageLists(DrawContext& context, std::size_t page, std::int32_t x, std::int32_t y,
                                  std::int32_t width, std::int32_t height, float seconds)
{
    (void)context;
    if (!m_layoutHost || page >= m_pages.size())
        return;
    const Page& p = m_pages[page];
    const Position laid = page < m_pagePositions.size() ? m_pagePositions[page] : Position{};
    // The children keep their laid-out positions, so the origin is moved instead. A page laid out
    // at x 330 and drawn at 500 gets the origin 170, and a child at 340 appears at 510. The clip
    // starts at that origin too, so its width grows by the laid x to end at the page's right edge:
    // 170 + 160 + 330 = 660, which is 500 + 160.
    const std::int32_t originX = SaturateCarousel(std::int64_t{x} - laid.x);
    const std::int32_t originY = SaturateCarousel(std::int64_t{y} - laid.y);
    const InterfaceHost::Clip clip{originX, originY, SaturateCarousel(std::int64_t{width} + laid.x),
                                   SaturateCarousel(std::int64_t{height} + laid.y)};
    if (!p.staticChildren.empty())
        m_layoutHost->DrawComponents(p.staticChildren, originX, originY, clip, seconds);
    if (!p.dynamicChildren.empty())
        m_layoutHost->DrawComponents(p.dynamicChildren, originX, originY, clip, seconds);
}

// Draws the active page in the body less the spacing on both sides. The slide offset plays no part
// here, so a page change shows at once in this mode.
void PagedCarousel::DrawSinglePage(DrawContext& context, const Box& body, float seconds)
{
    if (m_pages.empty())
        return;
    const std::int32_t s = m_pageSpacing;
    const std::int32_t x = SaturateCarousel(std::int64_t{body.x} + s);
    const std::int32_t width = SaturateCarousel(std::int64_t{body.width} - 2 * std::int64_t{s});
    if (context.canvas)
        context.canvas->PushClip(static_cast<float>(x), static_cast<float>(body.y), static_cast<float>(width),
                                 static_cast<float>(body.height));
    if (context.canvas && m_entryBackground.spriteId >= 1)
        DrawCarouselSprite(context, m_entryBackground, x, body.y, width, body.height, m_colour << 8 | m_alpha);
    const Position laid = m_activePage < m_pagePositions.size() ? m_pagePositions[m_activePage] : Position{};
    // The origin keeps the page's laid-out y: the single-page layout places every page at y 0.
    DrawPageLists(context, m_activePage, x, SaturateCarousel(std::int64_t{body.y} + laid.y), width, body.height,
                  seconds);
    // Pushed and popped under the same canvas test, so the clip stack stays balanced with or
    // without a canvas.
    if (context.canvas)
        context.canvas->PopClip();
}

// Uses two nested clips. The page background is drawn under the outer one, the body, so its
// borders stay visible; the children are cut to the page box less those borders. When the boxes
// cannot be formed, nothing is drawn and no clip is pushed.
void PagedCarousel::DrawSidePages(DrawContext& context, const Box& body, float seconds)
{
    if (!ComputeSidePageBoxes(body.x, body.y, body.width, body.height, m_drawBoxes))
        return;
    if (context.canvas)
        context.canvas->PushClip(static_cast<float>(body.x), static_cast<float>(body.y),
                                 static_cast<float>(body.width), static_cast<float>(body.height));
    const std::uint8_t* e = m_entryBackground.edges;
    const std::int32_t left = EdgeOrNone(e[0]);
    const std::int32_t top = EdgeOrNone(e[1]);
    for (const CarouselPageBox& box : m_drawBoxes) {
        if (context.canvas && m_entryBackground.spriteId >= 1)
            DrawCarouselSprite(context, m_entryBackground, box.x, box.y, box.width, box.height,
                               m_colour << 8 | m_alpha);
        if (context.canvas)
            context.canvas->PushClip(static_cast<float>(std::int64_t{box.x} + left),
                                     static_cast<float>(std::int64_t{box.y} + top),
                                     static_cast<float>(std::int64_t{box.width} - (left + EdgeOrNone(e[2])) % 256),
                                     static_cast<float>(std::int64_t{box.height} - (top + EdgeOrNone(e[3])) % 256));
        DrawPageLists(context, static_cast<std::size_t>(box.page), box.x, box.y, box.width, box.height, seconds);
        if (context.canvas)
            context.canvas->PopClip();
    }
    if (context.canvas)
        context.canvas->PopClip();
}

// The positions must match those in HandleInput, or the buttons would react beside their pictures.
// There they are relative to the carousel, while here x and y are added.
void PagedCarousel::DrawButtons(DrawContext& context, std::int32_t x, std::int32_t y)
{
    SpriteTexture texture;
    float rect[4];
    if (!context.canvas || !ResolveCarouselSprite(context, m_buttonSprite, texture, rect))
        return;
    const std::int32_t top = y + ButtonTop();
    const std::uint32_t colour = m_colour << 8 | m_alpha;
    const bool enabled = IsEnabled();
    m_previousButton.Draw(*context.canvas, x + m_buttonOffset, top, m_buttonWidth, m_buttonHeight, colour, enabled,
                          texture, rect[0], rect[1], rect[2], rect[3], m_buttonSprite, false);
    // The next button is the same sprite mirrored: it starts at the right end of the texture part
    // and runs back with a negative width. A start of 0.25 and an extent of 0.5 become 0.75 and
    // -0.5.
    m_nextButton.Draw(*context.canvas, x + m_width - m_buttonWidth - m_buttonOffset, top, m_buttonWidth,
                      m_buttonHeight, colour, enabled, texture, rect[0] + rect[2], rect[1], -rect[2], rect[3],
                      m_buttonSprite, false);
}

// The slide and the button animation advance even without a context, but not while the alpha is 0
// or the carousel is disabled. The layering is background, pages, fade strips and then buttons.
void PagedCarousel::Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds)
{
    if (m_alpha == 0)
        return;
    if (IsEnabled()) {
        if (m_slideOffset != 0 && std::isfinite(seconds)) {
            const float step = seconds / kSlideTime;
            // Moves toward 0 from either side without crossing it: an offset of -0.3 with a step
            // of 0.5 would reach 0.2 and is held at 0. A full page takes kSlideTime.
            m_slideOffset = m_slideOffset < 0 ? std::min(0.0f, m_slideOffset + step)
                                              : std::max(0.0f, m_slideOffset - step);
            // Side-page positions and sizes depend on the offset, so the children are placed again
            // before they are drawn. The force is needed because a slide does not mark the layout
            // dirty.
            Relayout(true);
        }
        m_previousButton.Animate(seconds);
        m_nextButton.Animate(seconds);
    }
    if (!context)
        return;
    if (context->canvas)
        DrawCarouselSprite(*context, m_background, x, y, m_width, m_height, m_colour << 8 | m_alpha);
    const Box body = BodyBox(x, y);
    if (m_sideVisibility == 0)
        DrawSinglePage(*context, body, seconds);
    else
        DrawSidePages(*context, body, seconds);
    if (!context->canvas)
        return;
    context->canvas->PushClip(static_cast<float>(body.x), static_cast<float>(body.y), static_cast<float>(body.width),
                              static_cast<float>(body.height));
    // The strips at both body edges lie over the pages because they come after them. The buttons
    // are drawn after the clip is popped, so they are neither covered by the strips nor cut at the
    // body.
    context->canvas->FillRectClipped(body.x, body.y, m_fadeSize, body.height, 0xCC, 0, false);
    context->canvas->FillRectClipped(SaturateCarousel(std::int64_t{body.x} + body.width - m_fadeSize), body.y,
                                     m_fadeSize, body.height, 0, 0xCC, true);
    context->canvas->PopClip();
    DrawButtons(*context, x, y);
}

void PagedCarousel::StepFromButton(std::int32_t delta)
{
    const std::size_t count = m_pages.size();
    if (count == 0)
        return;
    // Added to the running offset rather than set, so a click during a slide continues from the
    // present place. With 5 pages, page 4 active and a delta of 1, page 0 becomes active with the
    // offset raised by 1: it starts one place to the right and slides in.
    m_slideOffset = std::clamp(m_slideOffset + static_cast<float>(delta), -kMaxSlideOffset, kMaxSlideOffset);
    const auto page = static_cast<std::uint8_t>(WrapPage(std::int64_t{m_activePage} + delta, count));
    // With a single page the index wraps onto itself; no change is made, but the slide set above
    // still plays.
    if (page != m_activePage)
        ChangePage(page);
}

void PagedCarousel::UpdateInput(const FrameContext& frame, std::int32_t x, std::int32_t y, bool pressed, bool held,
                                bool hovered, bool)
{
    HandleInput(MakeWidgetInput(frame, pressed, held, hovered), x, y);
}

// The pointer is made relative to the carousel, which is the space ButtonTop and the button
// offsets use. The buttons are updated even without hover, since they are told about it
// themselves; the wheel needs hover.
void PagedCarousel::HandleInput(const WidgetInput& input, std::int32_t x, std::int32_t y)
{
    if (!IsEnabled())
        return;
    const float px = input.pointerX - static_cast<float>(x);
    const float py = input.pointerY - static_cast<float>(y);
    const auto top = static_cast<float>(ButtonTop());
    const auto width = static_cast<float>(m_buttonWidth);
    const auto height = static_cast<float>(m_buttonHeight);
    if (m_previousButton.Update(px, py, static_cast<float>(m_buttonOffset), top, width, height, input.hovered,
                                input.pressedNow, input.held) == ButtonState::kActivated)
        StepFromButton(-1);
    if (m_nextButton.Update(px, py, static_cast<float>(m_width - m_buttonWidth - m_buttonOffset), top, width, height,
                            input.hovered, input.pressedNow, input.held) == ButtonState::kActivated)
        StepFromButton(1);
    const std::size_t count = m_pages.size();
    if (!input.hovered || count == 0 || !std::isfinite(input.wheel))
        return;
    // Turns beyond a full round of pages are dropped, so one tick steps a bounded number of times.
    const auto limit = static_cast<float>(count + 1);
    // Five wheel units make one page, and what is left over waits for later calls. A wheel of 7
    // adds 1.4, which goes one page back and keeps 0.4.
    m_wheelAccumulator = std::clamp(m_wheelAccumulator + input.wheel * 0.2f, -limit, limit);
    while (m_wheelAccumulator >= 1) {
        SetActivePage(static_cast<std::uint8_t>(WrapPage(std::int64_t{m_activePage} - 1, count)));
        // The offset moves opposite to the new page's direction of arrival: the previous page is
        // now active, so at -1 it starts one place to the left and slides to the centre. The loop
        // below mirrors this for the next page.
        m_slideOffset = std::max(m_slideOffset - 1, -kMaxSlideOffset);
        m_wheelAccumulator -= 1;
    }
    while (m_wheelAccumulator <= -1) {
        SetActivePage(static_cast<std::uint8_t>(WrapPage(std::int64_t{m_activePage} + 1, count)));
        m_slideOffset = std::min(m_slideOffset + 1, kMaxSlideOffset);
        m_wheelAccumulator += 1;
    }
}

kor::shared_ptr<Component> CreatePagedCarousel(const ComponentEnvironment& environment)
{
    return ObjectPool<PagedCarousel>::MakeShared(environment.layoutHost);
}

void RegisterPagedCarouselClass()
{
    RegisterComponentClass(21, &CreatePagedCarousel);
}

}  // namespace kor::ui
