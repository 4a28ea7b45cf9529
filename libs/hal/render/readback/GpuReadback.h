#pragma once

#include "core/SharedPtr.h"
#include "hal/render/DeviceResource.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/buffers/OGL/BufferInterface_OGL.h"
#include "hal/render/GLUtils.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace kor::render {

class GpuReadback;
class RenderContext;
class RenderTarget_OGL;
struct DeviceCaps;

// What Map hands out. data is null when nothing could be mapped; the caller reads byteSize bytes,
// rowPitch per row, row 0 first, and then calls Unmap.
struct ReadbackMapping {
    GpuReadback* readback = nullptr;
    void* data = nullptr;
    std::uint32_t rowPitch = 0;
    std::uint32_t rowPitchAgain = 0;
    std::uint8_t ownsData = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t format = TextureFormat_None;
    std::uint32_t byteSize = 0;
};

// How the pixels travel; chosen at construction from the device capabilities.
enum class ReadbackPath : std::uint8_t {
    DirectMapping,  // the target's texture is mapped itself
    Storage,        // a fragment pass writes the texels into a storage buffer per slot
    PixelBuffer,    // the texture is packed into a pixel buffer per slot
    Memory,         // the target is read into memory when mapped
};

// Brings the pixels of a render target back to the CPU a few frames later without stalling:
// draw into GetCurrentTarget, Request a copy, Map the read slot once its countdown ran out.
// Request, Map, Unmap, Release, GetCurrentTarget and the per-frame hook are serialised by the
// read-back's mutex; the copy runs on the render thread (deferred callers) or on the calling
// thread's own context.
class GpuReadback final : public DeviceListener {
public:
    // Registers with the device (when there is one), picks the path and makes the per-slot
    // buffers (calling thread's context). slotCount 0 counts as 1.
    GpuReadback(std::uint32_t slotCount, std::uint32_t width, std::uint32_t height, std::int32_t format);
    ~GpuReadback() override;
    GpuReadback(const GpuReadback&) = delete;
    GpuReadback& operator=(const GpuReadback&) = delete;

    // Whether a read-back of the format copies through a storage buffer on such a device.
    static bool UsesStorageCopy(const DeviceCaps& caps, std::int32_t format);
    // The path a read-back of the format takes on such a device.
    static ReadbackPath ChoosePath(const DeviceCaps& caps, std::int32_t format);

    // Makes the targets (flags | RenderTargetFlag_KeepContents), and on the storage path grows the
    // shared "SSBOTemp" target. False, with everything released, when a target failed.
    bool CreateTargets(std::int32_t flags);
    // The target to draw into: the only one, else the write slot's.
    kor::shared_ptr<RenderTarget_OGL> GetCurrentTarget();
    // Copies the current target into the write slot and moves both slots on.
    void Request();
    // Maps the read slot (see ReadbackMapping); never waits for the fence.
    void Map(ReadbackMapping& out);
    // Ends a Map.
    void Unmap(ReadbackMapping& mapping);
    // Drops the targets and the fences; CreateTargets may run again.
    void Release();
    void DeleteFences();
    // Main thread, once per presented frame: polls the fences and counts the slots down.
    void OnFramePresented() override;

    // The program-wide quad, layout and storage-copy programs (only with storage blocks); made once
    // (again after ReleaseDefaults), by the first storage read-back when start-up did not, and
    // released with the main context's defaults. A thread with a context sharing the main one.
    static void CreateDefaults();
    static void ReleaseDefaults();
    // The shared target the storage pass draws into (null until a storage read-back made it).
    static kor::shared_ptr<RenderTarget_OGL> GetStorageTempTarget();

    ReadbackPath GetPath() const { return m_path; }
    std::uint32_t GetSlotCount() const { return m_slotCount; }
    std::uint32_t GetByteSize() const { return m_byteSize; }
    std::uint32_t GetReadSlot();
    std::uint32_t GetWriteSlot();
    // Presented frames before the slot's data may be read (0 or less: ready).
    std::int32_t GetSlotCountdown(std::uint32_t slot);
    // The read slot's countdown ran out: Map gives finished data.
    bool IsReadSlotReady();

private:
    struct ResourceRecord {
        std::uint64_t id = 0;
        std::int32_t kind = 1;
    };

    // The copy of a slot (any thread with a context); target is the one drawn into. A recorded copy
    // first checks that the readback was not released meanwhile.
    void CopySlot(RenderContext* context, std::uint32_t slot, RenderTarget_OGL* target, bool recorded);
    // Holds the defaults' lock (CopySlot takes it).
    void StorageCopy(RenderContext& context, std::uint32_t slot, RenderTarget_OGL& sourceTarget);
    void PixelBufferCopy(std::uint32_t slot, RenderTarget_OGL& target);
    // Places the slot's new fence (takes m_fenceMutex itself).
    void SetFence(std::uint32_t slot);
    void ReadIntoMemory(RenderTarget_OGL* target);
    void ReleaseLocked();
    void DeleteFencesLocked();
    RenderTarget_OGL* ReadSlotTarget() const;

    ResourceRecord m_resource;
    std::vector<kor::shared_ptr<RenderTarget_OGL>> m_targets;
    std::vector<GLSyncHandle> m_fences;
    std::vector<std::uint8_t> m_memoryCopy;
    std::int32_t m_format = TextureFormat_None;
    std::uint32_t m_readSlot = 0;
    std::uint32_t m_writeSlot = 0;
    std::uint32_t m_slotCount = 1;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::uint32_t m_byteSize = 0;
    std::mutex m_mutex;
    // The fences and countdowns: the render thread's copy sets them while the main thread may
    // hold m_mutex waiting for that thread (a memory read run by the owner), so they have their own.
    std::mutex m_fenceMutex;
    std::vector<BufferInterface_OGL> m_pixelBuffers;
    std::vector<BufferInterface_OGL> m_storageBuffers;
    std::vector<std::int32_t> m_slotCountdown;
    ReadbackPath m_path = ReadbackPath::Memory;
};

}  // namespace kor::render
