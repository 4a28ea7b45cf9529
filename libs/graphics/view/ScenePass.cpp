/*
 * Gives scene passes their CPU occlusion culling and the sorting and drawing of their buckets.
 * RequestOcclusionDepth shrinks a pass's depth into a read-back slot and stores a snapshot of the
 * render list for that slot; a later Prepare converts the data that arrived into m_occlusion, or
 * has a reprojector work from another pass's buffer. The draw methods then test item bounds
 * against that buffer, using the snapshot as the camera the depth was made with, and draw without
 * testing when the buffer is empty or stale. Bucket tables are indexed by pass type and then by
 * bucket, and their keys may be rewritten before sorting.
 */
#include "graphics/view/ScenePass.h"

#include "graphics/view/Bucket.h"
#include "graphics/view/DepthDownsamplePass.h"
#include "graphics/view/Renderer.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/readback/GpuReadback.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <algorithm>
#include <cstdlib>

#if defined(KOR_HAS_IMGUI)
#include <imgui.h>
#endif

namespace kor::graphics {

namespace {

// The statistics are taken over on the call after this many.
constexpr std::uint32_t kStatisticsPeriod = 16;
// Slots of the read-back ring; the snapshots are sized to its slot count, so each pending depth
// keeps its own camera.
constexpr std::uint32_t kReadbackSlots = 4;
constexpr std::int32_t kReadbackTargetFlags = render::RenderTargetFlag_Caller | render::RenderTargetFlag_Synchronous;
constexpr int kProgramShift = 40;
// Bits 40 to 55 of a sort key, which hold the program number until SortBucketByProgramDepth
// replaces it with a depth rank.
constexpr std::uint64_t kProgramMask = 0xFFFFull << kProgramShift;

}  // namespace

ScenePass::ScenePass(std::uint32_t passIndex) : FullscreenPass(passIndex) {}

ScenePass::~ScenePass()
{
    ReleaseOcclusion();
}

void ScenePass::Prepare(Renderer& renderer, EffectRegistry&, const RenderList& list, BucketTable* tables)
{
    // The counter is raised before the test, so the take-over falls on the 17th call and divides
    // by 17: a sum of 170 shows as 10. The division drops any remainder.
    if (++m_occlusion.m_frameCounter > kStatisticsPeriod) {
        // The sums cover every call since the last take-over, this one included.
        const std::uint32_t calls = m_occlusion.m_frameCounter;
        m_occlusion.m_frameCounter = 0;
        // The exchange reads and clears in one atomic step, so a count added by another thread
        // lands in either this period or the next and is not lost.
        for (int i = 0; i < 3; ++i)
            m_occlusion.m_shown[i] = m_occlusion.m_accumulated[i].exchange(0) / calls;
    }
    // Leaves m_hasObjects as the last occlusion view set it.
    if (!list.m_occlusion)
        return;
    // Without tables the pass is taken to have objects. The clamp keeps a negative minimum from
    // turning into a huge unsigned number; with a minimum of 0 even an empty table qualifies.
    m_hasObjects = tables == nullptr ||
                   tables[GetPassType()].CountEntries() >= static_cast<std::size_t>(std::max(m_minimumObjectCount, 0));
    // Must follow the update of m_hasObjects, which CanFeedOcclusion checks.
    ReadOcclusionDepth(list, renderer.frameNumber);
    // Without a reprojector the buffer is only fed by the pass's own read-back, which a derived
    // pass requests while it renders.
    if (m_reprojector)
        RunReprojection(renderer, list);
}

void ScenePass::RunReprojection(Renderer& renderer, const RenderList& list)
{
    ScenePass* source = GetOcclusionSourcePass(renderer);
    const bool run = source != nullptr && source->m_enabled && source->m_hasObjects && source->m_readback != nullptr &&
                     list.m_occlusion && IsCpuOcclusionAvailable() && m_enabled && m_hasObjects && m_cpuReprojection;
    if (!run) {
        // Switches this pass's occlusion off until a later Prepare sets the flag again, since
        // WantsOcclusionTest and CanFeedOcclusion both require it.
        m_hasObjects = false;
        return;
    }
    OcclusionReprojector::Inputs in;
    in.target = &m_occlusion;
    in.source = &source->m_occlusion;
    in.pool = renderer.workerPool;
    // Takes the snapshot belonging to the slot being read, so the source depth is paired with the
    // camera it was rendered with. The modulo keeps the index within the vector.
    if (!source->m_snapshots.empty())
        in.sourceSnapshot = &source->m_snapshots[source->m_readback->GetReadSlot() % source->m_snapshots.size()];
    in.list = &list;
    in.targetHasReadback = m_readback != nullptr;
    // Passed only when there is exactly one; with none or several the reprojector gets null.
    in.targetSnapshot = m_snapshots.size() == 1 ? &m_snapshots[0] : nullptr;
    in.frameNumber = renderer.frameNumber;
    m_reprojector->Run(in);
}

// Prefers the geometry pass when it is active and has a read-back or a ready reprojector, and
// otherwise falls back to the forward pass. The result may be null, so callers check it.
ScenePass* GetOcclusionSourcePass(const Renderer& renderer)
{
    const ScenePass* geometry = renderer.geometryPass;
    if (geometry != nullptr && geometry->m_enabled && geometry->m_hasObjects && IsCpuOcclusionAvailable() &&
        (geometry->m_readback != nullptr || (geometry->m_reprojector && geometry->m_reprojector->IsReady())))
        return renderer.geometryPass;
    return renderer.forwardPass;
}

// The common gate for requesting and reading depth, so both stop under the same conditions.
bool ScenePass::CanFeedOcclusion(const RenderList& list) const
{
    return m_enabled && m_hasObjects && list.m_occlusion && IsCpuOcclusionAvailable() && m_readback != nullptr;
}

void ScenePass::ReadOcclusionDepth(const RenderList& list, std::uint32_t frameNumber)
{
    if (!CanFeedOcclusion(list))
        return;
    render::ReadbackMapping mapping;
    m_readback->Map(mapping);
    // Null data means there is nothing to convert; the buffer then keeps its old contents and ages
    // until IsFresh rejects it. Unmap follows in either case, so each Map is paired.
    if (mapping.data != nullptr)
        m_occlusion.ConvertReadback(mapping.data, mapping.byteSize, mapping.format, frameNumber);
    m_readback->Unmap(mapping);
}

// Called while the pass renders, once its depth is available. If the target, the downsampler or
// the depth is missing, it returns without a request and the buffer simply gets no new data.
void ScenePass::RequestOcclusionDepth(Renderer& renderer, EffectRegistry& registry, const RenderList& list,
                                      BucketTable* tables, render::Texture_OGL* depth)
{
    if (!CanFeedOcclusion(list) || renderer.depthDownsample == nullptr || depth == nullptr)
        return;
    const kor::shared_ptr<render::RenderTarget_OGL> target = m_readback->GetCurrentTarget();
    if (!target || target->GetColourTextures().empty() || target->GetColourTextures()[0] == nullptr)
        return;
    const render::TextureDesc& desc = target->GetColourTextures()[0]->GetDesc();
    DepthDownsamplePass& downsample = *renderer.depthDownsample;
    downsample.SetSourceDepth(depth);
    render::DrawState state;
    render::OutputState* output = state.GetOutputState();
    // The viewport spans the whole read-back target, so the full source depth is reduced to the
    // occlusion grid.
    output->m_viewports.push_back(render::Viewport{0, 0, desc.width, desc.height, 0.0f, 1.0f});
    output->SetRenderTarget(target.Get());
    downsample.Render(renderer, state, registry, list, tables);
    // The slot is read before Request, so the snapshot is filed under the slot just rendered. With
    // four snapshots, slot 2 goes to m_snapshots[2], where GetOcclusionCamera finds it once slot 2
    // is the one being read.
    const std::uint32_t slot = m_readback->GetWriteSlot();
    if (!m_snapshots.empty())
        m_snapshots[slot % m_snapshots.size()].CopyFrom(list);
    m_readback->Request();
}

void ScenePass::DrawDebugUI()
{
#if defined(KOR_HAS_IMGUI)
    ImGui::Text("%s", GetPassTypeName(GetPassType()));
    // The checkbox edits a copy. Writing m_enabled directly would make SetEnabled see no change
    // and skip creating or releasing the buffers.
    bool enabled = m_enabled;
    if (ImGui::Checkbox("Enable", &enabled))
        SetEnabled(enabled);
    ImGui::SameLine();
    ImGui::Checkbox("Enable CPU Reprojection", &m_cpuReprojection);
    ImGui::SameLine();
    ImGui::Checkbox("Show Depth Buffer", &m_occlusion.m_showDepth);
#endif
}

void ScenePass::CreateOcclusionBuffer()
{
    // A coarse 16:9 grid; Resize may widen it.
    CreateOcclusionTargets(true, 96, 54);
}

void ScenePass::RecreateIfEnabled()
{
    // A disabled pass holds no buffer; SetEnabled builds one when the pass is switched on.
    if (m_enabled)
        CreateOcclusionBuffer();
}

void ScenePass::ReleaseResources()
{
    ReleaseOcclusion();
}

void ScenePass::ReleaseOcclusion()
{
    // The snapshots stay allocated, but without a read-back GetOcclusionCamera returns null and
    // they are not used.
    m_readback.reset();
    m_occlusion.Release();
}

void ScenePass::SetEnabled(bool enabled)
{
    // Repeating the current state must not rebuild the targets, which would throw away depth still
    // in flight.
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (enabled)
        CreateOcclusionBuffer();
    else
        ReleaseOcclusion();
}

void ScenePass::CreateOcclusionTargets(bool withReadback, std::uint32_t width, std::uint32_t height)
{
    if (!IsCpuOcclusionAvailable())
        return;
    m_occlusion.Resize(width, height);
    render::RenderDevice* device = render::RenderDevice::Get();
    // Without a read-back or a device only the grid is sized.
    if (!withReadback || device == nullptr)
        return;
    // The buffer may have widened the grid to whole decoding groups; the read-back follows it.
    const OcclusionReadbackFormat choice =
        ChooseOcclusionReadbackFormat(device->m_vendor, device->deviceCaps, m_occlusion.GetWidth());
    // The old read-back goes before the new one is made, so a failed CreateTargets leaves null,
    // which CanFeedOcclusion treats as unable to feed.
    m_readback.reset();
    auto readback = std::make_unique<render::GpuReadback>(kReadbackSlots, choice.width, height, choice.format);
    if (!readback->CreateTargets(kReadbackTargetFlags))
        return;
    m_readback = std::move(readback);
    const std::size_t slots = m_readback->GetSlotCount();
    // Both branches end with blank snapshots, so a camera recorded for the old targets cannot be
    // paired with a new slot.
    if (m_snapshots.size() != slots) {
        std::vector<RenderList>(slots).swap(m_snapshots);
    } else {
        for (RenderList& snapshot : m_snapshots)
            snapshot = RenderList();
    }
}

// Keeps entries of one program together but orders the programs by mean item depth, near first for
// sort kind 2 and far first for kind 3. If a program's items lie at 10 and 20, the mean is 15 and
// the key gets rank 0x000F, or 0xFFF0 for kind 3. Programs whose means round to the same rank are
// then ordered by the remaining key bits.
void ScenePass::SortBucketByProgramDepth(Renderer& renderer, BucketTable* tables, std::uint32_t bucketIndex)
{
    Bucket& bucket = tables[GetPassType()][bucketIndex];
    // The flag guards against a second run, which would misread the ranks in bits 40 to 55 as
    // program numbers.
    if ((bucket.flags & kBucketFlag_ProgramDepthSorted) != 0 || (bucket.sortKind != 2 && bucket.sortKind != 3))
        return;
    bucket.flags |= kBucketFlag_ProgramDepthSorted;
    const std::uint32_t programs = renderer.programCount;
    // The arrays only grow and are reused between calls; just the first programs elements are
    // cleared and read.
    if (m_programDepthSums.size() < programs) {
        m_programDepthSums.resize(programs);
        m_programCounts.resize(programs);
    }
    std::fill_n(m_programDepthSums.begin(), programs, 0.0f);
    std::fill_n(m_programCounts.begin(), programs, std::uint16_t{0});
    for (const DrawEntry& entry : bucket.entries) {
        const std::uint64_t program = (entry.key & kProgramMask) >> kProgramShift;
        // Skips programs beyond the arrays and entries without an item, which have no depth to
        // add.
        if (program >= programs || entry.item == nullptr)
            continue;
        m_programDepthSums[program] += entry.item->m_depth;
        ++m_programCounts[program];
    }
    for (std::uint32_t p = 0; p < programs; ++p) {
        if (m_programCounts[p] != 0)
            m_programDepthSums[p] /= static_cast<float>(m_programCounts[p]);
    }
    for (DrawEntry& entry : bucket.entries) {
        const std::uint64_t program = (entry.key & kProgramMask) >> kProgramShift;
        // A key naming a program that was never made keeps its bits.
        if (program >= programs || m_programCounts[program] == 0)
            continue;
        const float mean = m_programDepthSums[program];
        // Rounds to the nearest whole depth, so 15.5 becomes 16; zero, negative and NaN means rank
        // 0.
        std::uint64_t rank = mean > 0.0f ? (static_cast<std::uint64_t>(mean + 0.5f) & 0xFFFFu) : 0u;
        if (bucket.sortKind == 3)
            rank = ~rank & 0xFFFFu;
        // Bits outside the program field stay, so entries of one program keep their order relative
        // to each other.
        entry.key = (entry.key & ~kProgramMask) | (rank << kProgramShift);
    }
}

namespace {

// std::sort is not stable: entries with equal keys may come out in any order.
void SortByKey(Bucket& bucket)
{
    std::sort(bucket.entries.begin(), bucket.entries.end(),
              [](const DrawEntry& a, const DrawEntry& b) { return a.key < b.key; });
}

// Runs after a bucket's entries, because particle items may still be waiting in the batch; without
// it they would not be drawn with their own bucket.
void DrawExtra(Renderer& renderer, render::DrawState& drawState, const RenderList& list, std::uint32_t passType,
               EffectRegistry& registry)
{
    if (renderer.particleRenderer != nullptr)
        renderer.particleRenderer->DrawPass(renderer.context, drawState, list, passType, registry);
}

}  // namespace

// An unsized or outdated buffer cannot prove anything hidden, so callers then draw without
// testing.
bool ScenePass::CanTestAgainst(const OcclusionBuffer& buffer, std::uint32_t frameNumber)
{
    return buffer.GetWidth() != 0 && buffer.GetHeight() != 0 && buffer.IsFresh(frameNumber);
}

// The camera of the depth now being read, or null when there is no read-back. The pointer refers
// into m_snapshots and must not be kept across CreateOcclusionTargets.
const RenderList* ScenePass::GetOcclusionCamera() const
{
    if (!m_readback || m_snapshots.empty())
        return nullptr;
    return &m_snapshots[m_readback->GetReadSlot() % m_snapshots.size()];
}

bool ScenePass::PassesOcclusion(OcclusionBuffer& buffer, const DrawObject& item, const RenderList& list,
                                const RenderList* camera, float testScale)
{
    // Flagged items skip the bounds test altogether.
    return (item.m_flags & kDrawFlag_NeverOcclusionTested) != 0 ||
           buffer.IsVisible(item.m_bounds, list, camera, testScale);
}

// Draws one bucket in key order, against the given buffer or the pass's own if null. Hidden
// entries are skipped but stay in the bucket, unlike in DrawBucketCullingForward.
void ScenePass::DrawBucket(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry,
                           const RenderList& list, BucketTable* tables, std::uint32_t bucketIndex, bool occlusionTest,
                           OcclusionBuffer* buffer, float testScale)
{
    if (buffer == nullptr)
        buffer = &m_occlusion;
    // Has to come before SortByKey, as it rewrites the keys that the sort compares.
    SortBucketByProgramDepth(renderer, tables, bucketIndex);
    Bucket& bucket = tables[GetPassType()][bucketIndex];
    SortByKey(bucket);
    if (!occlusionTest || !CanTestAgainst(*buffer, renderer.frameNumber)) {
        DrawBucketEntries(tables, renderer, drawState, list, bucketIndex, GetPassType(), registry);
        return;
    }
    const RenderList* camera = GetOcclusionCamera();
    for (DrawEntry& entry : bucket.entries) {
        if (entry.item != nullptr && PassesOcclusion(*buffer, *entry.item, list, camera, testScale))
            entry.item->Draw(renderer, drawState, list, GetPassType(), registry);
    }
    // The untested path gets this from DrawBucketEntries; here it has to be called directly.
    DrawExtra(renderer, drawState, list, GetPassType(), registry);
}

// Tests each object once and removes the hidden ones from this pass's bucket and from the forward
// bucket of the same index, so the forward pass need not consider them again.
void ScenePass::DrawBucketCullingForward(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry,
                                         const RenderList& list, BucketTable* tables, std::uint32_t bucketIndex,
                                         bool occlusionTest)
{
    SortBucketByProgramDepth(renderer, tables, bucketIndex);
    Bucket& bucket = tables[GetPassType()][bucketIndex];
    Bucket& forward = tables[PassType_ForwardLighting][bucketIndex];
    // Lockstep removal needs two different buckets and a forward entry for each entry here;
    // otherwise neither bucket is culled.
    if (occlusionTest && &bucket != &forward && forward.entries.size() >= bucket.entries.size() &&
        CanTestAgainst(m_occlusion, renderer.frameNumber)) {
        const RenderList* camera = GetOcclusionCamera();
        // An entry without an item is kept, as there are no bounds to test.
        const auto keep = [this, &list, camera](RenderObject*, DrawObject* item) {
            return item == nullptr || PassesOcclusion(m_occlusion, *item, list, camera, 1.0f);
        };
        // The forward bucket holds the same objects in the same order over the first count entries.
        const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(bucket.entries.size());
        DrawEntry* first = bucket.entries.data();
        DrawEntry* companion = forward.entries.data();
        // Moves the kept entries of both ranges to the front and returns the two new ends. With 5
        // entries here, 7 in the forward bucket and 2 hidden, this bucket shrinks to 3; the
        // forward one loses positions 3 and 4 and keeps 3 plus its own last 2.
        const auto ends = Bucket::RemoveHiddenLockstep(first, first + count, companion, keep);
        bucket.Erase(bucket.entries.begin() + (ends.first - first), bucket.entries.end());
        forward.Erase(forward.entries.begin() + (ends.second - companion), forward.entries.begin() + count);
    }
    // Sorted only after the removal, since reordering one bucket earlier would break the pairing
    // by position. The forward bucket is left unsorted here.
    SortByKey(bucket);
    DrawBucketEntries(tables, renderer, drawState, list, bucketIndex, GetPassType(), registry);
}

// Draws the entries in their present order, so callers sort first.
void ScenePass::DrawBucketEntries(BucketTable* tables, Renderer& renderer, render::DrawState& drawState,
                                  const RenderList& list, std::uint32_t bucketIndex, std::uint32_t passType,
                                  EffectRegistry& registry)
{
    for (DrawEntry& entry : tables[passType][bucketIndex].entries) {
        if (entry.item != nullptr)
            entry.item->Draw(renderer, drawState, list, passType, registry);
    }
    DrawExtra(renderer, drawState, list, passType, registry);
}

void ScenePass::SubmitBucketEntries(BucketTable* tables)
{
    BucketTable& table = tables[GetPassType()];
    for (std::uint32_t b = 0; b < kBucketsPerTable; ++b) {
        for (DrawEntry& entry : table[b].entries) {
            // The source receives the item pointer even when it is null.
            if (entry.source != nullptr)
                entry.source->SubmitDrawItem(GetPassType(), entry.item);
        }
    }
}

void ScenePass::SubmitAllBuckets(BucketTable* tables)
{
    SubmitBucketEntries(tables);
    // The debug texture is refreshed only while it is being shown and the buffer has a size.
    if (m_enabled && m_hasObjects && m_occlusion.GetWidth() != 0 && m_occlusion.GetHeight() != 0 &&
        m_occlusion.m_showDepth)
        m_occlusion.RefreshDebugTexture();
}

// With requireFresh false a stale buffer still gives true; DrawBucket checks freshness for itself.
bool ScenePass::WantsOcclusionTest(const Renderer& renderer, const RenderList& list, bool requireFresh) const
{
    return m_enabled && m_hasObjects && IsCpuOcclusionAvailable() &&
           (m_readback != nullptr || (m_reprojector && m_reprojector->IsReady())) && list.m_occlusion &&
           (!requireFresh || m_occlusion.IsFresh(renderer.frameNumber)) && IsOcclusionStable(list);
}

// Does not check the buffer's size or age, so ask WantsOcclusionTest or CanTestAgainst first.
bool ScenePass::IsEntryVisible(const DrawObject* item, const RenderList& list)
{
    return item == nullptr || PassesOcclusion(m_occlusion, *item, list, GetOcclusionCamera(), 1.0f);
}

void ScenePass::SetOutput(render::DrawState& drawState, render::RenderTarget_OGL* target,
                          const render::Viewport& viewport)
{
    render::OutputState* output = drawState.GetOutputState();
    output->m_viewports.clear();
    output->m_viewports.push_back(viewport);
    output->SetRenderTarget(target);
}

// Returns false and leaves the output untouched when the list has no viewport. With a null context
// the target is set but not cleared.
bool ScenePass::BeginMainTarget(render::DrawState& drawState, render::RenderContext* context, const RenderList& list)
{
    if (list.m_viewports.empty())
        return false;
    render::OutputState* output = drawState.GetOutputState();
    output->m_viewports.clear();
    for (const render::Viewport& viewport : list.m_viewports)
        output->m_viewports.push_back(viewport);
    output->SetRenderTarget(list.m_target);
    if (context != nullptr)
        ClearTarget(*context, list);
    return true;
}

void ScenePass::ClearTarget(render::RenderContext& context, const RenderList& list)
{
    render::Viewport rect;
    if (!list.m_viewports.empty())
        rect = list.m_viewports[0];
    render::RenderTarget_OGL* target = list.m_target;
    // An OpenGL clear ignores the viewport but obeys the scissor, so the scissor confines it to
    // the list's first viewport unless that covers the whole first colour texture. On a 1280 by
    // 720 target, a width of 640 needs it, while 1280 by -720 at the origin counts as whole
    // because sizes are compared without sign. A null target is cleared without scissor, a target
    // without colour textures with it.
    bool scissor = false;
    if (target != nullptr) {
        const render::AttachmentList& colours = target->GetColourTextures();
        const bool whole = !colours.empty() && colours[0] != nullptr && rect.x == 0 && rect.y == 0 &&
                           std::abs(rect.width) == colours[0]->GetDesc().width &&
                           std::abs(rect.height) == colours[0]->GetDesc().height;
        scissor = !whole;
    }
    context.SetScissor(scissor, rect.x, rect.y, rect.width, rect.height);
    context.Clear(target, list.m_clearColours.data(), static_cast<std::uint32_t>(list.m_clearColours.size()),
                  list.m_clearDepth, list.m_clearStencil, static_cast<std::uint32_t>(list.m_clearMask));
    // Turned off again so that later draws are not clipped to this rectangle.
    context.SetScissor(false, rect.x, rect.y, rect.width, rect.height);
}

}  // namespace kor::graphics
