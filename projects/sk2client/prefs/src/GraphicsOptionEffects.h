/*
 * Declares the reactions with one common shape, block and value, which is how
 * GraphicsOption::OnChanged calls the reaction it holds. Values arrive as std::int32_t whatever
 * type the option stores, so a single signature serves all of them.
 */
#pragma once

#include <cstdint>

// What each graphics option does to the renderer when its value changes. Every reaction reads the
// renderer and the device's limits from the block and does nothing without a renderer.
namespace kor {
// The declarations take the block by reference only, so the full class is not needed here.
class GraphicsOptions;
}

namespace kor::option_effects {

void ApplyAnisotropicFiltering(GraphicsOptions& block, std::int32_t value);
void ApplyAntialiasingMode(GraphicsOptions& block, std::int32_t value);
void ApplyAntialiasingQuality(GraphicsOptions& block, std::int32_t value);
void ApplyBloom(GraphicsOptions& block, std::int32_t value);
void ApplyDof(GraphicsOptions& block, std::int32_t value);
void ApplyFlickeringEffects(GraphicsOptions& block, std::int32_t value);
// Works purely on the texturing option and does not look at the renderer.
void ApplyGroundBlending(GraphicsOptions& block, std::int32_t value);
void ApplyLightingQuality(GraphicsOptions& block, std::int32_t value);
void ApplyShadows(GraphicsOptions& block, std::int32_t value);
void ApplyShadowQuality(GraphicsOptions& block, std::int32_t value);
void ApplyAmbientOcclusion(GraphicsOptions& block, std::int32_t value);
void ApplyTexturing(GraphicsOptions& block, std::int32_t value);
void ApplyReflections(GraphicsOptions& block, std::int32_t value);
void ApplyVolumetricLighting(GraphicsOptions& block, std::int32_t value);
// Acts on the display, not the renderer, and can only leave full screen.
void ApplyWindowMode(GraphicsOptions& block, std::int32_t value);
void ApplyGameRenderScale(GraphicsOptions& block, std::int32_t value);
void ApplyInterfaceScale(GraphicsOptions& block, std::int32_t value);
void ApplySmoothClipFade(GraphicsOptions& block, std::int32_t value);
void ApplyCanopyCutout(GraphicsOptions& block, std::int32_t value);
// Sets the process-wide particle density even when there is no renderer.
void ApplyParticleQuality(GraphicsOptions& block, std::int32_t value);
void ApplyAnimationQuality(GraphicsOptions& block, std::int32_t value);
void ApplyEntityHighlights(GraphicsOptions& block, std::int32_t value);

}  // namespace kor::option_effects
