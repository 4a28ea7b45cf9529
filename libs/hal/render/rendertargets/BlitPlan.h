#pragma once

#include <cstdint>

namespace kor::render {

class RenderTarget_OGL;
class Texture_OGL;

// Mask bits of a copy between targets (GL's buffer bits).
inline constexpr std::uint32_t BlitMask_Colour = 0x4000;
inline constexpr std::uint32_t BlitMask_Depth = 0x100;
// Option bits: treat a multisampled source as if it needed no resolve; never use a framebuffer blit.
inline constexpr std::uint32_t BlitOption_NeverResolve = 1u << 28;
inline constexpr std::uint32_t BlitOption_NeverBlit = 1u << 30;

// A rectangle of a copy: x, y, width, height in texels.
struct BlitRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    bool operator==(const BlitRect&) const = default;
};

// How one copy between two render targets can be done: an image copy, a framebuffer blit, or
// (neither) a draw with the copy programs. Any thread; the attachments are those the calling
// thread sees.
struct BlitPlan {
    Texture_OGL* sourceColour = nullptr;
    Texture_OGL* sourceDepth = nullptr;
    std::uint32_t sourceWidth = 0;
    std::uint32_t sourceHeight = 0;
    std::uint32_t sourceSamples = 1;
    BlitRect sourceRect;
    RenderTarget_OGL* destination = nullptr;
    Texture_OGL* destinationColour = nullptr;
    Texture_OGL* destinationDepth = nullptr;
    std::uint32_t destinationWidth = 0;
    std::uint32_t destinationHeight = 0;
    std::uint32_t destinationSamples = 1;
    BlitRect destinationRect;
    BlitRect fullDestinationRect;
    bool canBlit = false;
    bool canCopyImage = false;
    bool scaled = false;
    bool resolve = false;
    bool valid = false;

    // Fills the plan. A target without colour and depth attachments leaves it invalid. A source
    // rectangle with no area or a negative corner means the whole source; a destination rectangle
    // with no area the whole destination. Callers set a mask bit only when both targets have
    // that attachment.
    void Compute(RenderTarget_OGL* source, RenderTarget_OGL* destinationTarget, std::uint32_t mask,
                 std::uint32_t options, const BlitRect& requestedSource, const BlitRect& requestedDestination);

    // The source rectangle is not the whole source (slice programs copy it).
    bool IsSourceSlice() const;
    bool IsWholeDestination() const { return destinationRect == fullDestinationRect; }
};

}  // namespace kor::render
