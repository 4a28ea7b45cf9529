#pragma once

#include "graphics/shaders/FeatureMask.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

namespace kor {

// The text of one program stage under construction: append-only, taken out as a string when done.
// Lives on the stack of the building call; not shared between threads.
class ImmediateShaderSource {
public:
    // An empty text (a caller that writes its own header).
    ImmediateShaderSource() = default;
    // Starts with the given GLSL header (render::ShaderUtils::BuildShaderHeader for the device's
    // language level, the stage and the header flags).
    explicit ImmediateShaderSource(std::string_view header) : m_text(header) {}
    // Starts with the GLSL header for the render device's language level, the stage (GL stage
    // value: render::kGLVertexShader, kGLFragmentShader or kGLComputeShader) and the header flags.
    // Needs the probed render device (GL thread or any thread after probing).
    ImmediateShaderSource(std::uint16_t stage, std::int32_t headerFlags);
    virtual ~ImmediateShaderSource() = default;

    void Append(const char* text) { m_text.append(text ? text : ""); }
    void Append(const char* text, std::size_t length) { m_text.append(text, length); }
    void Append(std::string_view text) { m_text.append(text); }

    const std::string& GetText() const { return m_text; }
    // Moves the text out; the source is empty afterwards.
    std::string TakeText() { return std::move(m_text); }

protected:
    // Room for at least this many characters in all, so that appending up to there copies nothing.
    void Reserve(std::size_t characters) { m_text.reserve(characters); }

private:
    std::string m_text;
};

}  // namespace kor

namespace kor::graphics {

// Where the stored fragment texts come from, by index (0-187); an unknown index gives an empty view.
class FragmentTexts {
public:
    virtual ~FragmentTexts() = default;
    virtual std::string_view GetFragment(std::uint32_t index) = 0;
};

class ShaderSourceProvider;

// A program stage text of the program manager: the header, the defines of the feature mask and the
// mandatory block, after which providers, effects and passes append their pieces and the main text.
class ShaderSource : public ImmediateShaderSource {
public:
    // The mandatory fragments are the stored fragments 40, 9, 55, 141 and 100, in that order.
    static constexpr std::uint32_t kMandatoryFragments[] = {40, 9, 55, 141, 100};

    // Header, then the defines block of the whole mask, then the mandatory block. The fragment
    // texts are read during construction only.
    ShaderSource(std::string_view header, const FeatureMask& mask, FragmentTexts& fragments);
    // The same with the render device's header for the stage and header flags.
    ShaderSource(std::uint16_t stage, const FeatureMask& mask, std::int32_t headerFlags, FragmentTexts& fragments);
    // The same with the program's stored fragments (ShaderLibrary::Get()).
    ShaderSource(std::uint16_t stage, const FeatureMask& mask, std::int32_t headerFlags);

    // Header, then the provider's defines block (the mask restricted to the provider's two sets),
    // then the mandatory block.
    ShaderSource(const ShaderSourceProvider& provider, std::string_view header, const FeatureMask& mask,
                 FragmentTexts& fragments);
    ShaderSource(const ShaderSourceProvider& provider, std::uint16_t stage, const FeatureMask& mask,
                 std::int32_t headerFlags, FragmentTexts& fragments);
    ShaderSource(const ShaderSourceProvider& provider, std::uint16_t stage, const FeatureMask& mask,
                 std::int32_t headerFlags);

    // The "Effect Defines" block: the banner, "#define NAME" for each feature 0-95 set in the mask,
    // ascending, and the closing banner. Bits 96-127 never produce a line.
    static void AppendEffectDefines(const FeatureMask& mask, ImmediateShaderSource& source);

    // The "Mandatory Shader Fragments" block: the quality and material-slot defines and the five
    // mandatory fragment texts, unchanged.
    virtual void AppendMandatoryFragments(FragmentTexts& fragments);

private:
    using MandatoryTexts = std::string_view[std::size(kMandatoryFragments)];
    static void ReadMandatoryTexts(FragmentTexts& fragments, MandatoryTexts& texts);
    // Reserves room for what the text holds already, more characters, the defines block of any mask
    // and the mandatory block of texts.
    void ReserveStart(const MandatoryTexts& texts, std::size_t more);
    void AppendMandatoryBlock(const MandatoryTexts& texts);
};

// The source of one stage of a program type. It carries the features the type understands: a
// requested feature becomes a define in the stage's text only when it is in one of the two sets.
class ShaderSourceProvider {
public:
    ShaderSourceProvider(const FeatureMask& baseFeatures, const FeatureMask& optionalFeatures)
        : m_baseFeatures(baseFeatures), m_optionalFeatures(optionalFeatures)
    {
    }
    virtual ~ShaderSourceProvider() = default;

    // Writes the stage's complete text for the requested mask into text (replacing what it held)
    // and returns it. headerFlags pass through to the GLSL header.
    virtual std::string& BuildSource(std::string& text, const FeatureMask& requested, std::int32_t headerFlags) = 0;

    // The features of the request that this stage defines: requested AND (base OR optional).
    FeatureMask DefinedFeatures(const FeatureMask& requested) const
    {
        return requested & (m_baseFeatures | m_optionalFeatures);
    }
    // The "Effect Defines" block of DefinedFeatures(requested), for a source started with the bare
    // GLSL header.
    void AppendDefines(ImmediateShaderSource& source, const FeatureMask& requested) const
    {
        ShaderSource::AppendEffectDefines(DefinedFeatures(requested), source);
    }

    FeatureMask m_baseFeatures;
    FeatureMask m_optionalFeatures;
};

}  // namespace kor::graphics
