/*
 * Appends sprite draws, clip changes and outlines to a single list, so a test can compare their
 * order as a whole. One Call struct serves all kinds, and values a kind does not have stay zero.
 * RecordingInterfaceCanvas forwards its sprite calls here and adds RotatedTiles entries to the
 * list itself.
 */
#pragma once

#include "ui/components/Visuals.h"

#include <cstdint>
#include <vector>

namespace kor::ui::testing {

// Records every sprite-drawing call in order, for tests of sliced sprites and the classes using them.
class RecordingSpriteCanvas final : public SpriteCanvas {
public:
    enum class Kind { Stretched, Tiled, PushClip, PopClip, Outline, RotatedTiles };
    // Calls are built by position, so reordering these fields would silently mix up the recorded
    // values.
    struct Call {
        Kind kind;
        float x = 0, y = 0, width = 0, height = 0;
        std::uint32_t colour = 0;
        float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
        // Not owned; meant for comparing identity, as the texture may be gone by then.
        const void* texture = nullptr;
        float rotation = 0, centreX = 0, centreY = 0;
        float tileWidth = 0, tileHeight = 0;
    };

    void DrawStretched(float x, float y, float width, float height, std::uint32_t colour, float u0, float v0, float u1,
                       float v1, const SpriteTexture& texture, float rotation, float centreX, float centreY) override
    {
        calls.push_back({Kind::Stretched, x, y, width, height, colour, u0, v0, u1, v1, texture.handle, rotation, centreX,
                         centreY});
    }
    void DrawTiled(float x, float y, float width, float height, std::uint32_t colour, float u0, float v0, float u1,
                   float v1, const SpriteTexture& texture, float tileWidth, float tileHeight) override
    {
        // Tile sizes are set by name because rotation and centre come before them in Call.
        Call call{Kind::Tiled, x, y, width, height, colour, u0, v0, u1, v1, texture.handle};
        call.tileWidth = tileWidth;
        call.tileHeight = tileHeight;
        calls.push_back(call);
    }
    void PushClip(float x, float y, float width, float height) override
    {
        calls.push_back({Kind::PushClip, x, y, width, height});
    }
    void PopClip() override { calls.push_back({Kind::PopClip}); }
    void DrawOutline(float x, float y, float width, float height, std::uint32_t colour) override
    {
        calls.push_back({Kind::Outline, x, y, width, height, colour});
    }

    int Count(Kind kind) const
    {
        int n = 0;
        // The comparison adds 1 or 0: Tiled, PopClip, Tiled gives 2 for Tiled.
        for (const Call& c : calls)
            n += c.kind == kind;
        return n;
    }

    std::vector<Call> calls;
};

}  // namespace kor::ui::testing
