#pragma once

#include <cstdint>

// GL enumerant values for the layer's sources that stay free of GL's headers: the numbers GL
// defines, under the names the layer uses.
namespace kor::render {

// Buffer binding targets and the static-draw usage.
inline constexpr std::uint32_t kArrayBuffer = 0x8892;
inline constexpr std::uint32_t kElementArrayBuffer = 0x8893;
inline constexpr std::uint32_t kUniformBuffer = 0x8A11;
inline constexpr std::uint32_t kStaticDraw = 0x88E4;
inline constexpr std::uint32_t kDynamicDraw = 0x88E8;

// Texture, framebuffer and renderbuffer targets, and the read-write image access.
inline constexpr std::uint32_t kTexture2D = 0x0DE1;
inline constexpr std::uint32_t kFramebuffer = 0x8D40;
inline constexpr std::uint32_t kRenderbuffer = 0x8D41;
inline constexpr std::uint32_t kReadWrite = 0x88BA;

// Clear and blit masks.
inline constexpr std::uint32_t kColourBit = 0x4000;
inline constexpr std::uint32_t kDepthBit = 0x100;
inline constexpr std::uint32_t kStencilBit = 0x400;

}  // namespace kor::render
