#pragma once

#include "graphics/shaders/effects/EffectHost.h"
#include "graphics/shaders/effects/EffectRegistry.h"

namespace kor::graphics {

// The registry's factory of the feature effects built so far (view, viewport, clip, time,
// viewport map, stipple cutout, water, caustics, debug, simple scattering, sunlight, distance fog,
// ambient occlusion, irradiance, the global environment map and the point-light shadow settings);
// every other slot keeps a placeholder. host must outlive the registry.
EffectFactory MakeFeatureEffectFactory(const EffectHost& host);

// The effect of a feature as its class, or null when the slot holds another kind.
template <class T>
T* FindEffect(const EffectRegistry& registry, std::uint32_t feature)
{
    return dynamic_cast<T*>(registry.GetEffect(feature));
}

}  // namespace kor::graphics
