#pragma once

#include "core/SharedPtr.h"
#include "hal/render/DeviceResource.h"
#include "hal/render/state/FixedVector.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace kor::render {

class BufferInterface_OGL;
class GLStateApplier;
class VertexInputState;

// One GL vertex array object of the cache. Its GL object is deleted when the last strong handle
// goes, which the cache arranges to happen on the GL thread (it erases only entries it alone holds).
class VertexArray {
public:
    VertexArray() = default;
    VertexArray(const VertexArray&) = delete;
    VertexArray& operator=(const VertexArray&) = delete;
    ~VertexArray();

    std::uint32_t m_glName = 0;  // 0: a new GL object is made at the next bind
    float m_lastUsedSeconds = 0.0f;
};

// What a vertex array was built from. Buffers are named by their GPU object ids, which are renewed
// whenever a buffer is created, moved or retired: GL and the pools recycle names and addresses at
// once, and a VAO keyed by them could point at a buffer that no longer holds the data.
struct VertexArrayKey {
    std::uint64_t indexBufferId = 0;
    std::uint32_t indexBufferName = 0;
    std::uint64_t layoutHash = 0;
    FixedVector<std::uint64_t, 8> vertexBufferIds;
    FixedVector<std::uint32_t, 8> vertexBufferNames;

    bool operator<(const VertexArrayKey& other) const;
};

// The process-wide cache of GL vertex array objects by vertex layout and exact buffers. Told once
// per presented frame, it purges (on the render thread) arrays unused for ten seconds and the GL
// objects of arrays whose buffers were destroyed.
class VertexArrayCache : public DeviceListener {
public:
    static constexpr float kMaxIdleSeconds = 10.0f;

    // Main thread. Makes the instance (once) and registers it with the device when one exists.
    static VertexArrayCache* Create();
    // Main thread. Erases every entry (GL objects deleted on the calling thread) and deletes it.
    static void Destroy();
    // The instance, or null. Any thread.
    static VertexArrayCache* Get();

    // The clock that stamps and ages arrays, in seconds (default: a steady clock).
    void SetClock(std::function<float()> clock);
    float Now() const;

    // GL thread. A new array for the state's key, or the one another caller put there first.
    kor::shared_ptr<VertexArray> CreateVertexArray(const VertexInputState& state, GLStateApplier& gl);
    kor::shared_ptr<VertexArray> Find(const VertexArrayKey& key);
    // Every entry in key order, under the cache's lock.
    void ForEach(const std::function<void(const VertexArrayKey&, const kor::shared_ptr<VertexArray>&)>& visit);
    // Erases entries that only the cache holds and that the predicate (if any) accepts; action (if
    // any) sees each first.
    void EraseIf(const std::function<bool(const VertexArrayKey&, const kor::shared_ptr<VertexArray>&)>& predicate,
                 const std::function<void(const VertexArrayKey&, const kor::shared_ptr<VertexArray>&)>& action = {});
    std::size_t GetEntryCount();

    // Records a Purge for the render thread.
    void OnFramePresented() override;
    // GL thread: erases idle arrays and deletes the GL objects of those whose buffers died.
    void Purge();
    // GL thread: deletes every GL object and erases every entry only the cache holds.
    void ReleaseAll();

    // Any thread: a buffer with a GL name is being destroyed. Nothing without an instance.
    static void NotifyIndexBufferDestroyed(const BufferInterface_OGL& buffer);
    static void NotifyVertexBufferDestroyed(const BufferInterface_OGL& buffer);

    ~VertexArrayCache() override;

private:
    VertexArrayCache();
    static void Insert(std::vector<std::uint64_t>& sorted, std::uint64_t value);
    static bool Contains(const std::vector<std::uint64_t>& sorted, std::uint64_t value);

    std::mutex m_mutex;
    std::map<VertexArrayKey, kor::shared_ptr<VertexArray>> m_entries;
    std::mutex m_pendingMutex;
    std::vector<std::uint64_t> m_destroyedIndexBufferNames;
    std::vector<std::uint64_t> m_destroyedVertexBufferNames;
    std::vector<std::uint64_t> m_destroyedIndexBuffers;
    std::vector<std::uint64_t> m_destroyedVertexBuffers;
    std::function<float()> m_clock;
};

// Whether the state binds through the cache: the device uses it, the cache exists, the state has a
// layout and does not opt out.
bool UsesVertexArrayCache(const VertexInputState& state);

// Deletes a GL vertex array on the calling thread, binding the context's default array first when
// the doomed one is bound; sets name to 0.
void DeleteVertexArray(std::uint32_t& name);

}  // namespace kor::render
