#pragma once

#include "graphics/shaders/ProgramTypes.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace kor::graphics {

// Capabilities of a capable desktop device: the header level and the records the providers read
// agree.
inline SourceContext TestSourceContext(bool srgb = true, std::int32_t texelOffset = 7, std::int32_t vendor = 2,
                                       bool depthClamp = true, bool uniformBuffers = true)
{
    SourceContext context;
    context.deviceCaps.m_glslMajor = 1;
    context.deviceCaps.m_glslMinor = 50;
    context.deviceCaps.m_GLTextureSRGB = srgb;
    context.deviceCaps.m_GLStandardDerivatives = true;
    context.deviceCaps.m_maxProgramTexelOffset = texelOffset;
    context.deviceCaps.m_GLDepthClamp = depthClamp;
    context.deviceCaps.m_GLUniformBufferObject = uniformBuffers;
    context.caps = SourceCapabilities::FromDevice(context.deviceCaps, static_cast<render::GpuVendor>(vendor));
    return context;
}

inline FeatureMask MaskOfFeatures(std::initializer_list<Feature> features)
{
    FeatureMask mask;
    for (Feature f : features)
        mask.Set(f);
    return mask;
}

struct BuiltStage {
    std::string text;
    std::vector<std::string> pieces;
};

inline BuiltStage BuildStage(std::uint32_t type, bool fragment, const FeatureMask& mask, SourceContext context,
                             std::int32_t headerFlags = 0)
{
    BuiltStage built;
    context.pieces = &built.pieces;
    const ProgramTypeEntry* entry = FindProgramType(type);
    (fragment ? entry->fragment : entry->vertex)->BuildSource(built.text, mask, headerFlags, context);
    return built;
}

// The features whose "#define NAME" lines the text's defines block holds, ascending.
inline std::vector<std::uint32_t> DefinedBits(const std::string& text)
{
    std::vector<std::uint32_t> bits;
    const std::string opening = "/***************** Effect Defines ******************/\n";
    const std::size_t start = text.find(opening);
    if (start == std::string::npos)
        return bits;
    const std::size_t end = text.find("/*************************************************/", start + opening.size());
    const std::string block = text.substr(start, end - start);
    for (std::uint32_t n = 0; n < kFeatureCount; ++n)
        if (block.find(std::string("#define ") + GetFeatureName(n) + "\n") != std::string::npos)
            bits.push_back(n);
    return bits;
}

// The union of a type's base features over both stages, and of all its features.
inline FeatureMask BaseFeaturesOf(const ProgramTypeEntry& entry)
{
    return entry.vertex->m_baseFeatures | entry.fragment->m_baseFeatures;
}
inline FeatureMask AllFeaturesOf(const ProgramTypeEntry& entry)
{
    return BaseFeaturesOf(entry) | entry.vertex->m_optionalFeatures | entry.fragment->m_optionalFeatures;
}

struct ProgramVariant {
    std::string label;
    std::uint32_t type;
    FeatureMask mask;
};

// The compile matrix: per type the empty request, the base features, then the base with each
// further feature of the type, once each; the line type once with every bit.
inline std::vector<ProgramVariant> MatrixVariants()
{
    std::vector<ProgramVariant> variants;
    for (std::uint32_t type = 0; type < kProgramTypeCount; ++type) {
        const ProgramTypeEntry& entry = *FindProgramType(type);
        const std::string name = GetProgramTypeName(type);
        if (type == static_cast<std::uint32_t>(ProgramType::Line)) {
            variants.push_back({name + " all bits", type, FeatureMask(~0ull, ~0ull)});
            continue;
        }
        const FeatureMask base = BaseFeaturesOf(entry);
        variants.push_back({name + " empty", type, FeatureMask()});
        variants.push_back({name + " base", type, base});
        AllFeaturesOf(entry).ForEachSetBit([&](std::uint32_t bit) {
            if (base.Test(bit))
                return;
            FeatureMask mask = base;
            mask.Set(bit);
            variants.push_back({name + " base + " + GetFeatureName(bit), type, mask});
        });
    }
    return variants;
}

}  // namespace kor::graphics
