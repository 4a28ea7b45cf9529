#pragma once

#include "hal/render/commands/RenderCommand.h"

#include <atomic>
#include <cstdint>

// The one GL buffer object of the layer: vertex, index, uniform and the other buffers are this.
// Every operation decides itself whether its GL work runs on the calling thread or is recorded for
// the thread that owns the device's render context; the object may die or move while a recorded
// command about it still waits, and carries what the context needs to notice that.
namespace kor::render {

// Buffer flags.
inline constexpr std::uint32_t BufferFlag_Dynamic = 0x01;     // dynamic usage; poolable
inline constexpr std::uint32_t BufferFlag_Owner = 0x02;       // the owner's own bit
inline constexpr std::uint32_t BufferFlag_Persistent = 0x04;  // a persistent mapping is wanted
inline constexpr std::uint32_t BufferFlag_Permanent = 0x08;   // exact size, never aged out of a pool
inline constexpr std::uint32_t BufferFlag_Untracked = 0x10;   // kept out of the released-object bookkeeping
inline constexpr std::uint32_t BufferFlag_NotPooled = 0x20;   // never returns to a pool
inline constexpr std::uint32_t BufferFlag_MadeByPool = 0x40;

// Map types: the access asked of Map.
enum BufferMapType : std::int32_t {
    BufferMap_Read = 1,
    BufferMap_WriteDiscardRange = 2,
    BufferMap_ReadWrite = 3,
    BufferMap_WriteDiscardBuffer = 4,
    BufferMap_Write = 5,
    BufferMap_WriteUnsynchronised = 6,
    BufferMap_PersistentRead = 7,
    BufferMap_PersistentWrite = 8,
};

// Update type that lets a persistently mapped buffer be written directly from any thread.
inline constexpr std::int32_t BufferUpdate_Direct = 1;
// Updates up to this size travel inside the command record.
inline constexpr std::uint32_t kInlineUpdateBytes = 116;

class BufferInterface_OGL {
public:
    static constexpr std::int32_t kTracked = 1;
    static constexpr std::int32_t kUntracked = 3;

    // Empty (no GL name) with a fresh object id.
    BufferInterface_OGL();
    // Takes all fields and the GL name; the source is retired and left empty.
    BufferInterface_OGL(BufferInterface_OGL&& other) noexcept;
    // As the move constructor; the destination's own GL name is not released (used on emptied
    // slots), so it must be empty.
    BufferInterface_OGL& operator=(BufferInterface_OGL&& other) noexcept;
    BufferInterface_OGL(const BufferInterface_OGL&) = delete;
    BufferInterface_OGL& operator=(const BufferInterface_OGL&) = delete;
    // Releases a GL name still held, so that an owner that forgot to give it back leaks nothing.
    ~BufferInterface_OGL();

    // New GL storage of size bytes, made on the calling thread (which must have a current
    // context); the previous contents are overwritten, not released. True when GL gave a name.
    bool Create(const char* debugName, std::uint32_t target, std::uint32_t staticUsage, std::uint32_t dynamicUsage,
                std::uint32_t size, std::uint32_t flags, const void* data);
    // The address where the range starts (size 0: to the end), null on failure. Calling thread.
    void* Map(const char* debugName, std::uint32_t target, std::uint32_t staticUsage, std::uint32_t dynamicUsage,
              std::int32_t mapType, std::uint32_t offset, std::uint32_t size);
    // Ends the latest Map; a persistent write mapping records the flush of the range mapped.
    bool Unmap(const char* debugName, std::uint32_t target);
    // Writes size bytes at offset: now with a context, else recorded (the bytes are copied).
    void Update(const char* debugName, std::uint32_t target, std::uint32_t usage, std::uint32_t offset,
                std::uint32_t size, const void* data, std::int32_t updateType = BufferUpdate_Direct);
    // Gives up the GL buffer: deleted at once or by a recorded command. Leaves the object empty.
    void Release(std::uint32_t target);
    // The GL deletion itself, on a thread with a current context; names that are no longer
    // buffers are left alone.
    static void Destroy(const char* debugName, std::uint32_t target, std::uint32_t name, bool wasMapped);
    // The command an update from a recording thread submits: the bytes travel inline up to
    // kInlineUpdateBytes, else in a heap copy the command owns. The buffer counts it as waiting
    // until it ran.
    RenderCommand MakeUpdateCommand(const char* debugName, std::uint32_t target, std::uint32_t usage,
                                    std::uint32_t offset, std::uint32_t size, const void* data,
                                    std::int32_t updateType);
    // A new object id; a tracked buffer retired by a recording thread is marked released for the
    // frames that may still refer to it.
    void Retire();

    std::uint64_t GetObjectId() const { return m_objectId.load(std::memory_order_relaxed); }
    std::int32_t GetKind() const { return m_kind; }
    std::uint32_t GetGLName() const { return m_glName.load(std::memory_order_relaxed); }
    void* GetPersistentMapping() const { return m_persistentMapping.load(std::memory_order_acquire); }
    std::int32_t GetPersistentMapType() const { return m_persistentMapType; }
    std::uint32_t GetMappedOffset() const { return m_mappedOffset; }
    std::uint32_t GetMappedSize() const { return m_mappedSize; }
    std::uint32_t GetSize() const { return m_size; }
    void SetSize(std::uint32_t size) { m_size = size; }
    std::uint32_t GetCapacity() const { return m_capacity; }
    std::uint32_t GetFlags() const { return m_flags.load(std::memory_order_relaxed); }
    bool IsMapped() const { return m_mapped.load() != 0; }

private:
    void TakeFrom(BufferInterface_OGL& other);
    // Whether a thread that records may write into the persistent mapping now.
    bool MayWriteMappingDirectly() const;
    // The body of an update command on the owning thread; skipped when the object was retired.
    static void RunRecordedUpdate(RenderContext& context, BufferInterface_OGL* buffer, const char* debugName,
                                  std::uint32_t target, std::uint32_t usage, std::uint32_t offset,
                                  std::uint32_t size, const void* data, std::int32_t updateType);

    std::atomic<std::uint64_t> m_objectId;
    std::int32_t m_kind = kTracked;
    std::atomic<std::uint32_t> m_glName{0};
    // Made by the first persistent Map, which on a deferred device is the render thread's.
    std::atomic<void*> m_persistentMapping{nullptr};
    std::int32_t m_persistentMapType = 0;
    std::uint32_t m_mappedOffset = 0;
    std::uint32_t m_mappedSize = 0;
    std::uint32_t m_size = 0;
    std::uint32_t m_capacity = 0;
    std::atomic<std::uint32_t> m_flags{0};
    std::atomic<std::uint8_t> m_mapped{0};
    // Update commands made for this object that have not run yet. One that is skipped (the
    // object was retired meanwhile) stays counted: the object then always records.
    std::atomic<std::uint32_t> m_recordedUpdates{0};
};

// A buffer of vertices (GL_ARRAY_BUFFER).
class VertexBuffer : public BufferInterface_OGL {
public:
    VertexBuffer() = default;
    VertexBuffer(VertexBuffer&&) noexcept = default;
    VertexBuffer& operator=(VertexBuffer&&) noexcept = default;
    // Tells the vertex-array cache, then releases.
    void Destroy();
};

// A buffer of indices (GL_ELEMENT_ARRAY_BUFFER) with their type and count.
class IndexBuffer : public BufferInterface_OGL {
public:
    static constexpr std::uint16_t kNoType = 0xFFFF;

    IndexBuffer() = default;
    IndexBuffer(IndexBuffer&& other) noexcept;
    IndexBuffer& operator=(IndexBuffer&& other) noexcept;
    // Tells the vertex-array cache, releases, and forgets type and count.
    void Destroy();
    // count = size / element size (1 for bytes, 4 for 32-bit, 2 otherwise).
    void UpdateIndexCount();

    std::uint16_t m_indexType = kNoType;
    std::uint32_t m_indexCount = 0;
};

}  // namespace kor::render
