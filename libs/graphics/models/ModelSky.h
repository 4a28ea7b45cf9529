#pragma once

#include "core/SharedPtr.h"
#include "graphics/models/ModelPrograms.h"
#include "graphics/shaders/FeatureMask.h"
#include "graphics/view/SkyBox.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kor::graphics {

class AssetModel;
class Model;
class PassProgramSource;
class ShaderProgram;

// A sky instance's view of a built model: its first level's primitives drawn in order with the
// model program on the far plane, tinted by the sky's brightness and faded for cross-fades, and in
// the forward pass (the sky's own map) its billboard groups with the billboard program. The model
// is centred on the viewer. Main thread.
class ModelSky final : public SkyModel {
public:
    // model: a runtime model (anything else is never ready). programs: where the model program
    // comes from; null: the renderer's shader manager at draw time.
    explicit ModelSky(kor::shared_ptr<AssetModel> model, PassProgramSource* programs = nullptr);
    ~ModelSky() override;
    ModelSky(const ModelSky&) = delete;
    ModelSky& operator=(const ModelSky&) = delete;

    // The features a sky primitive's program is built with: the model program's own, far plane and
    // tint on, and the scene lighting, shadow, fog, mapping and cut-out features off.
    static FeatureMask ProgramFeatures();
    // The same for one pass's feature set: what the set lacks is dropped, far plane and tint stay
    // on, and HDR scaling goes while the post-process settings have bloom off.
    static FeatureMask PassProgramFeatures(const FeatureMask& features, bool bloom);
    // A billboard group's forward program: its requested features with sunlight following the
    // set's light scattering, intersected with the set, without HDR scaling while bloom is off.
    static FeatureMask GroupProgramFeatures(const FeatureMask& requested, const FeatureMask& features, bool bloom);

    bool IsReady() const override;
    std::vector<std::int32_t> GetPrimitiveOrderKeys() const override;
    void PrepareForPass(std::uint32_t passType, bool bothPasses, float brightness,
                        const FeatureMask& features) override;
    void Draw(Renderer& renderer, render::DrawState& drawState, const RenderList& list, std::uint32_t passType,
              EffectRegistry& registry, float fade, const std::vector<SkyDrawOrder>& order) override;

    const kor::shared_ptr<AssetModel>& GetAsset() const { return m_asset; }
    // The per-instance shading vector: (b, b, b, b) for the last brightness b prepared.
    const std::array<float, 4>& GetShading() const { return m_shading; }
    // Primitives and billboard groups drawn so far.
    std::uint64_t GetBatchCount() const { return m_batches; }
    std::uint64_t GetGroupBatchCount() const { return m_groupBatches; }

    // The program a pass's primitives drew with last (null before), and its features.
    const ShaderProgram* GetPassProgram(std::uint32_t passType) const;
    // The programs the billboard groups drew with last, one per group drawn.
    const std::vector<const ShaderProgram*>& GetGroupPrograms() const { return m_groupsDrawnWith; }

private:
    // A pass's own program (the reflection and forward passes each hold one, asked for again when
    // the pass's feature set changes its mask), built and bound; null until ready.
    ShaderProgram* PassProgram(Renderer& renderer, EffectRegistry& registry, std::uint32_t passType, bool bloom);
    // The billboard program of the compressed or full quad form with mask, built and bound; null
    // until ready.
    ShaderProgram* GroupProgram(EffectRegistry& registry, bool compressed, const FeatureMask& mask);
    void DrawGroups(Renderer& renderer, const render::DrawState& state, EffectRegistry& registry,
                    const math::Matrix4& world, float fade, bool bloom);

    kor::shared_ptr<AssetModel> m_asset;
    Model* m_model = nullptr;
    PassProgramSource* m_programs;
    std::unique_ptr<PassProgramSource> m_shaderPrograms;
    // Per pass (0 reflection, 1 forward): the feature set it was prepared with, the program held
    // and whether its blocks are bound.
    struct PassSlot {
        FeatureMask features;
        bool prepared = false;
        kor::shared_ptr<ShaderProgram> program;
        bool bound = false;
    };
    std::array<PassSlot, 2> m_passes;
    bool m_uniformBuffers = false;
    std::array<float, 4> m_shading{0.0f, 0.0f, 0.0f, 0.0f};
    ModelProgram m_drawer;
    ChangedConstantUpload m_viewBlock;
    std::uint64_t m_batches = 0;
    bool m_drawLogged = false;
    struct GroupSlot {
        FeatureMask mask;
        bool compressed = false;
        kor::shared_ptr<ShaderProgram> program;
        bool bound = false;
    };
    std::vector<GroupSlot> m_groupPrograms;
    std::vector<const ShaderProgram*> m_groupsDrawnWith;
    BillboardProgram m_groupDrawer;
    std::uint64_t m_groupBatches = 0;
};

}  // namespace kor::graphics
