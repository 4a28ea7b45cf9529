#pragma once

#include "core/SharedPtr.h"
#include "hal/render/DeviceResource.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/state/FixedVector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kor::render {

// What a pooled target was made from. Equality leaves out the name, the render-target-attachment
// byte and the trailing writer stage and access of each description.
struct RenderTargetKey {
    std::string name;
    std::uint16_t glTarget = 0;
    FixedVector<TextureDesc, 4> colourDescs;
    TextureDesc depthDesc;
    std::uint32_t flags = 0;

    bool operator==(const RenderTargetKey& other) const;
};

// Hands out render targets by name, size and formats and reuses those nobody else holds. Main
// thread only; no lock. Trimmed once per presented frame when registered as a device listener.
class RenderTargetPool : public DeviceListener {
public:
    struct Entry {
        kor::shared_ptr<RenderTarget_OGL> target;
        std::uint32_t m_unusedFrames = 0;
        std::uint32_t m_returned = 0;
        RenderTargetKey key;
    };

    // capacity: entries kept before an unused one is evicted; maxUnusedFrames negative: never
    // trimmed by age. register: listen to the device's presented frames (when a device exists).
    RenderTargetPool(std::string name, std::uint32_t capacity, std::int32_t maxUnusedFrames, bool registerListener);
    ~RenderTargetPool() override;
    RenderTargetPool(const RenderTargetPool&) = delete;
    RenderTargetPool& operator=(const RenderTargetPool&) = delete;

    // A target of these descriptions held by nobody else (renamed), else a new one; the empty
    // handle when a synchronous (not deferredCreation) creation failed or more than four colour
    // descriptions were given.
    kor::shared_ptr<RenderTarget_OGL> Acquire(const std::string& name, std::uint32_t glTarget,
                                              const TextureDesc* colourDescs, std::size_t colourCount,
                                              const TextureDesc& depthDesc, std::uint32_t flags, bool deferredCreation);
    // Gives a target back (the handle is emptied); a target of no entry releases its GL objects.
    void Release(kor::shared_ptr<RenderTarget_OGL>& target);
    // Drops entries only the pool holds: all with force, else those unused long enough.
    void Trim(bool force);
    void OnFramePresented() override;

    const std::vector<Entry>& GetEntries() const { return m_entries; }
    std::uint32_t GetHighWater() const { return m_highWater; }
    const std::string& GetName() const { return m_name; }

private:
    // Clears the pool bit and keeps the target for the frame before the pool lets it go.
    static void LetGo(RenderTarget_OGL& target);

    std::vector<Entry> m_entries;
    std::uint32_t m_capacity;
    std::uint32_t m_highWater = 0;
    std::int32_t m_maxUnusedFrames;
    std::string m_name;
};

}  // namespace kor::render
