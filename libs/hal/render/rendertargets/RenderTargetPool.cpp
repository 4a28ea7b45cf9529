/*
 * Keeps a list of render targets and lends them out through shared handles, where a use count of 1
 * means that only the pool still holds one. Acquire looks for such an entry with an equal key, and
 * otherwise creates a target, evicting at most one free entry when the list is full. Release
 * empties the caller's handle and restarts the entry's age, which OnFramePresented advances and
 * Trim compares with the limit. Targets leave the pool through LetGo, which keeps them for the
 * frame because submitted commands may still use them.
 */
#include "hal/render/rendertargets/RenderTargetPool.h"

#include "hal/render/RenderDevice.h"

#include <utility>

namespace kor::render {
namespace {

// Added to the key and to the creation flags alike, so requests with and without these bits find
// the same entries.
constexpr std::uint32_t kPooledTargetFlags = RenderTargetFlag_Pooled | RenderTargetFlag_Caller;

// Field by field, leaving out the attachment byte and the trailing writer stage and access.
bool SameDesc(const TextureDesc& a, const TextureDesc& b)
{
    return a.width == b.width && a.height == b.height && a.depth == b.depth && a.format == b.format &&
           a.samples == b.samples && a.reservedLevel == b.reservedLevel && a.mipLevels == b.mipLevels &&
           a.maxLevelCount == b.maxLevelCount && a.mipmapped == b.mipmapped && a.baseLevel == b.baseLevel &&
           a.reservedWide == b.reservedWide && a.linearLayout == b.linearLayout &&
           a.invalidateAllowed == b.invalidateAllowed && a.reservedFlag == b.reservedFlag;
}

// Both fields are forced to 1 in the key and in the description the target is created from.
// SameDesc compares invalidateAllowed, so without this two requests differing only there would
// never share a target.
TextureDesc KeyDesc(const TextureDesc& desc)
{
    TextureDesc copy = desc;
    copy.renderTargetAttachment = 1;
    copy.invalidateAllowed = 1;
    return copy;
}

}  // namespace

bool RenderTargetKey::operator==(const RenderTargetKey& other) const
{
    if (glTarget != other.glTarget || flags != other.flags || colourDescs.size() != other.colourDescs.size())
        return false;
    // Descriptions are compared by position, so the same formats in another order are a different
    // key.
    for (std::size_t i = 0; i < colourDescs.size(); ++i) {
        if (!SameDesc(colourDescs[i], other.colourDescs[i]))
            return false;
    }
    return SameDesc(depthDesc, other.depthDesc);
}

RenderTargetPool::RenderTargetPool(std::string name, std::uint32_t capacity, std::int32_t maxUnusedFrames,
                                   bool registerListener)
    : m_capacity(capacity), m_maxUnusedFrames(maxUnusedFrames), m_name(std::move(name))
{
    if (registerListener) {
        if (RenderDevice* device = RenderDevice::Get()) {
            device->AddListener(this);
            registered = true;
        }
    }
}

RenderTargetPool::~RenderTargetPool()
{
    Trim(true);
    // What is left after the forced trim is still held by callers. Those targets live on through
    // their handles but no longer count as pooled.
    for (Entry& entry : m_entries)
        LetGo(*entry.target);
    m_entries.clear();
    if (registered) {
        if (RenderDevice* device = RenderDevice::Get())
            device->RemoveListener(this);
        registered = false;
    }
}

void RenderTargetPool::LetGo(RenderTarget_OGL& target)
{
    target.SetFlags(target.GetFlags() & ~RenderTargetFlag_Pooled);
    target.RetainForFrame();
}

kor::shared_ptr<RenderTarget_OGL> RenderTargetPool::Acquire(const std::string& name, std::uint32_t glTarget,
                                                             const TextureDesc* colourDescs, std::size_t colourCount,
                                                             const TextureDesc& depthDesc, std::uint32_t flags,
                                                             bool deferredCreation)
{
    if (colourCount > RenderTarget_OGL::kMaxColourAttachments)
        return {};
    RenderTargetKey key;
    key.name = name;
    key.glTarget = static_cast<std::uint16_t>(glTarget);
    for (std::size_t i = 0; i < colourCount; ++i)
        key.colourDescs.push_back(KeyDesc(colourDescs[i]));
    key.depthDesc = KeyDesc(depthDesc);
    key.flags = flags | kPooledTargetFlags;

    for (Entry& entry : m_entries) {
        // Any outside handle raises the count above 1, so a target in use is never handed out
        // twice.
        if (entry.target.UseCount() == 1 && entry.key == key) {
            entry.target->SetName(name);
            entry.key.name = name;
            const std::int32_t targetFlags = entry.target->GetFlags();
            // The holder before may have changed this bit on the target itself, so it is set again
            // to what this caller asked for.
            entry.target->SetFlags((flags & RenderTargetFlag_KeepContents)
                                       ? targetFlags | RenderTargetFlag_KeepContents
                                       : targetFlags & ~RenderTargetFlag_KeepContents);
            return entry.target;
        }
    }

    // Capacity is a soft limit. With a capacity of 2 and both entries held, nothing can be evicted
    // and the new target makes three.
    if (m_entries.size() >= m_capacity) {
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].target.UseCount() == 1) {
                LetGo(*m_entries[i].target);
                // The last entry fills the gap, which avoids shifting the others but does not keep
                // their order. The test prevents an entry from being moved onto itself.
                if (i + 1 != m_entries.size())
                    m_entries[i] = std::move(m_entries.back());
                m_entries.pop_back();
                break;
            }
        }
    }

    kor::shared_ptr<RenderTarget_OGL> target = kor::MakeShared<RenderTarget_OGL>();
    if (!target)
        return {};
    std::int32_t initFlags = static_cast<std::int32_t>(key.flags);
    // Set only for creation and not in the key, so deferred and synchronous requests can reuse
    // each other's targets.
    if (!deferredCreation)
        initFlags |= RenderTargetFlag_Synchronous;
    TextureDesc depth = key.depthDesc;
    if (!target->Initialise(key.name, glTarget, key.colourDescs.data(), key.colourDescs.size(), depth, initFlags)) {
        LetGo(*target);
        return {};
    }
    if (m_entries.capacity() == 0)
        m_entries.reserve(1);
    // The entry and the returned handle now both hold the target, so it is not free until the
    // caller lets go. The key is moved last because creation still read from it.
    m_entries.push_back(Entry{target, 0, 0, std::move(key)});
    if (m_entries.size() > m_highWater)
        m_highWater = static_cast<std::uint32_t>(m_entries.size());
    return target;
}

void RenderTargetPool::Release(kor::shared_ptr<RenderTarget_OGL>& target)
{
    if (!target)
        return;
    for (Entry& entry : m_entries) {
        if (entry.target.Get() == target.Get()) {
            target = {};
            // The age is reset only here. A handle dropped without Release leaves the entry with
            // its earlier count.
            entry.m_unusedFrames = 0;
            entry.m_returned = 1;
            return;
        }
    }
    target->ReleaseGLObjects();
    target = {};
}

void RenderTargetPool::Trim(bool force)
{
    if (!force && m_maxUnusedFrames < 0)
        return;
    std::vector<Entry> kept;
    kept.reserve(m_entries.size());
    for (Entry& entry : m_entries) {
        // A negative limit gets this far only with force, which short-circuits the comparison
        // before the cast could matter.
        const bool old = force || entry.m_unusedFrames >= static_cast<std::uint32_t>(m_maxUnusedFrames);
        if (entry.target.UseCount() == 1 && old)
            LetGo(*entry.target);
        else
            kept.push_back(std::move(entry));
    }
    m_entries = std::move(kept);
}

void RenderTargetPool::OnFramePresented()
{
    // Trimming comes before counting. With a limit of 2, a released target reaches age 1 and 2 on
    // the next two frames and is let go on the third.
    Trim(false);
    for (Entry& entry : m_entries) {
        if (entry.target.UseCount() == 1)
            ++entry.m_unusedFrames;
        else
            entry.m_returned = 0;
    }
}

}  // namespace kor::render
