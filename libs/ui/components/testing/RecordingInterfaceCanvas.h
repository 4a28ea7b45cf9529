/*
 * Captures what is drawn through InterfaceCanvas so that tests can inspect it afterwards. Shapes,
 * fades and polygons each have their own list, while sprites, box outlines and clip changes are
 * passed to a RecordingSpriteCanvas; order is kept within a list but not between lists. The canvas
 * also works out the clip in force, which GetClip returns and each fade stores.
 */
#pragma once

#include "ui/components/DrawContext.h"
#include "ui/components/testing/RecordingSpriteCanvas.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kor::ui::testing {

// Records the shape calls of InterfaceCanvas in order; sprite calls go to `sprites`.
class RecordingInterfaceCanvas final : public InterfaceCanvas {
public:
    enum class Kind { Fill, Outline, Line };
    struct Call {
        Kind kind;
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // box: x, y, width, height; line: both ends
        std::uint32_t colour = 0;
        float thickness = 0;
        std::int32_t blendMode = 0;
    };

    void FillRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t colour,
                  std::int32_t blendMode) override
    {
        // Integer coordinates become floats to share Call with lines; they stay exact up to
        // 16777216.
        calls.push_back({Kind::Fill, float(x), float(y), float(width), float(height), colour, 0, blendMode});
    }
    void DrawRectOutline(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                         std::int32_t thickness, std::uint32_t colour, std::int32_t blendMode) override
    {
        calls.push_back(
            {Kind::Outline, float(x), float(y), float(width), float(height), colour, float(thickness), blendMode});
    }
    void DrawLine(float x0, float y0, float x1, float y1, float width, std::uint32_t colour, std::int32_t blendMode,
                  bool) override
    {
        // The line's width lands in `thickness`. The final bool is not kept, so lines that differ
        // only in it are recorded alike.
        calls.push_back({Kind::Line, x0, y0, x1, y1, colour, width, blendMode});
    }
    void DrawStretched(float x, float y, float width, float height, std::uint32_t colour, float u0, float v0, float u1,
                       float v1, const SpriteTexture& texture, float rotation, float centreX, float centreY) override
    {
        sprites.DrawStretched(x, y, width, height, colour, u0, v0, u1, v1, texture, rotation, centreX, centreY);
    }
    void DrawTiled(float x, float y, float width, float height, std::uint32_t colour, float u0, float v0, float u1,
                   float v1, const SpriteTexture& texture, float tileWidth, float tileHeight) override
    {
        sprites.DrawTiled(x, y, width, height, colour, u0, v0, u1, v1, texture, tileWidth, tileHeight);
    }
    // Recorded with the sprites as a box (x0, y0, width, height) and the angle as its rotation.
    void DrawRotatedTiles(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                          const SpriteTexture& texture, float angle) override
    {
        // Two corners become a box: (10, 20) to (42, 52) is stored as 10, 20, 32, 32. The call
        // brings no colour, so all bits are set.
        RecordingSpriteCanvas::Call call{RecordingSpriteCanvas::Kind::RotatedTiles, x0, y0, x1 - x0, y1 - y0,
                                         0xffffffffu, u0, v0, u1, v1, texture.handle};
        call.rotation = angle;
        sprites.calls.push_back(call);
    }
    // Keeps the clip as the renderer does: the first push sets it, later ones intersect.
    void PushClip(float x, float y, float width, float height) override
    {
        // The sprite log gets the box as requested, before any intersection.
        sprites.PushClip(x, y, width, height);
        // The old clip is saved even when unset, so the matching pop restores exactly that state.
        clips.push_back(clip);
        // Edges are added as floats and then cut to integers: x 1.5 with width 2.7 gives 1 and 4,
        // where cutting first would give 3.
        Clip box{std::int32_t(x), std::int32_t(y), std::int32_t(x + width), std::int32_t(y + height)};
        // Inside a clip of 0, 0, 100, 100, a push at 50, 50 of size 100 by 100 leaves 50, 50, 100,
        // 100. Disjoint boxes end up with x1 below x0 or y1 below y0.
        if (clip.IsSet())
            box = {std::max(clip.x0, box.x0), std::max(clip.y0, box.y0), std::min(clip.x1, box.x1),
                   std::min(clip.y1, box.y1)};
        clip = box;
    }
    void PopClip() override
    {
        sprites.PopClip();
        // A pop without a push leaves the clip as it is, but the sprite log still shows it.
        if (!clips.empty()) {
            clip = clips.back();
            clips.pop_back();
        }
    }
    Clip GetClip() const override { return clip; }
    void BeginScissor() override { ++scissorsBegun; }
    void EndScissor() override { ++scissorsEnded; }
    void DrawPolygon(const std::int32_t* vertices, std::int32_t vertexCount, const std::int32_t* indices,
                     std::int32_t indexCount, std::uint32_t colour, const SpriteTexture& texture) override
    {
        // A vertex is four integers, so 3 vertices copy 12 values, while indexCount counts single
        // integers. Copying keeps the data after the caller's arrays are gone.
        polygons.push_back({std::vector<std::int32_t>(vertices, vertices + vertexCount * 4),
                            std::vector<std::int32_t>(indices, indices + indexCount), colour, texture.handle});
    }
    void FillRectClipped(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                         std::uint32_t leftColour, std::uint32_t rightColour, bool rightBand) override
    {
        fades.push_back({x, y, width, height, leftColour, rightColour, rightBand, clip});
    }
    void DrawOutline(float x, float y, float width, float height, std::uint32_t colour) override
    {
        // This outline goes to the sprite log; the one from DrawRectOutline goes to `calls`.
        sprites.DrawOutline(x, y, width, height, colour);
    }

    struct Polygon {
        std::vector<std::int32_t> vertices;  // x, y, s, t per vertex
        std::vector<std::int32_t> indices;
        std::uint32_t colour = 0;
        const void* texture = nullptr;
    };

    struct Fade {
        std::int32_t x = 0, y = 0, width = 0, height = 0;
        std::uint32_t leftColour = 0, rightColour = 0;
        bool rightBand = false;
        Clip clip;  // in force during the call
    };

    std::vector<Call> calls;
    std::vector<Fade> fades;
    std::vector<Polygon> polygons;
    RecordingSpriteCanvas sprites;
    Clip clip;
    // Clips saved by open pushes, innermost last; empty again once pushes and pops balance.
    std::vector<Clip> clips;
    int scissorsBegun = 0;
    int scissorsEnded = 0;
};

}  // namespace kor::ui::testing
