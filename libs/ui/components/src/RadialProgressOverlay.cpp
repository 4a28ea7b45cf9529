/*
 * Covers a box with a tinted mask image and uncovers it from the top centre round, clockwise
 * unless mirrored on one axis, as time runs from start to end. Start, Set and SetValue write the
 * shared times, held in seconds; Draw moves the current time on when the timer bit is set, and
 * GetProgress turns the times into a fraction. Draw then covers what is still to come: one small
 * polygon from BuildSweepVertices for the part being cut, and plain rectangles for the quarters
 * after it. Decode and ApplyStyle supply the colour, alpha and mask.
 */
#include "ui/components/RadialProgressOverlay.h"

#include "core/io/ByteReader.h"
#include "ui/components/AnimationBinding.h"
#include "ui/components/DrawContext.h"
#include "ui/components/StyleKeys.h"
#include "ui/components/Stylesheet.h"

#include <cmath>
#include <utility>

namespace kor::ui {
namespace {

// The sweep's nine points along the box outline, in half sizes from the centre (y downward): top
// centre, then clockwise by eighths of a turn back to the top centre.
constexpr float kSweepX[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
constexpr float kSweepY[9] = {-1, -1, 0, 1, 1, 1, 0, -1, -1};
// The quarter left over after octant k, as a rectangle from the centre (k = 2, 3 bottom right; 4, 5
// bottom left; 6, 7 top left).
constexpr float kQuarterX[8] = {0, 0, 1, 1, -1, -1, -1, -1};
// Entries 0 and 1 are never read, because Draw starts at octant + 2; they only let k serve as the
// index.
constexpr float kQuarterY[8] = {0, 0, 1, 1, 1, 1, -1, -1};
constexpr float kFixedOne = 1048576.0f;  // 12.20 fixed point
// Both triangles share the edge from vertex 1 to the centre. When vertex 3 repeats the centre, the
// second has no area and draws nothing.
constexpr std::int32_t kSweepIndices[6] = {0, 1, 2, 1, 3, 2};

// The texture and rect may be used only after a true result; on false, Draw skips the picture and
// asks again on its next call.
bool OverlayMaskReady(DrawContext* context, SlicedSprite& sprite, SpriteTexture& texture, float (&rect)[4])
{
    if (!context || !context->sprites || !context->canvas)
        return false;
    if (sprite.Resolve(*context->sprites, false) != SpriteLoad::Ready)
        return false;
    return context->sprites->GetSpriteImage(sprite.sprite, texture, rect) && texture.handle != nullptr;
}

// A box with a negative width or height drawn as the same picture over the positive box, its texture
// coordinates swapped on that axis.
void DrawOverlayImage(InterfaceCanvas& canvas, float x, float y, float w, float h, std::uint32_t colour, float u0,
                      float v0, float u1, float v1, const SpriteTexture& texture)
{
    if (w < 0) {
        x += w;
        w = -w;
        std::swap(u0, u1);
    }
    if (h < 0) {
        y += h;
        h = -h;
        std::swap(v0, v1);
    }
    canvas.DrawStretched(x, y, w, h, colour, u0, v0, u1, v1, texture, 0.0f, 0.0f, 0.0f);
}

float SecondsOf(std::int32_t ms)
{
    return static_cast<float>(ms) / 1000.0f;
}

}  // namespace

RadialProgressOverlay::RadialProgressOverlay()
{
    // Four vertices of four integers each, so refilling the buffer on each draw needs no new
    // memory.
    m_sweepVertices.reserve(16);
}

float RadialProgressOverlay::GetProgress() const
{
    // Equal times count as finished, which also keeps the division below from being 0 / 0.
    if (m_endTime == m_startTime)
        return 1.0f;
    const float p = (m_currentTime - m_startTime) / (m_endTime - m_startTime);
    // Start keeps the old start time, so the value may lie below it; NaN counts as not started.
    if (!(p > 0.0f))
        return 0.0f;
    return p < 1.0f ? p : 1.0f;
}

bool RadialProgressOverlay::Start(std::int32_t durationMs, std::int32_t flags)
{
    if (durationMs < 0)
        return false;
    m_endTime = SecondsOf(durationMs);
    m_currentTime = 0;
    // The timer bit is forced on, so Draw advances the time without any SetValue calls.
    m_overlayFlags = static_cast<std::uint8_t>((flags & 15) | kAutoTimer);
    m_valueChanged = true;
    return true;
}

bool RadialProgressOverlay::Set(std::int32_t startMs, std::int32_t endMs, std::int32_t flags)
{
    if (endMs < startMs)
        return false;
    m_startTime = SecondsOf(startMs);
    m_endTime = SecondsOf(endMs);
    m_currentTime = m_startTime;
    // Unlike in Start, the timer bit is not forced; without it the time moves only through
    // SetValue.
    m_overlayFlags = static_cast<std::uint8_t>(flags & 15);
    m_valueChanged = true;
    return true;
}

bool RadialProgressOverlay::SetValue(std::int32_t valueMs)
{
    const float value = SecondsOf(valueMs);
    if (!(m_startTime <= value && value <= m_endTime))
        return false;
    // Setting the same value again succeeds but does not report a change.
    if (value != m_currentTime) {
        m_currentTime = value;
        m_valueChanged = true;
    }
    return true;
}

std::int32_t RadialProgressOverlay::GetValueMs() const
{
    return TruncToInt32(m_currentTime * 1000.0f);
}

std::int32_t RadialProgressOverlay::GetStartMs() const
{
    return TruncToInt32(m_startTime * 1000.0f);
}

std::int32_t RadialProgressOverlay::GetEndMs() const
{
    return TruncToInt32(m_endTime * 1000.0f);
}

std::int32_t RadialProgressOverlay::GetProgress10000() const
{
    // A quarter gives 2500. kReverse is not applied here, as it alters only the picture.
    return TruncToInt32(GetProgress() * 10000.0f);
}

void RadialProgressOverlay::Decode(io::ByteReader& reader, int version)
{
    // The record stores transparency: 0 becomes alpha 255, and 255 becomes 0, which makes Draw
    // skip the overlay.
    m_alpha = static_cast<std::uint8_t>(255 - reader.ReadUInt8());
    m_colour = reader.ReadUInt32();
    m_mask.Decode(reader, version);
}

void RadialProgressOverlay::ApplyStyle(const Stylesheet& sheet)
{
    constexpr std::int32_t first = style_key::kRadialProgressOverlay;
    if (const StyleLookup alpha = FindStyleKey(sheet, first + 1))
        m_alpha = alpha.FirstByte();
    if (const StyleLookup rgb = FindStyleKey(sheet, first))
        m_colour = *rgb.value;
    // The order matches the keys first + 2 to first + 5. A value of 1 sets the bit, any other
    // value clears it, and a missing key leaves it as it was.
    const std::uint8_t bits[4] = {kAutoTimer, kReverse, kMirrorHorizontal, kMirrorVertical};
    for (int i = 0; i < 4; ++i) {
        if (const StyleLookup on = FindStyleKey(sheet, first + 2 + i)) {
            if (on.AsInt() == 1)
                m_overlayFlags |= bits[i];
            else
                m_overlayFlags &= static_cast<std::uint8_t>(~bits[i]);
        }
    }
    m_mask.ApplyStyle(first + 6, sheet);
}

// Needs octant 0 to 7, since the tables are read up to octant + 2 for even octants. Negative half
// sizes mirror the sweep.
void RadialProgressOverlay::BuildSweepVertices(std::int32_t cx, std::int32_t cy, std::int32_t hw, std::int32_t hh,
                                               float tcu, float tcv, float thw, float thh, int octant, float fraction)
{
    m_sweepVertices.clear();
    auto add = [&](float px, float py) {
        m_sweepVertices.push_back(cx + TruncToInt32(static_cast<float>(hw) * px));
        m_sweepVertices.push_back(cy + TruncToInt32(static_cast<float>(hh) * py));
        m_sweepVertices.push_back(TruncToInt32((tcu + px * thw) * kFixedOne));
        m_sweepVertices.push_back(TruncToInt32((tcv + py * thh) * kFixedOne));
    };
    const int o = octant;
    add(kSweepX[o] + (kSweepX[o + 1] - kSweepX[o]) * fraction, kSweepY[o] + (kSweepY[o + 1] - kSweepY[o]) * fraction);
    add(kSweepX[o + 1], kSweepY[o + 1]);
    add(0, 0);
    // An odd octant ends its quarter, so one triangle is enough. An even one also takes the
    // following octant, which leaves whole quarters for Draw.
    if (o % 2 == 1)
        add(0, 0);
    else
        add(kSweepX[o + 2], kSweepY[o + 2]);
}

void RadialProgressOverlay::Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds)
{
    // Runs before the early returns below, so the time goes on even while the mask cannot be
    // drawn.
    if ((m_overlayFlags & kAutoTimer) && m_currentTime < m_endTime) {
        m_valueChanged = true;
        // A NaN added here would stay in the time, fail every later comparison and stop the timer
        // until the next Start, Set or SetValue.
        if (std::isfinite(seconds))
            m_currentTime += seconds;
        if (m_currentTime >= m_endTime)
            m_currentTime = m_endTime;
    }
    SpriteTexture texture;
    float rect[4];
    if (m_alpha == 0 || m_mask.spriteId <= 0 || !OverlayMaskReady(context, m_mask, texture, rect))
        return;
    InterfaceCanvas& canvas = *context->canvas;

    std::int32_t w = m_width;
    std::int32_t h = m_height;
    float tu = rect[0], tv = rect[1], tw = rect[2], th = rect[3];
    // Position and texture are flipped together, so the picture looks the same and only the
    // direction of the sweep changes.
    if (m_overlayFlags & kMirrorHorizontal) {
        x += w;
        w = -w;
        tu += tw;
        tw = -tw;
    }
    if (m_overlayFlags & kMirrorVertical) {
        y += h;
        h = -h;
        tv += th;
        th = -th;
    }
    float p = GetProgress();
    // Reversed, the overlay starts empty and grows until it covers the box.
    if (m_overlayFlags & kReverse)
        p = 1.0f - p;
    // Alpha goes in the low byte: colour 0x112233 with alpha 0x80 gives 0x11223380.
    const std::uint32_t colour = m_colour << 8 | m_alpha;
    if (p == 0.0f) {
        DrawOverlayImage(canvas, static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                         static_cast<float>(h), colour, tu, tv, tu + tw, tv + th, texture);
        return;
    }
    if (p >= 1.0f)
        return;

    const std::int32_t hw = w / 2;
    const std::int32_t hh = h / 2;
    const std::int32_t cx = x + hw;
    const std::int32_t cy = y + hh;
    const float thw = tw / 2, thh = th / 2;
    const float tcu = tu + thw, tcv = tv + thh;
    // For p = 0.3, rest is 0.05, octant 2 and the fraction 0.4: the polygon covers the remainder
    // of the bottom right quarter, and the loop adds k = 4 and 6, the two left quarters.
    const float rest = std::fmod(p, 0.125f);
    const int octant = static_cast<int>((p - rest) * 8.0f);
    BuildSweepVertices(cx, cy, hw, hh, tcu, tcv, thw, thh, octant, rest * 8.0f);
    canvas.DrawPolygon(m_sweepVertices.data(), 4, kSweepIndices, 6, colour, texture);
    for (int k = octant + 2; k < 8; k += 2) {
        DrawOverlayImage(canvas, static_cast<float>(cx), static_cast<float>(cy), kQuarterX[k] * static_cast<float>(hw),
                         kQuarterY[k] * static_cast<float>(hh), colour, tcu, tcv, tcu + kQuarterX[k] * thw,
                         tcv + kQuarterY[k] * thh, texture);
    }
}

kor::shared_ptr<Component> CreateRadialProgressOverlay(const ComponentEnvironment&)
{
    auto overlay = ObjectPool<RadialProgressOverlay>::MakeShared();
    overlay->m_flags |= Component::kFlagPassThrough;
    return overlay;
}

void RegisterRadialProgressOverlayClass()
{
    RegisterComponentClass(24, &CreateRadialProgressOverlay);
}

}  // namespace kor::ui
