#pragma once

#include "core/math/Matrix.h"
#include "graphics/models/ModelLod.h"
#include "graphics/models/ModelPrograms.h"
#include "graphics/shaders/FeatureMask.h"
#include "graphics/shaders/effects/EffectHost.h"

#include <cstdint>
#include <span>

namespace kor::render {
class DrawState;
class RenderContext;
}  // namespace kor::render

namespace kor::graphics {

class EffectRegistry;
class Model;
class PassProgramSource;

// What a model keeps between draws: its levels of detail and its uploaded draw block.
struct ModelDrawRecord {
    ModelDrawRecord() = default;
    explicit ModelDrawRecord(render::UniformBufferSource& source) : drawBlock(source) {}

    ModelLodLevels levels;
    ModelDrawBlockUpload drawBlock;
};

// Draws ready models into the output of a draw state with the model program's forward type: per
// model the level its distance and projected size choose, its draw block uploaded when it changed,
// and each drawn primitive of that level as one batch. Until the program is built nothing draws
// (and the models keep their records); the same models draw on a later frame. A primitive that an
// animation poses draws with the program that moves vertices by bones, asked for once such a
// primitive is drawn (it stands at rest until that program is built). Drawing thread.
class ModelScenePainter {
public:
    struct Item {
        Model* model = nullptr;
        math::Matrix4 world;
    };
    struct View {
        math::Matrix4 view;
        math::Matrix4 projection;
        FeatureMask features;
    };
    struct Counts {
        std::uint64_t modelsDrawn = 0;
        std::uint64_t batches = 0;
        std::uint64_t drawBlockUploads = 0;
    };

    // programs: where the forward program comes from (asked until it answers one, then polled
    // until built). ownLighting: the program reads the irradiance block and each model draws with
    // its own lighting rows (the painter binds the block itself, with or without a registry).
    ModelScenePainter(PassProgramSource& programs, EffectRegistry* registry, bool uniformBuffers,
                      bool ownLighting = false);

    // Answers how many models drew.
    std::uint32_t Draw(render::RenderContext& context, const render::DrawState& state, const View& view,
                       std::span<const Item> items);
    // Per frame end: constant buffers no frame reads any more go back.
    void OnFrameEnd();
    bool IsProgramReady();
    const Counts& GetCounts() const { return m_counts; }
    // The features of the program the painter asks for without own lighting.
    static FeatureMask ProgramFeatures();
    // The features of this painter's program (posed: the one that moves vertices by bones).
    FeatureMask GetProgramFeatures(bool posed = false) const;
    // Batches drawn with their primitive's posed bones.
    std::uint64_t GetPosedDraws() const { return m_drawer.GetPosedDraws(); }

private:
    // One program of the painter: asked for until the source answers, polled until built, its
    // blocks bound once.
    struct Program {
        kor::shared_ptr<ShaderProgram> program;
        bool bound = false;
    };
    bool IsReady(Program& program, bool posed);
    // Draws on the pass's working state (its program, vertex input and blocks change).
    bool DrawModel(render::RenderContext& context, render::DrawState& state, const View& view, const Item& item);
    // The model's lighting rows into the draw's irradiance block (plain uniforms without buffers).
    void ApplyOwnLighting(render::DrawState& state, ShaderProgram& program, const Model& model);

    PassProgramSource& m_programs;
    EffectRegistry* m_registry;
    bool m_uniformBuffers;
    bool m_ownLighting;
    Program m_plain;
    Program m_posed;
    ModelProgram m_drawer;
    ChangedConstantUpload m_viewBlock;
    EffectBlock m_lightingBlock;
    Counts m_counts;
};

}  // namespace kor::graphics
