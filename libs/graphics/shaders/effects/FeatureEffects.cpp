/*
 * Turns a feature number into a newly built effect object, through a closure handed to the effect
 * registry. The switch picks the class and passes the host by reference, by pointer or not at all,
 * as the constructor asks. Ownership goes to the caller with the unique_ptr while the host stays
 * borrowed, and FindEffect later recovers the concrete class from a registry slot by dynamic_cast.
 */
#include "graphics/shaders/effects/FeatureEffects.h"

#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/CausticsEffect.h"
#include "graphics/shaders/effects/DebugEffect.h"
#include "graphics/shaders/effects/GlobalEnvMapping.h"
#include "graphics/shaders/effects/IrradianceSH.h"
#include "graphics/shaders/effects/LightingEffects.h"
#include "graphics/shaders/effects/PointLightShadowEffects.h"
#include "graphics/shaders/effects/SunlightShadowsEffect.h"
#include "graphics/shaders/effects/WaterViewEffects.h"
#include "graphics/shaders/effects/SimpleScatteringEffect.h"
#include "graphics/shaders/effects/ViewEffects.h"
#include "graphics/shaders/effects/VolumetricScatteringEffect.h"
#include "graphics/shaders/effects/WaterEffects.h"

namespace kor::graphics {

EffectFactory MakeFeatureEffectFactory(const EffectHost& host)
{
    // The closure keeps a reference to the host, not a copy, so an effect built long after this
    // function has returned still reads the live host, and copies of the closure share it.
    return [&host](std::uint32_t feature) -> std::unique_ptr<Effect> {
        switch (static_cast<Feature>(feature)) {
        case Feature::CAUSTICS: return std::make_unique<CausticsEffect>(host);
        case Feature::LIGHT_SCATTERING: return std::make_unique<SimpleScatteringEffect>(host);
        case Feature::VIEWPORTMAP: return std::make_unique<ViewportMapEffect>(host);
        case Feature::VIEW_TRANSFORMS: return std::make_unique<ViewTransformsEffect>();
        case Feature::CLIP_PLANE: return std::make_unique<ClipPlaneEffect>();
        case Feature::TIME: return std::make_unique<TimeEffect>(host);
        case Feature::WATER_COMMON: return std::make_unique<WaterCommonEffect>(host);
        case Feature::WATER_NORMAL_MAPS: return std::make_unique<WaterNormalMapEffect>();
        case Feature::WATER_EXTINCTION_FOAM: return std::make_unique<WaterExtinctionFoamEffect>();
        case Feature::WATER_EMISSIVE: return std::make_unique<WaterEmissiveEffect>();
        case Feature::VIEWPORTLOOKUPSCALE: return std::make_unique<ViewportLookupScaleEffect>();
        case Feature::STIPPLE_TRANSPARENCY_CUTOUT: return std::make_unique<StippleCutoutEffect>();
        case Feature::SUNLIGHT_DIRECT_LIGHTING: return std::make_unique<SunlightEffect>(host);
        // Border fog has no case of its own: the distance fog effect gets a predicate that asks
        // the host on every call. Switching FOG_BORDER after construction therefore shows at the
        // effect's next Update, without building it again.
        case Feature::FOG_DISTANCE:
            return std::make_unique<DistanceFogEffect>(
                host, [&host] { return host.FeatureOn(static_cast<std::uint32_t>(Feature::FOG_BORDER)); });
        case Feature::SSAO: return std::make_unique<SSAOEffect>(host);
        case Feature::IRRADIANCE_LIGHTING: return std::make_unique<IrradianceSHEffect>();
        case Feature::GLOBAL_ENVIRONMENTMAPPING: return std::make_unique<GlobalEnvMappingEffect>(host);
        case Feature::REFLECTION: return std::make_unique<PlanarReflectionEffect>(&host);
        case Feature::REFRACTION: return std::make_unique<RefractionEffect>(&host);
        case Feature::SUNLIGHT_SHADOWS: return std::make_unique<SunlightShadowsEffect>(&host);
        case Feature::POINT_LIGHT_SHADOWS: return std::make_unique<PointLightShadowsEffect>(&host);
        case Feature::POINT_LIGHT_SHADOWS_PASS: return std::make_unique<PointLightShadowPassEffect>();
        case Feature::VOLUMETRIC_SCATTERING: return std::make_unique<VolumetricScatteringEffect>(&host);
        case Feature::DEBUG_MODE: return std::make_unique<DebugEffect>();
        // A number without a case, including one that matches no enumerator, ends here, so callers
        // have to accept null.
        default: return nullptr;
        }
    };
}

}  // namespace kor::graphics
