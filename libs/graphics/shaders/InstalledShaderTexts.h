#pragma once

#include <cstdint>
#include <string_view>

namespace kor::graphics {

// The index of the stored fragment named name (its file name in the stored folder, for example
// "primitives/UV.fs"), or -1 when no fragment has that name. Any thread.
std::int32_t FindStoredFragment(std::string_view name);

// Hands the GL layer the stored fragment texts in place of its built-in stand-ins: the primitive
// programs' texts, the conversion fragment (ConversionUtils.inc) that begins the cube sRGB helpers
// and the arithmetic benchmark's texts. Call once at start-up, before the render device builds its
// default objects.
void InstallStoredShaderTexts();

}  // namespace kor::graphics
