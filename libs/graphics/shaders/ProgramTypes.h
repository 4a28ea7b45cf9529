#pragma once

#include "graphics/shaders/FeatureMask.h"
#include "graphics/shaders/ShaderSnippets.h"
#include "graphics/shaders/ShaderSource.h"

#include "hal/render/DeviceCaps.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kor::graphics {

// The program types: each fixes the source providers of its two stages.
enum class ProgramType : std::uint32_t {
    ModelGeometry,
    ModelHighlight,
    ModelNormal,
    ModelShadow,
    ModelPointShadow,
    ModelBillboard,
    Terrain,
    TerrainNormal,
    TerrainShadow,
    Water,
    WaterDepthOnly,
    Particle,
    ParticleShadow,
    ParticleDistortion,
    ParticleOverdraw,
    Gui,
    Line,
    SkyBox,
    TextureToQuad,
    GeometryAwareBlur,
    Hbao,
    Ssao,
    LightProbe,
    CubeMapBlend,
    ShadowCascadeSelection,
    DepthDownsample,
    DepthDownsamplePacked,
    Bicubic,
    Lanczos,
    Count
};
inline constexpr std::uint32_t kProgramTypeCount = static_cast<std::uint32_t>(ProgramType::Count);

// The type's name ("ModelGeometry"), or "Unknown" for a number of kProgramTypeCount or more.
const char* GetProgramTypeName(std::uint32_t type);

class SourceTextCache;

// What one source build reads besides the provider and the request: the capabilities for the GLSL
// header and for the generated blocks, the stored fragment texts, and optionally a list that
// receives the name of every piece appended, in order (a stored fragment as its index in decimal,
// a generated block or borrowed block by its name, a literal line as its text, the start as
// "full", "full-all", "plain" or "bare" followed by ":" and the header flags).
struct SourceContext {
    render::DeviceCaps deviceCaps;
    SourceCapabilities caps;
    FragmentTexts* fragments = nullptr;  // null: the program's stored fragments
    std::vector<std::string>* pieces = nullptr;
    // Optionally the text of every piece, in the same order (the start's text as one piece).
    std::vector<std::string>* pieceTexts = nullptr;

    SourceContext();
    // A copy starts with an empty cache of its own, so it may change its capabilities before use.
    SourceContext(const SourceContext& other);
    SourceContext& operator=(const SourceContext& other);
    ~SourceContext();

    // The probed render device's capabilities and vendor (none: every capability off).
    static SourceContext FromDevice();

    // Texts built or read once and reused by later builds with this context: the starts, the
    // generated blocks and the stored fragments. Set the capabilities before the first build and
    // take a new context after the fragment library is cleared. One thread at a time.
    mutable std::unique_ptr<SourceTextCache> cache;
};

class StageWriter;
// Writes one stage's text: a start, then the stage's pieces.
using StageWriteFunction = void (*)(StageWriter& writer, std::int32_t headerFlags);

// One stage of one program type. Holds nothing but its stage, its two feature sets and the
// function that writes its text; building is a pure function of those, the request, the header
// flags and the capabilities.
class ProgramSourceProvider final : public ShaderSourceProvider {
public:
    ProgramSourceProvider(std::uint16_t stage, const FeatureMask& baseFeatures, const FeatureMask& optionalFeatures,
                          StageWriteFunction write);

    // With the render device's capabilities.
    std::string& BuildSource(std::string& text, const FeatureMask& requested, std::int32_t headerFlags) override;
    std::string& BuildSource(std::string& text, const FeatureMask& requested, std::int32_t headerFlags,
                             const SourceContext& context) const;

    std::uint16_t GetStage() const { return m_stage; }

private:
    std::uint16_t m_stage;
    StageWriteFunction m_write;
};

struct ProgramTypeEntry {
    ProgramSourceProvider* vertex;
    ProgramSourceProvider* fragment;
};
using ProgramTypeTable = std::array<ProgramTypeEntry, kProgramTypeCount>;

// The table of program types, vertex provider first. Built at the first call (so no order of
// start-up objects can find it unfilled), read-only afterwards; the providers live until exit.
// Any thread.
const ProgramTypeTable& RegisterShaderPrograms();
// The entry of a type, or null for a number of kProgramTypeCount or more.
const ProgramTypeEntry* FindProgramType(std::uint32_t type);

// Builds a stage's text piece by piece for a provider and a request.
class StageWriter {
public:

    // Whether the request holds the feature (providers test the request, not the reduced mask).
    bool Has(Feature feature) const { return m_requested.Test(feature); }
    const FeatureMask& Requested() const { return m_requested; }
    const SourceCapabilities& Caps() const { return m_context.caps; }

    // The four starts: header, the defines of the request within the provider's sets and the
    // mandatory fragments; the same with every requested define; header and defines only; the
    // header alone.
    void StartFull(std::int32_t headerFlags);
    void StartFullUnreduced(std::int32_t headerFlags);
    void StartPlain(std::int32_t headerFlags);
    void StartBare(std::int32_t headerFlags);

    void Fragment(std::uint32_t index);
    void Piece(std::string_view name, std::string_view text);
    void Line(std::string_view text);

    // Pieces shared by several providers.
    void ViewTransforms();
    void Sunlight();
    void SunlightShadows();
    void SunShadowFunctions();
    void PointLightShadows();
    void PointLightShadowFunctions();
    void PointLightIndexDefines();
    void IrradianceBlock();
    void EvaluateSH();
    void HDRScale();
    void VertexTransformData();
    void CausticsConsts();
    void AtlasSamplers();
    void AtlasLookup(AtlasLookupMode mode);
    // Fragment "Shared/TextureSettingsFL7.inc" with FL7_MATERIAL requested, else the plain one.
    void TextureSettings();
    void ModelConsts();
    void BatchConsts();
    void TerrainConsts();
    void ParticleConsts();
    void DebugSnippet();
    void StippleClipDefines();
    void StippleCutoutBlock();
    void CubeSrgbHelpers();

private:
    friend class ProgramSourceProvider;
    // Writes into text, replacing what it held (its room is reused).
    StageWriter(const ProgramSourceProvider& provider, const FeatureMask& requested, const SourceContext& context,
                std::string& text);

    bool Recording() const { return m_context.pieces || m_context.pieceTexts; }
    void Record(std::string_view piece, std::string_view text);
    // The start text of the kind for the flags, built once per context.
    void Start(int kind, std::int32_t headerFlags);
    void CachedPiece(std::string_view name, const std::string& (*build)(SourceTextCache&, const SourceCapabilities&));

    const ProgramSourceProvider& m_provider;
    const FeatureMask& m_requested;
    const SourceContext& m_context;
    SourceTextCache& m_cache;
    std::string& m_text;
};

}  // namespace kor::graphics
