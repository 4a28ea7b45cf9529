/*
 * Wraps one GL buffer name with its size, capacity, flags and mapping, and carries out its
 * creation, mapping, writing and deletion. A caller on the GL thread acts at once; a deferred
 * caller's Update copies the bytes into a command, which RunRecordedUpdate later replays through
 * the same Update. Commands that write or flush hold the object's address, while deletion holds
 * just the name, so an object may go before its delete has run. Moves hand over the name and
 * mapping, and creation, moves and release each give the object a new id. m_recordedUpdates ties
 * the two threads together, as it decides when a direct write is allowed.
 */
#include "hal/render/buffers/OGL/BufferInterface_OGL.h"

#include "core/log/Logger.h"
#include "hal/render/GLEnums.h"
#include "hal/render/GpuObjectId.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/device/DeviceLookup.h"
#include "hal/render/vertex/VertexArrayCache.h"
#include "heap/ThreadId.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace kor::render {
namespace {

constexpr std::uint32_t kMapRead = 0x1, kMapWrite = 0x2, kMapInvalidateRange = 0x4, kMapInvalidateBuffer = 0x8,
                        kMapFlushExplicit = 0x10, kMapUnsynchronised = 0x20, kMapPersistent = 0x40,
                        kMapCoherent = 0x80, kDynamicStorage = 0x100, kClientStorage = 0x200;
constexpr std::uint32_t kReadOnly = 0x88B8, kWriteOnly = 0x88B9;
// A target that no draw state looks at: the destructor's release binds here.
constexpr std::uint32_t kCopyWriteBuffer = 0x8F37;

// These usages make Create choose storage that the CPU can read and the read form of persistent
// mapping.
bool IsReadUsage(std::uint32_t usage) { return usage == 0x88E1 || usage == 0x88E5 || usage == 0x88E9; }

// The GL of the calling thread: its current context's state applier (so the context's record of
// bound buffers stays right), else the device's driver.
struct ThreadGL {
    // Stays null when the thread has no current context.
    GLStateApplier* applier = nullptr;
    // Null only without a device; test the object before calling Bind, which does not check.
    GLDrawDriver* driver = nullptr;

    ThreadGL()
    {
        RenderDevice* device = RenderDevice::Get();
        if (!device)
            return;
        if (RenderContext* context = device->GetCurrentContext()) {
            applier = &context->GetState();
            driver = applier->GetDriver();
        } else {
            driver = &device->GetDriver().GetDrawDriver();
        }
    }
    explicit operator bool() const { return driver != nullptr; }
    void Bind(std::uint32_t target, std::uint32_t name)
    {
        if (applier)
            applier->BindBuffer(target, name);
        else
            driver->BindBuffer(target, name);
    }
};

// Immutable storage and mapped writes pay off except on the drivers that do better with orphaning.
bool IsStorageFriendlyVendor()
{
    // Without a device the vendor is Unknown, which counts as friendly.
    RenderDevice* device = RenderDevice::Get();
    const GpuVendor vendor = device ? device->m_vendor : GpuVendor::Unknown;
    return vendor != GpuVendor::AMD && vendor != GpuVendor::Intel && vendor != GpuVendor::ARM;
}

// A range past the buffer's storage is refused (GL would fail it, a mapping would be overrun).
void ReportOutOfRange(const char* debugName, const char* what, std::uint32_t offset, std::uint32_t size,
                      std::uint32_t capacity)
{
    // snprintf cuts a long debug name off to fit.
    char text[200];
    std::snprintf(text, sizeof text, "buffer '%s': %s of %u bytes at %u exceeds its %u bytes",
                  debugName ? debugName : "", what, size, offset, capacity);
    core::Logger::Get().Write(text, 3);
}

// Bytes of a recorded update that did not fit inline; copies of the command copy them.
struct HeapBytes {
    explicit HeapBytes(const void* data, std::uint32_t size) : bytes(new std::uint8_t[size]), count(size)
    {
        std::memcpy(bytes.get(), data, size);
    }
    // A unique_ptr member would otherwise make the struct, and the callable that captures it,
    // impossible to copy.
    HeapBytes(const HeapBytes& other) : HeapBytes(other.bytes.get(), other.count) {}
    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint32_t count;
};

}  // namespace

BufferInterface_OGL::BufferInterface_OGL() : m_objectId(NextGpuObjectId()) {}

BufferInterface_OGL::BufferInterface_OGL(BufferInterface_OGL&& other) noexcept : m_objectId(0) { TakeFrom(other); }

// The target should hold no GL buffer, because TakeFrom overwrites its name without releasing it.
// The self test keeps Retire from reporting a live object as released.
BufferInterface_OGL& BufferInterface_OGL::operator=(BufferInterface_OGL&& other) noexcept
{
    if (this != &other)
        TakeFrom(other);
    return *this;
}

// Does not notify the vertex-array cache; Destroy in the derived classes does that, so vertex and
// index buffers should go through it first.
BufferInterface_OGL::~BufferInterface_OGL()
{
    if (GetGLName() != 0)
        Release(kCopyWriteBuffer);
}

// Clears the name and mapping of other but leaves its size and capacity, so a moved-from object is
// recognised by its name being 0. m_recordedUpdates stays behind, since queued updates refer to
// the object's address and not to the GL buffer.
void BufferInterface_OGL::TakeFrom(BufferInterface_OGL& other)
{
    m_kind = other.m_kind;
    // Comes before the name is taken, so that other is reported as released while it still has it.
    other.Retire();
    m_mappedOffset = other.m_mappedOffset;
    m_mappedSize = other.m_mappedSize;
    m_size = other.m_size;
    m_capacity = other.m_capacity;
    m_flags.store(other.GetFlags(), std::memory_order_relaxed);
    // The exchange leaves the mapping with exactly one owner, so it is not unmapped twice.
    m_persistentMapping.store(other.m_persistentMapping.exchange(nullptr), std::memory_order_release);
    m_persistentMapType = other.m_persistentMapType;
    m_mapped.store(other.m_mapped.exchange(0));
    m_glName.store(other.m_glName.exchange(0, std::memory_order_relaxed), std::memory_order_relaxed);
    if (m_kind == kTracked) {
        if (RenderContext* context = MainContext(); context && context->IsDeferred())
            context->NoteObjectRecreated(this);
    }
    m_objectId.store(NextGpuObjectId(), std::memory_order_relaxed);
}

bool BufferInterface_OGL::Create(const char* /*debugName*/, std::uint32_t target, std::uint32_t staticUsage,
                                 std::uint32_t dynamicUsage, std::uint32_t size, std::uint32_t flags,
                                 const void* data)
{
    m_kind = (flags & BufferFlag_Untracked) ? kUntracked : kTracked;
    ThreadGL gl;
    // Without a device the name is 0: size, capacity and flags are still recorded, and the result
    // is false.
    std::uint32_t name = gl ? gl.driver->GenBuffer() : 0;
    if (name != 0) {
        gl.Bind(target, name);
        const DeviceCaps& caps = CapsOrNone();
        const std::uint32_t usage = (flags & BufferFlag_Dynamic) ? dynamicUsage : staticUsage;
        const bool read = IsReadUsage(usage);
        const bool persistent =
            (flags & BufferFlag_Persistent) && (read ? caps.m_persistentReadMapping : caps.m_persistentWriteMapping);
        // Persistent mapping needs immutable storage in GL, so a persistent request takes this
        // path even on vendors that otherwise do better with BufferData.
        if (caps.m_GLBufferStorage && caps.m_GLMapBufferRange && (IsStorageFriendlyVendor() || persistent)) {
            // A static buffer that is neither read nor persistent keeps 0 here, so its bytes must
            // come from data now: GL then refuses later client writes to the storage.
            std::uint32_t storage = 0;
            if (read)
                storage = kMapRead | kClientStorage;
            else if (flags & BufferFlag_Dynamic)
                storage = kMapWrite | kDynamicStorage;
            // Only read mappings are coherent. Writes through a persistent mapping need the
            // explicit flush that Unmap records.
            if (persistent)
                storage |= read ? (kMapPersistent | kMapCoherent) : kMapPersistent;
            gl.driver->BufferStorage(target, size, data, storage);
        } else {
            gl.driver->BufferData(target, size, data, usage);
        }
    }
    m_glName.store(name, std::memory_order_relaxed);
    m_size = size;
    m_capacity = size;
    m_flags.store(flags, std::memory_order_relaxed);
    if (m_kind == kTracked) {
        if (RenderContext* context = MainContext(); context && context->IsDeferred())
            context->NoteObjectRecreated(this);
    }
    m_objectId.store(NextGpuObjectId(), std::memory_order_relaxed);
    return name != 0;
}

// Returns a pointer to the byte at offset, or null. A size of 0 means the rest of the buffer: size
// 100 and offset 40 map 60 bytes.
void* BufferInterface_OGL::Map(const char* debugName, std::uint32_t target, std::uint32_t staticUsage,
                               std::uint32_t dynamicUsage, std::int32_t mapType, std::uint32_t offset,
                               std::uint32_t size)
{
    if (size == 0)
        size = m_size > offset ? m_size - offset : 0;
    // Added in 64 bits, since offset 4294967290 plus 16 would wrap to 10 in 32 bits and pass the
    // test.
    if (static_cast<std::uint64_t>(offset) + size > m_capacity) {
        ReportOutOfRange(debugName, "map", offset, size, m_capacity);
        return nullptr;
    }
    const DeviceCaps& caps = CapsOrNone();
    // Without the capability a persistent request falls back to an ordinary mapping, which Unmap
    // really ends.
    if (mapType == BufferMap_PersistentWrite && !caps.m_persistentWriteMapping)
        mapType = BufferMap_WriteUnsynchronised;
    if (mapType == BufferMap_PersistentRead && !caps.m_persistentReadMapping)
        mapType = BufferMap_Read;
    // Set before mapping is tried, so a null return from here on still leaves the buffer marked as
    // mapped until Unmap is called.
    m_mapped.exchange(1);
    m_mappedOffset = offset;
    m_mappedSize = size;
    // An existing persistent mapping serves any map type. It starts at byte 0, so adding the
    // offset is enough.
    if (void* mapping = GetPersistentMapping())
        return static_cast<std::uint8_t*>(mapping) + offset;

    ThreadGL gl;
    if (!gl || GetGLName() == 0)
        return nullptr;
    gl.Bind(target, GetGLName());
    if (caps.m_GLMapBufferRange) {
        // Indexed by map type, 1 to 8; any other value is treated as a plain write.
        static constexpr std::uint32_t kBits[9] = {
            0,
            kMapRead,
            kMapWrite | kMapInvalidateRange,
            kMapRead | kMapWrite,
            kMapWrite | kMapInvalidateBuffer,
            kMapWrite,
            kMapWrite | kMapUnsynchronised,
            kMapRead | kMapPersistent | kMapCoherent,
            kMapWrite | kMapPersistent | kMapFlushExplicit,
        };
        const std::uint32_t bits = mapType >= 1 && mapType <= 8 ? kBits[mapType] : kMapWrite;
        // Maps the whole capacity once, whatever range was asked for, so that later calls can
        // reuse the pointer with other offsets.
        if (mapType == BufferMap_PersistentRead || mapType == BufferMap_PersistentWrite) {
            void* mapping = gl.driver->MapBufferRange(target, 0, m_capacity, bits);
            if (!mapping)
                return nullptr;
            m_persistentMapType = mapType;
            m_persistentMapping.store(mapping, std::memory_order_release);
            return static_cast<std::uint8_t*>(mapping) + offset;
        }
        // Here GL maps only the range, so the pointer already stands at offset.
        return gl.driver->MapBufferRange(target, offset, size, bits);
    }
    // The older call maps the whole buffer and knows no discard. Respecifying the storage with
    // null data stands in for it, so GL need not wait for draws that use the old contents.
    std::uint32_t access = kWriteOnly;
    if (mapType == BufferMap_Read || mapType == BufferMap_PersistentRead)
        access = kReadOnly;
    else if (mapType == BufferMap_ReadWrite)
        access = kReadWrite;
    else if (mapType == BufferMap_WriteDiscardBuffer)
        gl.driver->BufferData(target, m_capacity, nullptr,
                              (GetFlags() & BufferFlag_Dynamic) ? dynamicUsage : staticUsage);
    void* pointer = gl.driver->MapBuffer(target, access);
    return pointer ? static_cast<std::uint8_t*>(pointer) + offset : nullptr;
}

// A persistent mapping stays in place; for writes the range of the last Map is flushed by a
// command instead.
bool BufferInterface_OGL::Unmap(const char* debugName, std::uint32_t target)
{
    m_mapped.exchange(0);
    if (GetPersistentMapping()) {
        if (m_persistentMapType == BufferMap_PersistentWrite) {
            // The range is captured now: by the time the command runs, another Map may have
            // moved the buffer's own record on.
            RenderCommand flush = RenderCommand::FromCallable(
                [buffer = this, target, debugName, offset = m_mappedOffset, size = m_mappedSize](RenderContext& context) {
                    // The object may be gone by the time the command runs, so the context is asked
                    // before buffer is touched.
                    if (!context.IsResourceUsable(buffer) || buffer->GetGLName() == 0)
                        return;
                    ThreadGL gl;
                    if (!gl)
                        return;
                    gl.Bind(target, buffer->GetGLName());
                    // Flush offsets count from the start of the mapping. That is byte 0 of the
                    // buffer, so the buffer offset can be used as it is.
                    gl.driver->FlushMappedBufferRange(target, offset, size);
                    (void)debugName;
                });
            if (RenderContext* context = MainContext())
                context->Submit(flush);
        }
        return true;
    }
    ThreadGL gl;
    if (!gl || GetGLName() == 0)
        return false;
    gl.Bind(target, GetGLName());
    // GL answers false when the contents were lost while mapped; Update then writes the bytes
    // again.
    return gl.driver->UnmapBuffer(target);
}

void BufferInterface_OGL::Update(const char* debugName, std::uint32_t target, std::uint32_t usage,
                                 std::uint32_t offset, std::uint32_t size, const void* data, std::int32_t updateType)
{
    if (size == 0 || !data)
        return;
    // A direct update with a usable mapping goes on below even for a deferred caller, because
    // writing to mapped memory needs no GL context.
    if (RenderDevice::IsDeferredCaller() && !(updateType == BufferUpdate_Direct && MayWriteMappingDirectly())) {
        if (RenderContext* context = MainContext())
            context->Submit(MakeUpdateCommand(debugName, target, usage, offset, size, data, updateType));
        return;
    }
    // Recorded updates are checked here too, when they are replayed, against the capacity the
    // buffer has by then.
    if (static_cast<std::uint64_t>(offset) + size > m_capacity) {
        ReportOutOfRange(debugName, "write", offset, size, m_capacity);
        return;
    }
    const DeviceCaps& caps = CapsOrNone();
    const bool persistentWrite =
        caps.m_persistentWriteMapping && (GetPersistentMapping() || (GetFlags() & BufferFlag_Persistent));
    if (caps.m_GLMapBufferRange && (IsStorageFriendlyVendor() || persistentWrite)) {
        // Without a persistent mapping the whole buffer is discarded, not just the range: after
        // writing 64 bytes of 256, the other 192 are undefined.
        void* pointer = Map(debugName, target, usage, usage,
                            persistentWrite ? BufferMap_PersistentWrite : BufferMap_WriteDiscardBuffer, offset, size);
        if (pointer)
            std::memcpy(pointer, data, size);
        // Called even when Map gave null, to clear the mapped mark it set.
        const bool unmapped = Unmap(debugName, target);
        if (pointer && unmapped)
            return;
        // Keeps a buffer whose mapping failed out of the pool, then the plain upload below is
        // tried.
        m_flags.fetch_or(BufferFlag_NotPooled, std::memory_order_relaxed);
    }
    ThreadGL gl;
    if (!gl || GetGLName() == 0)
        return;
    gl.Bind(target, GetGLName());
    // Respecifies the full capacity, not just the range, so the recorded capacity stays true.
    gl.driver->BufferData(target, m_capacity, nullptr, usage);
    gl.driver->BufferSubData(target, offset, size, data);
}

// The acquire load pairs with the release decrement in RunRecordedUpdate.
bool BufferInterface_OGL::MayWriteMappingDirectly() const
{
    // Only once every update recorded for this object has run: the mapping the render thread made
    // in one of them is then seen here, and no older bytes still queued can land over the new ones.
    return m_recordedUpdates.load(std::memory_order_acquire) == 0 && GetPersistentMapping() != nullptr;
}

// Copies the bytes before returning, so the caller may reuse its memory at once.
RenderCommand BufferInterface_OGL::MakeUpdateCommand(const char* debugName, std::uint32_t target,
                                                     std::uint32_t usage, std::uint32_t offset, std::uint32_t size,
                                                     const void* data, std::int32_t updateType)
{
    BufferInterface_OGL* buffer = this;
    // Counted when recorded, not when run, so that a direct write is refused from this point on.
    m_recordedUpdates.fetch_add(1, std::memory_order_relaxed);
    // Small updates travel inside the command and save a heap allocation.
    if (size <= kInlineUpdateBytes) {
        struct Inline {
            std::uint8_t bytes[kInlineUpdateBytes];
        } inlineBytes;
        std::memcpy(inlineBytes.bytes, data, size);
        return RenderCommand::FromCallable(
            [buffer, debugName, target, usage, offset, size, updateType, inlineBytes](RenderContext& context) {
                RunRecordedUpdate(context, buffer, debugName, target, usage, offset, size, inlineBytes.bytes,
                                  updateType);
            });
    }
    // The initialiser runs now, while data is still valid; heap.count takes the place of size.
    return RenderCommand::FromCallable([buffer, debugName, target, usage, offset, updateType,
                                        heap = HeapBytes(data, size)](RenderContext& context) {
        RunRecordedUpdate(context, buffer, debugName, target, usage, offset, heap.count, heap.bytes.get(),
                          updateType);
    });
}

// Must run where IsDeferredCaller is false, or Update would record the write again instead of
// doing it.
void BufferInterface_OGL::RunRecordedUpdate(RenderContext& context, BufferInterface_OGL* buffer,
                                            const char* debugName, std::uint32_t target, std::uint32_t usage,
                                            std::uint32_t offset, std::uint32_t size, const void* data,
                                            std::int32_t updateType)
{
    // Leaves without lowering the count, since the object may no longer exist.
    if (!context.IsResourceUsable(buffer))
        return;
    // A released buffer skips the write but still lowers the count, which would otherwise block
    // direct writes to the object for good.
    if (buffer->GetGLName() != 0)
        buffer->Update(debugName, target, usage, offset, size, data, updateType);
    // After the write: a recording thread that sees the count drop sees the mapping and the bytes.
    buffer->m_recordedUpdates.fetch_sub(1, std::memory_order_release);
}

// The new id keeps anything that remembered the old one from matching this object again. Untracked
// buffers, such as pooled ones, are not reported to the context.
void BufferInterface_OGL::Retire()
{
    m_objectId.store(NextGpuObjectId(), std::memory_order_relaxed);
    if (m_kind == kTracked && RenderDevice::IsDeferredCaller()) {
        if (RenderContext* context = MainContext())
            context->NoteObjectReleased(this);
    }
}

// Empties the object at once, while the GL deletion may come later as a command.
void BufferInterface_OGL::Release(std::uint32_t target)
{
    const std::uint32_t name = GetGLName();
    if (name != 0) {
        Retire();
        const bool wasMapped = m_persistentMapping.exchange(nullptr) != nullptr;
        m_glName.store(0, std::memory_order_relaxed);
        RenderDevice* device = RenderDevice::Get();
        if (hal::IsMainThread() || !device || !device->deviceCaps.m_multithreadedResourceDestruction) {
            // Captures the name and not the object, which may be destroyed or filled again before
            // the command runs.
            const RenderCommand destroy = RenderCommand::FromCallable([target, name, wasMapped](RenderContext&) {
                Destroy("", target, name, wasMapped);
            });
            if (RenderContext* context = MainContext())
                context->Submit(destroy);
        } else {
            // A worker thread with its own shared context deletes at once.
            Destroy("", target, name, wasMapped);
        }
    }
    // Done even without a name, which clears the stale sizes a move leaves behind.
    m_size = 0;
    m_capacity = 0;
}

void BufferInterface_OGL::Destroy(const char* /*debugName*/, std::uint32_t target, std::uint32_t name,
                                  bool wasMapped)
{
    ThreadGL gl;
    // Nothing is done for a name that GL does not know as a buffer.
    if (name == 0 || !gl || !gl.driver->IsBuffer(name))
        return;
    // Unmapping needs the buffer bound; binding 0 afterwards keeps the target from holding a name
    // about to be deleted.
    if (wasMapped) {
        gl.Bind(target, name);
        gl.driver->UnmapBuffer(target);
        gl.Bind(target, 0);
    }
    gl.driver->DeleteBuffer(name);
}

void VertexBuffer::Destroy()
{
    // The cache is told first, because Release clears the name.
    if (GetGLName() != 0)
        VertexArrayCache::NotifyVertexBufferDestroyed(*this);
    Release(kArrayBuffer);
}

// The base constructor moves only the base part, so the index fields of other can still be read
// afterwards; other keeps its copies.
IndexBuffer::IndexBuffer(IndexBuffer&& other) noexcept
    : BufferInterface_OGL(std::move(other)), m_indexType(other.m_indexType), m_indexCount(other.m_indexCount)
{
}

IndexBuffer& IndexBuffer::operator=(IndexBuffer&& other) noexcept
{
    BufferInterface_OGL::operator=(std::move(other));
    m_indexType = other.m_indexType;
    m_indexCount = other.m_indexCount;
    return *this;
}

// The index type and count are reset even if there was no GL buffer.
void IndexBuffer::Destroy()
{
    if (GetGLName() != 0)
        VertexArrayCache::NotifyIndexBufferDestroyed(*this);
    Release(kElementArrayBuffer);
    m_indexType = kNoType;
    m_indexCount = 0;
}

// Works from the size and type of the moment, so it must be called again after either changes. 600
// bytes of 16-bit indices give 300, and an incomplete last index is dropped: 7 bytes give 3.
void IndexBuffer::UpdateIndexCount()
{
    const std::uint32_t elementSize = m_indexType == 0x1401 ? 1 : m_indexType == 0x1405 ? 4 : 2;
    m_indexCount = GetSize() / elementSize;
}

}  // namespace kor::render
