/*
 * Builds the set of small GL programs from a table that gives each slot its two shader fragments,
 * vertex layout and required device feature. Get makes the shared set on first use: the
 * constructor registers it with the device, then Create builds slot after slot and ties the
 * constant block to binding 0. At draw time SetUniforms either uploads the constants through a
 * content-hash cache and binds the buffer, or sets loose uniforms, depending on the constant size
 * that Create recorded. Cached buffers age with each presented frame, and DestroyShared takes the
 * set down again.
 */
#include "hal/render/primitives/PrimitiveShaders.h"

#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/primitives/PrimitiveFragments.h"
#include "hal/render/primitives/OGL/ProgramBlocks_OGL.h"
#include "hal/render/shaders/HashedName.h"
#include "hal/render/shaders/ShaderUtils.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/vertex/VertexAttribute.h"
#include "hal/render/vertex/VertexFormat.h"

#include <mutex>
#include <span>
#include <string>

namespace kor::render {

namespace {

using graphics::VertexAttribute;

constexpr std::uint8_t kFloat2 = static_cast<std::uint8_t>(VertexFormat::Float2);
constexpr std::uint8_t kFloat3 = static_cast<std::uint8_t>(VertexFormat::Float3);
constexpr std::uint8_t kFloat4 = static_cast<std::uint8_t>(VertexFormat::Float4);

enum LayoutKind { Layout_P, Layout_PC, Layout_PT, Layout_PTC, Layout_PT4C };

// Attribute names have to equal the "in" variables of the vertex stages. Their order, position
// then texture coordinates then colour, is also the order of the floats in the quad vertex arrays
// of QuadGeometry.cpp.
const VertexAttribute kP[] = {{"aPos", 0, kFloat3, false, 1, 0}};
const VertexAttribute kPC[] = {{"aPos", 0, kFloat3, false, 1, 0}, {"aColour", 0, kFloat4, false, 11, 0}};
const VertexAttribute kPT[] = {{"aPos", 0, kFloat3, false, 1, 0}, {"aTexCoord", 0, kFloat2, false, 6, 0}};
const VertexAttribute kPTC[] = {{"aPos", 0, kFloat3, false, 1, 0},
                                {"aTexCoord", 0, kFloat2, false, 6, 0},
                                {"aColour", 0, kFloat4, false, 11, 0}};
// The four coordinate sets differ only in name and in the last field, 0 to 3.
const VertexAttribute kPT4C[] = {{"aPos", 0, kFloat3, false, 1, 0},
                                 {"aTexCoord0", 0, kFloat2, false, 6, 0},
                                 {"aTexCoord1", 0, kFloat2, false, 6, 1},
                                 {"aTexCoord2", 0, kFloat2, false, 6, 2},
                                 {"aTexCoord3", 0, kFloat2, false, 6, 3},
                                 {"aTexBlendWeights", 0, kFloat4, false, 15, 0},
                                 {"aColour", 0, kFloat4, false, 11, 0}};

std::span<const VertexAttribute> LayoutAttributes(LayoutKind kind)
{
    switch (kind) {
    case Layout_P:
        return kP;
    case Layout_PC:
        return kPC;
    case Layout_PT:
        return kPT;
    case Layout_PTC:
        return kPTC;
    case Layout_PT4C:
        return kPT4C;
    }
    // Reached only by a value outside the enum; an empty span then describes no attributes.
    return {};
}

// The device feature a slot depends on; ConditionHolds maps each value to a capability flag.
enum Condition { Always, Multisample, TextureArray, ImageLoadStore, DepthTexture, Texture3D };

// One row of the slot table. The vertex and fragment names leave out the "primitives/" prefix,
// which BuildSlot adds.
struct SlotInfo {
    const char* name;
    const char* vertex;
    const char* fragment;
    LayoutKind layout;
    std::int32_t headerFlags;
    Condition condition;
};

constexpr std::int32_t kNoColour = ShaderHeaderFlag_NoPixelOutput;

// Rows are indexed by PrimitiveShaderSlot, so their order must follow that enum exactly. A row out
// of place would give a slot another slot's shaders and layout.
const SlotInfo kSlots[PrimShader_Count] = {
    {"PRIM_SHADER_POS", "Position.vs", "Position.fs", Layout_P, kNoColour, Always},
    {"PRIM_SHADER_COLOUR", "Colour.vs", "Colour.fs", Layout_PC, 0, Always},
    {"PRIM_SHADER_COLOUR_UNIFORM", "ColourUniform.vs", "ColourUniform.fs", Layout_PC, 0, Always},
    {"PRIM_SHADER_UV", "UV.vs", "UV.fs", Layout_PT, 0, Always},
    {"PRIM_SHADER_UV_EXPLICITDEPTH", "UVExplicitDepth.vs", "UVExplicitDepth.fs", Layout_PT, 0, Always},
    {"PRIM_SHADER_UV_EXPLICITDEPTH_MULTISAMPLE", "UVExplicitDepth.vs", "UVExplicitDepthMS.fs", Layout_PT, 0,
     Multisample},
    {"PRIM_SHADER_UV_COLOUR", "UVColour.vs", "UVColour.fs", Layout_PTC, 0, Always},
    {"PRIM_SHADER_UV_COLOUR_ARRAY", "UVColour.vs", "UVColourArray.fs", Layout_PTC, 0, TextureArray},
    {"PRIM_SHADER_UV_COLOUR_MULTISAMPLE", "UVColour.vs", "UVColourMS.fs", Layout_PTC, 0, Multisample},
    {"PRIM_SHADER_UV_COLOUR_UINT", "UVColour.vs", "UVColourUint.fs", Layout_PTC, 0, ImageLoadStore},
    {"PRIM_SHADER_UV4_COLOUR", "UVColour4.vs", "UVColour4.fs", Layout_PT4C, 0, Always},
    {"PRIM_SHADER_UV_DEPTH", "UVDepth.vs", "UVDepth.fs", Layout_PT, kNoColour, DepthTexture},
    {"PRIM_SHADER_UV_SRGB", "UV.vs", "UVsRGB.fs", Layout_PT, 0, Always},
    {"PRIM_SHADER_IMAGECUBE", "ImageCube.vs", "ImageCube.fs", Layout_PTC, 0, Always},
    {"PRIM_SHADER_IMAGE2D_DEPTH", "Image2D.vs", "Image2DDepth.fs", Layout_PTC, 0, Always},
    {"PRIM_SHADER_IMAGE2D_DEPTH_MULTISAMPLE", "Image2D.vs", "Image2DDepthMS.fs", Layout_PTC, 0, Multisample},
    {"PRIM_SHADER_IMAGE2D_SEPARATE_RGBA", "Image2D.vs", "Image2DSeparateRGBA.fs", Layout_PTC, 0, Always},
    {"PRIM_SHADER_IMAGECUBE_DEPTH", "ImageCube.vs", "ImageCubeDepth.fs", Layout_PTC, 0, Always},
    {"PRIM_SHADER_IMAGE3D", "Image3D.vs", "Image3D.fs", Layout_PTC, 0, Texture3D},
    {"PRIM_SHADER_REGION_UV", "RegionUV.vs", "UV.fs", Layout_PT, 0, Always},
    {"PRIM_SHADER_REGION_UV_DEPTH", "RegionUVDepth.vs", "UVDepth.fs", Layout_PT, kNoColour, DepthTexture},
    {"PRIM_SHADER_REGION_UV_SRGB", "RegionUV.vs", "UVsRGB.fs", Layout_PT, 0, Always},
    {"PRIM_SHADER_REGION_UV_COLOUR_MULTISAMPLE", "RegionUVColour.vs", "UVColourMS.fs", Layout_PTC, 0,
     Multisample},
};

// The build order: the unconditional slots first, stopping at the first failure; then the
// conditional ones, each only while everything so far succeeded.
constexpr std::int32_t kUnconditionalOrder[] = {0, 1, 2, 3, 12, 4, 6, 10, 14, 16, 13, 17, 19, 21};
// These 9 slots and the 14 above cover all 23 exactly once. A new slot has to join one of the two
// lists, or it is never built.
constexpr std::int32_t kConditionalOrder[] = {18, 5, 8, 15, 22, 9, 7, 11, 20};

bool ConditionHolds(const DeviceCaps& caps, Condition condition)
{
    switch (condition) {
    case Always:
        return true;
    case Multisample:
        return caps.m_GLTextureMultisample;
    case TextureArray:
        return caps.m_GLTextureArray;
    case ImageLoadStore:
        return caps.m_GLShaderImageLoadStore;
    case DepthTexture:
        return caps.m_GLDepthTexture;
    case Texture3D:
        return caps.m_GLTexture3D;
    }
    return false;
}

const HashedName kBlockName("PrimitiveShaderConsts");
const HashedName kWorldMat("uWorldMat");
const HashedName kViewProjMat("uViewProjMat");
const HashedName kColour("uColour");
const HashedName kSrcUVRegion("uSrcUVRegion");
const HashedName kExplicitDepth("uExplicitDepth");
const HashedName kSliceZ("uSliceZ");
const HashedName kCubemapFace("uCubemapFace");

// g_creationMutex lets one thread at a time build the set, while g_sharedMutex guards only the
// pointer and is held briefly. Where both are needed, the creation mutex is taken first.
std::mutex g_creationMutex;
std::mutex g_sharedMutex;
PrimitiveShaders* g_shared = nullptr;

}  // namespace

PrimitiveShaderConsts PrimitiveShaderConsts::Identity()
{
    PrimitiveShaderConsts constants;
    // Steps of five walk the diagonal of a 4x4 matrix: elements 0, 5, 10 and 15.
    for (int i = 0; i < 4; ++i) {
        constants.worldMat[i * 5] = 1.0f;
        constants.viewProjMat[i * 5] = 1.0f;
    }
    return constants;
}

PrimitiveShaders::PrimitiveShaders()
{
    // Every slot starts with an unbuilt program object, so GetProgram can dereference any valid
    // slot, including one whose device feature is missing.
    for (auto& program : m_programs)
        program = std::make_unique<ShaderProgram_OGL>();
    // The listener reaches the constant cache through this pointer, so it is set before the
    // listener is handed to the device.
    m_listener.owner = this;
    kind = 1;
    if (RenderDevice* device = RenderDevice::Get()) {
        device->RegisterResource(this);
        registered = true;
        device->AddListener(&m_listener);
        m_listener.registered = true;
    }
}

PrimitiveShaders::~PrimitiveShaders()
{
    ReleaseConstants();
    ReleasePrograms();
    for (std::int32_t slot = PrimShader_Count - 1; slot >= 0; --slot)
        m_layouts[slot].Reset();
    for (std::int32_t slot = PrimShader_Count - 1; slot >= 0; --slot)
        m_programs[slot].reset();
}

const char* PrimitiveShaders::GetProgramName(std::int32_t slot)
{
    return slot >= 0 && slot < PrimShader_Count ? kSlots[slot].name : "";
}

// Replaces the slot's layout and program, then builds from generated header plus fragment text.
// The slot must be in range, as it is not checked here.
bool PrimitiveShaders::BuildSlot(std::int32_t slot)
{
    const SlotInfo& info = kSlots[slot];
    const std::span<const VertexAttribute> attributes = LayoutAttributes(info.layout);
    m_layouts[slot] = kor::MakeShared<VertexLayout>(attributes.data(), attributes.size());

    const RenderDevice* device = RenderDevice::Get();
    const DeviceCaps caps = device ? device->deviceCaps : DeviceCaps{};
    // The fragments carry no header of their own, so each stage starts with one made for this
    // device's capabilities and GLSL version.
    std::string vertex = ShaderUtils::BuildShaderHeader(caps, caps.m_glslMajor, caps.m_glslMinor, kGLVertexShader,
                                                        info.headerFlags);
    vertex += GetPrimitiveFragment(std::string("primitives/") + info.vertex);
    std::string fragment = ShaderUtils::BuildShaderHeader(caps, caps.m_glslMajor, caps.m_glslMinor,
                                                          kGLFragmentShader, info.headerFlags);
    fragment += GetPrimitiveFragment(std::string("primitives/") + info.fragment);

    m_programs[slot] = std::make_unique<ShaderProgram_OGL>(info.name);
    // The build is started with the async flag, which is why Create calls WaitUntilReady before it
    // asks for GL names or block indices.
    return m_programs[slot]->Build(vertex, fragment, *m_layouts[slot], ProgramBuildFlag_Async);
}

bool PrimitiveShaders::Create()
{
    const RenderDevice* device = RenderDevice::Get();
    if (!device)
        return false;
    const DeviceCaps& caps = device->deviceCaps;

    bool ok = true;
    for (std::int32_t slot : kUnconditionalOrder) {
        if (!BuildSlot(slot)) {
            ok = false;
            break;
        }
    }
    for (std::int32_t slot : kConditionalOrder) {
        if (!ok)
            break;
        // A missing feature skips the slot and leaves ok true, so it does not count as a failure.
        if (ConditionHolds(caps, kSlots[slot].condition))
            ok = BuildSlot(slot);
    }

    // With uniform buffers available, every program's block is tied to binding 0, the same slot
    // that SetUniforms fills. The non-zero size is what steers SetUniforms to the buffer path.
    if (caps.m_GLUniformBufferObject) {
        m_constantsSize = kConstantsSize;
        for (auto& program : m_programs) {
            program->WaitUntilReady();
            // Slots that were skipped or never reached have no GL program, and so no block to
            // bind.
            if (program->GetGLProgram() == 0)
                continue;
            const std::int32_t block = program->GetUniformBlockIndex(kBlockName);
            if (block >= 0)
                BindUniformBlock(program->GetGLProgram(), block, 0);
        }
    }

    // Programs that did build are released too, so a failed set is not left half usable. The
    // objects stay in place and GetProgram remains valid to call.
    if (!ok) {
        ReleaseConstants();
        ReleasePrograms();
    }
    return ok;
}

void PrimitiveShaders::ReleaseConstants()
{
    // The buffers go back to the pool before the entries that hold them are dropped.
    for (auto& [hash, entry] : m_constants.m_entries)
        BufferPool::RecycleUniformBuffer(entry.buffer);
    m_constants.m_entries.clear();
    // The last-entry shortcut has to go with the entries, or SetUniforms could bind a buffer that
    // is already recycled.
    m_constants.m_lastEntry = nullptr;
    m_constants.m_lastHash = 0;
}

void PrimitiveShaders::ReleasePrograms()
{
    for (auto& program : m_programs)
        program->Release();
}

void PrimitiveShaders::FrameListener::OnFramePresented() { owner->m_constants.Age(); }

PrimitiveShaders* PrimitiveShaders::Get()
{
    if (PrimitiveShaders* shared = Find())
        return shared;
    // The set is made outside the pointer's lock: making it takes the device's registry lock,
    // under which the device's release of everything takes the pointer's lock.
    std::lock_guard<std::mutex> creation(g_creationMutex);
    // A second look, because another thread may have finished the set while this one waited for
    // the creation mutex.
    if (PrimitiveShaders* shared = Find())
        return shared;
    // Nothing is stored in this case, so a later call tries again once a device exists.
    if (!RenderDevice::Get())
        return nullptr;
    auto* created = new PrimitiveShaders();
    // The set is published whatever Create returns, so callers can receive one whose programs have
    // no GL name.
    created->Create();
    // Published only after the build, so Find never hands out a set still under construction.
    std::lock_guard<std::mutex> lock(g_sharedMutex);
    g_shared = created;
    return created;
}

// The lock covers reading the pointer only. It does not keep the set alive, so callers must not
// use the result across DestroyShared.
PrimitiveShaders* PrimitiveShaders::Find()
{
    std::lock_guard<std::mutex> lock(g_sharedMutex);
    return g_shared;
}

void PrimitiveShaders::DestroyShared()
{
    PrimitiveShaders* shared = nullptr;
    {
        // The pointer is detached under the lock and the set deleted after it is let go. Find
        // therefore returns null during teardown, and the destructor runs without this mutex held.
        std::lock_guard<std::mutex> lock(g_sharedMutex);
        shared = g_shared;
        g_shared = nullptr;
    }
    delete shared;
}

namespace PrimitiveShader {

void SetUniforms(PrimitiveShaders& shaders, DrawState& state, ShaderProgram_OGL& program,
                 const PrimitiveShaderConsts& constants)
{
    if (shaders.GetConstantsSize() != 0) {
        kor::ContentHashCache& cache = shaders.GetConstants();
        // If the upload fails, the function returns with the pipeline's buffer bindings unchanged.
        if (!cache.Upload(PrimitiveShaders::kConstantsSize, &constants) || !cache.m_lastEntry)
            return;
        PipelineState* pipeline = state.GetPipelineState();
        // The pipeline receives the address of the cache's own buffer, so that entry has to
        // outlive the draw recorded with it.
        for (BindingGroup& group : pipeline->m_bindingGroups)
            group.uniformBuffers.Set(0, &cache.m_lastEntry->buffer);
        return;
    }
    // A program that does not use a uniform reports a negative location, and the value is skipped.
    if (const std::int32_t location = program.GetUniformLocation(kWorldMat); location >= 0)
        program.SetUniformMatrix4Array(location, 1, constants.worldMat, 1);
    if (const std::int32_t location = program.GetUniformLocation(kViewProjMat); location >= 0)
        program.SetUniformMatrix4Array(location, 1, constants.viewProjMat, 1);
    if (const std::int32_t location = program.GetUniformLocation(kColour); location >= 0)
        program.SetUniformVec4Array(location, 1, constants.colour);
    if (const std::int32_t location = program.GetUniformLocation(kSrcUVRegion); location >= 0)
        program.SetUniformVec4Array(location, 1, constants.srcUVRegion);
    if (const std::int32_t location = program.GetUniformLocation(kExplicitDepth); location >= 0)
        program.SetUniformFloat(location, constants.explicitDepth);
    if (const std::int32_t location = program.GetUniformLocation(kSliceZ); location >= 0)
        program.SetUniformFloat(location, constants.sliceZ);
    program.SetUniformIntByName(kCubemapFace, constants.cubemapFace);
}

}  // namespace PrimitiveShader

}  // namespace kor::render
