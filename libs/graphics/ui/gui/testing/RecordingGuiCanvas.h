/*
 * Stands in for a drawing canvas by appending each draw call's arguments to a public list instead
 * of drawing. A test hands it to code that draws, then reads the list in call order. The target
 * size is plain stored state, which drawing code can query and a test can change between calls.
 */
#pragma once

#include "graphics/ui/gui/GuiCanvas.h"

#include <cstdint>
#include <vector>

namespace kor::graphics {

// A canvas that records its calls for text and interface tests. Every call becomes one entry;
// DrawImage and FillRect are recorded as what they are, not as the quads they would make.
class RecordingGuiCanvas final : public GuiCanvas {
public:
    enum class Call { DrawQuad, FillRect, DrawImage, DrawSprite };
    // The overrides fill this by position, so a field added or moved here must be matched in all
    // four push_back calls. The pointers are raw: an entry does not keep its texture or sprite
    // alive.
    struct Entry {
        Call call;
        // FillRect at 10, 20 sized 30 by 40 stores 10, 20, 30, 40, whereas the same area through
        // DrawQuad stores 10, 20, 40, 60.
        std::int32_t x0, y0, x1, y1;  // corners (DrawQuad) or x, y, width, height
        std::uint32_t colour;
        float s0, t0, s1, t1;
        render::Texture_OGL* texture;
        render::Texture_OGL* mask;
        bool maskTransition;
        std::int32_t blendMode;
        std::uint32_t tilesU, tilesV;
        const Sprite* sprite;
    };

    RecordingGuiCanvas(std::int32_t width = 800, std::int32_t height = 600) : m_width(width), m_height(height) {}

    void DrawQuad(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t colour, float s0,
                  float t0, float s1, float t1, render::Texture_OGL* diffuse, render::Texture_OGL* mask,
                  bool maskTransition, std::int32_t blendMode, std::uint32_t tilesU, std::uint32_t tilesV) override
    {
        entries.push_back({Call::DrawQuad, x0, y0, x1, y1, colour, s0, t0, s1, t1, diffuse, mask, maskTransition,
                           blendMode, tilesU, tilesV, nullptr});
    }
    void FillRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t colour,
                  std::int32_t blendMode) override
    {
        // Fields this call has no argument for get neutral values: zero coordinates, null
        // pointers, one tile each way.
        entries.push_back({Call::FillRect, x, y, width, height, colour, 0, 0, 0, 0, nullptr, nullptr, false, blendMode,
                           1, 1, nullptr});
    }
    void DrawImage(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t colour,
                   float s0, float t0, float s1, float t1, render::Texture_OGL* texture, std::int32_t blendMode) override
    {
        entries.push_back({Call::DrawImage, x, y, width, height, colour, s0, t0, s1, t1, texture, nullptr, false,
                           blendMode, 1, 1, nullptr});
    }
    void DrawSprite(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t colour,
                    const SpriteRef& sprite, std::int32_t blendMode) override
    {
        // Only the sprite pointer is kept; texture stays null and the coordinates zero, so tests
        // must check sprite instead.
        entries.push_back({Call::DrawSprite, x, y, width, height, colour, 0, 0, 0, 0, nullptr, nullptr, false,
                           blendMode, 1, 1, sprite.Get()});
    }
    std::int32_t GetTargetWidth() const override { return m_width; }
    std::int32_t GetTargetHeight() const override { return m_height; }
    void SetTargetSize(std::int32_t width, std::int32_t height)
    {
        m_width = width;
        m_height = height;
    }

    std::vector<Entry> entries;

private:
    std::int32_t m_width;
    std::int32_t m_height;
};

}  // namespace kor::graphics
