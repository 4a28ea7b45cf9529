/*
 * Hands out GL buffers from three lazily made pools and takes them back, so that storage outlives
 * its users. A request is rounded to a size class and served from a free list, or by a new GL
 * buffer when none fits. A buffer given back enters its class's returned list, and
 * OnFramePresented moves it on through cooling and the four free lists until it is reused or
 * destroyed; permanent ones stop in permanentFree. The lists have no lock and belong to the main
 * thread. s_poolMutex covers the creation, registration and removal of the singletons.
 */
#include "hal/render/buffers/BufferPool.h"

#include "hal/render/GLEnums.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/vertex/VertexArrayCache.h"
#include "heap/ThreadId.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace kor::render {
namespace {

constexpr std::uint16_t kUnsignedShort = 0x1403;
// Dynamic, persistent wanted, untracked, made by a pool.
constexpr std::uint32_t kPoolFlags = 0x55;
// The same, permanent.
constexpr std::uint32_t kPreallocateFlags = 0x5D;

std::mutex s_poolMutex;
std::atomic<BufferPool*> s_pools[3] = {nullptr, nullptr, nullptr};

// Without a device the answer is no, the same as for a device that lacks the feature.
bool HasUniformBuffers()
{
    RenderDevice* device = RenderDevice::Get();
    return device && device->deviceCaps.m_GLUniformBufferObject;
}

// The caller's object and a pooled entry share the buffer part; the index part moves only for
// the index pool.
void MoveInto(BufferInterface_OGL& to, IndexBuffer& from) { to = std::move(static_cast<BufferInterface_OGL&>(from)); }
void MoveInto(IndexBuffer& to, BufferInterface_OGL& from) { static_cast<BufferInterface_OGL&>(to) = std::move(from); }

}  // namespace

BufferPool::BufferPool(Kind kind) : m_kind(kind) {}

// The device is told only if it is still the one the pool registered with; after a loss or change
// of device the flags are just dropped.
BufferPool::~BufferPool()
{
    ReleaseDeviceObjects();
    RenderDevice* device = RenderDevice::Get();
    if (device && device == m_device) {
        if (DeviceListener::registered)
            device->RemoveListener(this);
        if (DeviceResource::registered)
            device->UnregisterResource(this);
    }
    DeviceListener::registered = false;
    DeviceResource::registered = false;
}

// Double-checked creation: the acquire load pairs with the release store, so a thread that sees
// the pointer also sees the constructed pool. The second load runs under the lock because another
// thread may have made the pool in between.
BufferPool& BufferPool::Get(Kind kind)
{
    std::atomic<BufferPool*>& slot = s_pools[static_cast<int>(kind)];
    BufferPool* pool = slot.load(std::memory_order_acquire);
    if (!pool) {
        std::lock_guard<std::mutex> lock(s_poolMutex);
        pool = slot.load();
        if (!pool) {
            pool = new BufferPool(kind);
            slot.store(pool, std::memory_order_release);
        }
    }
    pool->EnsureRegistered();
    return *pool;
}

// Runs on each Get, so a pool that outlives its device registers with the next one on first use.
void BufferPool::EnsureRegistered()
{
    RenderDevice* device = RenderDevice::Get();
    if (device == m_device)
        return;
    std::lock_guard<std::mutex> lock(s_poolMutex);
    // Two threads can both see the change; the one that gets the lock second must not register
    // again.
    if (device == m_device)
        return;
    // A new device (the old one released every pool on its way out).
    m_device = device;
    DeviceListener::registered = false;
    DeviceResource::registered = false;
    if (device) {
        kind = 3;
        device->RegisterResource(this);
        DeviceResource::registered = true;
        device->AddListener(this);
        DeviceListener::registered = true;
    }
}

BufferPool& BufferPool::GetUniformBufferPool() { return Get(Kind::Uniform); }
BufferPool& BufferPool::GetVertexBufferPool() { return Get(Kind::Vertex); }
BufferPool& BufferPool::GetIndexBufferPool() { return Get(Kind::Index); }

void BufferPool::DestroyPools()
{
    // Each slot is emptied under the lock but the pool is deleted outside it, as the destructor
    // calls into the device. A later Get makes a new pool.
    for (std::atomic<BufferPool*>& slot : s_pools) {
        BufferPool* pool;
        {
            std::lock_guard<std::mutex> lock(s_poolMutex);
            pool = slot.exchange(nullptr);
        }
        delete pool;
    }
}

// For example 5 gives 16, 1000 gives 1024, and 16385 gives (16385 + 16383) / 16384 = 2 blocks, so
// 32768.
std::uint32_t BufferPool::GetSizeClass(std::uint32_t size, std::uint32_t flags)
{
    if (flags & BufferFlag_Permanent)
        return size;
    std::uint32_t c;
    if (size <= 16384) {
        c = 1;
        while (c < size)
            c <<= 1;
    } else {
        c = (size + 16383) / 16384 * 16384;
    }
    return c < 16 ? 16 : c;
}

std::uint32_t BufferPool::Target() const
{
    switch (m_kind) {
    case Kind::Uniform:
        return kUniformBuffer;
    case Kind::Vertex:
        return kArrayBuffer;
    case Kind::Index:
        return kElementArrayBuffer;
    }
    return kArrayBuffer;
}

bool BufferPool::Create(IndexBuffer& buffer, std::uint32_t size, std::uint32_t flags, const void* data)
{
    // Reports success without making anything, so a true result does not prove there is a GL
    // buffer; Upload and AllocateAndFill test the name for that reason.
    if (m_kind == Kind::Uniform && !HasUniformBuffers())
        return true;
    const bool made = buffer.Create("pooled", Target(), kStaticDraw, kDynamicDraw, size, flags, data);
    if (m_kind == Kind::Index && made) {
        // MayComeBack accepts 16-bit index buffers alone, so the type is set here; an owner who
        // changes it keeps the buffer out of the pool.
        buffer.m_indexType = kUnsignedShort;
        buffer.UpdateIndexCount();
    }
    return made;
}

void BufferPool::Upload(IndexBuffer& buffer, std::uint32_t size, const void* data)
{
    if (!data || (m_kind == Kind::Uniform && buffer.GetGLName() == 0))
        return;
    buffer.Update("pooled", Target(), kDynamicDraw, 0, size, data, BufferUpdate_Direct);
    if (m_kind == Kind::Index)
        buffer.UpdateIndexCount();
}

bool BufferPool::Allocate(IndexBuffer& buffer, std::uint32_t size, std::uint32_t flags, const void* data)
{
    if (size == 0)
        size = 1;
    // Other threads may not touch the lists, so they get a buffer of the exact size, marked so
    // that MayComeBack later turns it away.
    if ((flags & BufferFlag_NotPooled) || !hal::IsMainThread())
        return Create(buffer, size, flags | BufferFlag_NotPooled, data);

    const std::uint32_t c = GetSizeClass(size, flags);
    auto it = m_sizeClasses.lower_bound(c);
    // Only the nearest class at or above c is tried, and only if it wastes little. A request of
    // 20000 has class 32768 and accepts up to 50790, so 49152 will do; class 2048 accepts up to
    // 3174, so 4096 will not. Permanent requests always make a new buffer.
    if (it != m_sizeClasses.end() && static_cast<float>(c) * 1.55f >= static_cast<float>(it->first) &&
        !(flags & BufferFlag_Permanent)) {
        SizeClass& k = it->second;
        // After the permanent buffers the oldest list comes first, which saves those closest to
        // being destroyed.
        std::vector<IndexBuffer>* lists[] = {&k.permanentFree, &k.free[0], &k.free[1], &k.free[2], &k.free[3]};
        for (std::vector<IndexBuffer>* list : lists) {
            for (std::size_t i = 0; i < list->size(); ++i) {
                if ((*list)[i].GetGLName() == 0)
                    continue;
                buffer = std::move((*list)[i]);
                // The last element fills the gap, so nothing else shifts; the test avoids moving
                // an element onto itself.
                if (i + 1 != list->size())
                    (*list)[i] = std::move(list->back());
                list->pop_back();
                buffer.SetSize(size);
                Upload(buffer, size, data);
                return true;
            }
        }
    }

    flags |= kPoolFlags;
    bool made;
    // The caller's data holds size bytes, not c. Handing it to a creation of c bytes would read
    // past its end, 24 bytes for a request of 1000, so the buffer is made empty and filled
    // afterwards.
    if (data && c != size) {
        made = Create(buffer, c, flags, nullptr);
        Upload(buffer, size, data);
    } else {
        made = Create(buffer, c, flags, data);
    }
    // Create set the size to the class. Only the size is cut back to the request; the capacity
    // stays, since Recycle files the buffer by it.
    buffer.SetSize(size);
    return made;
}

// Refuses a buffer without a GL name, one still mapped, and one marked not poolable, which Update
// also does when a mapped write fails.
bool BufferPool::MayComeBack(const IndexBuffer& buffer) const
{
    const std::uint32_t flags = buffer.GetFlags();
    return buffer.GetGLName() != 0 && !buffer.IsMapped() && (flags & BufferFlag_Dynamic) &&
           !(flags & BufferFlag_NotPooled) && (m_kind != Kind::Index || buffer.m_indexType == kUnsignedShort);
}

// The pool holds index-buffer objects of every kind, so the kind chooses the clean-up. The vertex
// case notifies the vertex-array cache itself, before Release clears the name; for indices Destroy
// does both.
void BufferPool::DestroyBuffer(IndexBuffer& buffer)
{
    switch (m_kind) {
    case Kind::Uniform:
        buffer.Release(kUniformBuffer);
        break;
    case Kind::Vertex:
        if (buffer.GetGLName() != 0)
            VertexArrayCache::NotifyVertexBufferDestroyed(buffer);
        buffer.Release(kArrayBuffer);
        break;
    case Kind::Index:
        buffer.Destroy();
        break;
    }
}

void BufferPool::DestroyList(std::vector<IndexBuffer>& list)
{
    for (IndexBuffer& buffer : list)
        DestroyBuffer(buffer);
    list.clear();
}

void BufferPool::DestroyClass(SizeClass& sizeClass)
{
    DestroyList(sizeClass.permanentFree);
    for (std::vector<IndexBuffer>& list : sizeClass.free)
        DestroyList(list);
    DestroyList(sizeClass.cooling);
    DestroyList(sizeClass.returned);
}

// Makes an empty class if there is none. References into a std::map stay valid when others are
// inserted.
BufferPool::SizeClass& BufferPool::InsertSizeClass(std::uint32_t size) { return m_sizeClasses[size]; }

// Files the buffer by capacity, not by the last requested size. It cannot be reused yet: Allocate
// does not look at returned or cooling.
void BufferPool::Recycle(IndexBuffer& buffer)
{
    if (MayComeBack(buffer)) {
        InsertSizeClass(buffer.GetCapacity()).returned.push_back(std::move(buffer));
        return;
    }
    DestroyBuffer(buffer);
}

void BufferPool::Preallocate(std::uint32_t size, std::int32_t count)
{
    for (std::int32_t i = 0; i < count; ++i) {
        IndexBuffer buffer;
        // The permanent flag makes Allocate skip reuse and keep the exact size, so each round
        // yields a new buffer.
        Allocate(buffer, size, kPreallocateFlags, nullptr);
        if (MayComeBack(buffer))
            InsertSizeClass(buffer.GetCapacity()).returned.push_back(std::move(buffer));
        else
            DestroyBuffer(buffer);
    }
    SizeClass& sizeClass = InsertSizeClass(GetSizeClass(size, kPreallocateFlags));
    // A second preallocation of the same size replaces the unused buffers of the first instead of
    // adding to them.
    DestroyList(sizeClass.permanentFree);
    sizeClass.permanentFree = std::move(sizeClass.returned);
    sizeClass.returned.clear();
    sizeClass.keep = true;
}

// A buffer given back in frame N is cooling after that frame's step and in free[3] after the next,
// so it can be reused from frame N+2. Unused, it reaches free[0] in the step of N+4 and is
// destroyed in that of N+5.
void BufferPool::OnFramePresented()
{
    for (auto it = m_sizeClasses.begin(); it != m_sizeClasses.end();) {
        SizeClass& k = it->second;
        if (k.nonEmpty || !k.returned.empty()) {
            // The shift must run from the oldest list to the youngest, and before cooling is
            // emptied into free[3], or buffers would skip a stage.
            DestroyList(k.free[0]);
            k.free[0] = std::move(k.free[1]);
            k.free[1] = std::move(k.free[2]);
            k.free[2] = std::move(k.free[3]);
            k.free[3].clear();
            for (IndexBuffer& buffer : k.cooling) {
                if (buffer.GetFlags() & BufferFlag_Permanent)
                    k.permanentFree.push_back(std::move(buffer));
                else if (buffer.GetGLName() != 0)
                    k.free[3].push_back(std::move(buffer));
            }
            k.cooling = std::move(k.returned);
            k.returned.clear();
            k.nonEmpty = !k.free[0].empty() || !k.free[1].empty() || !k.free[2].empty() || !k.free[3].empty() ||
                         !k.cooling.empty() || !k.returned.empty();
        }
        // permanentFree does not count towards nonEmpty, so it keeps a class alive only where keep
        // is set.
        if (!k.keep && !k.nonEmpty) {
            DestroyClass(k);
            it = m_sizeClasses.erase(it);
        } else {
            ++it;
        }
    }
}

// keep is not looked at, so preallocated classes go too and must be made anew for the next device.
void BufferPool::ReleaseDeviceObjects()
{
    for (auto& [size, sizeClass] : m_sizeClasses)
        DestroyClass(sizeClass);
    m_sizeClasses.clear();
}

// The pools hold their buffers as index-buffer slots; the caller's buffer takes the slot over. The
// bytes go in once the buffer sits at its final address: a recorded update keeps the address of
// the buffer it writes.
bool BufferPool::AllocateAndFill(BufferPool& pool, BufferInterface_OGL& buffer, std::uint32_t size,
                                 std::uint32_t flags, const void* data)
{
    IndexBuffer slot;
    const bool result = pool.Allocate(slot, size, flags, nullptr);
    MoveInto(buffer, slot);
    if (data && buffer.GetGLName() != 0)
        buffer.Update("pooled", pool.Target(), kDynamicDraw, 0, size, data, BufferUpdate_Direct);
    return result;
}

bool BufferPool::AllocateUniformBuffer(BufferInterface_OGL& buffer, std::uint32_t size, std::uint32_t flags,
                                       const void* data)
{
    return AllocateAndFill(GetUniformBufferPool(), buffer, size, flags, data);
}

bool BufferPool::AllocateVertexBuffer(VertexBuffer& buffer, std::uint32_t size, std::uint32_t flags,
                                      const void* data)
{
    return AllocateAndFill(GetVertexBufferPool(), buffer, size, flags, data);
}

bool BufferPool::AllocateIndexBuffer(IndexBuffer& buffer, std::uint32_t size, std::uint32_t flags,
                                     const void* data)
{
    return GetIndexBufferPool().Allocate(buffer, size, flags, data);
}

void BufferPool::RecycleUniformBuffer(BufferInterface_OGL& buffer)
{
    // The move empties the caller's object at once, whether the pool then keeps or destroys the
    // buffer.
    IndexBuffer slot;
    MoveInto(slot, buffer);
    GetUniformBufferPool().Recycle(slot);
}

void BufferPool::RecycleVertexBuffer(VertexBuffer& buffer)
{
    IndexBuffer slot;
    MoveInto(slot, buffer);
    GetVertexBufferPool().Recycle(slot);
}

void BufferPool::RecycleIndexBuffer(IndexBuffer& buffer) { GetIndexBufferPool().Recycle(buffer); }

void BufferPool::PreallocateUniformBuffers(std::uint32_t size, std::int32_t count)
{
    GetUniformBufferPool().Preallocate(size, count);
}
void BufferPool::PreallocateVertexBuffers(std::uint32_t size, std::int32_t count)
{
    GetVertexBufferPool().Preallocate(size, count);
}
void BufferPool::PreallocateIndexBuffers(std::uint32_t size, std::int32_t count)
{
    GetIndexBufferPool().Preallocate(size, count);
}

}  // namespace kor::render
