/*
 * Keeps the list of live passes and gives a pass its default behaviour. The base constructor adds
 * the pass and the destructor removes it, so derived classes need no registration of their own. By
 * default Begin lets Render run, End records a marker when there is a context, and the other
 * operations do nothing.
 */
#include "graphics/view/FullscreenPass.h"

#include "hal/render/RenderContext.h"

#include <cstring>
#include <new>

namespace kor::graphics {

PassRegistry::~PassRegistry()
{
    ::operator delete(m_passes, std::align_val_t{16});
}

void PassRegistry::Add(FullscreenPass* pass)
{
    if (m_size == m_capacity) {
        // Capacity grows 0, 1, 2, 4, 8, so adding stays cheap on average.
        const std::size_t capacity = m_capacity == 0 ? 1 : m_capacity * 2;
        auto** grown = static_cast<FullscreenPass**>(
            ::operator new(capacity * sizeof(FullscreenPass*), std::align_val_t{16}));
        // An empty registry has a null array, which must not reach memcpy even with size 0.
        if (m_size != 0)
            std::memcpy(static_cast<void*>(grown), m_passes, m_size * sizeof(FullscreenPass*));
        ::operator delete(m_passes, std::align_val_t{16});
        m_passes = grown;
        m_capacity = capacity;
    }
    m_passes[m_size++] = pass;
}

void PassRegistry::Remove(const FullscreenPass* pass)
{
    for (std::size_t i = 0; i < m_size; ++i) {
        if (m_passes[i] != pass)
            continue;
        // The ranges overlap, hence memmove. Removing index 1 of 4 moves two pointers down; the
        // capacity stays.
        std::memmove(static_cast<void*>(m_passes + i), m_passes + i + 1, (m_size - i - 1) * sizeof(FullscreenPass*));
        --m_size;
        return;
    }
}

PassRegistry& GetPassRegistry()
{
    // Never destroyed: passes owned by static objects may leave it during exit.
    static PassRegistry* registry = new PassRegistry();
    return *registry;
}

FullscreenPass::FullscreenPass(std::uint32_t passIndex) : m_passType(static_cast<std::uint8_t>(passIndex & 0xFFu))
{
    GetPassRegistry().Add(this);
}

FullscreenPass::~FullscreenPass()
{
    GetPassRegistry().Remove(this);
}

void FullscreenPass::Prepare(Renderer&, EffectRegistry&, const RenderList&, BucketTable*) {}

bool FullscreenPass::Begin(render::DrawState&, render::RenderContext*, EffectRegistry&, const RenderList&, BucketTable*)
{
    return true;
}

void FullscreenPass::End(render::DrawState&, render::RenderContext* context, EffectRegistry&, BucketTable*)
{
    if (context != nullptr)
        context->InsertMarker();
}

void FullscreenPass::SubmitBuckets(BucketTable*) {}

void FullscreenPass::DrawDebugUI() {}

}  // namespace kor::graphics
