#pragma once

#include "graphics/shaders/effects/Effect.h"
#include "hal/render/view/ViewTransforms.h"

namespace kor::graphics {

class UniformBufferRing;

// The constants of the view-transform feature: the CPU copy of the block that a draw list fills
// before its passes run, and the ring it goes to when the device has uniform buffers.
class ViewTransformsEffect final : public Effect {
public:
    explicit ViewTransformsEffect(UniformBufferRing* ring = nullptr) : m_ring(ring) {}

    render::ViewTransforms m_block;
    UniformBufferRing* m_ring;  // not owned; null: nothing uploaded
};

}  // namespace kor::graphics
