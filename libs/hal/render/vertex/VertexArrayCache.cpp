/*
 * Reuses GL vertex arrays, so a draw whose layout and buffers were seen before binds one name
 * instead of setting its attribute pointers again. VertexInputState snapshots buffer names and
 * ids, builds a key and looks up a shared handle; on a miss, BindVertexArray generates an array
 * and fills it. Destroyed buffers are only queued, and Purge, submitted after a presented frame,
 * deletes the GL objects built on them. An entry can outlive its GL object: a handle with name 0
 * is refilled at its next bind. m_mutex guards the entries, m_pendingMutex the queues.
 */
#include "hal/render/vertex/VertexArrayCache.h"

#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/OGL/BufferInterface_OGL.h"
#include "hal/render/context/GLStateApplier.h"
#include "hal/render/state/DrawState.h"

#include <algorithm>
#include <chrono>

namespace kor::render {
namespace {

std::mutex s_creationMutex;
// Atomic so that Get can read it without taking s_creationMutex, which only Create and Destroy
// hold.
std::atomic<VertexArrayCache*> s_cache{nullptr};

template <class T, std::size_t N>
bool LessSequence(const FixedVector<T, N>& a, const FixedVector<T, N>& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}
template <class T, std::size_t N>
bool SameSequence(const FixedVector<T, N>& a, const FixedVector<T, N>& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

GLStateApplier* CurrentApplier()
{
    RenderDevice* device = RenderDevice::Get();
    RenderContext* context = device ? device->GetCurrentContext() : nullptr;
    return context ? &context->GetState() : nullptr;
}

}  // namespace

VertexArray::~VertexArray() { DeleteVertexArray(m_glName); }

void DeleteVertexArray(std::uint32_t& name)
{
    // Lets a handle that got no GL object die without a GL call, such as the spare one in
    // CreateVertexArray when the key already exists.
    if (name == 0)
        return;
    if (GLStateApplier* gl = CurrentApplier()) {
        // Has to precede the deletion, so that the applier moves to the default array while the
        // name is still alive.
        gl->ForgetVertexArray(name);
        gl->GetDriver()->DeleteVertexArray(name);
    }
    name = 0;
}

// Orders the map by comparing field after field and going on only while they are equal. Vertex
// buffer ids {7, 9} sort before {7, 12}, and {7} before both; the names decide only when all else
// matches. A field added to the key must be compared here too, or different arrays would share an
// entry.
bool VertexArrayKey::operator<(const VertexArrayKey& other) const
{
    if (indexBufferId != other.indexBufferId)
        return indexBufferId < other.indexBufferId;
    if (indexBufferName != other.indexBufferName)
        return indexBufferName < other.indexBufferName;
    if (layoutHash != other.layoutHash)
        return layoutHash < other.layoutHash;
    if (!SameSequence(vertexBufferIds, other.vertexBufferIds))
        return LessSequence(vertexBufferIds, other.vertexBufferIds);
    return LessSequence(vertexBufferNames, other.vertexBufferNames);
}

VertexArrayCache* VertexArrayCache::Create()
{
    // Held across the test and the store, so two simultaneous callers get the same instance.
    std::lock_guard<std::mutex> lock(s_creationMutex);
    if (VertexArrayCache* cache = s_cache.load())
        return cache;
    auto* cache = new VertexArrayCache();
    s_cache.store(cache);
    return cache;
}

void VertexArrayCache::Destroy()
{
    std::lock_guard<std::mutex> lock(s_creationMutex);
    // The pointer is cleared before the destructor runs, so Get already returns null while the
    // entries are being deleted.
    delete s_cache.exchange(nullptr);
}

VertexArrayCache* VertexArrayCache::Get() { return s_cache.load(std::memory_order_acquire); }

VertexArrayCache::VertexArrayCache()
{
    const auto start = std::chrono::steady_clock::now();
    // Time is counted from construction, so the float starts near zero, where its resolution is
    // finest.
    m_clock = [start] {
        return std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
    };
    if (RenderDevice* device = RenderDevice::Get()) {
        device->AddListener(this);
        registered = true;
    }
}

VertexArrayCache::~VertexArrayCache()
{
    // The entries are moved out under the lock and destroyed after it is released when this map
    // goes out of scope, so no GL deletion runs while m_mutex is held.
    std::map<VertexArrayKey, kor::shared_ptr<VertexArray>> entries;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        entries.swap(m_entries);
    }
}

void VertexArrayCache::SetClock(std::function<float()> clock) { m_clock = std::move(clock); }

float VertexArrayCache::Now() const { return m_clock(); }

kor::shared_ptr<VertexArray> VertexArrayCache::CreateVertexArray(const VertexInputState& state, GLStateApplier& gl)
{
    kor::shared_ptr<VertexArray> made = kor::MakeShared<VertexArray>();
    const VertexArrayKey key = state.BuildKey();
    kor::shared_ptr<VertexArray> entry;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Emplace keeps an entry that is already there, so the handle used from here on is the
        // map's and not necessarily the one just made. The lock covers only the map; the GL calls
        // follow outside it.
        auto [it, inserted] = m_entries.emplace(key, made);
        entry = it->second;
    }
    // A caller that lost the race regenerates into the winner.
    if (entry->m_glName == 0)
        entry->m_glName = gl.GetDriver()->GenVertexArray();
    entry->m_lastUsedSeconds = Now();
    gl.BindVertexArrayObject(entry->m_glName);
    return entry;
}

kor::shared_ptr<VertexArray> VertexArrayCache::Find(const VertexArrayKey& key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(key);
    return it == m_entries.end() ? kor::shared_ptr<VertexArray>() : it->second;
}

void VertexArrayCache::ForEach(
    const std::function<void(const VertexArrayKey&, const kor::shared_ptr<VertexArray>&)>& visit)
{
    // The lock is held during the visits and is not recursive, so visit must not call Find,
    // EraseIf or another method that takes m_mutex.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& [key, handle] : m_entries)
        visit(key, handle);
}

void VertexArrayCache::EraseIf(
    const std::function<bool(const VertexArrayKey&, const kor::shared_ptr<VertexArray>&)>& predicate,
    const std::function<void(const VertexArrayKey&, const kor::shared_ptr<VertexArray>&)>& action)
{
    std::vector<kor::shared_ptr<VertexArray>> erased;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            // A use count of 1 means the map holds the last handle. An array still held by a
            // VertexInputState stays, however long it has been idle. The predicate and the action
            // run under the lock, with the same limit as in ForEach.
            if (it->second.UseCount() == 1 && (!predicate || predicate(it->first, it->second))) {
                if (action)
                    action(it->first, it->second);
                // Moving the handle out first delays its destructor, and with it the GL deletion,
                // until after the lock is released.
                erased.push_back(std::move(it->second));
                it = m_entries.erase(it);
            } else {
                ++it;
            }
        }
    }
    // The GL objects die here, outside the lock.
}

std::size_t VertexArrayCache::GetEntryCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
}

void VertexArrayCache::OnFramePresented()
{
    RenderDevice* device = RenderDevice::Get();
    RenderContext* context = device ? device->GetContext() : nullptr;
    if (!context)
        return;
    context->Submit(RenderCommand::FromCallable([this](RenderContext&) {
        // The command runs later, when the cache may have been destroyed. Comparing the pointers
        // does not touch the object, so Purge is called only on the live instance.
        if (Get() == this)
            Purge();
    }));
}

void VertexArrayCache::Purge()
{
    const float now = Now();
    EraseIf([now](const VertexArrayKey&, const kor::shared_ptr<VertexArray>& handle) {
        // The comparison is strict: an array last used at 5 s is kept at exactly 15 s and becomes
        // erasable just after.
        return now > handle->m_lastUsedSeconds + kMaxIdleSeconds;
    });
    // Taken after EraseIf and held across ForEach, which locks m_mutex inside it. Code holding
    // m_mutex must therefore not take m_pendingMutex, or the two could deadlock.
    std::lock_guard<std::mutex> pendingLock(m_pendingMutex);
    if (m_destroyedIndexBufferNames.empty() && m_destroyedVertexBufferNames.empty() &&
        m_destroyedIndexBuffers.empty() && m_destroyedVertexBuffers.empty())
        return;
    ForEach([this](const VertexArrayKey& key, const kor::shared_ptr<VertexArray>& handle) {
        // One match by name or by id, on the index buffer or on a vertex buffer, is enough to
        // condemn the array.
        bool dead = Contains(m_destroyedIndexBufferNames, key.indexBufferName) ||
                    Contains(m_destroyedIndexBuffers, key.indexBufferId);
        for (std::size_t i = 0; !dead && i < key.vertexBufferNames.size(); ++i)
            dead = Contains(m_destroyedVertexBufferNames, key.vertexBufferNames[i]);
        for (std::size_t i = 0; !dead && i < key.vertexBufferIds.size(); ++i)
            dead = Contains(m_destroyedVertexBuffers, key.vertexBufferIds[i]);
        // Only the GL object goes; the entry stays with name 0, because a state may still hold the
        // handle, and BindVertexArray fills it again.
        if (dead)
            DeleteVertexArray(handle->m_glName);
    });
    m_destroyedIndexBufferNames.clear();
    m_destroyedVertexBufferNames.clear();
    m_destroyedIndexBuffers.clear();
    m_destroyedVertexBuffers.clear();
}

void VertexArrayCache::ReleaseAll()
{
    ForEach([](const VertexArrayKey&, const kor::shared_ptr<VertexArray>& handle) {
        DeleteVertexArray(handle->m_glName);
    });
    // An empty predicate accepts each entry, but those held elsewhere stay in the map with name 0
    // and get a new GL object at their next bind.
    EraseIf({});
}

void VertexArrayCache::Insert(std::vector<std::uint64_t>& sorted, std::uint64_t value)
{
    // Keeps the list sorted and free of duplicates, which the binary search in Contains depends
    // on: inserting 5 into {3, 8} gives {3, 5, 8}, and a second 5 changes nothing.
    auto it = std::lower_bound(sorted.begin(), sorted.end(), value);
    if (it == sorted.end() || *it != value)
        sorted.insert(it, value);
}

bool VertexArrayCache::Contains(const std::vector<std::uint64_t>& sorted, std::uint64_t value)
{
    // Zero stands for no buffer in a key, so it must not match even if a 0 was queued.
    return value != 0 && std::binary_search(sorted.begin(), sorted.end(), value);
}

void VertexArrayCache::NotifyIndexBufferDestroyed(const BufferInterface_OGL& buffer)
{
    VertexArrayCache* cache = Get();
    if (!cache)
        return;
    // Only the queue is touched here, with no GL call, so the notifying thread needs no context;
    // Purge does the deletion.
    std::lock_guard<std::mutex> lock(cache->m_pendingMutex);
    Insert(cache->m_destroyedIndexBufferNames, buffer.GetGLName());
    Insert(cache->m_destroyedIndexBuffers, buffer.GetObjectId());
}

void VertexArrayCache::NotifyVertexBufferDestroyed(const BufferInterface_OGL& buffer)
{
    VertexArrayCache* cache = Get();
    if (!cache)
        return;
    std::lock_guard<std::mutex> lock(cache->m_pendingMutex);
    Insert(cache->m_destroyedVertexBufferNames, buffer.GetGLName());
    Insert(cache->m_destroyedVertexBuffers, buffer.GetObjectId());
}

bool UsesVertexArrayCache(const VertexInputState& state)
{
    if ((state.m_flags & VertexInputFlag_NoVertexArrayCache) || !state.m_layout || !VertexArrayCache::Get())
        return false;
    RenderDevice* device = RenderDevice::Get();
    return device && device->deviceCaps.m_useVertexArrayCache;
}

// VertexInputState: buffers, layout and the cached vertex array.

void VertexInputState::SetVertexBuffers(const kor::shared_ptr<VertexLayout>& layout, std::uint32_t count,
                                        BufferInterface_OGL* const* buffers)
{
    // Drops the array unless both layouts are null or both are set and equal by value. A different
    // layout object with the same contents keeps it.
    if ((layout || m_layout) && !(layout && m_layout && *layout == *m_layout))
        m_vertexArray.Reset();
    m_layout = layout;
    m_vertexBuffers.clear();
    for (std::uint32_t i = 0; i < count && i < kMaxVertexBuffers; ++i)
        m_vertexBuffers.push_back(buffers[i]);
    RefreshBufferNames();
}

void VertexInputState::RefreshBufferNames()
{
    // Zeroed so that unused slots and null buffers compare as 0 against the previous snapshot.
    std::uint32_t names[kMaxVertexBuffers] = {};
    std::uint64_t ids[kMaxVertexBuffers] = {};
    for (std::size_t i = 0; i < m_vertexBuffers.size() && i < kMaxVertexBuffers; ++i) {
        if (const BufferInterface_OGL* buffer = m_vertexBuffers[i]) {
            names[i] = buffer->GetGLName();
            ids[i] = buffer->GetObjectId();
        }
    }
    // Ids are compared as well as names, because GL can hand a deleted buffer's name to a new one:
    // name 4 with a new id still drops the array.
    if (!std::equal(names, names + kMaxVertexBuffers, m_vertexBufferNames) ||
        !std::equal(ids, ids + kMaxVertexBuffers, m_vertexBufferIds)) {
        std::copy(names, names + kMaxVertexBuffers, m_vertexBufferNames);
        std::copy(ids, ids + kMaxVertexBuffers, m_vertexBufferIds);
        m_vertexArray.Reset();
    }
    const std::uint32_t indexName = m_indexBuffer ? m_indexBuffer->GetGLName() : 0;
    const std::uint64_t indexId = m_indexBuffer ? m_indexBuffer->GetObjectId() : 0;
    if (indexName != m_indexBufferName || indexId != m_indexBufferId) {
        m_indexBufferName = indexName;
        m_indexBufferId = indexId;
        m_vertexArray.Reset();
    }
    if (m_flags & VertexInputFlag_NoVertexArrayCache)
        m_vertexArray.Reset();
}

VertexArrayKey VertexInputState::BuildKey() const
{
    // Reads the names and ids stored by the last RefreshBufferNames rather than the live buffers,
    // so a refresh has to come first, as in LookupVertexArray.
    VertexArrayKey key;
    key.indexBufferId = m_indexBufferId;
    key.indexBufferName = m_indexBufferName;
    key.layoutHash = m_layout ? m_layout->GetHash() : 0;
    for (std::size_t i = 0; i < m_vertexBuffers.size() && m_vertexBuffers[i]; ++i)
        key.vertexBufferIds.push_back(m_vertexBufferIds[i]);
    for (std::size_t i = 0; i < kMaxVertexBuffers && m_vertexBufferNames[i] != 0; ++i)
        key.vertexBufferNames.push_back(m_vertexBufferNames[i]);
    return key;
}

void VertexInputState::LookupVertexArray()
{
    RefreshBufferNames();
    if (!UsesVertexArrayCache(*this)) {
        if (m_flags & VertexInputFlag_NoVertexArrayCache)
            m_vertexArray.Reset();
        return;
    }
    // The refresh above drops the handle when a buffer changed, so one that is still here with a
    // GL name fits the current buffers.
    if (m_vertexArray && m_vertexArray->m_glName != 0)
        return;
    // The result may be null, or a handle whose GL object was purged; BindVertexArray handles
    // both.
    m_vertexArray = VertexArrayCache::Get()->Find(BuildKey());
}

void VertexInputState::BindVertexArray(GLStateApplier& gl)
{
    VertexArrayCache* cache = VertexArrayCache::Get();
    if (!cache)
        return;
    if (m_vertexArray && m_vertexArray->m_glName != 0) {
        // Stamped at each bind, because Purge measures idleness from this time.
        m_vertexArray->m_lastUsedSeconds = cache->Now();
        gl.BindVertexArrayObject(m_vertexArray->m_glName);
        return;
    }
    LookupVertexArray();
    if (m_vertexArray && m_vertexArray->m_glName != 0) {
        m_vertexArray->m_lastUsedSeconds = cache->Now();
        gl.BindVertexArrayObject(m_vertexArray->m_glName);
        return;
    }
    if (m_vertexArray) {
        // Its GL object was deleted by a purge: make a new one and fill it again.
        m_vertexArray->m_glName = gl.GetDriver()->GenVertexArray();
    } else {
        // Puts the new handle into the cache under the current key, so other states with the same
        // layout and buffers find it.
        m_vertexArray = cache->CreateVertexArray(*this, gl);
    }
    m_vertexArray->m_lastUsedSeconds = cache->Now();
    gl.BindVertexArrayObject(m_vertexArray->m_glName);
    // Goes straight to the driver because the applier's BindBuffer would bind the default array
    // first, and the index buffer would be recorded there instead of in this array.
    gl.GetDriver()->BindBuffer(0x8893, m_indexBufferName);
    // Attribute pointers are stored in the array bound just above, so they are set only on this
    // path; the early returns reuse what was stored. It needs a layout with at least one stream
    // and a nonzero first stride.
    if (m_layout && m_layout->GetStreamCount() > 0 && m_layout->GetStrides()[0] != 0)
        gl.ApplyVertexAttributes(m_layout, m_vertexBufferNames);
    else
        gl.GetDriver()->BindBuffer(0x8892, 0);
}

}  // namespace kor::render
