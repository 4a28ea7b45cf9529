#pragma once

#include "graphics/models/DrawSubmission.h"
#include "graphics/models/MaterialRecords.h"
#include "graphics/models/ModelGeometryTypes.h"
#include "graphics/models/ModelLod.h"
#include "graphics/models/UniformBufferHistory.h"
#include "hal/render/shaders/HashedName.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kor::render {
class DrawState;
class GpuQuerySet;
class PipelineState;
class RenderContext;
class ShaderProgram_OGL;
}  // namespace kor::render

namespace kor::graphics {

class SkinningState;

class MeshGroupGeometry;
class PrimitiveGeometry;
class ShaderProgram;

class ModelMaterialSet;

// Binds the two textures of the set's material atlas at the two units under "uTextureAtlas" and
// "uTextureAtlasSettings" where the program has them, and gives the atlas's layout vector in meta
// (cells per side, cell size, 1 / the texture side, mip-level limit less 1). Nothing, meta zero,
// without an atlas or with the first unit -1. True when the atlas was bound.
bool BindMaterialAtlas(render::DrawState& state, ShaderProgram& program, const ModelMaterialSet* set,
                       std::int32_t atlasUnit, std::int32_t settingsUnit, float (&meta)[4]);

// The entry of key in a sorted list, or null.
const HiddenMaterial* FindHiddenMaterial(std::span<const HiddenMaterial> list, std::int32_t key);

// A uniform block of a program and the binding point it is pointed at.
struct ProgramBlockBinding {
    render::HashedName block;
    std::uint32_t binding;
};

// Points every block of blocks that the program declares at its binding point (a GL error raised
// by a binding is reported in debug and test builds); nothing without uniform buffers. Answers how
// many blocks were bound.
std::uint32_t BindProgramBlocks(ShaderProgram& program, std::span<const ProgramBlockBinding> blocks,
                                bool uniformBuffers);

// Constants uploaded only when they change: a new uniform buffer only when the bytes differ from
// the last upload's.
class ChangedConstantUpload {
public:
    explicit ChangedConstantUpload(std::uint32_t buffersPerBlock,
                                  render::UniformBufferSource& source = render::UniformBufferSource::Pooled())
        : m_history(buffersPerBlock, source)
    {
    }
    // A recorded frame may still bind the newest constants: the buffers go once it has run.
    ~ChangedConstantUpload() { m_history.Retire(); }
    ChangedConstantUpload(const ChangedConstantUpload&) = delete;
    ChangedConstantUpload& operator=(const ChangedConstantUpload&) = delete;
    // True when the bytes went into a new buffer.
    bool Upload(const void* data, std::uint32_t size);
    render::BufferInterface_OGL* GetBuffer() const { return m_history.Newest(); }
    // Per frame: buffers superseded long enough ago go back.
    void OnFrameEnd() { m_history.Trim(); }

private:
    UniformBufferHistory m_history;
    std::vector<std::uint8_t> m_last;
    bool m_hasUpload = false;
};

// The billboard program's per-draw constants ("BilloardConsts", 96 bytes).
struct BillboardConsts {
    float modelMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float fade = 0.0f;
    float alphaTestThreshold = -1.0f;
    float spare[2] = {0.0f, 0.0f};
    float atlasMeta[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(BillboardConsts) == 96);

// The model program's per-batch constants ("BatchConsts", 64 bytes).
struct BatchConsts {
    float tint[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float highlightScale = 0.0f;
    float vertexScale = 1.0f;
    float fade = 0.0f;
    float alphaTestThreshold = -1.0f;
    float atlasMeta[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float stippleClipParams[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(BatchConsts) == 64);

// What one indexed draw of a part issues: one multi-draw of runs, the whole index array, or the
// parts of a split query (each between its query's begin and end); or nothing.
struct IndexDrawPlan {
    enum class Kind : std::uint8_t { Nothing, Runs, Whole, Split };
    struct SplitPart {
        std::uint32_t query;
        std::uint32_t firstIndex;
        std::uint32_t indexCount;
    };
    Kind kind = Kind::Nothing;
    IndexRunList runs;
    std::uint32_t indexCount = 0;
    std::vector<SplitPart> parts;
};

// Issues a plan on the context with 16-bit indices (the draw state applied first when the plan
// draws); split parts bracket their draws with the set's queries.
void IssueIndexDrawPlan(render::RenderContext& context, render::DrawState& state, const IndexDrawPlan& plan,
                        render::GpuQuerySet* queries);

// Draws the camera-facing quads of model mesh groups (program type 5).
class BillboardProgram {
public:
    // "VertexTransformData" 18, "BilloardConsts" 19, "VolumetricScatteringConsts" 20.
    static std::span<const ProgramBlockBinding> Blocks();
    static std::uint32_t SetUp(ShaderProgram& program, bool uniformBuffers)
    {
        return BindProgramBlocks(program, Blocks(), uniformBuffers);
    }
    // (t + 0.5) / 255 for a non-zero alpha mode and threshold byte t, else -1.
    static float AlphaThreshold(std::uint8_t alphaMode, std::uint8_t threshold);
    // The runs of a group's ranges: with a hidden list and ranges, neighbouring ranges not hidden
    // merge into runs and a hidden range ends one (all hidden: a multi-draw of no runs); otherwise
    // one run of the whole index array.
    static IndexDrawPlan GatherIndexRuns(std::span<const DrawRange> ranges, const std::vector<HiddenMaterial>* hidden,
                                         std::uint32_t indexCount);

    // One mesh-group batch: the program of its pass entry, the group's uploaded quads, its draw
    // ranges, the model's hidden materials and the per-draw constants.
    struct Batch {
        ShaderProgram* program = nullptr;
        const MeshGroupGeometry* geometry = nullptr;
        std::span<const DrawRange> ranges;
        const std::vector<HiddenMaterial>* hidden = nullptr;
        BillboardConsts consts;
        // The group's bones for a program that moves quads by them (null: the program reads no
        // bones); quads hang on joints as well when the geometry has joints.
        SkinningState* skinning = nullptr;
    };

    explicit BillboardProgram(render::UniformBufferSource& source = render::UniformBufferSource::Pooled())
        : m_consts(UniformBufferHistory::kBillboardProgramBlock, source),
          m_bones(UniformBufferHistory::kBillboardProgramBlock, source)
    {
    }
    // Bone blocks a recorded frame may still read go to the render context's keep-alive list.
    ~BillboardProgram() { m_bones.Retire(); }
    BillboardProgram(const BillboardProgram&) = delete;
    BillboardProgram& operator=(const BillboardProgram&) = delete;
    // Draws the batch on a copy of state with depth test and no depth writes: nothing (and no
    // state touched) while the program is missing or not built or the quads are not uploaded. A
    // skinned batch binds its group's bones at 18 (the draw is skipped when no block could be made
    // for them). Answers whether a draw was issued.
    bool DrawBatch(render::RenderContext& context, const render::DrawState& state, Batch& batch,
                   bool uniformBuffers);
    // The constants: with uniform buffers uploaded when they changed and bound at 19 in both
    // binding groups; without, set as plain uniforms where the program has them.
    void SetUniforms(render::PipelineState& pipeline, ShaderProgram& program, const BillboardConsts& consts,
                     bool uniformBuffers);
    // Per frame end: constant and bone buffers no frame reads any more go back.
    void OnFrameEnd()
    {
        m_consts.OnFrameEnd();
        m_bones.Trim();
    }
    std::uint64_t GetConstUploads() const { return m_uploads; }
    // Draws that bound an animated group's own (posed) bones.
    std::uint64_t GetPosedDraws() const { return m_posedDraws; }

private:
    ChangedConstantUpload m_consts;
    // The bone blocks of groups without a history of their own.
    UniformBufferHistory m_bones;
    std::uint64_t m_uploads = 0;
    std::uint64_t m_posedDraws = 0;
};

// Draws model primitives (program types 0 to 4).
class ModelProgram {
public:
    // "ModelConsts" 18, "BatchConsts" 19, "VertexTransformData" 20, "VolumetricScatteringConsts"
    // 21, "PointLightIndices" 5.
    static std::span<const ProgramBlockBinding> Blocks();
    static std::uint32_t SetUp(ShaderProgram& program, bool uniformBuffers)
    {
        return BindProgramBlocks(program, Blocks(), uniformBuffers);
    }

    struct AlphaInputs {
        std::uint32_t passType = 5;
        std::uint8_t alphaMode = 0;
        std::uint8_t threshold = 0;
        bool alphaEnabled = false;  // the entry has ALPHA_ENABLED
        bool fadingIn = false;      // the model's fade is negative while the view has TRANSITIONS
        bool animating = false;
    };
    // Shadow and QUERY passes cut blended (mode 2) primitives at 90 whatever their byte says;
    // otherwise (t + 0.5) / 255 when anything asks for alpha testing and t is non-zero, else -1.
    static float AlphaThreshold(const AlphaInputs& in);

    // The draws of a primitive's material runs: with a hidden list and runs, the drawable runs
    // merged (mode 0: key absent or not hidden; modes 1 .. 3: key listed, not hidden, and its layer
    // shares a bit with the mode); nothing when none is drawable. Otherwise, with indices, every
    // triangle: in splitParts parts of ceil(T / n) triangles when a split query is given (empty
    // parts left out). A geometry without indices draws nothing.
    static IndexDrawPlan PlanMaterialRuns(std::uint32_t indexCount, std::span<const MaterialRun> runs,
                                          const std::vector<HiddenMaterial>* hidden, std::uint32_t mode,
                                          std::uint32_t splitParts);

    // One primitive batch: the program of its pass entry, its uploaded geometry and runs, the
    // constants, and the model's draw block (its "ModelConsts" buffer, or the matrix for programs
    // without uniform buffers).
    struct Batch {
        ShaderProgram* program = nullptr;
        const PrimitiveGeometry* geometry = nullptr;
        std::span<const MaterialRun> runs;
        const std::vector<HiddenMaterial>* hidden = nullptr;
        std::uint32_t mode = 0;
        std::uint32_t splitParts = 0;
        render::GpuQuerySet* queries = nullptr;
        BatchConsts consts;
        const render::BufferInterface_OGL* modelConsts = nullptr;
        const float* modelMatrix = nullptr;
        // The primitive's bones for a program that moves vertices by them (null: the program
        // reads no bones); smooth when the geometry has skin bones.
        SkinningState* skinning = nullptr;
    };

    explicit ModelProgram(render::UniformBufferSource& source = render::UniformBufferSource::Pooled())
        : m_batchConsts(UniformBufferHistory::kModelProgramBlock, source),
          m_bones(UniformBufferHistory::kModelProgramBlock, source)
    {
    }
    // Bone blocks a recorded frame may still read go to the render context's keep-alive list.
    ~ModelProgram() { m_bones.Retire(); }
    ModelProgram(const ModelProgram&) = delete;
    ModelProgram& operator=(const ModelProgram&) = delete;
    // Draws the batch on a copy of state: nothing (and no state touched) while the program is
    // missing or not built, or the geometry is not uploaded. With uniform buffers the batch
    // constants go up when they changed and bind at 19 with the draw block at 18; without, they go
    // out as plain uniforms. Answers whether a draw was issued.
    bool DrawBatch(render::RenderContext& context, const render::DrawState& state, Batch& batch,
                   bool uniformBuffers);
    // The same on the caller's working copy of a pass's state, which keeps the batch's program,
    // vertex input and blocks afterwards (a pass drawing many batches copies its state once).
    bool DrawBatchInto(render::RenderContext& context, render::DrawState& draw, Batch& batch, bool uniformBuffers);
    // Per frame end: constant and bone buffers no frame reads any more go back.
    void OnFrameEnd()
    {
        m_batchConsts.OnFrameEnd();
        m_bones.Trim();
    }
    std::uint64_t GetBatchUploads() const { return m_uploads; }
    // Draws that bound a skinned primitive's own (posed) bones.
    std::uint64_t GetPosedDraws() const { return m_posedDraws; }

private:
    ChangedConstantUpload m_batchConsts;
    // The bone blocks of parts without a history of their own.
    UniformBufferHistory m_bones;
    std::uint64_t m_uploads = 0;
    std::uint64_t m_posedDraws = 0;
};

}  // namespace kor::graphics
