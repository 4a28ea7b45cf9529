#include "graphics/ui/text/TextRenderer.h"

#include "graphics/ui/gui/GuiCanvas.h"
#include "graphics/ui/text/TextLayout.h"
#include "graphics/ui/text/TextMarkup.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace kor::graphics {
namespace {

constexpr std::uint32_t kOpaqueWhite = 0xFFFFFFFF;
constexpr std::int32_t kAlphaBlend = 1;

// Top edge of an inline image of reference height h on a line whose glyph origin is y0.
std::int32_t InlineImageTop(const FontMetrics& m, std::int32_t y0, std::int32_t h)
{
    if (m.IsVector())
        return y0 + ((m.lineHeight - h) / 2 - m.ascent);
    return y0 + (2 * m.lineHeight - m.ascent - h + m.descent) / 2;
}

// A screen coordinate truncated toward zero; none when it is not a finite value inside int32.
std::optional<std::int32_t> TruncatedCoordinate(float v)
{
    if (!std::isfinite(v) || v <= -2147483648.0f || v >= 2147483648.0f)
        return std::nullopt;
    return static_cast<std::int32_t>(v);
}

// One glyph's quad: its rectangle from (x, y) and its texture rectangle on the page.
inline void EmitGlyphQuad(GuiCanvas& canvas, const GlyphMetrics& g, const UvRect& uv, std::int32_t x, std::int32_t y,
                          std::uint32_t colour, render::Texture_OGL* pageTexture)
{
    const std::int32_t left = x + g.xOffset;
    const std::int32_t top = y + g.yOffset;
    canvas.DrawQuad(left, top, left + g.width, top + g.height, colour, uv.u, uv.v, uv.u + uv.du, uv.v + uv.dv,
                    pageTexture, nullptr, false, kAlphaBlend, 1, 1);
}

// A glyph's shadow, one pixel down and right. Kept out of line and taking the glyph by reference:
// otherwise the compiler loads the glyph's measures ahead of the shadow test, and again after it,
// for every glyph of a line without shadows.
[[gnu::noipa]] void EmitShadowQuad(GuiCanvas& canvas, const GlyphMetrics& g, const UvRect& uv, std::int32_t x,
                                    std::int32_t y, std::uint32_t colour, render::Texture_OGL* pageTexture)
{
    EmitGlyphQuad(canvas, g, uv, x + 1, y + 1, colour, pageTexture);
}

// The font's page texture, its glyph table built first when its sprite has just been placed.
kor::shared_ptr<render::Texture_OGL> PrepareFont(Font& font)
{
    if (!font.metrics || !font.sprite)
        return {};
    if (!font.hasGlyphAtlas)
        font.EnsureGlyphAtlas();
    return font.sprite->PageTexture();
}

// Byte classes of the line walk. A run of drawn characters ends at a byte of kEndsRun, or of
// kTagSign where markup is read; the body of a tag is passed up to a byte of kEndsTagBody.
constexpr std::uint8_t kEndsRun = 1;  // NUL (drawn as '?'), the tab and the bytes of multi-byte characters
constexpr std::uint8_t kTagSign = 2;
constexpr std::uint8_t kEndsTagBody = 4;  // the signs, the tab and the bytes of multi-byte characters

constexpr std::array<std::uint8_t, 256> kByteClasses = [] {
    std::array<std::uint8_t, 256> classes{};
    classes[0] = kEndsRun;
    classes[9] = kEndsRun | kEndsTagBody;
    classes['<'] = kTagSign | kEndsTagBody;
    classes['>'] = kEndsTagBody;
    for (std::size_t b = 0x80; b < classes.size(); ++b)
        classes[b] = kEndsRun | kEndsTagBody;
    return classes;
}();

constexpr CharacterOffset kNoMove{};

// The style fields a drawn character reads. Only tags change them within a line, so a line keeps
// a copy, taken again after each style tag, in place of reading the state after every canvas call.
struct CharacterLook {
    std::uint32_t colour = 0;
    std::uint32_t shadowColour = 0;
    std::int32_t extraSpace = 0;
    bool shadow = false;
    bool lines = false;  // strike-through or underline
};

CharacterLook LookOf(const TextStyleState& state)
{
    CharacterLook look;
    look.colour = static_cast<std::uint32_t>(state.colour);
    look.shadowColour = static_cast<std::uint32_t>(state.shadowColour);
    look.extraSpace = state.extraSpaceWidth;
    look.shadow = state.shadowEnabled != 0;
    look.lines = state.strikeColour != -1 || state.underlineColour != -1;
    return look;
}

}  // namespace

void TextRenderer::ResetStyle(const TextStyle& style)
{
    m_state.colour = static_cast<std::int32_t>(style.colour);
    m_state.baseColour = static_cast<std::int32_t>(style.colour);
    m_state.strikeColour = -1;
    m_state.underlineColour = -1;
    m_state.shadowEnabled = style.hasShadow;
    m_state.extraSpaceWidth = 0;
    m_state.shadowColour = style.hasShadow ? static_cast<std::int32_t>(style.shadowColour) : 0;
    m_state.baseShadowColour = m_state.shadowColour;
}

void TextRenderer::DrawGlyph(std::int32_t code, std::int32_t x, std::int32_t y, std::uint32_t colour,
                             const Font& font, render::Texture_OGL* pageTexture)
{
    if (code < 0 || code > 255 || !font.metrics)
        return;
    EmitGlyphQuad(m_canvas, font.metrics->glyphs[static_cast<std::size_t>(code)],
                  font.uvs[static_cast<std::size_t>(code)], x, y, colour, pageTexture);
}

void TextRenderer::DrawLines(std::uint8_t code, std::int32_t x0, std::int32_t y0, const FontMetrics& metrics)
{
    // Both lines are placed from the baseline: a bitmap font's glyph origin lies lineHeight above it.
    const std::int32_t baseline = y0 + (metrics.IsVector() ? 0 : metrics.lineHeight);
    const std::int32_t advance = metrics.Advance(code);
    if (m_state.strikeColour != -1) {
        const auto height = static_cast<std::uint8_t>(metrics.ascent + metrics.descent);
        m_canvas.FillRect(x0, baseline + metrics.descent - height / 2, advance, 1,
                          static_cast<std::uint32_t>(m_state.strikeColour), kAlphaBlend);
    }
    if (m_state.underlineColour != -1)
        m_canvas.FillRect(x0, baseline + 1, advance, 1, static_cast<std::uint32_t>(m_state.underlineColour),
                          kAlphaBlend);
}

std::int32_t TextRenderer::DrawImageTag(std::string_view tag, bool isSprite, std::int32_t x0, std::int32_t y0,
                                        const FontMetrics& metrics)
{
    const std::int32_t fontHeight = metrics.ascent + metrics.descent;
    if (!isSprite) {
        const auto index = TextMarkup::ReadSigned(tag.substr(4), 10);
        const auto& entries = GetInlineImageTable().entries;
        if (!index || *index < 0 || static_cast<std::size_t>(*index) >= entries.size())
            return 0;
        const InlineImage& entry = entries[static_cast<std::size_t>(*index)];
        if (!entry.sprite || !entry.sprite->HasPage())
            return 0;
        const kor::shared_ptr<render::Texture_OGL> texture = entry.sprite->PageTexture();
        if (!texture)
            return 0;
        const std::int32_t h = std::min(fontHeight, entry.sprite->SlotContentHeight());
        const std::int32_t top = InlineImageTop(metrics, y0, h);
        const UvRect uv = entry.sprite->SlotUv();
        m_canvas.DrawQuad(x0, top, x0 + entry.width, top + entry.height, kOpaqueWhite, uv.u, uv.v, uv.u + uv.du,
                          uv.v + uv.dv, texture.Get(), nullptr, false, kAlphaBlend, 1, 1);
        return entry.width;
    }
    const auto ref = TextMarkup::ParseSpriteReference(tag.substr(7));
    const SpriteProvider& provider = GetSpriteProvider();
    ProvidedSprite provided;
    if (!ref || !provider || !provider(ref->groupId, ref->frame, provided) || !provided.sprite ||
        !provided.sprite->HasPage())
        return 0;
    const kor::shared_ptr<render::Texture_OGL> texture = provided.sprite->PageTexture();
    if (!texture)
        return 0;
    const TextSprite& sprite = *provided.sprite;
    const std::int32_t w = TextMarkup::SpriteDrawnWidth(sprite.SlotContentWidth(), sprite.SlotContentHeight(), metrics);
    const std::int32_t h = std::min(fontHeight, sprite.SlotContentHeight());
    const std::int32_t top = InlineImageTop(metrics, y0, h);
    const UvRect uv = sprite.SlotUv();
    m_canvas.DrawImage(x0 + sprite.SlotLeftMargin(), top, w, h, kOpaqueWhite, uv.u, uv.v, uv.u + uv.du, uv.v + uv.dv,
                       texture.Get(), kAlphaBlend);
    return w;
}

std::int32_t TextRenderer::DrawTextLine(std::string_view text, std::int32_t x, std::int32_t baseline,
                                        const CharacterOffsets* offsets, const TextStyle& style)
{
    if (!style.font)
        return 0;
    Font& font = *style.font;
    const kor::shared_ptr<render::Texture_OGL> page = PrepareFont(font);
    if (!page)
        return 0;
    const FontMetrics& m = *font.metrics;
    const bool plain = (style.flags & kTextPlain) != 0;
    const std::int32_t originY = m.IsVector() ? baseline : baseline - m.lineHeight;
    // The tab advance is kept in 8 bits and can wrap to 0: the tab stops need a positive width.
    const std::int32_t tabWidth = std::max<std::int32_t>(m.Advance(9), 1);
    std::int32_t pen = x;
    std::uint8_t previous = 0;
    bool inTag = false;
    std::size_t tagStart = 0;

    // Held in locals: the canvas calls in the loop would otherwise make every one a reload.
    const GlyphMetrics* glyphs = m.glyphs.data();
    const UvRect* uvs = font.uvs.data();
    const KerningTable* kerning = m.kerning.get();
    render::Texture_OGL* const pageTexture = page.Get();
    const CharacterOffset* const offsetData = offsets ? offsets->data : nullptr;
    const std::size_t offsetCount = offsets ? offsets->count : 0;
    const char* const bytes = text.data();
    CharacterLook look = LookOf(m_state);
    std::size_t index = 0;
    // Kerning, the character at the pen moved by its offset, then the pen past it.
    const auto drawCharacter = [&](std::uint8_t c, const CharacterOffset& move) {
        if (kerning)
            pen += kerning->rows[previous][c];
        const std::int32_t x0 = pen + move.dx;
        const std::int32_t y0 = originY + move.dy;
        const GlyphMetrics& glyph = glyphs[c];
        if (c == ' ') {
            if (look.extraSpace > 0)
                pen += look.extraSpace;
        } else {
            if (look.shadow)
                EmitShadowQuad(m_canvas, glyph, uvs[c], x0, y0, look.shadowColour, pageTexture);
            EmitGlyphQuad(m_canvas, glyph, uvs[c], x0, y0, look.colour, pageTexture);
        }
        if (look.lines)
            DrawLines(c, x0, y0, m);
        pen += glyph.advance;
        previous = c;
    };
    // A tag closed by the '>' of character number at: an entity is drawn as its character, an image
    // or a sprite at the pen; any other tag changes the style.
    const auto closeTag = [&](std::string_view tag, std::size_t at) {
        const TagClass tagClass = TextMarkup::ClassifyTag(tag);
        const CharacterOffset& move = at < offsetCount ? offsetData[at] : kNoMove;
        if (tagClass.kind == UnitKind::Entity) {
            drawCharacter(tagClass.code, move);
        } else if (tagClass.kind == UnitKind::Image || tagClass.kind == UnitKind::Sprite) {
            pen += DrawImageTag(tag, tagClass.kind == UnitKind::Sprite, pen + move.dx, originY + move.dy, m);
        } else {
            TextMarkup::ParseStyleTag(m_state, tag);
            look = LookOf(m_state);
        }
    };
    // The end of a tag's body from pos: bytes other than the signs, the tab and multi-byte characters
    // change nothing but the character count.
    const auto tagBodyEnd = [&](std::size_t pos) {
        while (pos < text.size() && !(kByteClasses[static_cast<std::uint8_t>(bytes[pos])] & kEndsTagBody))
            ++pos;
        return pos;
    };
    const std::uint8_t runEnds = plain ? kEndsRun : kEndsRun | kTagSign;
    for (std::size_t pos = 0; pos < text.size(); ++index) {
        // Both passes take single bytes, each one character: index moves with pos.
        const std::size_t from = pos;
        if (inTag) {
            pos = tagBodyEnd(pos);
        } else if (index >= offsetCount) {
            // Outside a tag and past the offsets, the runs of bytes that are their own font codes,
            // most of a line, are drawn without the decoding, and the tags between them closed by
            // '>' are handled in place.
            for (; pos < text.size(); ++pos) {
                const auto b = static_cast<std::uint8_t>(bytes[pos]);
                if (!(kByteClasses[b] & runEnds)) {
                    drawCharacter(b, kNoMove);
                    continue;
                }
                if (b != '<')
                    break;
                const std::size_t end = tagBodyEnd(pos + 1);
                if (end == text.size() || bytes[end] != '>') {
                    inTag = true;
                    tagStart = pos + 1;
                    pos = end;
                    break;
                }
                closeTag(text.substr(pos + 1, end - pos - 1), index + (end - from));
                pos = end;
            }
        }
        index += pos - from;
        if (pos == text.size())
            break;
        const auto lead = static_cast<std::uint8_t>(bytes[pos]);
        std::uint8_t c = lead != 0 ? lead : 63;
        std::size_t length = 1;
        if (lead >= 0x80) {
            const DecodedCharacter d = TextMarkup::DecodeUtf8(text, pos);
            c = TextMarkup::MapCodePoint(d.codePoint);
            length = d.length;
        }
        const std::size_t at = pos;
        pos += length;
        if (c == 9) {  // wherever it stands, to the next stop counted from the line's start
            const std::int32_t run = pen - x;
            pen = x + (run - run % tabWidth) + tabWidth;
            continue;
        }
        if (!plain) {
            if (c == '<') {
                inTag = true;
                tagStart = pos;
                continue;
            }
            if (inTag) {
                if (c != '>')
                    continue;
                inTag = false;
                closeTag(text.substr(tagStart, at - tagStart), index);
                continue;
            }
        }
        drawCharacter(c, index < offsetCount ? offsetData[index] : kNoMove);
    }
    return pen - x;
}

std::int32_t TextRenderer::DrawText(std::string_view text, std::int32_t x, std::int32_t baseline,
                                    std::int32_t justifyWidth, const CharacterOffsets* offsets, const TextStyle& style)
{
    if (!style.font || !style.font->metrics)
        return 0;
    const bool plain = (style.flags & kTextPlain) != 0;
    const auto width = [&] { return TextLayout::GetTextWidth(text, *style.font->metrics, plain); };
    switch (style.horizontalAlign) {
    case 0:
        return DrawTextLine(text, x, baseline, offsets, style);
    case 1: {
        const std::int32_t w = width();
        DrawTextLine(text, x - w / 2, baseline, offsets, style);
        return w;
    }
    case 2: {
        const std::int32_t w = width();
        DrawTextLine(text, x - w, baseline, offsets, style);
        return w;
    }
    case 3: {
        const std::int32_t w = width();
        m_state.extraSpaceWidth = TextLayout::GetJustifySpacing(text, w, justifyWidth, plain);
        DrawTextLine(text, x, baseline, offsets, style);
        return w;
    }
    default:
        return 0;
    }
}

std::int32_t TextRenderer::DrawStyledText(std::string_view text, std::int32_t x, std::int32_t top,
                                          std::int32_t justifyWidth, const TextStyle& style)
{
    if (text.empty() || !style.font || !style.font->metrics)
        return 0;
    ResetStyle(style);
    const FontMetrics& m = *style.font->metrics;
    const std::int32_t baseline = m.IsVector() ? top + (m.ascent - m.descent) : top + m.lineHeight;
    return DrawText(text, x, baseline, justifyWidth, nullptr, style);
}

void TextRenderer::DrawTextAtWorldPosition(float x, float y, float z, const float* first, const float* second,
                                           std::string_view text, const TextStyle& style)
{
    if (!first || !second)
        return;
    const float position[4] = {x, y, z, 1.0f};
    float viewed[4] = {};
    float projected[4] = {};
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row)
            viewed[column] += position[row] * second[row * 4 + column];
    }
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row)
            projected[column] += viewed[row] * first[row * 4 + column];
    }
    const float w = projected[3];
    if (!(w > 0.0f))
        return;
    const float width = static_cast<float>(m_canvas.GetTargetWidth());
    const float height = static_cast<float>(m_canvas.GetTargetHeight());
    const auto screenX = TruncatedCoordinate((projected[0] / w + 1.0f) * 0.5f * width);
    const auto screenY = TruncatedCoordinate((projected[1] / w + 1.0f) * 0.5f * height);
    if (!screenX || !screenY)
        return;
    DrawStyledText(text, *screenX, *screenY, 0, style);
}

void TextRenderer::DrawTextInBox(std::string_view text, std::int32_t x, std::int32_t y, std::int32_t width,
                                 std::int32_t height, std::optional<std::int32_t> maxLines, const TextStyle& style)
{
    if (text.empty() || !style.font || !style.font->metrics)
        return;
    ResetStyle(style);
    const FontMetrics& m = *style.font->metrics;
    const bool plain = (style.flags & kTextPlain) != 0;
    std::int32_t step = style.hasLineSpacing ? style.lineSpacing : m.lineHeight;
    const bool wrap = height >= step + m.ascent + m.descent || height >= 2 * step;
    TextLayout::LineList lines;
    TextLayout::BreakLines(lines, text, m, wrap ? std::optional<std::int32_t>(width) : std::nullopt, style.flags);
    auto count = static_cast<std::int32_t>(lines.Size());
    // A line step of 0 or less has no line count by height: one line fits.
    const std::int32_t limit = maxLines ? *maxLines : step > 0 ? std::max(height / step, 1) : 1;
    kor::String truncated;
    bool lastTruncated = false;
    if (limit > 0 && count >= limit) {
        const bool dropped = count > limit;
        count = limit;
        TextLayout::TruncateWithEllipsis(truncated, lines[static_cast<std::size_t>(limit - 1)].View(), m, width,
                                         style.flags, dropped);
        lastTruncated = true;
    }
    std::int32_t baseline = TextLayout::GetVerticalOffset(m, style.verticalAlign, step, height, count, y);
    for (std::int32_t i = 0; i < count; ++i) {
        const bool last = i == count - 1;
        const bool truncatedLine = last && lastTruncated;
        const LineRange& range = lines[static_cast<std::size_t>(i)];
        const std::string_view line = truncatedLine ? std::string_view(truncated) : range.View();
        // The walk that broke the lines measured them; only the shortened last line is measured again.
        const auto lineWidth = [&] { return truncatedLine ? TextLayout::GetTextWidth(line, m, plain) : range.width; };
        switch (style.horizontalAlign) {
        case 0:
            DrawTextLine(line, x, baseline, nullptr, style);
            break;
        case 1:
            DrawTextLine(line, x + (width - lineWidth()) / 2, baseline, nullptr, style);
            break;
        case 2:
            DrawTextLine(line, x + width - lineWidth(), baseline, nullptr, style);
            break;
        case 3:
            if (last)
                m_state.extraSpaceWidth = TextLayout::GetJustifySpacing(text, lineWidth(), width, plain);
            DrawTextLine(line, x, baseline, nullptr, style);
            break;
        default:
            break;
        }
        baseline += step;
    }
}

EditableText::Position TextRenderer::DrawTextRun(const EditableText::GlyphRun& run, std::int32_t x, std::int32_t y,
                                                 const TextStyle& style, std::int32_t clipY)
{
    if (run.first == run.end)
        return EditableText::GetEndPosition(run);
    ResetStyle(style);
    if (!style.font)
        return {0, 0};
    Font& font = *style.font;
    const kor::shared_ptr<render::Texture_OGL> page = PrepareFont(font);
    if (!page)
        return {0, 0};
    const FontMetrics& m = *font.metrics;
    const FontMetrics& runMetrics = run.font ? *run.font : m;
    const std::int32_t originY =
        m.IsVector() ? y + runMetrics.lineHeight - runMetrics.descent : y + m.descent - m.ascent;
    for (const EditableText::Glyph* g = run.first; g != run.end; ++g) {
        if (clipY != -1 && g->y > clipY)
            return {g->x, g->y};
        if (g->code == 10)
            continue;
        const bool isLast = g + 1 == run.end;
        std::int32_t code = g->code;
        if (run.visibility == 2 || (run.visibility == 1 && (!run.revealLast || !isLast))) {
            code = '*';
        } else if (code == 9) {
            continue;
        }
        if (m_state.shadowEnabled)
            DrawGlyph(code, x + g->x + 1, originY + g->y + 1, static_cast<std::uint32_t>(m_state.shadowColour), font,
                      page.Get());
        DrawGlyph(code, x + g->x, originY + g->y, static_cast<std::uint32_t>(m_state.colour), font, page.Get());
    }
    return EditableText::GetEndPosition(run);
}

}  // namespace kor::graphics
