/*
 * Assembles the opening of a GLSL stage text in a fixed order: header, feature defines, then the
 * mandatory block. The ShaderSource constructors that take a FragmentTexts first collect views of
 * the mandatory fragments, reserve room from their sizes and then append; the two without one
 * delegate to these with ShaderLibrary::Get(). The stage constructors get their header from the
 * ImmediateShaderSource base, while the others append the one they are given. The provider
 * variants differ only in the defines, which the provider narrows to its own features.
 */
#include "graphics/shaders/ShaderSource.h"

#include "graphics/shaders/ShaderLibrary.h"

#include "hal/render/DeviceCaps.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/shaders/ShaderUtils.h"

#include <array>

namespace kor {

ImmediateShaderSource::ImmediateShaderSource(std::uint16_t stage, std::int32_t headerFlags)
{
    // Without a device the header is built from default-constructed capabilities, language version
    // included.
    const render::RenderDevice* device = render::RenderDevice::Get();
    const render::DeviceCaps caps = device ? device->deviceCaps : render::DeviceCaps{};
    m_text = render::ShaderUtils::BuildShaderHeader(caps, caps.m_glslMajor, caps.m_glslMinor, stage, headerFlags);
}

}  // namespace kor

namespace kor::graphics {
namespace {

constexpr std::string_view kDefinesOpening = "\n/***************************************************/\n"
                                             "/***************** Effect Defines ******************/\n"
                                             "/***************************************************/\n";
constexpr std::string_view kDefinesClosing = "\n/*************************************************/\n\n";

constexpr std::string_view kMandatoryOpening = "\n/***************************************************/\n"
                                               "/********** Mandatory Shader Fragments *************/\n"
                                               "/***************************************************/\n";
// The leading newline matters: a preprocessor directive must start on its own line, whatever the
// text before it ended with.
constexpr std::string_view kQualityDefines = "\n#define GRAPHICS_QUALITY_LOW 0\n#define GRAPHICS_QUALITY_MEDIUM 1\n"
                                             "#define GRAPHICS_QUALITY_HIGH 2\n#define GRAPHICS_QUALITY_ULTRA 3\n";
constexpr std::string_view kMaterialSlotDefines = "\n#define MATERIAL_SETTINGS_SLOT_PIXEL_RESOLUTION_X 3.0\n"
                                                  "#define MATERIAL_SETTINGS_SLOT_PIXEL_RESOLUTION_Y 4.0\n"
                                                  "#define MATERIAL_SETTINGS_SLOTS_DIMENSION_COUNT_X 42.0\n"
                                                  "#define MATERIAL_SETTINGS_SLOTS_DIMENSION_COUNT_Y 32.0\n"
                                                  "#define MATERIAL_SETTINGS_TEXTURE_RESOLUTION 128.0\n";
constexpr std::string_view kMandatoryClosing = "\n/***************************************************/\n\n";

}  // namespace

ShaderSource::ShaderSource(std::string_view header, const FeatureMask& mask, FragmentTexts& fragments)
{
    // The block is written by this class's own code: a derived override is not reachable from the
    // constructor anyway.
    MandatoryTexts texts;
    // The views come first because ReserveStart needs their sizes; they must stay valid until
    // AppendMandatoryBlock has copied them.
    ReadMandatoryTexts(fragments, texts);
    ReserveStart(texts, header.size());
    Append(header);
    AppendEffectDefines(mask, *this);
    AppendMandatoryBlock(texts);
}

ShaderSource::ShaderSource(std::uint16_t stage, const FeatureMask& mask, std::int32_t headerFlags,
                           FragmentTexts& fragments)
    : ImmediateShaderSource(stage, headerFlags)
{
    MandatoryTexts texts;
    ReadMandatoryTexts(fragments, texts);
    // The base constructor has already written the header, which ReserveStart counts through
    // GetText(), so no further length is passed.
    ReserveStart(texts, 0);
    AppendEffectDefines(mask, *this);
    AppendMandatoryBlock(texts);
}

ShaderSource::ShaderSource(std::uint16_t stage, const FeatureMask& mask, std::int32_t headerFlags)
    : ShaderSource(stage, mask, headerFlags, ShaderLibrary::Get())
{
}

ShaderSource::ShaderSource(const ShaderSourceProvider& provider, std::string_view header, const FeatureMask& mask,
                           FragmentTexts& fragments)
{
    MandatoryTexts texts;
    ReadMandatoryTexts(fragments, texts);
    ReserveStart(texts, header.size());
    Append(header);
    // The provider can only narrow the mask, so its block fits the all-features size that
    // ReserveStart allowed for.
    provider.AppendDefines(*this, mask);
    AppendMandatoryBlock(texts);
}

ShaderSource::ShaderSource(const ShaderSourceProvider& provider, std::uint16_t stage, const FeatureMask& mask,
                           std::int32_t headerFlags, FragmentTexts& fragments)
    : ImmediateShaderSource(stage, headerFlags)
{
    MandatoryTexts texts;
    ReadMandatoryTexts(fragments, texts);
    ReserveStart(texts, 0);
    provider.AppendDefines(*this, mask);
    AppendMandatoryBlock(texts);
}

ShaderSource::ShaderSource(const ShaderSourceProvider& provider, std::uint16_t stage, const FeatureMask& mask,
                           std::int32_t headerFlags)
    : ShaderSource(provider, stage, mask, headerFlags, ShaderLibrary::Get())
{
}

void ShaderSource::AppendEffectDefines(const FeatureMask& mask, ImmediateShaderSource& source)
{
    // The 96 define lines, made once.
    static const std::array<std::string, kFeatureCount> kDefineLines = [] {
        std::array<std::string, kFeatureCount> lines;
        for (std::uint32_t n = 0; n < kFeatureCount; ++n)
            lines[n] = std::string("#define ") + GetFeatureName(n) + "\n";
        return lines;
    }();
    source.Append(kDefinesOpening);
    // An empty mask still gives both banners; a mask with bits 3 and 7 puts two lines between
    // them, picked from the table by bit number.
    mask.ForEachSetBit([&](std::uint32_t n) { source.Append(kDefineLines[n]); });
    source.Append(kDefinesClosing);
}

// The constructors have already written this block once, so calling this on a constructed
// ShaderSource adds a second copy. No room is reserved beforehand.
void ShaderSource::AppendMandatoryFragments(FragmentTexts& fragments)
{
    MandatoryTexts texts;
    ReadMandatoryTexts(fragments, texts);
    AppendMandatoryBlock(texts);
}

void ShaderSource::ReadMandatoryTexts(FragmentTexts& fragments, MandatoryTexts& texts)
{
    for (std::size_t i = 0; i < std::size(kMandatoryFragments); ++i)
        texts[i] = fragments.GetFragment(kMandatoryFragments[i]);
}

void ShaderSource::ReserveStart(const MandatoryTexts& texts, std::size_t more)
{
    // The defines block of every feature, the longest there is.
    static const std::size_t kLongestDefines = [] {
        // Measured once by really writing the block with all mask bits set, so the figure follows
        // changes to the names or banners. Using the plain base class avoids re-entering
        // ReserveStart.
        ImmediateShaderSource all;
        AppendEffectDefines(FeatureMask(~0ull, ~0ull), all);
        return all.GetText().size();
    }();
    // The defines banners are already counted in kLongestDefines. The sum affects speed only: a
    // text that outgrows it still grows as usual.
    std::size_t size = GetText().size() + more + kLongestDefines + kMandatoryOpening.size() + kQualityDefines.size() +
                       kMaterialSlotDefines.size() + kMandatoryClosing.size();
    for (std::string_view text : texts)
        size += text.size();
    Reserve(size);
}

void ShaderSource::AppendMandatoryBlock(const MandatoryTexts& texts)
{
    Append(kMandatoryOpening);
    Append(kQualityDefines);
    Append(kMaterialSlotDefines);
    // The fragments follow the defines so that their preprocessor lines can test them. They are
    // joined without a separator, fragment 40 first and 100 last.
    for (std::string_view text : texts)
        Append(text);
    Append(kMandatoryClosing);
}

}  // namespace kor::graphics
