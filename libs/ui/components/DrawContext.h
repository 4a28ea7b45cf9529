#pragma once

#include "ui/components/Visuals.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kor::ui {

class Component;
class InterfaceHost;

// The 2-D drawing calls components make besides sprites; coordinates in interface units, colours
// 0xRRGGBBAA, blend modes as the 2-D renderer takes them. Main thread.
class InterfaceCanvas : public SpriteCanvas {
public:
    // A clip rectangle by its edges; x0 = -1: no clip.
    struct Clip {
        std::int32_t x0 = -1;
        std::int32_t y0 = -1;
        std::int32_t x1 = -1;
        std::int32_t y1 = -1;
        bool IsSet() const { return x0 != -1; }
    };
    // The clip in force.
    virtual Clip GetClip() const { return {}; }
    // The size of the render target in interface units (0: unknown).
    virtual std::int32_t GetTargetWidth() const { return 0; }
    virtual std::int32_t GetTargetHeight() const { return 0; }
    // Until EndScissor, draws are cut by the clip at the device (for rotated pictures, which the
    // clip cannot cut); nothing by default.
    virtual void BeginScissor() {}
    virtual void EndScissor() {}
    virtual void FillRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                          std::uint32_t colour, std::int32_t blendMode) = 0;
    virtual void DrawRectOutline(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                 std::int32_t thickness, std::uint32_t colour, std::int32_t blendMode) = 0;
    virtual void DrawLine(float x0, float y0, float x1, float y1, float width, std::uint32_t colour,
                          std::int32_t blendMode, bool flag) = 0;
    // Textured triangles: per vertex x, y and the texture coordinates s, t in 12.20 fixed point; three
    // indices per triangle, relative to the first vertex. A canvas without polygons ignores the call.
    // The box cut to the clip, blended horizontally from leftColour at its left edge to rightColour at
    // its right edge; rightBand marks a band at the right end of its area. Ignored by default.
    virtual void FillRectClipped(std::int32_t /*x*/, std::int32_t /*y*/, std::int32_t /*width*/,
                                 std::int32_t /*height*/, std::uint32_t /*leftColour*/, std::uint32_t /*rightColour*/,
                                 bool /*rightBand*/)
    {
    }
    // Copies of the texture rectangle, each turned by angle (radians) about its own centre, in rows
    // and columns from the box's top left corner (x0, y0) towards (x1, y1). Ignored by default.
    virtual void DrawRotatedTiles(float /*x0*/, float /*y0*/, float /*x1*/, float /*y1*/, float /*u0*/, float /*v0*/,
                                  float /*u1*/, float /*v1*/, const SpriteTexture& /*texture*/, float /*angle*/)
    {
    }
    virtual void DrawPolygon(const std::int32_t* /*vertices*/, std::int32_t /*vertexCount*/,
                             const std::int32_t* /*indices*/, std::int32_t /*indexCount*/, std::uint32_t /*colour*/,
                             const SpriteTexture& /*texture*/)
    {
    }
};

struct TextStyle;

// A picture the program made for a component (a web image's texture); released with the last handle.
class ComponentTexture {
public:
    virtual ~ComponentTexture() = default;
    virtual SpriteTexture GetTexture() const = 0;
};

// One HTTP GET as web images make it. States: 0 idle, 3 running, 1 done, 2 failed.
class WebRequest {
public:
    virtual ~WebRequest() = default;
    // Proxy credentials for the transfer; they are never logged.
    virtual void SetProxy(const std::string& user, const std::string& password) = 0;
    virtual void StartGet(const std::string& url) = 0;
    virtual std::int32_t GetState() const = 0;
    virtual std::string_view GetContentType() const = 0;
    virtual std::span<const std::uint8_t> GetBody() const = 0;
};

// What web images need of the program: requests, and textures from PNG files. Main thread.
class WebImageServices {
public:
    virtual ~WebImageServices() = default;
    virtual std::unique_ptr<WebRequest> CreateRequest() = 0;
    // A texture of the PNG's pixels; none when it does not decode, declares a side above
    // kMaxWebImageSide, or its storage cannot be made.
    virtual kor::shared_ptr<ComponentTexture> CreatePngTexture(std::span<const std::uint8_t> png) = 0;
};

inline constexpr std::int32_t kMaxWebImageSide = 4096;

// Text drawing as components need it, kept narrow: the text renderer and font cache stand behind it.
class InterfaceTextDrawer {
public:
    virtual ~InterfaceTextDrawer() = default;
    virtual bool IsFontReady(std::int32_t fontId) const = 0;
    // Lays text out in the box as the box-text layout does (wrapping when the box holds two lines;
    // with maxLines above 0 at most that many lines, the last kept one ending in "..." when lines were
    // dropped; 0 every line; none as many as the box height holds) with the style's font, alignment,
    // line height and shadow, coloured colour (0xRRGGBBAA) times the style's colour.
    virtual void DrawTextInBox(const TextStyle& style, std::string_view text, std::uint32_t colour, std::int32_t x,
                               std::int32_t y, std::int32_t width, std::int32_t height,
                               std::optional<std::int32_t> maxLines = std::nullopt) = 0;
};

// What a component's Draw gets from the interface manager for one frame.
struct DrawContext {
    InterfaceCanvas* canvas = nullptr;
    InterfaceHost* host = nullptr;
    std::int32_t screenWidth = 0;   // in interface units
    std::int32_t screenHeight = 0;
    std::string_view loadingText{};  // shown by the text whose continue message is pending
    SpriteRequester* sprites = nullptr;
    InterfaceTextDrawer* text = nullptr;
    class LabelFontSource* fonts = nullptr;     // the widgets' label fonts
    const Component* pendingContinue = nullptr;  // the text that shows loadingText
    const Component* dragged = nullptr;          // the component being dragged
    std::string_view serviceUrl{};               // base address of the web images
    WebImageServices* web = nullptr;
    class ItemViewSide* items = nullptr;         // item icons and amount texts of graphics
};

}  // namespace kor::ui
