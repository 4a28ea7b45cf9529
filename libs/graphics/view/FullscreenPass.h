#pragma once

#include "graphics/view/PassType.h"

#include <cstddef>
#include <cstdint>

namespace kor::render {
class DrawState;
class RenderContext;
}  // namespace kor::render

namespace kor::graphics {

class BucketTable;
class EffectRegistry;
class RenderList;
struct Renderer;

// A growable array of pass pointers in registration order (doubling, one entry when empty).
class PassRegistry {
public:
    PassRegistry() = default;
    ~PassRegistry();
    PassRegistry(const PassRegistry&) = delete;
    PassRegistry& operator=(const PassRegistry&) = delete;

    void Add(class FullscreenPass* pass);
    // Removes the first occurrence, keeping the order; an unlisted pass changes nothing.
    void Remove(const FullscreenPass* pass);

    std::size_t GetSize() const { return m_size; }
    std::size_t GetCapacity() const { return m_capacity; }
    FullscreenPass* operator[](std::size_t i) const { return m_passes[i]; }

private:
    FullscreenPass** m_passes = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

// Every live pass, in construction order. Touched only by the thread that renders views.
PassRegistry& GetPassRegistry();

// Base of every pass: its type and the operations a render list calls, in the order Prepare,
// Begin, Render (only when Begin answered true) and End.
class FullscreenPass {
public:
    // The low byte of passIndex is the pass type.
    explicit FullscreenPass(std::uint32_t passIndex);
    virtual ~FullscreenPass();
    FullscreenPass(const FullscreenPass&) = delete;
    FullscreenPass& operator=(const FullscreenPass&) = delete;

    virtual void Prepare(Renderer& renderer, EffectRegistry& registry, const RenderList& list, BucketTable* tables);
    virtual bool Begin(render::DrawState& drawState, render::RenderContext* context, EffectRegistry& registry,
                       const RenderList& list, BucketTable* tables);
    // Records an empty marker.
    virtual void End(render::DrawState& drawState, render::RenderContext* context, EffectRegistry& registry,
                     BucketTable* tables);
    virtual void Render(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry,
                        const RenderList& list, BucketTable* tables) = 0;
    virtual void SubmitBuckets(BucketTable* tables);
    virtual void DrawDebugUI();

    std::uint8_t GetPassType() const { return m_passType; }

private:
    std::uint8_t m_passType;
};

}  // namespace kor::graphics
