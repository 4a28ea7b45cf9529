/*
 * Keeps a view's render targets in a vector sorted by the hash of their names. A lookup bisects to
 * the first entry with the hash, then walks the run of equal hashes comparing full names, so two
 * names that collide stay separate. Slot is the one place that adds entries, and Insert goes
 * through it.
 */
#include "graphics/view/ViewRenderTargets.h"

#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "heap/Assert.h"

#include <algorithm>

namespace kor::graphics {

std::uint32_t HashViewTargetName(const std::string& name)
{
    std::uint32_t hash = 0x811C9DC5u;
    for (char c : name) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 0x01000193u;
    }
    return hash;
}

std::vector<ViewRenderTargets::Entry>::const_iterator ViewRenderTargets::LowerBound(std::uint64_t hash) const
{
    return std::lower_bound(m_entries.begin(), m_entries.end(), hash,
                            [](const Entry& entry, std::uint64_t value) { return entry.key.hash < value; });
}

kor::shared_ptr<render::RenderTarget_OGL> ViewRenderTargets::Find(const ViewRenderTargetKey& key) const
{
    for (auto it = LowerBound(key.hash); it != m_entries.end() && it->key.hash == key.hash; ++it) {
        if (it->key.name == key.name)
            return it->target;
    }
    return {};
}

kor::shared_ptr<render::RenderTarget_OGL>& ViewRenderTargets::Slot(const ViewRenderTargetKey& key)
{
    auto it = LowerBound(key.hash);
    for (; it != m_entries.end() && it->key.hash == key.hash; ++it) {
        if (it->key.name == key.name)
            return m_entries[static_cast<std::size_t>(it - m_entries.begin())].target;
    }
    // The iterator stands just past the run of equal hashes, so inserting here keeps the order. An
    // insertion can move entries, so don't hold a reference from an earlier Slot call across it.
    const auto at = m_entries.insert(it, Entry{key, {}});
    return at->target;
}

void ViewRenderTargets::Insert(const ViewRenderTargetKey& key, const kor::shared_ptr<render::RenderTarget_OGL>& target)
{
    kor::shared_ptr<render::RenderTarget_OGL>& destination = Slot(key);
    KOR_ASSERT(!destination, "view target %s stored twice", key.name.c_str());
    destination = target;
}

}  // namespace kor::graphics
