/*
 * Builds two 65536-style colour lookup tables and converts, blends and multiplies packed colours.
 * The tables and the 16-bit colours share one layout: hue in bits 10 to 15, saturation in bits 7
 * to 9 and lightness or value in bits 0 to 6, so a packed colour is also a table index. Each table
 * is filled once on first request and then shared. The last part maps numbers to heat colours and
 * packs floats, with red in the top byte.
 */
#include "core/math/Colour.h"

#include <algorithm>
#include <cmath>

#include "core/math/Lcg30.h"
#include "heap/Memory.h"

namespace kor::math {
namespace {

// Needs v below 1, since 1 would give 256 and spill into the next byte. Both palettes keep to
// this, as their lightness or value stops at 127/128.
uint32_t GammaByte(double v, double gamma) { return static_cast<uint32_t>(std::floor(std::pow(v, gamma) * 256.0)); }

// Expects t in [0, 1). The channel climbs from p to q over the first sixth, holds q until one
// half, falls back by two thirds and then stays at p.
double HslChannel(double p, double q, double t) {
    if (6.0 * t < 1.0) {
        return p + (q - p) * 6.0 * t;
    }
    if (2.0 * t < 1.0) {
        return q;
    }
    if (3.0 * t < 2.0) {
        return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
    }
    return p;
}

double WrapHue(double t) {
    if (t < 0.0) {
        return t + 1.0;
    }
    if (t >= 1.0) {
        return t - 1.0;
    }
    return t;
}

uint32_t* BuildTable(void (*fill)(uint32_t*, float), int gammaDraw) {
    // The generator is fresh for every table, so the gammas do not depend on which table a
    // thread happens to ask for first.
    Lcg30 generator;
    float gamma = 0.0f;
    // Only the last draw is kept, so gammaDraw picks which number of the sequence a table uses:
    // the first for HSL, the second for HSV.
    for (int i = 0; i < gammaDraw; ++i) {
        gamma = DrawColourGamma(generator);
    }
    auto* table = static_cast<uint32_t*>(memory::AllocateAligned(kColourPaletteSize * sizeof(uint32_t), 16));
    fill(table, gamma);
    return table;
}

}  // namespace

float DrawColourGamma(Lcg30& generator) {
    // A fraction of 0.5 gives exactly the middle value, 0.7.
    return 0.7f + (generator.NextFraction() * 0.03f - 0.015f);
}

void FillColourPaletteHsl(uint32_t* table, float gamma) {
    for (uint32_t i = 0; i < kColourPaletteSize; ++i) {
        // The added 1/16 is half a step, so a 3-bit saturation stands for the middle of its range.
        // Hue gets the same treatment with 1/128; lightness does not, so that 0 stays black.
        const double s = ((i >> 7) & 7) / 8.0 + 1.0 / 16.0;
        const double l = (i & 127) / 128.0;
        const double h = ((i >> 10) & 63) / 64.0 + 1.0 / 128.0;
        const double q = l < 0.5 ? l * (1.0 + s) : l + s - l * s;
        const double p = 2.0 * l - q;
        const double red = HslChannel(p, q, WrapHue(h + 1.0 / 3.0));
        const double green = HslChannel(p, q, h);
        const double blue = HslChannel(p, q, WrapHue(h - 1.0 / 3.0));
        // The top byte is left at 0 here, while the HSV table sets it to 255.
        table[i] = ((GammaByte(red, gamma) << 16) + (GammaByte(green, gamma) << 8) + GammaByte(blue, gamma)) &
                   0xFFFFFFu;
    }
}

void FillColourPaletteHsv(uint32_t* table, float gamma) {
    for (uint32_t i = 0; i < kColourPaletteSize; ++i) {
        const uint32_t group = i >> 7;
        const double hue = ((group >> 3) / 64.0 + 1.0 / 128.0) * 6.0;
        // Hue is scaled to 0..6: the whole part picks the sector and f is the position within it.
        // Index 0 has hue 6/128, so sector 0 and f about 0.047.
        const int sector = static_cast<int>(std::floor(hue));
        const double f = hue - sector;
        const double s = (group & 7) / 8.0 + 1.0 / 16.0;
        const double v = (i & 127) / 128.0;
        const double p = v * (1.0 - s);
        const double q = v * (1.0 - f * s);
        const double t = v * (1.0 - (1.0 - f) * s);
        double r, g, b;
        switch (sector % 6) {
        case 0: r = v, g = t, b = p; break;
        case 1: r = q, g = v, b = p; break;
        case 2: r = p, g = v, b = t; break;
        case 3: r = p, g = q, b = v; break;
        case 4: r = t, g = p, b = v; break;
        default: r = v, g = p, b = q; break;
        }
        table[i] = 0xFF000000u | (GammaByte(r, gamma) << 16) | (GammaByte(g, gamma) << 8) | GammaByte(b, gamma);
    }
}

const uint32_t* BuildColourPaletteHsl() {
    // A static local is initialised once even when several threads arrive together. The table is
    // not freed afterwards, so callers may keep the pointer.
    static const uint32_t* const table = BuildTable(FillColourPaletteHsl, 1);
    return table;
}

const uint32_t* BuildColourPaletteHsv() {
    static const uint32_t* const table = BuildTable(FillColourPaletteHsv, 2);
    return table;
}

// Pure red, 0xFF0000, gives hue 0, saturation 255 and lightness 127, which pack to 7 << 7 | 63 =
// 959.
uint16_t RgbToHsl16(uint32_t rgb) {
    const float r = ((rgb >> 16) & 0xFF) / 256.0f;
    const float g = ((rgb >> 8) & 0xFF) / 256.0f;
    const float b = (rgb & 0xFF) / 256.0f;
    const float max = std::max({r, g, b});
    const float min = std::min({r, g, b});
    const float l = (max + min) * 0.5f;
    float s = 0.0f, h = 0.0f;
    // A grey has no hue and would divide by 0 below, so it keeps hue and saturation 0.
    if (max != min) {
        const float d = max - min;
        s = l < 0.5f ? d / (max + min) : d / (2.0f - max - min);
        if (r == max) {
            h = (g - b) / d;
        } else if (g == max) {
            h = (b - r) / d + 2.0f;
        } else {
            h = (r - g) / d + 4.0f;
        }
    }
    // Hue is negative when red leads and blue exceeds green; the mask wraps it round the circle.
    // For example, h = -1 floors to -43 and becomes 213.
    const int hue8 = static_cast<int>(std::floor(h / 6.0f * 256.0f)) & 0xFF;
    int saturation = std::clamp(static_cast<int>(std::floor(s * 256.0f)), 0, 255);
    int lightness = std::max(static_cast<int>(std::floor(l * 256.0f)), 0);
    if (lightness > 255) {
        lightness = 255;
        saturation >>= 4;
    } else if (lightness >= 244) {
        saturation >>= 4;
    } else if (lightness >= 218) {
        saturation >>= 3;
    } else if (lightness >= 193) {
        saturation >>= 2;
    } else if (lightness >= 180) {
        saturation >>= 1;
    }
    return static_cast<uint16_t>(((hue8 >> 2) & 63) << 10 | (saturation >> 5) << 7 | (lightness >> 1));
}

// A weight of 128 reaches the target and 64 goes halfway: 20 towards 40 gives 30. Targets must fit
// their fields and weight must stay within 0..128, because the result is packed without masks. Hue
// moves in a straight line, not the short way round.
uint16_t BlendHsl16(uint16_t packed, int8_t hueTarget, int8_t saturationTarget, int8_t lightnessTarget,
                    int weight) {
    int hue = (packed >> 10) & 63;
    int saturation = (packed >> 7) & 7;
    int lightness = packed & 127;
    auto blend = [weight](int& component, int target) {
        // A target of -1 leaves that component as it was.
        if (target != -1) {
            component += ((target - component) * weight) >> 7;
        }
    };
    blend(hue, hueTarget);
    blend(saturation, saturationTarget);
    blend(lightness, lightnessTarget);
    return static_cast<uint16_t>(hue << 10 | saturation << 7 | lightness);
}

uint32_t BlendRgbTowardsGrey(uint32_t rgb, int greyLevel, int weight, int brightness) {
    // The only path that keeps the top byte; the packing at the end clears it.
    if (weight == 0 && brightness == 0) {
        return rgb;
    }
    int channels[3] = {static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                       static_cast<int>(rgb & 0xFF)};
    if (weight != 0) {
        // Levels 0 to 127 are doubled and higher ones become full white. Level 64 gives grey 128,
        // and at weight 128 a channel of 0 then becomes 64.
        const int grey = greyLevel < 0 ? 0 : (greyLevel >= 128 ? 255 : greyLevel * 2);
        for (int& c : channels) {
            c = weight == 256 ? grey : (grey * weight + c * (256 - weight)) >> 8;
        }
    }
    if (brightness != 0) {
        // Brightness is an offset from a scale of 256, so 128 means one and a half times: 100
        // becomes 150.
        for (int& c : channels) {
            // Compared as unsigned: a negative product saturates like a large one.
            const uint32_t product = static_cast<uint32_t>(c) * static_cast<uint32_t>(256 + brightness);
            c = static_cast<int>(std::min(product, 65535u) >> 8);
        }
    }
    return static_cast<uint32_t>((channels[0] & 0xFF) << 16 | (channels[1] & 0xFF) << 8 | (channels[2] & 0xFF));
}

uint32_t MultiplyArgb(uint32_t a, uint32_t b) {
    // White is the neutral factor, so the other colour can be returned without the loop.
    if (a == 0xFFFFFFFFu) {
        return b;
    }
    if (b == 0xFFFFFFFFu) {
        return a;
    }
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // Dividing by 255 keeps each product within its byte, so the lanes cannot carry into each
        // other: 128 times 128 gives 64.
        const uint32_t product = ((a >> shift) & 0xFF) * ((b >> shift) & 0xFF) / 255;
        result |= product << shift;
    }
    return result;
}

void RgbToHsl(Vector3& outHsl, const Vector3& rgb) {
    // Copied before outHsl is written, so both arguments may be the same vector.
    const float r = rgb.x, g = rgb.y, b = rgb.z;
    const float max = std::max({r, g, b});
    const float min = std::min({r, g, b});
    const float l = (max + min) * 0.5f;
    float h = 0.0f, s = 0.0f;
    if (max != min) {
        const float d = max - min;
        s = l > 0.5f ? d / (2.0f - max - min) : d / (max + min);
        if (r == max) {
            // Adding 6 keeps the hue positive when blue exceeds green.
            h = (g - b) / d + (b > g ? 6.0f : 0.0f);
        } else if (g == max) {
            h = (b - r) / d + 2.0f;
        } else {
            h = (r - g) / d + 4.0f;
        }
        h /= 6.0f;
    }
    outHsl = {std::clamp(h, 0.0f, 1.0f), std::clamp(s, 0.0f, 1.0f), std::clamp(l, 0.0f, 1.0f)};
}

// Follows the same curve as HslChannel but wraps t itself, by one turn at most, so t must lie
// within -1..2.
float HueToChannel(float p, float q, float t) {
    if (t < 0.0f) {
        t += 1.0f;
    }
    if (t > 1.0f) {
        t -= 1.0f;
    }
    if (t < 1.0f / 6.0f) {
        return p + (q - p) * 6.0f * t;
    }
    if (t < 0.5f) {
        return q;
    }
    if (t < 2.0f / 3.0f) {
        return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
    }
    return p;
}

}  // namespace kor::math

namespace kor {
namespace {

uint32_t Rgba(int64_t r, int64_t g, int64_t b) {
    return static_cast<uint32_t>((r & 0xFF) << 24 | (g & 0xFF) << 16 | (b & 0xFF) << 8 | 0xFF);
}

// 64-bit throughout: the differences and products of int arguments may not fit 32 bits.
void Heat(uint32_t& out, int64_t value, int64_t lo, int64_t hi) {
    if (lo == 0 && hi == 0) {
        // An empty range (a graph of no height) still gets a defined colour: the low end.
        out = Rgba(255, 0, 64);
        return;
    }
    if (lo > hi) {
        // A reversed range is mirrored about its middle, so a value equal to lo still gets the
        // low-end colour. The swapped bounds mean this recurses only once.
        Heat(out, lo + hi - value, hi, lo);
        return;
    }
    if (lo == hi) {
        out = value < lo ? Rgba(255, 0, 64) : Rgba(0, 255, 64);
        return;
    }
    if (value > hi) {
        // Above the range, green fades into a pale blue, which is reached at t = 128 and then
        // held.
        const int64_t t = (value - hi) * 255 / (hi - lo);
        out = Rgba(std::min<int64_t>(t, 128), std::max<int64_t>(255 - 2 * t, 128), std::min<int64_t>(3 * t + 64, 255));
        return;
    }
    // Values below lo count as lo. Red turns to yellow, then to green: 50 in 0..100 gives t = 127
    // and the colour 255, 254, 64.
    const int64_t t = std::max<int64_t>((value - lo) * 255 / (hi - lo), 0);
    out = t < 128 ? Rgba(255, 2 * t, 64) : Rgba(2 * (255 - t), 255, 64);
}

uint32_t ToByte(float x) {
    const float scaled = std::round(x * 255.0f);
    // fmax/fmin also turn a NaN into 0.
    return static_cast<uint32_t>(std::fmin(std::fmax(scaled, 0.0f), 255.0f));
}

}  // namespace

void HeatColour(uint32_t& out, int value, int lo, int hi) { Heat(out, value, lo, hi); }

void PackColourRGBA8(uint32_t& out, float r, float g, float b, float a) {
    out = ToByte(r) << 24 | ToByte(g) << 16 | ToByte(b) << 8 | ToByte(a);
}

}  // namespace kor
