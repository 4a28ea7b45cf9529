#include "game/forgeline5/entities/TextPanel.h"

#include "ui/components/DrawContext.h"
#include "ui/components/LabelDrawing.h"
#include "ui/components/Visuals.h"

#include <algorithm>
#include <numbers>
#include <vector>

namespace kor::game {
namespace {

constexpr float kPanelPi = std::numbers::pi_v<float>;
constexpr std::uint32_t kPanelWhite = 0xffffffffu;

struct PanelSprite {
    ui::SpriteImage image;
    std::int32_t width = 0;
    std::int32_t height = 0;
    float u0() const { return image.rect[0]; }
    float v0() const { return image.rect[1]; }
    float u1() const { return image.rect[0] + image.rect[2]; }
    float v1() const { return image.rect[1] + image.rect[3]; }
};

// The picture and size of a held sprite; false while it is not ready or has no texture.
bool PanelSpriteOf(ui::SpriteRequester& requester, const kor::shared_ptr<graphics::Sprite>& sprite, PanelSprite& out)
{
    if (!sprite || requester.GetSpriteForDraw(sprite, out.image) != ui::SpriteLoad::Ready ||
        !out.image.texture.handle)
        return false;
    return requester.GetSpriteSize(sprite, out.width, out.height) == ui::SpriteLoad::Ready;
}

// Place of a panel of size along an axis of available room: at position, centred, or at the far edge.
std::int64_t PanelPlace(std::int32_t mode, std::int64_t available, std::int64_t size, std::int32_t position)
{
    switch (mode) {
    case TextPanel::kCentred: return (available - size) / 2;
    case TextPanel::kFarEdge: return available - size;
    default: return position;
    }
}

// Script values can place the panel anywhere: its box is kept within +-2^24 units (far beyond any
// screen), so that the drawing's sums of positions and sizes stay inside 32 bits.
constexpr std::int64_t kPanelReach = std::int64_t{1} << 24;

std::int32_t PanelClamp(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, -kPanelReach, kPanelReach));
}

// The edge sprite tiled over the box rotated by angle, cut at the box.
void DrawPanelEdge(ui::InterfaceCanvas& canvas, const PanelSprite& edge, float x0, float y0, float x1, float y1,
              float angle)
{
    if (!(x1 > x0) || !(y1 > y0))
        return;
    canvas.PushClip(x0, y0, x1 - x0, y1 - y0);
    canvas.BeginScissor();
    canvas.DrawRotatedTiles(x0, y0, x1, y1, edge.u0(), edge.v0(), edge.u1(), edge.v1(), edge.image.texture, angle);
    canvas.EndScissor();
    canvas.PopClip();
}

}  // namespace

bool TextPanel::Configure(std::int32_t horizontalMode, std::int32_t verticalMode, std::int32_t x, std::int32_t y,
                          std::int32_t minWidth, std::int32_t minHeight, std::int32_t cornerSpriteId,
                          std::int32_t edgeSpriteId, std::int32_t backgroundSpriteId, std::int32_t colour,
                          std::int32_t fontId)
{
    m_horizontalMode = horizontalMode;
    m_verticalMode = verticalMode;
    m_x = x;
    m_y = y;
    m_minWidth = minWidth;
    m_minHeight = minHeight;
    m_cornerSpriteId = cornerSpriteId;
    m_edgeSpriteId = edgeSpriteId;
    m_backgroundSpriteId = backgroundSpriteId;
    m_colour = colour;
    m_fontId = fontId;
    // Another font id lets go of the loaded font (the script asked for a new one); the same id keeps it.
    if (fontId != m_loadedFontId)
        m_loadedFontId = -1;
    m_corner = {};
    m_edge = {};
    m_background = {};
    if (m_sources.requestSprite) {
        for (const std::int32_t id : {cornerSpriteId, edgeSpriteId, backgroundSpriteId}) {
            if (id >= 0)
                m_sources.requestSprite(id);
        }
    }
    const bool ready = Prepare();
    m_enabled = true;
    return ready;
}

bool TextPanel::PrepareSprite(std::int32_t id, kor::shared_ptr<graphics::Sprite>& sprite)
{
    if (id < 0 || !m_sources.sprites)
        return false;
    if (!sprite)
        sprite = m_sources.sprites->RequestSprite(static_cast<std::uint64_t>(id), 2);
    PanelSprite picture;
    return PanelSpriteOf(*m_sources.sprites, sprite, picture);
}

bool TextPanel::Prepare()
{
    bool ready = PrepareSprite(m_cornerSpriteId, m_corner);
    ready = PrepareSprite(m_edgeSpriteId, m_edge) && ready;
    ready = PrepareSprite(m_backgroundSpriteId, m_background) && ready;
    if (!m_sources.fonts)
        return false;
    // A held font stays until its source no longer has it.
    if (m_loadedFontId != -1 && !m_sources.fonts->GetFont(m_loadedFontId))
        m_loadedFontId = -1;
    if (m_loadedFontId == -1 && m_fontId != -1 && m_sources.fonts->GetFont(m_fontId))
        m_loadedFontId = m_fontId;
    return ready && m_loadedFontId != -1;
}

void TextPanel::Draw(const ui::DrawContext& context, const ui::ContentMargins& insets)
{
    if (!m_enabled || m_text.empty() || !context.canvas || !Prepare())
        return;
    ui::LabelFont* font = m_sources.fonts->GetFont(m_loadedFontId);
    PanelSprite corner;
    PanelSprite edge;
    PanelSprite background;
    if (!font || !PanelSpriteOf(*m_sources.sprites, m_corner, corner) ||
        !PanelSpriteOf(*m_sources.sprites, m_edge, edge) ||
        !PanelSpriteOf(*m_sources.sprites, m_background, background))
        return;

    // The size the text needs at the measuring width, at least the minimum size.
    const std::int64_t e = edge.width;
    std::vector<std::string> lines;
    font->BreakLines(m_text, kMeasureWrapWidth, lines);
    std::int64_t textWidth = 0;
    for (const std::string& line : lines)
        textWidth = std::max<std::int64_t>(textWidth, font->GetLineWidth(line));
    // A font without a line height steps its lines by one unit.
    const std::int32_t fontLineHeight = font->GetLineHeight();
    const std::int64_t lineHeight = std::max(fontLineHeight, 1);
    const std::int64_t lineCount = static_cast<std::int64_t>(lines.size());
    const std::int64_t width = std::max<std::int64_t>(textWidth + 2 * e + 4, m_minWidth);
    const std::int64_t height = std::max<std::int64_t>(
        2 * e + 4 + lineHeight * std::max<std::int64_t>(lineCount - 1, 0) + font->GetVerticalMargins(), m_minHeight);

    const std::int64_t availableWidth = std::int64_t{context.screenWidth} - insets.left - insets.right;
    const std::int64_t availableHeight = std::int64_t{context.screenHeight} - insets.top - insets.bottom;
    const std::int64_t left = PanelPlace(m_horizontalMode, availableWidth, width, m_x) + insets.left;
    const std::int64_t top = PanelPlace(m_verticalMode, availableHeight, height, m_y) + insets.top;

    ui::InterfaceCanvas& canvas = *context.canvas;
    const auto x = static_cast<float>(PanelClamp(left));
    const auto y = static_cast<float>(PanelClamp(top));
    const auto w = static_cast<float>(PanelClamp(width));
    const auto h = static_cast<float>(PanelClamp(height));
    const float ef = static_cast<float>(e);
    const float c = static_cast<float>(corner.width);

    // Background over the inside, one unit under the border.
    const float bx = x + ef - 1;
    const float by = y + ef - 1;
    const float bw = w - 2 * ef + 2;
    const float bh = h - 2 * ef + 2;
    if (bw > 0 && bh > 0) {
        canvas.PushClip(bx, by, bw, bh);
        canvas.DrawTiled(bx, by, bw, bh, kPanelWhite, background.u0(), background.v0(), background.u1(),
                         background.v1(), background.image.texture, static_cast<float>(background.width),
                         static_cast<float>(background.height));
        canvas.PopClip();
    }
    // Corners: the one picture turned over into each corner.
    const ui::SpriteTexture& cornerTexture = corner.image.texture;
    canvas.DrawUpright(x, y, c, c, kPanelWhite, corner.u0(), corner.v0(), corner.u1(), corner.v1(), cornerTexture);
    canvas.DrawUpright(x + w - c, y, c, c, kPanelWhite, corner.u1(), corner.v0(), corner.u0(), corner.v1(),
                       cornerTexture);
    canvas.DrawUpright(x, y + h - c, c, c, kPanelWhite, corner.u0(), corner.v1(), corner.u1(), corner.v0(),
                       cornerTexture);
    canvas.DrawUpright(x + w - c, y + h - c, c, c, kPanelWhite, corner.u1(), corner.v1(), corner.u0(), corner.v0(),
                       cornerTexture);
    // Edges: the picture as it is on the left, turned for the others.
    if (h - 2 * c > 0) {
        canvas.DrawTiled(x, y + c, ef, h - 2 * c, kPanelWhite, edge.u0(), edge.v0(), edge.u1(), edge.v1(),
                         edge.image.texture, static_cast<float>(edge.width), static_cast<float>(edge.height));
    }
    DrawPanelEdge(canvas, edge, x + c, y, x + w - c, y + ef, 3 * kPanelPi / 2);
    DrawPanelEdge(canvas, edge, x + w - ef, y + c, x + w, y + h - c, kPanelPi);
    DrawPanelEdge(canvas, edge, x + c, y + h - ef, x + w - c, y + h, kPanelPi / 2);

    // The text, centred in the inside.
    ui::TextStyle style;
    style.fontId = m_loadedFontId;
    style.alignHorizontal = 1;
    style.alignVertical = 1;
    style.colour = 0xffffff;
    style.lineHeight = fontLineHeight <= 0 ? 1 : 0;
    const std::uint32_t colour = static_cast<std::uint32_t>(m_colour) << 8 | 0xffu;
    const std::int64_t inset = e + 2;
    ui::DrawContext textContext = context;
    textContext.fonts = m_sources.fonts;
    ui::DrawLabel(&textContext, style, m_text, PanelClamp(left + inset), PanelClamp(top + inset),
                  PanelClamp(std::max<std::int64_t>(width - 2 * inset, 0)),
                  PanelClamp(std::max<std::int64_t>(height - 2 * inset, 0)), colour, 0);
}

}  // namespace kor::game
