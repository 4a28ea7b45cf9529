/*
 * Turns the text a GL driver reports about itself into values that code can compare: a shading
 * language version as two numbers, and a GPU vendor as an enum value. Both functions keep no state
 * and accept null text, falling back to version 1.10 or to Unknown.
 */
#include "hal/render/DeviceCaps.h"

#include <cstdio>
#include <cstring>

namespace kor::render {

void ParseShadingLanguageVersion(const char* text, std::int32_t& major, std::int32_t& minor)
{
    int parsedMajor = 0;
    int parsedMinor = 0;
    bool parsed = false;
    if (text) {
        // Both numbers must be read: "4.60" gives 4 and 60, while "4" alone fails here and below
        // and ends as 1.10.
        parsed = std::sscanf(text, "%d.%d", &parsedMajor, &parsedMinor) == 2;
        // Some drivers put words ("OpenGL ES GLSL ES ...") before the number.
        if (!parsed)
            parsed = std::sscanf(text, "%*[^0-9]%d.%d", &parsedMajor, &parsedMinor) == 2;
    }
    if (!parsed || parsedMajor == 0) {
        major = 1;
        minor = 10;
        return;
    }
    major = parsedMajor;
    minor = parsedMinor;
}

GpuVendor ClassifyGpuVendor(const char* renderer, const char* vendor)
{
    auto contains = [](const char* text, const char* part) { return text && std::strstr(text, part) != nullptr; };
    struct Rule {
        bool inRenderer;
        const char* part;
        GpuVendor vendor;
    };
    static constexpr Rule kRules[] = {
        {true, "Intel", GpuVendor::Intel},          {true, "NVIDIA", GpuVendor::NVIDIA},
        {true, "AMD", GpuVendor::AMD},              {true, "ATI", GpuVendor::AMD},
        {false, "Qualcomm", GpuVendor::Qualcomm},   {false, "ARM", GpuVendor::ARM},
        {false, "Broadcom", GpuVendor::Broadcom},   {false, "Vivante", GpuVendor::Vivante},
        {false, "Imagination", GpuVendor::Imagination}, {false, "Apple", GpuVendor::Apple},
    };
    // The first match wins, so the renderer rules outrank the vendor ones. Matching is
    // case-sensitive.
    for (const Rule& rule : kRules) {
        if (contains(rule.inRenderer ? renderer : vendor, rule.part))
            return rule.vendor;
    }
    return GpuVendor::Unknown;
}

}  // namespace kor::render
