#pragma once

#include "graphics/models/PassProgramSet.h"
#include "graphics/shaders/FeatureMask.h"
#include "graphics/shaders/ShaderProgram.h"

#include <array>
#include <cstdint>
#include <memory>

namespace kor::render {
class VertexLayout;
}

namespace kor::graphics {

class EffectRegistry;
class ProgramBinder;
class ShaderManager;

// Program types of the terrain and water programs.
inline constexpr std::uint32_t kTerrainProgram_Lit = 6;
inline constexpr std::uint32_t kTerrainProgram_Geometry = 7;
inline constexpr std::uint32_t kTerrainProgram_Shadow = 8;
inline constexpr std::uint32_t kWaterProgram_Lit = 9;
inline constexpr std::uint32_t kWaterProgram_DepthOnly = 10;

// Draw layers of the terrain and water draw keys.
inline constexpr std::uint32_t kTerrainDrawLayer = 4;
inline constexpr std::uint32_t kTerrainDrawLayer_Fading = 1;
inline constexpr std::uint32_t kWaterDrawLayer = 2;

// The 64-bit key of a terrain or water draw for a bucket of sortMode (0 .. 5; any other mode gives
// 0): draw layer, the program's key and the view depth (0 when not above 0, else rounded half up).
std::uint64_t MakeDrawSortKey(std::int32_t sortMode, std::uint32_t layer, std::uint16_t program, float viewDepth);

// Where terrain and water programs come from: the program manager in the program, a counting fake
// in tests. flags are the build flags, pass the scene pass the program is for. Main thread.
class TerrainProgramSource {
public:
    using ProgramHandle = kor::shared_ptr<ShaderProgram>;
    virtual ~TerrainProgramSource() = default;
    virtual ProgramHandle GetProgram(std::uint32_t programType, EffectRegistry* registry, const FeatureMask& mask,
                                     const render::VertexLayout& layout, std::uint8_t flags, std::uint8_t pass) = 0;
};

class ShaderManagerTerrainSource final : public TerrainProgramSource {
public:
    explicit ShaderManagerTerrainSource(ShaderManager& shaders) : m_shaders(shaders) {}
    ProgramHandle GetProgram(std::uint32_t programType, EffectRegistry* registry, const FeatureMask& mask,
                             const render::VertexLayout& layout, std::uint8_t flags, std::uint8_t pass) override;

private:
    ShaderManager& m_shaders;
};

// The program manager's source of a program object, made again when the manager changes.
class ShaderManagerSourceSlot {
public:
    // Null without a manager.
    TerrainProgramSource* For(ShaderManager* shaders);

private:
    std::unique_ptr<ShaderManagerTerrainSource> m_source;
    ShaderManager* m_manager = nullptr;
};

// What a program choice reads of the view and the renderer besides the view's features.
struct TerrainProgramChoice {
    TerrainProgramSource* source = nullptr;
    EffectRegistry* registry = nullptr;
    // Finishes each program once it is ready (the renderer's terrain or water program); may be null.
    ProgramBinder* binder = nullptr;
    // The renderer's current settings: their HDR-scale byte.
    bool hdrScale = true;
    // The square's point-light index record was found.
    bool pointLightsFound = false;
};

// The pass programs of one terrain patch: the pass masks it starts with (no texture atlas or
// viewport map until those are known), the passes it takes part in (0, 2, 3, 5, 6, 10) and, per
// pass, the program chosen for the effective mask. Main thread.
class TerrainMaterial final : public PassProgramSet {
public:
    TerrainMaterial();
    TerrainMaterial(const TerrainMaterial&) = default;
    TerrainMaterial& operator=(const TerrainMaterial&) = default;
    ~TerrainMaterial() override;

    // The program of pass (0, 2, 3, 5, 6 or 10) for a view with features: the pass mask brought up
    // to date, the effective mask taken, and a program asked for only when that mask or the held
    // program changed; the program is then polled. Answers the program's key (0: none).
    std::uint16_t ChooseProgram(std::uint32_t pass, const FeatureMask& features, const TerrainProgramChoice& choice)
    {
        return ChooseProgram(pass, features, choice, SwitchesOf(choice));
    }
    // The same with the choice's switches (SwitchesOf) worked out once for all passes.
    std::uint16_t ChooseProgram(std::uint32_t pass, const FeatureMask& features, const TerrainProgramChoice& choice,
                                std::uint64_t switches)
    {
        // Inline for the common case: the same inputs as the pass's last choice and a settled
        // program (built, blocks bound, set up), which has nothing left to poll.
        if (pass < kEntryCount) {
            const PassProgramEntry& entry = m_entries[pass];
            const ChoiceInputs& last = m_lastChoice[pass];
            const ShaderProgram* held = entry.program.Get();
            if (held != nullptr && last.switches == switches && last.source == choice.source &&
                last.features == features && last.requested == entry.requested &&
                held->gl.GetState() != render::ProgramState_LinkPending && held->effectsBound && held->setupDone)
                return static_cast<std::uint16_t>(held->serial);
        }
        return ChooseProgramAfresh(pass, features, choice, switches);
    }

    std::int32_t m_viewportMapId = -1;
    // The patch has a material set in the atlas.
    bool m_hasMaterialSet = false;

    // The choice's switches in one word, compared at once: the viewport-map id (low 32 bits), the
    // material set, HDR scale and found point lights (bits 32-34) and bit 35, set in every made choice.
    std::uint64_t SwitchesOf(const TerrainProgramChoice& choice) const
    {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(m_viewportMapId)) |
               static_cast<std::uint64_t>(m_hasMaterialSet) << 32 | static_cast<std::uint64_t>(choice.hdrScale) << 33 |
               static_cast<std::uint64_t>(choice.pointLightsFound) << 34 | std::uint64_t{1} << 35;
    }

private:
    std::uint16_t ChooseProgramAfresh(std::uint32_t pass, const FeatureMask& features,
                                      const TerrainProgramChoice& choice, std::uint64_t switches);

    // What a pass's last choice was made from: the same view features and switches with the pass
    // mask untouched since give the same program, polled again without the masks worked out.
    struct ChoiceInputs {
        FeatureMask features;
        FeatureMask requested;
        const TerrainProgramSource* source = nullptr;
        // SwitchesOf at the choice; 0 before the first.
        std::uint64_t switches = 0;
    };
    std::array<ChoiceInputs, kEntryCount> m_lastChoice{};
};

}  // namespace kor::graphics
