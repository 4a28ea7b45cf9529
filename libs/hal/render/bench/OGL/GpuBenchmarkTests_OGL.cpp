// The five benchmark workloads. Sections: the device-test root and its sample rules; the shared
// draw set-up and cameras; the fill-rate, ALU, upload, texture and driver tests.
#include "hal/render/bench/GpuBenchmarkTests.h"

#include "core/math/Matrix.h"
#include "core/math/Vector.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/RenderStateLibrary.h"
#include "hal/render/device/DeviceLookup.h"
#include "hal/render/primitives/OGL/ProgramBlocks_OGL.h"
#include "hal/render/primitives/PrimitiveShaders.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/shaders/HashedName.h"
#include "hal/render/shaders/ShaderUtils.h"
#include "hal/render/view/ViewTransforms.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kor::render {
namespace {

// The "ALUPerf" block, std140.
struct AluPerfConsts {
    // Four 4x4 float matrices take 256 bytes and the four scalars below them 16, so the block is
    // 272 bytes. The order here has to match the shader block, because Run uploads the struct as
    // raw bytes.
    math::Matrix4 worldMat;
    math::Matrix4 viewProjMat;
    math::Matrix4 matA;
    math::Matrix4 matAInv;
    std::int32_t viewportWidth = 0;
    std::int32_t viewportHeight = 0;
    float t = 0.0f;
    // Fills the last 16-byte row, so that the struct ends on the multiple of 16 that std140 blocks
    // are rounded up to.
    float spare1 = 0.0f;
};
static_assert(sizeof(AluPerfConsts) == GpuBenchmark::AluPerfTest::kConstantsSize);

// PC vertices: position then colour, 28 bytes.
struct VertexPC {
    // 12 bytes of position and 16 of colour, with no padding. The same layout is used by the
    // fill-rate, ALU and driver tests, which bind it with the PrimShader_Colour vertex layout.
    float pos[3];
    float colour[4];
};
static_assert(sizeof(VertexPC) == 28);

// PT4C vertices: position, four texture coordinates, blend weights, colour: 76 bytes.
struct VertexPT4C {
    // 12 + 32 + 16 + 16 = 76 bytes. The size is also the stride handed to the sphere generator,
    // which writes straight into these fields.
    float pos[3];
    float texCoord[4][2];
    float blendWeights[4];
    float colour[4];
};
static_assert(sizeof(VertexPT4C) == 76);

constexpr std::int32_t kSphereSlices = 60;
constexpr std::int32_t kSphereStacks = 60;
// Must equal what the generator writes for 60 slices and 60 stacks, since the vertex vectors are
// sized from it before the generator runs. The value is 59 x 60 + 2.
constexpr std::uint32_t kSphereVertexCount = 3542;
constexpr std::uint32_t kSphereIndexCount = 21240;
// One 1024 x 1024 image at four bytes a texel, 4,194,304 bytes. It sizes both the upload test's
// source pixels and the block that fills the texture test's textures.
constexpr std::uint32_t kTextureBytes = 1024u * 1024u * 4u;

// Yields null when there is no device, so callers test the result before drawing.
RenderContext* Context()
{
    RenderDevice* device = RenderDevice::Get();
    return device ? device->GetContext() : nullptr;
}

// The C library generator scaled to 0..1, as the placements expect.
float Random() { return static_cast<float>(std::rand() % 32768) / 32767.0f; }

// Shader constants hold plain float arrays rather than Matrix4, hence the copy of 16 floats in the
// matrix's own memory order.
void CopyMatrix(float out[16], const math::Matrix4& m) { std::memcpy(out, m.m, sizeof(float) * 16); }

// Only the last row is written, so this relies on a default Matrix4 being the identity. The offset
// sits in row 3, which is the row-vector convention also used by the projection below.
math::Matrix4 Translation(float x, float y, float z)
{
    math::Matrix4 m;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// The camera of the sphere tests: 15 units in front of the origin looking down +z, 90 degrees
// high at 4:3.
math::Matrix4 TestCameraViewProjection()
{
    math::Matrix4 view;
    math::LookAtMatrix(view, math::Vector3{0.0f, 0.0f, -15.0f}, math::Vector3{0.0f, 0.0f, 0.0f},
                       math::Vector3{0.0f, 1.0f, 0.0f}, 0.1f);
    // 0.7853982 is 45 degrees, half of the vertical field of view, so a is 1 and the horizontal
    // scale becomes 1 / 1.3333334 = 0.75.
    const float a = 1.0f / std::tan(0.7853982f);
    math::Matrix4 projection;
    projection.m[0][0] = a / 1.3333334f;
    projection.m[1][1] = a;
    // With the three terms below, a view depth z gives a clip depth of about z - 0.001 and a w of
    // z. Depth therefore runs from 0 at about z = 0.001 towards 1 at about z = 1000.
    projection.m[2][2] = 1.000001f;
    projection.m[2][3] = 1.0f;
    projection.m[3][2] = -0.001f;
    // Has to be cleared explicitly, as the default matrix holds 1 here and w would become z + 1.
    projection.m[3][3] = 0.0f;
    ViewTransforms block;
    ViewTransforms::SetFromMatrices(block, view, projection);
    return block.uViewProjMatrix;
}

// Goes through SetFromMatrices just as the test camera does, so that whatever this function does
// to a view-projection matrix applies to the quad tests too.
math::Matrix4 IdentityCameraViewProjection()
{
    ViewTransforms block;
    ViewTransforms::SetFromMatrices(block, math::Matrix4{}, math::Matrix4{});
    return block.uViewProjMatrix;
}

// Empties only the uniform-buffer bindings of each group; program, textures and fixed state stay.
// A draw state that is reused for several draws is cleared this way before the constants of the
// next draw are bound.
void ClearUniformBuffers(DrawState& state)
{
    for (BindingGroup& group : state.GetPipelineState()->m_bindingGroups)
        group.uniformBuffers.clear();
}

}  // namespace

// ---- The device-test root ----

GpuBenchmark::DeviceTest::DeviceTest(std::int32_t id, GpuBenchmarkHost* host) : m_host(host)
{
    // The id is set before registration, so the device never sees this resource without it.
    // Results point at this same field.
    m_id = id;
    kind = 1;
    if (RenderDevice* device = RenderDevice::Get()) {
        device->RegisterResource(this);
        // Remembers that registration took place. A test built without a device stays
        // unregistered, and its destructor then leaves the device alone.
        registered = true;
    }
}

GpuBenchmark::DeviceTest::~DeviceTest()
{
    if (registered) {
        // The device may be gone before the test is. In that case there is nothing to unregister
        // from and only the flag is reset.
        if (RenderDevice* device = RenderDevice::Get())
            device->UnregisterResource(this);
        registered = false;
    }
}

// Adds one frame to the running result and returns 0 while more samples are wanted or 2 when the
// test is finished. The frame that finishes the test is still counted in the sums.
std::int32_t GpuBenchmark::DeviceTest::AddSample(GpuBenchmarkResult& result, float sample, float elapsedSeconds,
                                                 std::int32_t /*runValue*/)
{
    // The result keeps a pointer into this test, so the owner field is valid only as long as the
    // test lives.
    result.owner = &m_id;
    // Compares the total of the earlier samples, before this one is added. With a threshold of 2
    // and samples of 0.25, the total is 2.0 after eight samples, and the ninth call returns 2 and
    // leaves 2.25.
    const std::int32_t state = static_cast<float>(m_sampleThreshold) > result.total ? 0 : 2;
    m_state = state;
    result.state = state;
    // Counts the elapsed time of dropped warm-up samples as well; only the total leaves them out.
    result.elapsedSum += elapsedSeconds;
    // Overwritten on each call, so the score is the latest smoothed rate and not an average. The
    // cast truncates, 59.9 giving 59, and a missing host gives 0.
    result.fps = m_host ? static_cast<std::int32_t>(m_host->GetSmoothedFps()) : 0;
    // Up to five samples longer than half a second are dropped, wherever in the run they come.
    // From the sixth on they are added, so a device that stays slow still reaches the threshold.
    // Exactly 0.5 is not dropped.
    if (sample > 0.5f && result.warmupCount < 5)
        ++result.warmupCount;
    else
        result.total += sample;
    return state;
}

// Prepares a fresh draw state for the tests that render into the placed target. Width, height and
// m_target must have been set on the test beforehand. A null index buffer is allowed and leaves
// the index input untouched, for draws without indices.
void GpuBenchmark::DeviceTest::SetUpDrawState(DrawState& state, const kor::shared_ptr<VertexLayout>& layout,
                                              BufferInterface_OGL* vertices, IndexBuffer* indices,
                                              const DrawProgram* program)
{
    VertexInputState* input = state.GetVertexInputState();
    input->SetVertexBuffers(layout, 1, &vertices);
    if (indices) {
        input->m_indexBuffer = indices;
        // An OpenGL vertex array object records the element buffer bound to it. When the buffer
        // name changes, the old array would still refer to the former indices, so it is released.
        if (indices->GetGLName() != input->m_indexBufferName) {
            input->m_indexBufferName = indices->GetGLName();
            input->ReleaseVertexArray();
        }
        // With this flag the vertex array is released even if the index buffer name is unchanged.
        if (input->m_flags & VertexInputFlag_NoVertexArrayCache)
            input->ReleaseVertexArray();
    }
    PipelineState* pipeline = state.GetPipelineState();
    if (RenderStateLibrary* library = RenderStateLibrary::Get()) {
        pipeline->m_blend = &library->m_blendStates[2];
        pipeline->m_depthStencil = &library->m_depthStencilStates[5];
        pipeline->m_raster = &library->m_rasterStates[0];
    }
    pipeline->m_program = program;
    OutputState* output = state.GetOutputState();
    // Cleared first, so that the state holds exactly one viewport, covering the placed width and
    // height over the full 0 to 1 depth range.
    output->m_viewports.clear();
    output->m_viewports.push_back(Viewport{0, 0, m_width, m_height, 0.0f, 1.0f});
    output->SetRenderTarget(m_target);
}

// ---- Fill rate ----

GpuBenchmark::FillRateTest::~FillRateTest() { ReleaseResources(); }

bool GpuBenchmark::FillRateTest::CreateResources()
{
    // Corners at -1 and 1 span the whole of clip space. The order is top left, top right, bottom
    // left, bottom right, as a triangle strip needs.
    static constexpr VertexPC kQuad[4] = {
        {{-1, 1, 0}, {1, 1, 0, 0.1f}},
        {{1, 1, 0}, {1, 1, 1, 0.1f}},
        {{-1, -1, 0}, {1, 1, 1, 0.1f}},
        {{1, -1, 0}, {1, 1, 1, 0.1f}},
    };
    m_vertexBuffer.Create("FillRate", GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, sizeof(kQuad), 0, kQuad);
    return true;
}

// Draws the same full-size quad five times over, so each pixel of the viewport is covered five
// times. On a 128 x 128 target that makes 81,920 fragments a frame and almost no vertex work.
void GpuBenchmark::FillRateTest::Run(std::int32_t& /*runValue*/)
{
    PrimitiveShaders* shaders = PrimitiveShaders::Get();
    RenderContext* context = Context();
    if (!shaders || !context)
        return;
    ShaderProgram_OGL& program = shaders->GetProgram(PrimShader_Colour);
    DrawState state;
    SetUpDrawState(state, shaders->GetLayout(PrimShader_Colour), &m_vertexBuffer, nullptr, &program);
    PrimitiveShaderConsts consts = PrimitiveShaderConsts::Identity();
    CopyMatrix(consts.viewProjMat, IdentityCameraViewProjection());
    // Set once before the loop, because the five draws share the same constants.
    PrimitiveShader::SetUniforms(*shaders, state, program, consts);
    for (int i = 0; i < 5; ++i)
        context->DrawArrays(state, GL_TRIANGLE_STRIP, 4);
}

// Also run by the destructor, so it has to tolerate a buffer that was never created or has already
// been destroyed.
void GpuBenchmark::FillRateTest::ReleaseResources() { m_vertexBuffer.Destroy(); }

// ---- ALU ----

GpuBenchmark::AluPerfTest::AluPerfTest(GpuBenchmarkHost* host, std::int32_t id)
    : DeviceTest(id, host), m_program("")
{
    // The back pointer is set before the listener is added, since the callback dereferences it
    // without a check.
    m_listener.owner = this;
    if (RenderDevice* device = RenderDevice::Get()) {
        device->AddListener(&m_listener);
        m_listener.registered = true;
    }
}

GpuBenchmark::AluPerfTest::~AluPerfTest()
{
    ReleaseResources();
    // The device holds a pointer to a member of this object, so the listener has to be removed
    // before the object goes away.
    if (m_listener.registered) {
        if (RenderDevice* device = RenderDevice::Get())
            device->RemoveListener(&m_listener);
        m_listener.registered = false;
    }
}

// Advances the age of the uniform-buffer cache by one step per presented frame. Run fills that
// cache through Upload.
void GpuBenchmark::AluPerfTest::FrameListener::OnFramePresented() { owner->m_constants.Age(); }

// Creates the quad, then builds the program from a generated header followed by the shader text of
// each stage. Without device caps or shared shaders it returns false; buffers made up to then stay
// until ReleaseResources.
bool GpuBenchmark::AluPerfTest::CreateResources()
{
    static constexpr VertexPC kQuad[4] = {
        {{-1, 1, 0}, {1, 0, 1, 1}},
        {{1, 1, 0}, {1, 0, 1, 1}},
        {{1, -1, 0}, {1, 0, 1, 1}},
        {{-1, -1, 0}, {1, 0, 1, 1}},
    };
    // The corners run around the quad, top left, top right, bottom right, bottom left, and the two
    // triangles share the diagonal from 0 to 2.
    static constexpr std::uint16_t kIndices[6] = {0, 1, 2, 2, 3, 0};
    m_vertexBuffer.Create("ALUPerf", GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, sizeof(kQuad), 0, kQuad);
    if (m_indexBuffer.Create("ALUPerf", GL_ELEMENT_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, sizeof(kIndices), 0,
                             kIndices)) {
        // The type is set before the count is refreshed, so the count can be taken for 16-bit
        // indices: 12 bytes hold 6. Run draws with both values.
        m_indexBuffer.m_indexType = GL_UNSIGNED_SHORT;
        m_indexBuffer.UpdateIndexCount();
    }
    const DeviceCaps* caps = Caps();
    PrimitiveShaders* shaders = PrimitiveShaders::Get();
    if (!caps || !shaders)
        return false;
    const std::string vertex =
        ShaderUtils::BuildShaderHeader(*caps, caps->m_glslMajor, caps->m_glslMinor, kGLVertexShader, 0) +
        GetBenchmarkFragment("ALUPerf.vs");
    const std::string fragment =
        ShaderUtils::BuildShaderHeader(*caps, caps->m_glslMajor, caps->m_glslMinor, kGLFragmentShader, 0) +
        GetBenchmarkFragment("ALUPerf.fs");
    const bool built =
        m_program.Build(vertex, fragment, *shaders->GetLayout(PrimShader_Colour), ProgramBuildFlag_Async);
    if (caps->m_GLUniformBufferObject) {
        m_constantsSize = kConstantsSize;
        const std::int32_t block = m_program.GetUniformBlockIndex(HashedName("ALUPerf"));
        // GL_INVALID_INDEX is 0xFFFFFFFF and becomes -1 in the signed type. Either check keeps a
        // missing block from being bound.
        if (block != static_cast<std::int32_t>(GL_INVALID_INDEX) && block >= 0) {
            // The program is built asynchronously, and a block can be given its binding point only
            // on a finished program. Binding point 0 is the slot Run puts the constants in.
            m_program.WaitUntilReady();
            if (m_program.GetGLName() != 0)
                BindUniformBlock(m_program.GetGLName(), block, 0);
        }
    }
    return built;
}

// Draws one indexed quad with the ALU program. The constants arrive either as one uniform buffer
// or as separate uniforms, depending on the device caps; both ways read the same AluPerfConsts.
void GpuBenchmark::AluPerfTest::Run(std::int32_t& /*runValue*/)
{
    PrimitiveShaders* shaders = PrimitiveShaders::Get();
    RenderContext* context = Context();
    if (!shaders || !context)
        return;
    DrawState state;
    SetUpDrawState(state, shaders->GetLayout(PrimShader_Colour), &m_vertexBuffer, &m_indexBuffer, &m_program);
    m_indexBufferName = m_indexBuffer.GetGLName();

    const double nowMs = m_host ? static_cast<double>(m_host->GetNowMs()) : 0.0;
    AluPerfConsts consts;
    // Scales the unit quad by 8 on each axis; the rest of the matrix keeps its identity default.
    consts.worldMat.m[0][0] = 8.0f;
    consts.worldMat.m[1][1] = 8.0f;
    consts.worldMat.m[2][2] = 8.0f;
    consts.viewProjMat = IdentityCameraViewProjection();
    // The inverse is computed in place, so it starts as a copy of matA, which itself must stay
    // unchanged for the shader.
    consts.matAInv = consts.matA;
    math::Matrix4Inverse(consts.matAInv);
    consts.viewportWidth = m_width;
    consts.viewportHeight = m_height;
    // Keeps the fraction of the current second, so t runs from 0 up to 1 and starts again: 12345
    // ms gives 12.345 and then 0.345.
    consts.t = std::fmod(static_cast<float>(nowMs / 1000.0), 1.0f);

    const DeviceCaps* caps = Caps();
    if (caps && caps->m_GLUniformBufferObject) {
        // Upload comes before the binding, because the buffer bound below is the one held by the
        // cache's last entry. The state stores a pointer into the cache, which must remain valid
        // until the draw.
        m_constants.Upload(kConstantsSize, &consts);
        ClearUniformBuffers(state);
        if (m_constants.m_lastEntry) {
            for (BindingGroup& group : state.GetPipelineState()->m_bindingGroups)
                group.uniformBuffers.Set(0, &m_constants.m_lastEntry->buffer);
        }
    } else {
        const struct {
            const char* name;
            const math::Matrix4* value;
        } matrices[] = {{"uWorldMat", &consts.worldMat},
                        {"uViewProjMat", &consts.viewProjMat},
                        {"uMatA", &consts.matA},
                        {"uMatAInv", &consts.matAInv}};
        // Uniforms that the linked program does not have yield a negative location and are passed
        // over.
        for (const auto& matrix : matrices) {
            const std::int32_t location = m_program.GetUniformLocation(HashedName(matrix.name));
            if (location >= 0)
                m_program.SetUniformMatrix4Array(location, 1, &matrix.value->m[0][0], 1);
        }
        m_program.SetUniformIntByName(HashedName("uViewportWidth"), consts.viewportWidth);
        m_program.SetUniformIntByName(HashedName("uViewportHeight"), consts.viewportHeight);
        const std::int32_t t = m_program.GetUniformLocation(HashedName("uT"));
        if (t >= 0)
            m_program.SetUniformFloat(t, consts.t);
    }
    // DrawIndexed takes no draw state of its own, so the state has to be applied first.
    context->ApplyDrawState(state);
    context->DrawIndexed(GL_TRIANGLES, static_cast<std::int32_t>(m_indexBuffer.m_indexCount), 0,
                         m_indexBuffer.m_indexType);
}

void GpuBenchmark::AluPerfTest::ReleaseResources()
{
    // The GL buffers are released one by one before the map is cleared, as their names would be
    // lost with the entries.
    for (auto& [hash, entry] : m_constants.m_entries)
        entry.buffer.Release(GL_UNIFORM_BUFFER);
    m_constants.m_entries.clear();
    // Reset along with the map. Run tests this pointer before using it, so it must not outlast the
    // entries.
    m_constants.m_lastEntry = nullptr;
    m_constants.m_lastHash = 0;
    m_indexBuffer.Destroy();
    m_vertexBuffer.Destroy();
    m_program.Release();
}

// ---- Texture upload ----

GpuBenchmark::TextureUploadTest::TextureUploadTest(GpuBenchmarkHost* host, std::int32_t id)
    : DeviceTest(id, host), m_pixels(kTextureBytes, 0), m_texture(GL_TEXTURE_2D)
{
}

GpuBenchmark::TextureUploadTest::~TextureUploadTest() { ReleaseResources(); }

// Allocates storage for a single mip level without initial data; the contents come from Run.
bool GpuBenchmark::TextureUploadTest::CreateResources()
{
    TextureDesc desc;
    desc.width = kSize;
    desc.height = kSize;
    desc.format = TextureFormat_RGBA8;
    desc.mipLevels = 1;
    return m_texture.Create(desc, nullptr, 0);
}

// Replaces the whole of mip level 0 with the zeroed source pixels, 4 MiB on each call. It issues
// no draw call, so the cost is the transfer alone.
void GpuBenchmark::TextureUploadTest::Run(std::int32_t& /*runValue*/)
{
    m_texture.UpdateRegion(0, 0, 0, 0, kSize, kSize, 1, TextureFormat_RGBA8, m_pixels.data());
}

void GpuBenchmark::TextureUploadTest::ReleaseResources() { m_texture.ReleaseGLObjects(); }

// ---- Texture ----

GpuBenchmark::TextureTest::TextureTest(GpuBenchmarkHost* host, std::int32_t id) : DeviceTest(id, host)
{
    // Only the wrapper objects are made here. Their GL storage is created in CreateResources and
    // dropped in ReleaseResources, while the wrappers live as long as the test, so creation can be
    // repeated.
    for (std::unique_ptr<Texture_OGL>& texture : m_textures)
        texture = std::make_unique<Texture_OGL>(GL_TEXTURE_2D);
}

// DriverPerfTest derives from this class and releases the same members in its own destructor
// first, so this release runs twice for it and has to be repeatable.
GpuBenchmark::TextureTest::~TextureTest() { TextureTest::ReleaseResources(); }

// True for an AMD device whose context reports a GL major version below 4, such as 3.3. Without a
// device or context it is false. Run and OnFinished both ask it, so the skipped drawing and the
// fixed score go together.
bool GpuBenchmark::TextureTest::IsOldAmdDriver()
{
    RenderDevice* device = RenderDevice::Get();
    RenderContext* context = Context();
    return device && context && device->m_vendor == GpuVendor::AMD && context->GetGL().GetGLMajor() < 4;
}

bool GpuBenchmark::TextureTest::CreateResources()
{
    std::vector<VertexPT4C> vertices(kSphereVertexCount);
    std::memset(vertices.data(), 0, vertices.size() * sizeof(VertexPT4C));
    // The generator gets the addresses of the first vertex's fields and steps by the 76-byte
    // stride, so positions and the first coordinate set land interleaved in the array.
    GenerateSphereVertices(vertices[0].pos, nullptr, vertices[0].texCoord[0], sizeof(VertexPT4C), kSphereSlices,
                           kSphereStacks);
    for (VertexPT4C& vertex : vertices) {
        const float b = Random();
        const float g = Random();
        const float colour[4] = {1.0f, g, b, 1.0f};
        std::memcpy(vertex.colour, colour, sizeof(colour));
        // The four textures are sampled with the same coordinates, so set 0 is copied to sets 1 to
        // 3. The equal weights of 0.25 below add up to 1.
        for (int i = 1; i < 4; ++i)
            std::memcpy(vertex.texCoord[i], vertex.texCoord[0], sizeof(vertex.texCoord[0]));
        for (float& weight : vertex.blendWeights)
            weight = 0.25f;
    }
    const std::vector<std::uint32_t> indices = BuildSphereIndices(kSphereSlices, kSphereStacks);
    m_mesh.Create(vertices.data(), sizeof(VertexPT4C), kSphereVertexCount, indices.data(),
                  static_cast<std::uint32_t>(indices.size()));
    bool ok = m_mesh.vertices.GetGLName() != 0 && m_mesh.indices.GetGLName() != 0;

    // Opaque green.
    std::vector<std::uint8_t> block(kTextureBytes);
    for (std::size_t i = 0; i < block.size(); i += 4) {
        block[i + 0] = 0x00;
        block[i + 1] = 0xFF;
        block[i + 2] = 0x00;
        block[i + 3] = 0xFF;
    }
    TextureDesc desc;
    desc.width = 1024;
    desc.height = 1024;
    desc.format = TextureFormat_RGBA8;
    for (std::unique_ptr<Texture_OGL>& texture : m_textures)
        ok = texture->Create(desc, block.data(), block.size()) && ok;
    return ok;
}

void GpuBenchmark::TextureTest::Run(std::int32_t& /*runValue*/)
{
    if (IsOldAmdDriver())
        return;
    PrimitiveShaders* shaders = PrimitiveShaders::Get();
    RenderContext* context = Context();
    if (!shaders || !context)
        return;
    ShaderProgram_OGL& program = shaders->GetProgram(PrimShader_UV4Colour);
    DrawState state;
    SetUpDrawState(state, shaders->GetLayout(PrimShader_UV4Colour), &m_mesh.vertices, &m_mesh.indices, &program);
    for (std::uint32_t i = 0; i < m_textures.size(); ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), "sTexture%u", i);
        const std::int32_t location = program.GetUniformLocation(HashedName(name));
        // Texture i goes to unit i, at the location of the sampler named sTexture0, sTexture1 and
        // so on. This is done once, since clearing the uniform buffers in the loop leaves textures
        // bound.
        state.GetPipelineState()->SetTexture(i, m_textures[i].get(), location, nullptr, true);
    }
    PrimitiveShaderConsts consts = PrimitiveShaderConsts::Identity();
    CopyMatrix(consts.viewProjMat, TestCameraViewProjection());
    for (int i = 0; i < 50; ++i) {
        // Centres lie in 0..10 in z and -10..10 in x and y, which is 15 to 25 units from the eye.
        // At depth 15 the view reaches 15 units up and 20 sideways, so the centres are in view.
        const float z = Random() * 10.0f;
        const float y = Random() * 20.0f - 10.0f;
        const float x = Random() * 20.0f - 10.0f;
        CopyMatrix(consts.worldMat, Translation(x, y, z));
        ClearUniformBuffers(state);
        PrimitiveShader::SetUniforms(*shaders, state, program, consts);
        context->ApplyDrawState(state);
        context->DrawIndexed(GL_TRIANGLES, static_cast<std::int32_t>(m_mesh.indexCount), 0,
                             m_mesh.indices.m_indexType);
    }
}

// Replaces the frame rate gathered by AddSample with a fixed 10 where Run drew nothing, as the
// rate would then say nothing about texturing.
void GpuBenchmark::TextureTest::OnFinished(GpuBenchmarkResult& result)
{
    if (IsOldAmdDriver())
        result.fps = 10;
}

void GpuBenchmark::TextureTest::ReleaseResources()
{
    m_mesh.Destroy();
    for (std::unique_ptr<Texture_OGL>& texture : m_textures)
        texture->ReleaseGLObjects();
}

// ---- Driver ----

GpuBenchmark::DriverPerfTest::~DriverPerfTest() { DriverPerfTest::ReleaseResources(); }

// Collects pointers to chosen library states before creating the mesh and targets. The states
// belong to the library. The lists grow on each call, so Release should come between two calls.
// Without a library they stay empty and Run draws nothing.
bool GpuBenchmark::DriverPerfTest::Create()
{
    if (RenderStateLibrary* library = RenderStateLibrary::Get()) {
        for (int i : {0, 2, 4, 5, 6})
            m_depthStencilStates.push_back(&library->m_depthStencilStates[i]);
        for (int i : {0, 1, 2, 3, 6, 8, 9, 11, 12, 13, 14})
            m_blendStates.push_back(&library->m_blendStates[i]);
        for (int i : {0, 1, 2, 3})
            m_rasterStates.push_back(&library->m_rasterStates[i]);
    }
    return CreateResources();
}

void GpuBenchmark::DriverPerfTest::Release()
{
    ReleaseResources();
    m_depthStencilStates.clear();
    m_blendStates.clear();
    m_rasterStates.clear();
}

bool GpuBenchmark::DriverPerfTest::CreateResources()
{
    std::vector<VertexPC> vertices(kSphereVertexCount);
    std::memset(vertices.data(), 0, vertices.size() * sizeof(VertexPC));
    GenerateSphereVertices(vertices[0].pos, nullptr, nullptr, sizeof(VertexPC), kSphereSlices, kSphereStacks);
    for (VertexPC& vertex : vertices) {
        const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        std::memcpy(vertex.colour, red, sizeof(red));
    }
    const std::vector<std::uint32_t> indices = BuildSphereIndices(kSphereSlices, kSphereStacks);
    m_mesh.Create(vertices.data(), sizeof(VertexPC), kSphereVertexCount, indices.data(),
                  static_cast<std::uint32_t>(indices.size()));
    bool ok = m_mesh.vertices.GetGLName() != 0 && m_mesh.indices.GetGLName() != 0;
    for (std::size_t k = 0; k < m_targets.size(); ++k) {
        // Target sizes double from 2: for k = 0 to 4 they are 2, 4, 8, 16 and 32 texels square.
        // Such small targets keep the pixel cost negligible beside the state changes.
        const std::int32_t size = 2 << k;
        m_targets[k] = kor::MakeShared<RenderTarget_OGL>();
        TextureDesc colour;
        colour.width = size;
        colour.height = size;
        colour.format = TextureFormat_RGBA8;
        TextureDesc depth;
        ok = m_targets[k]->Initialise("DriverPerf", GL_TEXTURE_2D, &colour, 1, depth, RenderTargetFlag_Caller) && ok;
        m_viewports[k] = Viewport{0, 0, size, size, 0.0f, 1.0f};
    }
    return ok;
}

// Makes 100 draws in ten groups of ten. Each group switches target, viewport and fixed state, and
// each draw gets new constants, so the load falls on submission rather than on pixels.
void GpuBenchmark::DriverPerfTest::Run(std::int32_t& /*runValue*/)
{
    PrimitiveShaders* shaders = PrimitiveShaders::Get();
    RenderContext* context = Context();
    if (!shaders || !context || m_depthStencilStates.empty() || m_blendStates.empty() || m_rasterStates.empty())
        return;
    ShaderProgram_OGL& program = shaders->GetProgram(PrimShader_Colour);
    DrawState base;
    VertexInputState* input = base.GetVertexInputState();
    BufferInterface_OGL* vertices = &m_mesh.vertices;
    input->SetVertexBuffers(shaders->GetLayout(PrimShader_Colour), 1, &vertices);
    input->m_indexBuffer = &m_mesh.indices;
    input->m_indexBufferName = m_mesh.indices.GetGLName();
    base.GetPipelineState()->m_program = &program;

    PrimitiveShaderConsts consts = PrimitiveShaderConsts::Identity();
    CopyMatrix(consts.viewProjMat, TestCameraViewProjection());
    for (std::size_t k = 0; k < 10; ++k) {
        // Copied from the base, which carries the mesh and program, so nothing from the previous
        // group leaks into this one.
        DrawState state(base);
        OutputState* output = state.GetOutputState();
        output->SetRenderTarget(m_targets[k % 5].Get());
        output->m_viewports.clear();
        output->m_viewports.push_back(m_viewports[k % 5]);
        PipelineState* pipeline = state.GetPipelineState();
        // The lists are walked with their own lengths as modulus. With 5, 11 and 4 entries, group
        // 7 takes the 8 x 8 target and list entries 2, 7 and 3.
        pipeline->m_depthStencil = m_depthStencilStates[k % m_depthStencilStates.size()];
        pipeline->m_blend = m_blendStates[k % m_blendStates.size()];
        pipeline->m_raster = m_rasterStates[k % m_rasterStates.size()];
        for (int i = 0; i < 10; ++i) {
            // Behind the eye (z = -15, looking towards +z): every sphere is clipped away.
            const float z = Random() * -10.0f - 20.0f;
            const float y = Random() * 20.0f - 10.0f;
            const float x = Random() * 20.0f - 10.0f;
            CopyMatrix(consts.worldMat, Translation(x, y, z));
            ClearUniformBuffers(state);
            PrimitiveShader::SetUniforms(*shaders, state, program, consts);
            context->ApplyDrawState(state);
            context->DrawIndexed(GL_TRIANGLES, static_cast<std::int32_t>(m_mesh.indexCount), 0,
                                 m_mesh.indices.m_indexType);
        }
    }
}

void GpuBenchmark::DriverPerfTest::ReleaseResources()
{
    for (kor::shared_ptr<RenderTarget_OGL>& target : m_targets) {
        if (target) {
            // The GL objects are freed explicitly, so they go even if another reference keeps the
            // target object alive. The null test lets this run before creation or a second time.
            target->ReleaseGLObjects();
            target.Reset();
        }
    }
    // Frees the sphere mesh and the texture objects, which are members inherited from TextureTest.
    TextureTest::ReleaseResources();
}

}  // namespace kor::render
