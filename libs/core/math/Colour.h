#pragma once

#include <cstdint>

#include "core/math/Vector.h"

// Colour tables and conversions. Packed colours are 16 bits: hue in bits 10 to 15 (0 to 63),
// saturation in bits 7 to 9 (0 to 7), lightness in bits 0 to 6 (0 to 127). 32-bit colours are
// 0xAARRGGBB here unless a function says 0xRRGGBBAA. Any thread.
namespace kor::math {

struct Lcg30;

constexpr uint32_t kColourPaletteSize = 65536;

// The process-wide HSL table (entries 0x00RRGGBB) and HSV table (entries 0xFFRRGGBB), indexed by
// a packed colour. Built once on first use by whichever thread asks first, never freed or
// changed; never null. Their gammas come from the program's generator, seeded 123456789: the
// HSL table takes the first draw and the HSV table the second, so every run builds the same tables.
const uint32_t* BuildColourPaletteHsl();
const uint32_t* BuildColourPaletteHsv();

// One table gamma from a generator: 0.7 ± 0.015.
float DrawColourGamma(Lcg30& generator);
// Fill a caller's table of kColourPaletteSize entries with a given gamma (a channel v is stored
// as floor(v^gamma × 256)).
void FillColourPaletteHsl(uint32_t* table, float gamma);
void FillColourPaletteHsv(uint32_t* table, float gamma);

// Packed colour of 0x..RRGGBB (bits 24 to 31 ignored); very light colours lose saturation.
uint16_t RgbToHsl16(uint32_t rgb);
// Moves each component towards its target by weight / 128; a target of -1 keeps the component.
uint16_t BlendHsl16(uint16_t packed, int8_t hueTarget, int8_t saturationTarget, int8_t lightnessTarget,
                    int weight);
// Blends 0x..RRGGBB towards a grey level (weight 256: grey alone) and then scales by
// (256 + brightness) / 256; returns 0x00RRGGBB, or rgb unchanged when both are 0.
uint32_t BlendRgbTowardsGrey(uint32_t rgb, int greyLevel, int weight, int brightness);
// Channel-wise product / 255 of two 32-bit colours; 0xFFFFFFFF is neutral.
uint32_t MultiplyArgb(uint32_t a, uint32_t b);
// Float RGB (x, y, z = r, g, b) to HSL (x, y, z = h, s, l), all 0 to 1.
void RgbToHsl(Vector3& outHsl, const Vector3& rgb);
// One channel of the HSL-to-RGB conversion.
float HueToChannel(float p, float q, float t);

}  // namespace kor::math

namespace kor {

// A 0xRRGGBBAA ramp colour for value between lo (red) and hi (green), pale blue above hi;
// lo > hi runs the ramp backwards. With lo and hi both 0 it is the low end (red); with lo equal
// to hi, values below lo are red and others green.
void HeatColour(uint32_t& out, int value, int lo, int hi);
// Floats 0 to 1 to 0xRRGGBBAA (rounded half away from zero, clamped).
void PackColourRGBA8(uint32_t& out, float r, float g, float b, float a);

}  // namespace kor
