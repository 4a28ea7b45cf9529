#pragma once

#include "hal/render/DeviceResource.h"
#include "hal/render/buffers/OGL/BufferInterface_OGL.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

namespace kor::render {

class RenderDevice;

// GL buffers that their owners gave back, sorted by size class and handed out again once the GPU
// can no longer be using them, so that steady-state frames create and delete almost no buffers.
// Three process-wide pools: uniform, vertex and (16-bit) index buffers. Everything but the
// singletons' creation belongs to the main thread and takes no lock; allocations from other
// threads bypass the pools.
class BufferPool : public DeviceResource, public DeviceListener {
public:
    enum class Kind { Uniform, Vertex, Index };

    struct SizeClass {
        bool keep = false;      // made by preallocation: never erased by the per-frame step
        bool nonEmpty = false;  // some list held buffers after the last step
        std::vector<IndexBuffer> permanentFree;
        std::vector<IndexBuffer> free[4];  // 3 youngest, 0 destroyed at the next step
        std::vector<IndexBuffer> cooling;  // given back during the previous frame
        std::vector<IndexBuffer> returned; // given back during this frame
    };
    using SizeClassMap = std::map<std::uint32_t, SizeClass>;

    // The singletons, made on first use and registered with the current device.
    static BufferPool& GetUniformBufferPool();
    static BufferPool& GetVertexBufferPool();
    static BufferPool& GetIndexBufferPool();
    // Deletes the three singletons (their buffers released); for shutdown and tests.
    static void DestroyPools();

    // Fills an empty buffer object with a pooled or new GL buffer of at least size bytes (size
    // 0 is taken as 1), uploading data when given. The object's size is the request, its capacity
    // the class. False when no GL buffer could be made.
    static bool AllocateUniformBuffer(BufferInterface_OGL& buffer, std::uint32_t size, std::uint32_t flags,
                                      const void* data);
    static bool AllocateVertexBuffer(VertexBuffer& buffer, std::uint32_t size, std::uint32_t flags, const void* data);
    static bool AllocateIndexBuffer(IndexBuffer& buffer, std::uint32_t size, std::uint32_t flags, const void* data);
    // Gives a buffer back: kept for reuse when the pool's rule allows, else destroyed. The object is
    // empty afterwards.
    static void RecycleUniformBuffer(BufferInterface_OGL& buffer);
    static void RecycleVertexBuffer(VertexBuffer& buffer);
    static void RecycleIndexBuffer(IndexBuffer& buffer);
    // Makes count buffers of exactly size bytes and keeps them in that class for good.
    static void PreallocateUniformBuffers(std::uint32_t size, std::int32_t count);
    static void PreallocateVertexBuffers(std::uint32_t size, std::int32_t count);
    static void PreallocateIndexBuffers(std::uint32_t size, std::int32_t count);

    // The class of a request: powers of two up to 16 KB, then multiples of 16 KB, at least 16;
    // the exact size for a permanent (0x08) request.
    static std::uint32_t GetSizeClass(std::uint32_t size, std::uint32_t flags);

    // Ages every class by one frame (main thread, once per presented frame).
    void OnFramePresented() override;
    // Destroys every buffer and erases every class.
    void ReleaseDeviceObjects() override;

    const SizeClassMap& GetSizeClasses() const { return m_sizeClasses; }
    Kind GetKind() const { return m_kind; }

    ~BufferPool() override;

private:
    explicit BufferPool(Kind kind);
    static BufferPool& Get(Kind kind);
    void EnsureRegistered();
    bool Allocate(IndexBuffer& buffer, std::uint32_t size, std::uint32_t flags, const void* data);
    void Recycle(IndexBuffer& buffer);
    void Preallocate(std::uint32_t size, std::int32_t count);
    bool Create(IndexBuffer& buffer, std::uint32_t size, std::uint32_t flags, const void* data);
    void Upload(IndexBuffer& buffer, std::uint32_t size, const void* data);
    bool MayComeBack(const IndexBuffer& buffer) const;
    void DestroyBuffer(IndexBuffer& buffer);
    void DestroyList(std::vector<IndexBuffer>& list);
    void DestroyClass(SizeClass& sizeClass);
    SizeClass& InsertSizeClass(std::uint32_t size);
    std::uint32_t Target() const;
    static bool AllocateAndFill(BufferPool& pool, BufferInterface_OGL& buffer, std::uint32_t size,
                                std::uint32_t flags, const void* data);

    Kind m_kind;
    SizeClassMap m_sizeClasses;
    // The device the pool is registered with; read by any thread that allocates.
    std::atomic<RenderDevice*> m_device{nullptr};
};

}  // namespace kor::render
