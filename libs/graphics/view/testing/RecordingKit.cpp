#include "graphics/view/testing/RecordingKit.h"

#include "hal/render/RenderStateLibrary.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "hal/render/view/ViewTransforms.h"

#include <mutex>

namespace kor::graphics::testing {

DescribedTarget::DescribedTarget(std::int32_t width, std::int32_t height, std::int32_t samples,
                                 std::int32_t depthFormat, std::int32_t layers)
    : target(kor::MakeShared<render::RenderTarget_OGL>())
{
    constexpr std::uint32_t kTexture2D = 0x0DE1;
    // The depth texture takes the same width and height but keeps the default sample and layer
    // counts; with width 0 and a depth format, the target has depth only.
    if (width != 0) {
        colour = std::make_unique<render::Texture_OGL>(kTexture2D);
        colour->m_desc.width = width;
        colour->m_desc.height = height;
        colour->m_desc.samples = samples;
        colour->m_desc.depth = layers;
        render::Texture_OGL* textures[] = {colour.get()};
        target->SetColourTextures(textures, 1);
    }
    if (depthFormat != 0) {
        depth = std::make_unique<render::Texture_OGL>(kTexture2D);
        depth->m_desc.width = width;
        depth->m_desc.height = height;
        depth->m_desc.format = depthFormat;
        target->SetDepthStencilTexture(depth.get());
    }
}

DescribedTarget::~DescribedTarget()
{
    // The target was handed raw pointers to textures this struct owns. Members die in reverse
    // order, textures before target, so the attachments are removed first; another holder of the
    // target is then left with no dangling attachments.
    target->DetachAll();
    target = {};
}

RenderList CameraList(const math::Matrix4& view, const math::Matrix4& projection)
{
    render::ViewTransforms block;
    // Camera position and view-projection product are both derived from the two matrices here, so
    // the record cannot disagree with itself.
    render::ViewTransforms::SetFromMatrices(block, view, projection);
    ViewRecord record;
    record.position = block.uCameraPosition;
    record.view = view;
    record.projection = projection;
    record.viewProjection = block.uViewProjMatrix;
    RenderList list;
    list.SetView(record);
    return list;
}

RecordingDrawItem::RecordingDrawItem(std::string name, std::vector<std::string>* log, std::uint8_t flags, float depth)
    : m_name(std::move(name)), m_log(log)
{
    // These two belong to the base class, so they are assigned here rather than in the initialiser
    // list.
    m_flags = flags;
    m_depth = depth;
}

void RecordingDrawItem::Draw(Renderer&, render::DrawState&, const RenderList&, std::uint32_t, EffectRegistry&)
{
    // Counted even without a log, so a test may check the number alone.
    ++m_draws;
    if (m_log != nullptr)
        m_log->push_back("draw " + m_name);
}

RecordingObject::RecordingObject(std::string name, std::vector<std::string>* log)
    : m_name(std::move(name)), m_log(log)
{
}

void RecordingObject::CollectDrawEntries(BucketTable* tables, Renderer&, CollectNode*, const RenderList&,
                                         EffectRegistry&)
{
    if (m_log != nullptr)
        m_log->push_back("collect " + m_name);
    // Entries go in by list order, with this object as the third argument. The table and bucket
    // numbers are not range-checked, so they must fit the tables passed in.
    for (const Entry& entry : m_entries)
        tables[entry.table][entry.bucket].Add(entry.key, entry.item, this);
}

void RecordingObject::SubmitDrawItem(std::uint32_t passType, DrawObject* item)
{
    // Only noted, in call order: the item is neither drawn nor released here.
    m_submitted.emplace_back(passType, item);
}

RecordingPass::RecordingPass(std::uint32_t passIndex, std::string name, std::vector<std::string>* log)
    : ScenePass(passIndex), m_name(std::move(name)), m_log(log)
{
}

void RecordingPass::Prepare(Renderer& renderer, EffectRegistry& registry, const RenderList& list, BucketTable* tables)
{
    // The log is written without a null check, so unlike items and objects a pass must be given
    // one. Logging precedes the base call, which puts this entry ahead of anything the base work
    // causes to be logged.
    m_log->push_back(m_name + ".Prepare");
    ScenePass::Prepare(renderer, registry, list, tables);
}

bool RecordingPass::Begin(render::DrawState& drawState, render::RenderContext*, EffectRegistry&, const RenderList&,
                          BucketTable*)
{
    m_log->push_back(m_name + ".Begin");
    // The leases are taken whatever the answer is, so a pass that returns false can still leave
    // states in the draw state.
    if (m_leaseInBegin) {
        drawState.GetVertexInputState();
        drawState.GetPipelineState();
        drawState.GetOutputState();
    }
    return m_beginAnswer;
}

void RecordingPass::Render(Renderer&, render::DrawState&, EffectRegistry&, const RenderList&, BucketTable*)
{
    // Draws nothing from the tables; bucket items are not reached through this stage.
    m_log->push_back(m_name + ".Render");
}

void RecordingPass::End(render::DrawState& drawState, render::RenderContext* context, EffectRegistry& registry,
                        BucketTable* tables)
{
    m_log->push_back(m_name + ".End");
    ScenePass::End(drawState, context, registry, tables);
}

void PresetProbeItem::Draw(Renderer&, render::DrawState& drawState, const RenderList&, std::uint32_t,
                           EffectRegistry&)
{
    const render::RenderStateLibrary* library = render::RenderStateLibrary::Get();
    // Read as a plain member, so a draw state with no pipeline state stays that way and logs -1
    // for all three numbers.
    const render::PipelineState* pipeline = drawState.m_pipelineState;
    // A preset's number is its distance from the start of the library's array, so the pointer must
    // be null or point into that array. For an item named "a", blend entry 3, raster entry 1 and
    // no depth-stencil entry give "a b3 r1 d-1".
    const auto index = [](const auto* entry, const auto* first) { return entry ? long(entry - first) : -1L; };
    const long blend = pipeline ? index(pipeline->m_blend, library->m_blendStates) : -1;
    const long raster = pipeline ? index(pipeline->m_raster, library->m_rasterStates) : -1;
    const long depth = pipeline ? index(pipeline->m_depthStencil, library->m_depthStencilStates) : -1;
    // m_target is followed at draw time, so the expected target may be chosen after the item is
    // made. A missing output state counts as elsewhere too.
    const bool here = drawState.m_outputState != nullptr && drawState.m_outputState->m_renderTarget == *m_target;
    m_log->push_back(m_name + " b" + std::to_string(blend) + " r" + std::to_string(raster) + " d" +
                     std::to_string(depth) + (here ? "" : " elsewhere"));
}

ScopedStateLibrary::ScopedStateLibrary()
{
    std::lock_guard<std::mutex> lock(render::RenderStateLibrary::GetMutex());
    // The pointer is not kept: the destructor gets the library back through Get(). Scopes must
    // therefore not overlap, since each deletes whatever Get() returns at that time.
    new render::RenderStateLibrary();
}

ScopedStateLibrary::~ScopedStateLibrary()
{
    std::lock_guard<std::mutex> lock(render::RenderStateLibrary::GetMutex());
    delete render::RenderStateLibrary::Get();
}

}  // namespace kor::graphics::testing
