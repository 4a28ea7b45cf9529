#pragma once

#include "core/SharedPtr.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kor::render {
class RenderTarget_OGL;
}

namespace kor::graphics {

// 32-bit FNV-1a of a target name.
std::uint32_t HashViewTargetName(const std::string& name);

// A view's target name with its hash (kept in 64 bits).
struct ViewRenderTargetKey {
    explicit ViewRenderTargetKey(std::string text) : name(std::move(text)), hash(HashViewTargetName(name)) {}
    std::string name;
    std::uint64_t hash = 0;
};

// A view's own named render targets, sorted by key hash and found by bisection. Main thread.
class ViewRenderTargets {
public:
    // The target under the key; an empty handle when there is none.
    kor::shared_ptr<render::RenderTarget_OGL> Find(const ViewRenderTargetKey& key) const;
    // The stored handle under the key (made empty when the key is new), for swapping in place.
    kor::shared_ptr<render::RenderTarget_OGL>& Slot(const ViewRenderTargetKey& key);
    // Stores target under a key that holds none yet; a key already holding one is a broken
    // invariant (fatal).
    void Insert(const ViewRenderTargetKey& key, const kor::shared_ptr<render::RenderTarget_OGL>& target);
    std::size_t Size() const { return m_entries.size(); }

private:
    struct Entry {
        ViewRenderTargetKey key;
        kor::shared_ptr<render::RenderTarget_OGL> target;
    };
    std::vector<Entry>::const_iterator LowerBound(std::uint64_t hash) const;
    std::vector<Entry> m_entries;
};

}  // namespace kor::graphics
