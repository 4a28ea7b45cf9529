// Decodes arbitrary input as a square's light file and checks what must hold for any input: nothing
// is read past the end, every kept light is valid with a footprint of 2r + 1 rows whose runs stay
// inside the window, its shadow strength lies in 0..1 (or is NaN as stored), and every shorter
// prefix of the file keeps at most as many lights as the whole file.
#include "FuzzCheck.h"
#include "graphics/lighting/PointLight.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using kor::fuzz::Check;
    std::vector<kor::shared_ptr<kor::graphics::PointLight>> lights;
    kor::graphics::DecodePointLightGroup(lights, data, size, 1, 2);
    for (const auto& light : lights) {
        Check(light && light->valid);
        Check(light->x >= 0.0f && light->x < 32768.0f && light->z >= 0.0f && light->z < 32768.0f);
        Check(light->footprint.size() == light->footprintRows && light->footprintRows <= 129);
        for (const std::uint32_t row : light->footprint)
            Check((row >> 8) + (row & 0xFFu) <= light->footprintRows);
        Check(!(light->shadowStrength < 0.0f) && !(light->shadowStrength > 1.0f));  // NaN passes as stored
        Check(light->squareX == 1 && light->squareZ == 2);
    }
    if (size > 0) {
        std::vector<kor::shared_ptr<kor::graphics::PointLight>> shorter;
        kor::graphics::DecodePointLightGroup(shorter, data, size - 1, 1, 2);
        Check(shorter.size() <= lights.size());
    }
    return 0;
}
