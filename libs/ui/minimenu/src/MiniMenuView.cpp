// The two looks of the open menu: the built-in flat one and the one client scripts style.
#include "ui/minimenu/MiniMenu.h"

#include <cstdio>

namespace kor::ui {

namespace {

// The lower bound is included and the upper one is not, so touching rows never both match: with
// rows at 100 to 116 and 116 to 132, a pointer at 116 is in the second. Bounds are 64-bit so that
// callers can add position and size without overflow.
bool InRange(float value, std::int64_t low, std::int64_t high) { return value >= low && value < high; }

// Turns 0xRRGGBB into 0xRRGGBBAA with full alpha: 0xFFFF00 becomes 0xFFFF00FF.
std::uint32_t Opaque(std::int32_t rgb) { return (static_cast<std::uint32_t>(rgb) << 8) | 0xFFu; }

}  // namespace

// The row geometry depends on the font alone, so it is computed once per loaded font. An ascent of
// 12 and a descent of 4 give rows 16 high and a hover band reaching 13 above and 5 below.
void MiniMenuViewBase::OnFontLoaded()
{
    m_rowHeight = m_font.ascent + m_font.descent;
    m_hoverAbove = m_font.ascent + 1;
    m_hoverBelow = m_font.descent + 1;
}

// Loads the font on first success and then answers from the cache. The drawing code uses m_font
// and m_rowHeight without checking them, so this has to succeed before a menu is drawn. While the
// host has no font yet, the result is empty and the next call asks again.
std::optional<MenuFontMetrics> MiniMenuViewBase::GetFont()
{
    if (m_fontLoaded)
        return m_font;
    // An id of -1 means the configured menu font. Once taken over it stays in m_fontId, so a later
    // change of the setting is not picked up here.
    if (m_fontId == -1)
        m_fontId = m_host.GetSettings().menuFont;
    if (m_fontId == -1)
        return std::nullopt;
    std::optional<MenuFontMetrics> font = m_host.GetFont(m_fontId);
    if (font) {
        m_font = *font;
        m_fontLoaded = true;
        OnFontLoaded();
    }
    return font;
}

void MiniMenuViewBase::DrawRow(float px, float py, const std::array<std::int32_t, 4>& rect, std::int32_t rowTop,
                               const MiniMenuEntry& entry, std::uint32_t colour, std::uint32_t hoverColour)
{
    // Disabled entries keep the normal colour under the pointer.
    if (InRange(px, rect[0], static_cast<std::int64_t>(rect[0]) + rect[2]) &&
        InRange(py, rowTop, static_cast<std::int64_t>(rowTop) + m_rowHeight) && entry.m_enabled)
        colour = hoverColour;
    // Kept apart from the text with icon tags, because the shortcut sprite below is placed by the
    // width of this text alone.
    const std::string plain = m_menu.GetEntryText(entry);
    std::string text = plain;
    if (!entry.m_icons.empty()) {
        text.push_back(' ');
        // The longest tag needs 21 bytes: 8 for the opening, 11 for a negative ten-digit number,
        // the closing bracket and the terminator.
        char tag[32];
        for (std::int32_t icon : entry.m_icons) {
            std::snprintf(tag, sizeof tag, "<sprite=%d>", icon);
            text.append(tag);
        }
    }
    m_host.DrawText(m_fontId, text, rect[0] + 3, rowTop + 1 + m_font.TextOffset(), colour);
    if (entry.m_showShortcutIcon) {
        const std::int32_t id = m_host.GetSettings().shortcutSprite;
        if (kor::shared_ptr<MenuSprite> sprite = m_menu.GetIconSprite(id)) {
            // Text starts 3 units inside the row, so an offset of 5 leaves a gap of 2 after it. A
            // sprite that is not available is skipped for this draw.
            const std::int32_t x = rect[0] + m_host.GetTextWidth(m_fontId, plain) + 5;
            const std::int32_t y = rowTop - m_font.ascent;
            m_host.DrawSprite(id, SpriteSample::Whole, x, y, x + sprite->width, y + sprite->height);
        }
    }
}

void DefaultMiniMenuView::DrawFlat(const std::array<std::int32_t, 4>& r, const EntryList& entries, bool grouped)
{
    const std::int32_t h = GetHeader();
    m_host.FillRect(r[0], r[1], r[2], r[3], 0x5D5447FFu);
    // Painted over the full background, which leaves a border one unit wide around the header.
    // Later calls cover earlier ones, so the order matters.
    m_host.FillRect(r[0] + 1, r[1] + 1, r[2] - 2, h + 6, 0x000000FFu);
    m_host.DrawRectOutline(r[0] + 1, r[1] + h + 8, r[2] - 2, r[3] - h - 9, 0x000000FFu);
    m_host.DrawText(m_fontId, m_menu.Text(0), r[0] + 3, r[1] + m_font.TextOffset(), 0x5D5447FFu);
    // A grouped menu gets only its box and title from this method.
    if (grouped)
        return;
    float px = 0.0f;
    float py = 0.0f;
    m_host.GetPointer(px, py);
    const std::size_t count = entries.size();
    // Entries are stored from bottom to top. With three entries, j = 0 draws entries[2] in the top
    // row and entries[0] lands in the last.
    for (std::size_t j = 0; j < count; ++j)
        DrawRow(px, py, r, r[1] + h + 6 + static_cast<std::int32_t>(j) * m_rowHeight, *entries[count - 1 - j],
                0xFFFFFFFFu, 0xFFFF00FFu);
}

// Takes the look chosen by scripts. Colours come as pairs of RGB and transparency, and the
// transparency is inverted into alpha: 0 gives 255 and 55 gives 200.
void MiniMenuView::Style(const std::array<std::int32_t, 12>& a)
{
    m_menuColour = (static_cast<std::uint32_t>(a[0]) << 8) | (static_cast<std::uint32_t>(255 - a[1]) & 0xFFu);
    m_highlightColour = (static_cast<std::uint32_t>(a[2]) << 8) | (static_cast<std::uint32_t>(255 - a[3]) & 0xFFu);
    // Fresh records hold an id but no sprite, which makes Fetch request the new images at the next
    // draw.
    m_titleMiddle = {a[4], 0, 0, {}};
    m_titleCap = {a[5], 0, 0, {}};
    m_bottomEdge = {a[6], 0, 0, {}};
    m_sideEdge = {a[7], 0, 0, {}};
    m_bottomCorner = {a[8], 0, 0, {}};
    m_textColour = a[9];
    m_hoverTextColour = a[10];
    m_fontId = a[11];
    // Forces GetFont to load the new font and recompute the row geometry; otherwise the old
    // metrics would stay in use.
    m_fontLoaded = false;
}

// Requests a sprite until it arrives, then keeps it together with its size. An id of -1 means none
// is set. A returned sprite whose own id is -1 does not count as loaded, so the record stays empty
// and the next draw tries again.
void MiniMenuView::Fetch(SpriteRecord& record)
{
    if (record.sprite || record.id == -1)
        return;
    kor::shared_ptr<MenuSprite> sprite = m_host.RequestSprite(record.id);
    if (sprite && sprite->id != -1) {
        record.width = sprite->width;
        record.height = sprite->height;
        record.sprite = sprite;
    }
}

void MiniMenuView::DrawTitle(const std::array<std::int32_t, 4>& r, std::string_view text)
{
    const std::int32_t h = GetHeader();
    Fetch(m_titleMiddle);
    Fetch(m_titleCap);
    // The header uses its images only when both are there. Until then a flat fill takes their
    // place, so the menu is usable while sprites load.
    if (m_titleMiddle.sprite && m_titleCap.sprite) {
        const std::int32_t cap = m_titleCap.width;
        m_host.DrawSprite(m_titleMiddle.id, SpriteSample::MiddleColumn, r[0] + cap, r[1], r[0] + r[2] - cap,
                          r[1] + h + 7);
        m_host.DrawSprite(m_titleCap.id, SpriteSample::Whole, r[0], r[1], r[0] + cap, r[1] + h + 6);
        m_host.DrawSprite(m_titleCap.id, SpriteSample::Mirrored, r[0] + r[2] - cap, r[1], r[0] + r[2], r[1] + h + 6);
    } else {
        m_host.FillRect(r[0], r[1], r[2], h + 6, m_menuColour);
    }
    if (!text.empty())
        m_host.DrawText(m_fontId, text, r[0] + 3, r[1] + 2 + m_font.TextOffset(), Opaque(m_textColour));
    // Fills the body below the header. It comes after the middle image, which reaches one unit
    // further down than the caps and is covered there.
    m_host.FillRect(r[0], r[1] + h + 6, r[2], r[3] - h - 6, m_menuColour);
}

void MiniMenuView::DrawFrame(const std::array<std::int32_t, 4>& r)
{
    Fetch(m_bottomEdge);
    Fetch(m_sideEdge);
    Fetch(m_bottomCorner);
    // The frame is drawn complete or not at all, since the corner width and edge height position
    // the other pieces.
    if (!m_bottomEdge.sprite || !m_sideEdge.sprite || !m_bottomCorner.sprite)
        return;
    const std::int32_t h = GetHeader();
    const std::int32_t corner = m_bottomCorner.width;
    const std::int32_t bottom = r[1] + r[3];
    m_host.DrawSprite(m_bottomEdge.id, SpriteSample::MiddleColumn, r[0] + corner, bottom, r[0] + r[2] - corner,
                      bottom + m_bottomEdge.height);
    m_host.DrawSprite(m_sideEdge.id, SpriteSample::MiddleRow, r[0], r[1] + h + 6, r[0] + m_sideEdge.width, bottom);
    m_host.DrawSprite(m_sideEdge.id, SpriteSample::MiddleRowMirrored, r[0] + r[2] - m_sideEdge.width, r[1] + h + 6,
                      r[0] + r[2], bottom);
    // The bottom edge hangs below the rectangle and the corners end level with it. With the bottom
    // at 300, an edge 4 high and a corner 10 high, the corner spans 294 to 304 and reaches into
    // the box.
    const std::int32_t cornerBottom = bottom + m_bottomEdge.height;
    m_host.DrawSprite(m_bottomCorner.id, SpriteSample::Whole, r[0], cornerBottom - m_bottomCorner.height, r[0] + corner,
                      cornerBottom);
    m_host.DrawSprite(m_bottomCorner.id, SpriteSample::Mirrored, r[0] + r[2] - corner,
                      cornerBottom - m_bottomCorner.height, r[0] + r[2], cornerBottom);
}

// Draws the row of a group with several entries; the trailing arrow, set in its own colour, shows
// that it opens a submenu.
void MiniMenuView::DrawGroupRow(float px, float py, const std::array<std::int32_t, 4>& r, std::int32_t rowTop,
                                const MiniMenuGroup& group, std::uint32_t colour, std::uint32_t hoverColour)
{
    if (InRange(px, r[0], static_cast<std::int64_t>(r[0]) + r[2]) &&
        InRange(py, static_cast<std::int64_t>(rowTop) - m_hoverAbove, static_cast<std::int64_t>(rowTop) + m_hoverBelow))
        colour = hoverColour;
    m_host.DrawText(m_fontId, group.m_title + "<col=ffffff>  >", r[0] + 3, rowTop + m_font.TextOffset(), colour);
}

// Paints in layers: title and background, then highlights, then frames, then row texts. Moving the
// highlights later would paint them over the texts. The submenu's texts come last.
void MiniMenuView::Draw(const std::array<std::int32_t, 4>& r, const EntryList& entries, bool grouped,
                        const std::array<std::int32_t, 4>& sub, const MiniMenuGroupHandle& submenuGroup,
                        const std::vector<MiniMenuGroupHandle>& groups)
{
    const std::int32_t h = GetHeader();
    float px = 0.0f;
    float py = 0.0f;
    m_host.GetPointer(px, py);
    DrawTitle(r, m_menu.Text(0));
    const auto inX = [px](const std::array<std::int32_t, 4>& rect) {
        return InRange(px, rect[0], static_cast<std::int64_t>(rect[0]) + rect[2]);
    };
    if (grouped) {
        const std::int32_t count = static_cast<std::int32_t>(groups.size());
        if (inX(r)) {
            const std::int32_t row = m_menu.RowAt(py, count, r[1]);
            // RowAt counts from the bottom, while the position is counted from the top: with 4
            // groups, row 3 is the topmost and gets offset 0. A result of -1 means the pointer is
            // on no row.
            if (row != -1)
                m_host.FillRect(r[0], r[1] + h + 6 + m_rowHeight * (count - row - 1), r[2], m_rowHeight,
                                m_highlightColour);
        }
        if (submenuGroup) {
            // Also fills the submenu's background, so it has to come before the highlight of its
            // rows.
            DrawTitle(sub, submenuGroup->m_title);
            if (inX(sub) && m_rowHeight > 0) {
                const std::int64_t top = static_cast<std::int64_t>(sub[1]) + h + 6;
                // Submenu rows run top to bottom in stored order, unlike the ungrouped list, so f
                // needs no reversal.
                for (std::int32_t f = 0; f < submenuGroup->m_count; ++f)
                    if (InRange(py, top + static_cast<std::int64_t>(f) * m_rowHeight,
                                top + static_cast<std::int64_t>(f + 1) * m_rowHeight))
                        m_host.FillRect(sub[0], static_cast<std::int32_t>(top) + f * m_rowHeight, sub[2], m_rowHeight,
                                        m_highlightColour);
            }
        }
    } else if (inX(r) && m_rowHeight > 0) {
        const std::int64_t top = static_cast<std::int64_t>(r[1]) + h + 6;
        const std::size_t count = entries.size();
        // Here i counts rows from the top, so the matching entry is count - 1 - i. Disabled
        // entries get no highlight, in line with the text colour in DrawRow.
        for (std::size_t i = 0; i < count; ++i)
            if (InRange(py, top + static_cast<std::int64_t>(i) * m_rowHeight,
                        top + static_cast<std::int64_t>(i + 1) * m_rowHeight) &&
                entries[count - 1 - i]->m_enabled)
                m_host.FillRect(r[0], static_cast<std::int32_t>(top) + static_cast<std::int32_t>(i) * m_rowHeight, r[2],
                                m_rowHeight, m_highlightColour);
    }
    DrawFrame(r);
    const std::uint32_t colour = Opaque(m_textColour);
    const std::uint32_t hover = Opaque(m_hoverTextColour);
    if (!grouped) {
        const std::size_t count = entries.size();
        // This loop walks the entries themselves, so the row is reversed instead: of three
        // entries, entry 0 goes two rows down.
        for (std::size_t i = 0; i < count; ++i)
            DrawRow(px, py, r, r[1] + GetHeaderHeight() + static_cast<std::int32_t>(count - i - 1) * m_rowHeight,
                    *entries[i], colour, hover);
        return;
    }
    for (std::size_t k = 0; k < groups.size(); ++k) {
        const std::int32_t rowTop = r[1] + GetHeaderHeight() + static_cast<std::int32_t>(k) * m_rowHeight;
        // A group of one is shown as its single entry, without an arrow; m_count must agree with
        // m_entries for the access to be valid.
        if (groups[k]->m_count == 1)
            DrawRow(px, py, r, rowTop, *groups[k]->m_entries[0], colour, hover);
        else
            DrawGroupRow(px, py, r, rowTop, *groups[k], colour, hover);
    }
    if (submenuGroup) {
        DrawFrame(sub);
        for (std::size_t f = 0; f < submenuGroup->m_entries.size(); ++f)
            DrawRow(px, py, sub, sub[1] + GetHeaderHeight() + static_cast<std::int32_t>(f) * m_rowHeight,
                    *submenuGroup->m_entries[f], colour, hover);
    }
}

}  // namespace kor::ui
