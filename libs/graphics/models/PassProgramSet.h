#pragma once

#include "core/SharedPtr.h"
#include "graphics/shaders/FeatureMask.h"
#include "graphics/shaders/ShaderProgram.h"

#include <cstdint>

namespace kor::render {
class Texture_OGL;
class VertexLayout;
}  // namespace kor::render

namespace kor::graphics {

class EffectRegistry;
class ModelMaterialSet;
class ShaderManager;

// Where a pass program set gets its program variants from: the shader manager in the program,
// a counting fake in tests. Main thread.
class PassProgramSource {
public:
    using ProgramHandle = kor::shared_ptr<ShaderProgram>;

    virtual ~PassProgramSource() = default;
    // The program of type for the effective mask (null when there is none).
    virtual ProgramHandle GetProgram(std::uint32_t programType, EffectRegistry* registry, const FeatureMask& mask,
                                     const render::VertexLayout& layout) = 0;
};

// The shader manager's programs, requested with the given build flags.
class ShaderManagerProgramSource final : public PassProgramSource {
public:
    explicit ShaderManagerProgramSource(ShaderManager& shaders, std::uint8_t buildFlags = kBuildAsync)
        : m_shaders(shaders), m_buildFlags(buildFlags)
    {
    }
    ProgramHandle GetProgram(std::uint32_t programType, EffectRegistry* registry, const FeatureMask& mask,
                             const render::VertexLayout& layout) override;

private:
    ShaderManager& m_shaders;
    std::uint8_t m_buildFlags;
};

// The program of one scene pass for one render object: the features it asks for, the features
// in effect at the last submission, and the program variant built for those.
struct PassProgramEntry {
    FeatureMask requested;
    FeatureMask effective;
    kor::shared_ptr<ShaderProgram> program;

    // The held program's id for the draw key; 0 without a program.
    std::uint16_t GetProgramId() const;
};

// Material flag bits read by the model code.
inline constexpr std::uint64_t kMaterialFlag_Fl7Material = 1ull << 0;
inline constexpr std::uint64_t kMaterialFlag_NormalMapping = 1ull << 5;
inline constexpr std::uint64_t kMaterialFlag_CastsShadows = 1ull << 7;
inline constexpr std::uint64_t kMaterialFlag_DrawFlag1 = 1ull << 8;
inline constexpr std::uint64_t kMaterialFlag_Hidden = 1ull << 10;
inline constexpr std::uint64_t kMaterialFlag_Highlight = 1ull << 11;
inline constexpr std::uint64_t kMaterialFlag_OcclusionQuery = 1ull << 12;

// Every render object's material switches and, per scene pass type 0 .. 10, the program entry it
// draws with there. Copied by value inside its owner (the programs are shared by reference
// count), never shared itself. Main thread.
class PassProgramSet {
public:
    static constexpr std::uint32_t kEntryCount = 11;
    // The view filter values.
    static constexpr std::uint8_t kViewAll = 0;
    static constexpr std::uint8_t kViewWithoutGlobalAlbedo = 1;
    static constexpr std::uint8_t kViewWithGlobalAlbedo = 2;

    PassProgramSet() = default;
    PassProgramSet(const PassProgramSet& other);
    PassProgramSet& operator=(const PassProgramSet& other);
    // The programs go from the last entry to the first.
    virtual ~PassProgramSet();

    // Zeroes both masks of every entry and lets their programs go; the header and the pass mask
    // stay.
    virtual void Clear();

    // Whether a view with this feature mask draws the object at all (the view filter).
    bool IsShownInView(const FeatureMask& viewFeatures) const;
    // Whether the object wants to be drawn in some pass of passMask.
    bool WantsPasses(std::uint32_t passMask) const { return (m_passMask & passMask) != 0; }
    // Keeps the program of entry pass when it was built for the entry's effective mask, else asks
    // source for the variant; then polls the program once. Answers the program id (0: none). A pass
    // outside 0 .. 10 changes nothing and answers 0.
    std::uint16_t RefreshProgram(std::uint32_t pass, PassProgramSource& source, std::uint32_t programType,
                                 EffectRegistry* registry, const render::VertexLayout& layout);
    // Whether every program held is built (entries without a program count as built).
    bool AreProgramsBuilt() const;

    std::uint64_t m_materialFlags = 0;
    std::uint8_t m_viewFilter = kViewAll;
    // 0 opaque, 1 alpha-tested, 2 alpha-blended.
    std::uint8_t m_alphaMode = 0;
    std::uint8_t m_materialSwitch = 1;
    // 0: no alpha test; else the program constant is (threshold + 0.5) / 255.
    std::uint8_t m_alphaThreshold = 0;
    std::int32_t m_textureId = -1;
    std::int32_t m_secondTextureId = -1;
    PassProgramEntry m_entries[kEntryCount];
    std::uint32_t m_passMask = 0;

private:
    void ReleasePrograms();
};

// A mesh group's set: adds the material set the model hands in.
class MeshGroupProgramSet final : public PassProgramSet {
public:
    MeshGroupProgramSet() = default;
    MeshGroupProgramSet(const MeshGroupProgramSet&) = default;
    MeshGroupProgramSet& operator=(const MeshGroupProgramSet&) = default;
    ~MeshGroupProgramSet() override;

    // The forward-lighting entry's features for a billboard group (hasBones: the group's geometry
    // uses bone slots), and pass-mask bit 5.
    void RequestForwardFeatures(bool hasBones);

    kor::shared_ptr<ModelMaterialSet> m_materialSet;
};

// A model primitive's set: the material set the model hands in and the texture resolved from the
// texture id. A new set casts shadows (material flag bit 7).
class PrimitiveProgramSet final : public PassProgramSet {
public:
    PrimitiveProgramSet() { m_materialFlags |= kMaterialFlag_CastsShadows; }
    PrimitiveProgramSet(const PrimitiveProgramSet&) = default;
    PrimitiveProgramSet& operator=(const PrimitiveProgramSet&) = default;
    ~PrimitiveProgramSet() override;

    // Also lets the resolved texture go.
    void Clear() override;
    // The requested features and pass-mask bits of the passes a model primitive draws in
    // (forward lighting, reflection, geometry, query, both shadow maps, minimap, highlight): each
    // pass's fixed list, layered materials adding their two features to the lit passes, and the
    // texture atlas only with a material set (the point-light shadow map: only for alpha-tested or
    // blended primitives with one; the sun's shadow map always asks for it).
    void BuildPassFeatures();

    kor::shared_ptr<ModelMaterialSet> m_materialSet;
    kor::shared_ptr<render::Texture_OGL> m_texture;
};

}  // namespace kor::graphics
