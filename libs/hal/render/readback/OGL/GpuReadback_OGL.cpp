/*
 * Reads rendered images back to the CPU through a ring of slots, using one of four paths picked
 * from the device capabilities. CreateTargets makes the targets, the caller draws into the current
 * one, Request copies it and moves the ring on, and Map and Unmap work on the read slot.
 * OnFramePresented turns finished fences into short countdowns, which tell when a slot may be
 * read. m_mutex guards slots and targets, m_fenceMutex guards fences and countdowns, and the
 * storage path's shared objects have a lock of their own. Where locks nest, m_mutex comes first
 * and m_fenceMutex last.
 */
#include "hal/render/readback/GpuReadback.h"

#include "hal/render/DeviceCaps.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/RenderStateLibrary.h"
#include "hal/render/GpuObjectId.h"
#include "hal/render/device/DeviceLookup.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"
#include "hal/render/shaders/StoredShaderTexts.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/textures/OGL/TextureUnitScope_OGL.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "hal/render/vertex/VertexLayout.h"

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace kor::render {
namespace {

// Indices of the stored texts: the quad vertex text and the four storage-copy fragment texts.
constexpr std::int32_t kQuadVertexText = 0;
constexpr std::int32_t kCopyFloat1Text = 1;
constexpr std::int32_t kCopyProgramCount = 4;

// Number of presented frames a slot waits when no fence tells that its copy is done: set to 4, it
// reaches 0 on the fourth OnFramePresented.
constexpr std::int32_t kUnfencedCountdown = 4;
// Upper limit for a fenced slot. The count falls each frame even while the fence is pending, so a
// fence that never signals holds the slot back for 60 frames at most.
constexpr std::int32_t kFencedCountdown = 60;
constexpr std::uint32_t kStorageBufferFlags = 7;

// The program-wide defaults; the copy runs on the render thread while the main thread may make
// targets, so every access holds the lock.
struct ReadbackDefaults {
    std::mutex mutex;
    VertexBuffer quad;
    kor::shared_ptr<VertexLayout> layout;
    // Indexed by CopyProgramSlot. A filled first entry is also the sign that CreateDefaults has
    // already run.
    std::array<std::unique_ptr<ShaderProgram_OGL>, kCopyProgramCount> programs;
    // One scratch target shared by all storage read-backs; CreateTargets replaces it when it is
    // too small in either direction.
    kor::shared_ptr<RenderTarget_OGL> storageTemp;
};

ReadbackDefaults& Defaults()
{
    // Allocated once and never deleted, so no destructor touches GL objects during program exit,
    // when the context may be gone. ReleaseDefaults frees the GL objects instead.
    static ReadbackDefaults* defaults = new ReadbackDefaults();
    return *defaults;
}

const kor::shared_ptr<VertexLayout>& QuadLayout()
{
    static const kor::shared_ptr<VertexLayout> layout = [] {
        // Static because the layout is given its address, which must not point into a finished
        // call.
        static const graphics::VertexAttribute attribute("aTexCoord", 0, static_cast<std::uint8_t>(VertexFormat::Float2),
                                                         false, 6);
        return kor::MakeShared<VertexLayout>(&attribute, 1);
    }();
    return layout;
}

// The program slot of a format: R32F, RGBA32F, RGBA8, BGRA8; -1 for any other.
int CopyProgramSlot(std::int32_t format)
{
    // The order must match the stored texts, since CreateDefaults builds program i from text
    // kCopyFloat1Text + i: RGBA8 is slot 2 and so uses text 3.
    switch (format) {
    case TextureFormat_R32F:
        return 0;
    case TextureFormat_RGBA32F:
        return 1;
    case TextureFormat_RGBA8:
        return 2;
    case TextureFormat_BGRA8:
        return 3;
    default:
        return -1;
    }
}

bool HasCurrentContext()
{
    RenderDevice* device = RenderDevice::Get();
    return device && device->GetCurrentContext() != nullptr;
}

void DeleteFence(GLSyncHandle& fence)
{
    // m_GLSync is tested before glIsSync, so the marker value that SetFence stores on devices
    // without sync objects never reaches GL. The handle is cleared on every path, which makes the
    // slot count as unfenced.
    if (fence != nullptr && CapsOrNone().m_GLSync && HasCurrentContext() && glIsSync(fence))
        glDeleteSync(fence);
    fence = nullptr;
}

}  // namespace

bool GpuReadback::UsesStorageCopy(const DeviceCaps& caps, std::int32_t format)
{
    // Only these four formats have a copy program. The two float formats also need float texture
    // support, because the program samples the source as a texture.
    const bool floatFormat = format == TextureFormat_RGBA32F || format == TextureFormat_R32F;
    const bool known = floatFormat || format == TextureFormat_RGBA8 || format == TextureFormat_BGRA8;
    if (!known || (floatFormat && !caps.m_GLTextureFloat))
        return false;
    return caps.m_GLShaderStorageBufferObject && caps.m_GLMapBufferRange;
}

// The first supported path wins. RGBA8 on a device with storage buffers and range mapping takes
// Storage even if pixel buffers exist too, while a format without a copy program falls through to
// PixelBuffer or, failing that, to Memory.
ReadbackPath GpuReadback::ChoosePath(const DeviceCaps& caps, std::int32_t format)
{
    if (caps.m_GLIntelMapTexture)
        return ReadbackPath::DirectMapping;
    if (UsesStorageCopy(caps, format))
        return ReadbackPath::Storage;
    if (caps.m_GLPixelBufferObject && (caps.m_GLMapBufferRange || caps.m_GLMapBuffer))
        return ReadbackPath::PixelBuffer;
    return ReadbackPath::Memory;
}

GpuReadback::GpuReadback(std::uint32_t slotCount, std::uint32_t width, std::uint32_t height, std::int32_t format)
    : m_format(format), m_slotCount(std::max(slotCount, 1u)), m_width(width), m_height(height)
{
    RenderDevice* device = RenderDevice::Get();
    if (device) {
        device->AddListener(this);
        // Remembered so that the destructor removes the listener only if it was really added.
        registered = true;
    }
    m_resource.id = NextGpuObjectId();
    // Kind 1 marks a readback made with a device; only that kind is reported to the context when
    // it is recreated or released.
    m_resource.kind = device ? 1 : 3;
    // Bytes per pixel are worked out first, then multiplied: RGBA8 has 32 bits, so 4 bytes, and a
    // 4 by 2 image takes 32 bytes with no row padding.
    m_byteSize = width * (GetFormatBitsPerPixel(format) / 8) * height;
    m_writeSlot = 0;
    // The read slot runs one place ahead of the write slot, so it holds the oldest copy apart from
    // the one to be overwritten next. With three slots, write starts at 0 and read at 1; with a
    // single slot both stay 0.
    m_readSlot = m_slotCount > 1 ? 1 : 0;
    m_path = ChoosePath(CapsOrNone(), format);

    const bool onePerSlot = m_path == ReadbackPath::DirectMapping || m_path == ReadbackPath::Memory;
    // On the direct and memory paths the target itself holds the image until it is mapped, so each
    // slot needs its own. The other two paths copy into a buffer per slot and can share one
    // target.
    m_targets.resize(onePerSlot ? m_slotCount : 1);
    if (m_path == ReadbackPath::Storage) {
        // The first storage read-back of a context makes the defaults when start-up did not.
        CreateDefaults();
        m_storageBuffers.resize(m_slotCount);
        for (BufferInterface_OGL& buffer : m_storageBuffers)
            buffer.Create("ReadbackStorage", GL_SHADER_STORAGE_BUFFER, GL_DYNAMIC_READ, GL_DYNAMIC_READ, m_byteSize,
                          kStorageBufferFlags, nullptr);
    } else if (m_path == ReadbackPath::PixelBuffer) {
        m_pixelBuffers.resize(m_slotCount);
        for (BufferInterface_OGL& buffer : m_pixelBuffers)
            buffer.Create("ReadbackPixels", GL_PIXEL_PACK_BUFFER, GL_STREAM_READ, GL_STREAM_READ, m_byteSize, 0,
                          nullptr);
    } else if (m_path == ReadbackPath::Memory) {
        m_memoryCopy.assign(m_byteSize, 0);
    }
    m_fences.assign(m_slotCount, nullptr);
    // A countdown of 0 counts as ready, so a slot that has never been requested also reports
    // ready.
    m_slotCountdown.assign(m_slotCount, 0);
}

GpuReadback::~GpuReadback()
{
    // Comes first because it takes a new resource id and, on a deferred caller, tells the context,
    // which a recorded copy asks before it reads any member. Release leaves the buffers alone, so
    // they are freed here.
    Release();
    for (BufferInterface_OGL& buffer : m_storageBuffers)
        buffer.Release(GL_SHADER_STORAGE_BUFFER);
    for (BufferInterface_OGL& buffer : m_pixelBuffers)
        buffer.Release(GL_PIXEL_PACK_BUFFER);
    if (registered) {
        if (RenderDevice* device = RenderDevice::Get())
            device->RemoveListener(this);
        registered = false;
    }
}

bool GpuReadback::CreateTargets(std::int32_t flags)
{
    std::unique_lock lock(m_mutex);
    TextureDesc colour;
    colour.width = static_cast<std::int32_t>(m_width);
    colour.height = static_cast<std::int32_t>(m_height);
    colour.format = m_format;
    colour.mipLevels = 1;
    colour.linearLayout = 1;
    for (kor::shared_ptr<RenderTarget_OGL>& target : m_targets) {
        target = kor::MakeShared<RenderTarget_OGL>();
        TextureDesc none;
        // The caller's flags are widened with KeepContents because the drawn image has to last
        // until Request copies it or Map reads it.
        if (!target->Initialise("", GL_TEXTURE_2D, &colour, 1, none, flags | RenderTargetFlag_KeepContents)) {
            // The variant without locking, as m_mutex is already held. One failed target drops
            // those made before it, so the set is either complete or empty.
            ReleaseLocked();
            return false;
        }
        if (m_path != ReadbackPath::Storage)
            continue;
        ReadbackDefaults& defaults = Defaults();
        std::lock_guard defaultsLock(defaults.mutex);
        std::int32_t oldWidth = 0;
        std::int32_t oldHeight = 0;
        // Without a scratch target both old sizes stay 0, and the maximum below then gives just
        // the size needed.
        if (defaults.storageTemp && !defaults.storageTemp->GetColourTextures().empty()) {
            const TextureDesc& desc = defaults.storageTemp->GetColourTextures()[0]->GetDesc();
            oldWidth = desc.width;
            oldHeight = desc.height;
        }
        // Big enough in both directions, so it is reused; StorageCopy limits its viewport to the
        // readback's own size.
        if (defaults.storageTemp && oldWidth >= colour.width && oldHeight >= colour.height)
            continue;
        if (defaults.storageTemp) {
            // The GL objects are freed explicitly, since GetStorageTempTarget may have given out
            // other references that keep the object itself alive.
            defaults.storageTemp->ReleaseGLObjects();
            defaults.storageTemp.Reset();
        }
        TextureDesc temp;
        // Each side takes the larger value, so the target never shrinks: 800 by 600 with a request
        // for 640 by 900 becomes 800 by 900, and earlier readbacks still fit.
        temp.width = std::max(oldWidth, colour.width);
        temp.height = std::max(oldHeight, colour.height);
        temp.format = TextureFormat_R8;
        temp.mipLevels = 1;
        defaults.storageTemp = kor::MakeShared<RenderTarget_OGL>();
        TextureDesc tempDepth;
        if (!defaults.storageTemp->Initialise("SSBOTemp", GL_TEXTURE_2D, &temp, 1, tempDepth, RenderTargetFlag_Caller)) {
            defaults.storageTemp.Reset();
            ReleaseLocked();
            return false;
        }
    }
    // The context is told while m_resource still carries the old id; only then is a new one taken
    // for the new targets.
    if (m_resource.kind == 1) {
        RenderDevice* device = RenderDevice::Get();
        RenderContext* context = device ? device->GetContext() : nullptr;
        if (context && context->IsDeferred())
            context->NoteObjectRecreated(&m_resource);
        m_resource.id = NextGpuObjectId();
    }
    return true;
}

// Returns the target to draw into before the next Request. On paths with a target per slot the
// answer changes with every Request, so callers should fetch it again each time. It is null before
// CreateTargets and after Release.
kor::shared_ptr<RenderTarget_OGL> GpuReadback::GetCurrentTarget()
{
    std::lock_guard lock(m_mutex);
    return m_targets.size() == 1 ? m_targets[0] : m_targets[m_writeSlot];
}

void GpuReadback::Request()
{
    std::lock_guard lock(m_mutex);
    const std::uint32_t slot = m_writeSlot;
    RenderDevice* device = RenderDevice::Get();
    RenderContext* mainContext = device ? device->GetContext() : nullptr;
    // With one slot or on the storage path, a deferred caller records the copy for the main
    // context. In all other cases the copy runs at once with the context of the calling thread,
    // which may be null.
    if ((m_slotCount == 1 || m_path == ReadbackPath::Storage) && mainContext && RenderDevice::IsDeferredCaller()) {
        {
            std::lock_guard fenceLock(m_fenceMutex);
            // Set when the command is recorded, not when it runs. Otherwise IsReadSlotReady could
            // see a finished count from an earlier round and report the slot ready before the copy
            // has started.
            m_slotCountdown[slot] = kUnfencedCountdown;
        }
        // The target travels with the command: a Release before it runs must not free it.
        kor::shared_ptr<RenderTarget_OGL> target = m_targets.size() == 1 ? m_targets[0] : m_targets[slot];
        // The slot number is captured by value because m_writeSlot moves on below, before the
        // command runs.
        mainContext->Submit(RenderCommand::FromCallable(
            [this, slot, target](RenderContext& context) { CopySlot(&context, slot, target.Get(), true); }));
    } else {
        CopySlot(device ? device->GetCurrentContext() : nullptr, slot,
                 (m_targets.size() == 1 ? m_targets[0] : m_targets[slot]).Get(), false);
    }
    // Both slots advance together, even if the copy is only recorded, which keeps their distance.
    // With three slots, write 0 and read 1 become 1 and 2, then 2 and 0.
    m_readSlot = (m_readSlot + 1) % m_slotCount;
    m_writeSlot = (m_writeSlot + 1) % m_slotCount;
}

void GpuReadback::CopySlot(RenderContext* context, std::uint32_t slot, RenderTarget_OGL* target, bool recorded)
{
    // A recorded copy can run after its readback is gone: the context is asked first, before any
    // member is read.
    if (context && recorded && !context->IsResourceUsable(&m_resource))
        return;
    if (!context) {
        // No GL here at all: nothing can be copied or fenced; the slot just counts down.
        std::lock_guard fenceLock(m_fenceMutex);
        m_slotCountdown[slot] = kUnfencedCountdown;
        return;
    }
    // The defaults' lock comes before the check: threads that replace or release the defaults
    // retire objects while they hold it, and after the check such threads wait until the copy is done.
    const bool storage = m_path == ReadbackPath::Storage && target;
    // Left unlocked at first, so the other paths never wait for work on the shared storage
    // objects.
    std::unique_lock defaultsLock(Defaults().mutex, std::defer_lock);
    if (storage)
        defaultsLock.lock();
    if (recorded && !context->IsResourceUsable(&m_resource))
        return;
    // The copy runs without the fence lock: the main thread's frame hook must not wait for it.
    if (storage)
        StorageCopy(*context, slot, *target);
    else if (m_path == ReadbackPath::PixelBuffer && target)
        PixelBufferCopy(slot, *target);
    // Released before the fence is made, so other threads need not wait for its flush.
    if (defaultsLock.owns_lock())
        defaultsLock.unlock();
    // Must follow the copy, as a fence only covers commands issued before it. The direct and
    // memory paths copy nothing here, and their fence covers the drawing into the target.
    SetFence(slot);
}

void GpuReadback::PixelBufferCopy(std::uint32_t slot, RenderTarget_OGL& target)
{
    if (target.GetColourTextures().empty() || m_pixelBuffers[slot].GetGLName() == 0)
        return;
    const TextureFormatInfo& info = GetTextureFormatInfo(m_format);
    // While a pack buffer is bound, the last argument of glGetTexImage is an offset into it. The
    // null pointer below therefore means the start of the buffer, and the pixels need not pass
    // through client memory.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, m_pixelBuffers[slot].GetGLName());
    {
        TextureUnitScope scope;
        scope.Bind(GL_TEXTURE_2D, target.GetColourTextures()[0]->GetGLName());
        // Rows must be packed without gaps to match m_byteSize and the row pitch given by Map. The
        // GL default of 4 would pad a row of 3 one-byte pixels to 4 bytes.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, info.pixelFormat, info.pixelType, nullptr);
    }
    // Left bound, it would make later reads such as the one in ReadIntoMemory treat their memory
    // address as a buffer offset.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

// Draws a quad with the source as a texture and the slot's buffer bound as a storage block. If a
// needed object is missing it returns early and leaves the slot's buffer as it was.
void GpuReadback::StorageCopy(RenderContext& context, std::uint32_t slot, RenderTarget_OGL& sourceTarget)
{
    const int programSlot = CopyProgramSlot(m_format);
    if (programSlot < 0)
        return;
    // The caller holds the defaults' lock.
    ReadbackDefaults& defaults = Defaults();
    ShaderProgram_OGL* program = defaults.programs[programSlot].get();
    RenderTarget_OGL* temp = defaults.storageTemp.Get();
    RenderTarget_OGL* source = &sourceTarget;
    RenderStateLibrary* library = RenderStateLibrary::Get();
    if (!program || !temp || !source || source->GetColourTextures().empty() || !library)
        return;
    program->WaitUntilReady();
    if (program->GetGLName() == 0)
        return;

    const ClearColourValue clear{};
    context.Clear(temp, &clear, 1, 1.0f, 0, GL_COLOR_BUFFER_BIT);

    DrawState state;
    PipelineState* pipeline = state.GetPipelineState();
    pipeline->m_raster = &library->m_rasterStates[0];
    pipeline->m_blend = &library->m_blendStates[9];
    pipeline->m_depthStencil = &library->m_depthStencilStates[6];
    pipeline->m_program = program;
    pipeline->SetTexture(0, source->GetColourTextures()[0], program->GetUniformLocation(HashedName("uSourceTexture")),
                         &library->m_samplers[1]);
    const std::int32_t blockIndex = program->GetStorageBlockIndex(HashedName("uStorageBuffer"));
    // A negative index means the program has no such block, and then nothing is bound.
    if (blockIndex >= 0)
        pipeline->m_bindingGroups[0].storageBuffers.Set(static_cast<std::uint32_t>(blockIndex), &m_storageBuffers[slot]);

    OutputState* output = state.GetOutputState();
    // Uses the readback's size, not that of the scratch target, which may be larger: a 256 by 128
    // readback shades just that area of a 1024 by 1024 target.
    output->m_viewports.push_back(
        Viewport{0, 0, static_cast<std::int32_t>(m_width), static_cast<std::int32_t>(m_height), 0.0f, 1.0f});
    output->SetRenderTarget(temp);
    // The scratch colours are not needed after the draw, so they may be dropped instead of stored.
    output->m_invalidateOnUnbind = GL_COLOR_BUFFER_BIT;

    BufferInterface_OGL* quad = &defaults.quad;
    state.GetVertexInputState()->SetVertexBuffers(defaults.layout ? defaults.layout : QuadLayout(), 1, &quad);
    context.DrawArrays(state, GL_TRIANGLE_STRIP, 4);
    state.Release();
    // Mapping reads the buffer through the client: shader writes must be visible to it.
    context.MemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT | GL_CLIENT_MAPPED_BUFFER_BARRIER_BIT);
}

void GpuReadback::SetFence(std::uint32_t slot)
{
    const DeviceCaps& caps = CapsOrNone();
    // No handle is stored in this case, so the slot depends on the frame count alone.
    if (!caps.m_GLSyncReadback) {
        std::lock_guard fenceLock(m_fenceMutex);
        m_slotCountdown[slot] = kUnfencedCountdown;
        return;
    }
    GLSyncHandle fence = nullptr;
    if (caps.m_GLSync) {
        // If GL returns no fence, the slot is left without one and waits out the full 60 frames.
        fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        if (fence != nullptr)
            glFlush();
    } else {
        // No sync objects: a marker that OnFramePresented treats as signalled.
        fence = reinterpret_cast<GLSyncHandle>(std::uintptr_t{1});
        // Sends the queued commands to the GPU, as in the branch above. OnFramePresented only
        // polls the status, which flushes nothing, so a fence stuck in the queue might never
        // signal.
        glFlush();
    }
    GLSyncHandle previous = nullptr;
    {
        std::lock_guard fenceLock(m_fenceMutex);
        // The old fence is swapped out under the lock but deleted after it, which keeps the GL
        // calls out of the locked part.
        previous = m_fences[slot];
        m_fences[slot] = fence;
        m_slotCountdown[slot] = kFencedCountdown;
    }
    DeleteFence(previous);
}

// Takes no lock: Map and Unmap already hold m_mutex. The plain pointer is good only while they do,
// because Release resets the owning entry.
RenderTarget_OGL* GpuReadback::ReadSlotTarget() const
{
    if (m_targets.empty())
        return nullptr;
    return (m_targets.size() == 1 ? m_targets[0] : m_targets[m_readSlot]).Get();
}

// Fills in the description first and then tries to map, so a caller has to test data for null. It
// does not look at the countdown; ask IsReadSlotReady beforehand to avoid reading a copy that is
// still under way.
void GpuReadback::Map(ReadbackMapping& out)
{
    std::lock_guard lock(m_mutex);
    out.readback = this;
    out.width = m_width;
    out.height = m_height;
    out.format = m_format;
    out.byteSize = m_byteSize;
    // Bytes from one row to the next: a 256 pixel wide RGBA8 image gives 1024.
    out.rowPitch = m_width * (GetFormatBitsPerPixel(m_format) / 8);
    out.rowPitchAgain = out.rowPitch;
    // The data belongs to the GL mapping or to m_memoryCopy, so the receiver must not free it.
    out.ownsData = 0;
    out.data = nullptr;
    switch (m_path) {
    case ReadbackPath::DirectMapping: {
        RenderTarget_OGL* target = ReadSlotTarget();
        if (target && !target->GetColourTextures().empty() && GLEW_INTEL_map_texture) {
            GLint stride = 0;
            GLenum layout = 0;
            out.data = glMapTexture2DINTEL(target->GetColourTextures()[0]->GetGLName(), 0, GL_MAP_READ_BIT, &stride,
                                           &layout);
        }
        break;
    }
    case ReadbackPath::Storage:
        out.data = m_storageBuffers[m_readSlot].Map("ReadbackStorage", GL_SHADER_STORAGE_BUFFER, GL_DYNAMIC_READ,
                                                    GL_DYNAMIC_READ, BufferMap_Read, 0, 0);
        break;
    case ReadbackPath::PixelBuffer:
        out.data = m_pixelBuffers[m_readSlot].Map("ReadbackPixels", GL_PIXEL_PACK_BUFFER, GL_STREAM_READ,
                                                  GL_STREAM_READ, BufferMap_Read, 0, 0);
        break;
    case ReadbackPath::Memory:
        if (RenderTarget_OGL* target = ReadSlotTarget()) {
            // This path does its whole read here instead of in Request. All slots share the one
            // memory block, so the next Map overwrites the data handed out by this one.
            ReadIntoMemory(target);
            out.data = m_memoryCopy.data();
        }
        break;
    }
}

void GpuReadback::ReadIntoMemory(RenderTarget_OGL* target)
{
    RenderDevice* device = RenderDevice::Get();
    RenderContext* mainContext = device ? device->GetContext() : nullptr;
    // The block is empty when the image has no pixels.
    if (!mainContext || m_memoryCopy.empty())
        return;
    const auto width = static_cast<std::int32_t>(m_width);
    const auto height = static_cast<std::int32_t>(m_height);
    // A framebuffer object belongs to the context that made it (the main one): only its owner
    // may read through it. Another thread with a context of its own reads the shared texture.
    if (RenderContext::IsOwnerThread(*mainContext)) {
        mainContext->ReadPixels(target, m_memoryCopy.data(), m_format, width, height);
        return;
    }
    if (device->GetCurrentContext() != nullptr) {
        if (target->GetColourTextures().empty())
            return;
        const TextureFormatInfo& info = GetTextureFormatInfo(m_format);
        TextureUnitScope scope;
        scope.Bind(GL_TEXTURE_2D, target->GetColourTextures()[0]->GetGLName());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // No pack buffer is bound here, so the pointer is a real address and the call returns only
        // when the pixels are in memory.
        glGetTexImage(GL_TEXTURE_2D, 0, info.pixelFormat, info.pixelType, m_memoryCopy.data());
        return;
    }
    // No context here at all: the owner reads it for us.
    void* destination = m_memoryCopy.data();
    const std::int32_t format = m_format;
    // Map hands out the data as soon as this returns, so the read must have run by then. Plain
    // pointers are enough because Map holds m_mutex throughout, which keeps Release from dropping
    // the target.
    mainContext->WaitIdle([target, destination, format, width, height](RenderContext& context) {
        context.ReadPixels(target, destination, format, width, height);
    });
}

// Works on the current read slot, just as Map does, so with several slots no Request may come
// between the two calls.
void GpuReadback::Unmap(ReadbackMapping& mapping)
{
    std::lock_guard lock(m_mutex);
    switch (m_path) {
    case ReadbackPath::DirectMapping:
        // Repeats the conditions of Map and also asks for data, so a texture whose mapping failed
        // is not unmapped.
        if (RenderTarget_OGL* target = ReadSlotTarget(); target && !target->GetColourTextures().empty() &&
                                                          mapping.data && GLEW_INTEL_map_texture)
            glUnmapTexture2DINTEL(target->GetColourTextures()[0]->GetGLName(), 0);
        break;
    case ReadbackPath::PixelBuffer:
        m_pixelBuffers[m_readSlot].Unmap("ReadbackPixels", GL_PIXEL_PACK_BUFFER);
        break;
    case ReadbackPath::Storage:
        if (m_storageBuffers[m_readSlot].IsMapped())
            m_storageBuffers[m_readSlot].Unmap("ReadbackStorage", GL_SHADER_STORAGE_BUFFER);
        break;
    case ReadbackPath::Memory:
        break;
    }
    // The address is no longer valid once the buffer is unmapped.
    mapping.data = nullptr;
}

// Runs once per presented frame and takes only the fence lock, so it never waits for a Map or
// Request that holds m_mutex.
void GpuReadback::OnFramePresented()
{
    std::lock_guard lock(m_fenceMutex);
    const DeviceCaps& caps = CapsOrNone();
    RenderDevice* device = RenderDevice::Get();
    const bool readyAtOnce = caps.m_GLIntelMapTexture || (device && device->m_vendor == GpuVendor::Imagination);
    // When the fence cannot be queried, a stored handle counts as signalled; this is how the
    // marker value is resolved.
    const bool canQuery = caps.m_GLSyncReadback && caps.m_GLSync && HasCurrentContext();
    for (std::uint32_t i = 0; i < m_slotCount; ++i) {
        GLSyncHandle& fence = m_fences[i];
        if (fence != nullptr) {
            bool pending = false;
            if (canQuery && glIsSync(fence)) {
                GLint status = GL_SIGNALED;
                glGetSynciv(fence, GL_SYNC_STATUS, 1, nullptr, &status);
                pending = status != GL_SIGNALED;
            }
            if (!pending) {
                // Replaces what is left of the 60 frames. The decrement below still applies in
                // this call: 0 becomes -1, ready now, while 4 becomes 3, ready after three more
                // frames.
                m_slotCountdown[i] = readyAtOnce ? 0 : kUnfencedCountdown;
                DeleteFence(fence);
            }
        }
        // Idle slots keep counting below zero, so readiness has to be tested with <= 0, not with
        // equality.
        m_slotCountdown[i] -= 1;
    }
}

// Drops the targets and fences but keeps the buffers, so CreateTargets can be called again
// afterwards.
void GpuReadback::Release()
{
    std::lock_guard lock(m_mutex);
    ReleaseLocked();
}

void GpuReadback::ReleaseLocked()
{
    // The new id is taken before the context is told, so the note below already carries it.
    m_resource.id = NextGpuObjectId();
    if (m_resource.kind == 1 && RenderDevice::IsDeferredCaller()) {
        if (RenderContext* context = RenderDevice::Get()->GetContext())
            context->NoteObjectReleased(&m_resource);
    }
    for (kor::shared_ptr<RenderTarget_OGL>& target : m_targets) {
        if (target) {
            // A recorded copy may still hold a reference, so Reset alone would not free the GL
            // objects at this point. The vector keeps its length, and the tests for a single
            // target elsewhere still hold.
            target->ReleaseGLObjects();
            target.Reset();
        }
    }
    DeleteFencesLocked();
}

void GpuReadback::DeleteFences()
{
    std::lock_guard lock(m_mutex);
    DeleteFencesLocked();
}

void GpuReadback::DeleteFencesLocked()
{
    std::lock_guard fenceLock(m_fenceMutex);
    // SetFence stores no handle without this capability, so there is nothing to delete.
    if (!CapsOrNone().m_GLSyncReadback)
        return;
    for (GLSyncHandle& fence : m_fences)
        DeleteFence(fence);
}

std::uint32_t GpuReadback::GetReadSlot()
{
    std::lock_guard lock(m_mutex);
    return m_readSlot;
}

std::uint32_t GpuReadback::GetWriteSlot()
{
    std::lock_guard lock(m_mutex);
    return m_writeSlot;
}

std::int32_t GpuReadback::GetSlotCountdown(std::uint32_t slot)
{
    std::lock_guard lock(m_fenceMutex);
    // A slot outside the ring gives 0, the same value as a finished one.
    return slot < m_slotCount ? m_slotCountdown[slot] : 0;
}

bool GpuReadback::IsReadSlotReady()
{
    // Both locks are needed, since Request moves the read slot and the frame hook changes the
    // counts. Request and Release nest them in this order too; the reverse could deadlock.
    std::lock_guard lock(m_mutex);
    std::lock_guard fenceLock(m_fenceMutex);
    return m_slotCountdown[m_readSlot] <= 0;
}

void GpuReadback::CreateDefaults()
{
    const DeviceCaps& caps = CapsOrNone();
    if (!caps.m_GLShaderStorageBufferObject)
        return;
    ReadbackDefaults& defaults = Defaults();
    std::lock_guard lock(defaults.mutex);
    // Makes repeated calls cheap: each storage readback calls this from its constructor, and only
    // the first call after start or after ReleaseDefaults builds anything.
    if (defaults.programs[0])
        return;
    defaults.layout = QuadLayout();
    // Four corner points in strip order, (0,1), (1,1), (0,0), (1,0), which form two triangles
    // covering the unit square.
    static constexpr float kQuad[8] = {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    defaults.quad.Create("ReadbackQuad", GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_STATIC_DRAW, sizeof(kQuad),
                         BufferFlag_Untracked, kQuad);
    std::string vertex;
    GetStoredShaderText(caps, vertex, kQuadVertexText, 0);
    std::string fragment;
    for (std::int32_t i = 0; i < kCopyProgramCount; ++i) {
        // Texts 1 to 4 fill programs 0 to 3, all paired with the same vertex text.
        GetStoredShaderText(caps, fragment, kCopyFloat1Text + i, 0);
        auto program = std::make_unique<ShaderProgram_OGL>();
        program->Build(vertex, fragment, *defaults.layout, ProgramBuildFlag_LockedCaches);
        defaults.programs[i] = std::move(program);
    }
}

void GpuReadback::ReleaseDefaults()
{
    ReadbackDefaults& defaults = Defaults();
    std::lock_guard lock(defaults.mutex);
    for (std::unique_ptr<ShaderProgram_OGL>& program : defaults.programs) {
        if (program)
            program->Release();
        // Emptying the first entry also lets CreateDefaults build the set again.
        program.reset();
    }
    if (defaults.quad.GetGLName() != 0)
        defaults.quad.Release(GL_ARRAY_BUFFER);
    // Storage copies are skipped from here on until CreateTargets has made a new scratch target.
    if (defaults.storageTemp) {
        defaults.storageTemp->ReleaseGLObjects();
        defaults.storageTemp.Reset();
    }
}

// May return null. The reference keeps the object alive, but its GL objects can still be released
// when the target is replaced.
kor::shared_ptr<RenderTarget_OGL> GpuReadback::GetStorageTempTarget()
{
    ReadbackDefaults& defaults = Defaults();
    std::lock_guard lock(defaults.mutex);
    return defaults.storageTemp;
}

}  // namespace kor::render
