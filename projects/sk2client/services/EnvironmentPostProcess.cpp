/*
 * Carries the world environment's colour remaps and distance fog into the settings the renderer
 * draws with. Apply converts the environment's target set, decides from the fade times it
 * remembers whether a fade or an immediate switch is due, then writes the active remaps back for
 * the world's next comparison. The two converters sit on either end of that path and translate the
 * ids that mean no texture. The fog function and the table lookup keep no state and work apart
 * from it.
 */
#include "sk2client/services/EnvironmentPostProcess.h"

#include "core/log/Logger.h"
#include "game/forgeline5/world/EnvironmentEffects.h"
#include "graphics/shaders/effects/LightingEffects.h"
#include "graphics/ui/textures/TextureManager.h"
#include "graphics/view/postprocess/PostProcessShaderText.h"
#include "sk2client/services/ProgramTextSystem.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace kor {

namespace {

constexpr std::uint64_t kNanosecondsPerMillisecond = 1'000'000;

bool IsEmptyRemapSet(const graphics::ColourRemapSet& remaps)
{
    return remaps == graphics::ColourRemapSet{};
}

// Id 12 at weight 0.5 with lengthMs 2000 gives "colour remaps: fading to 12 (0.50) over 2000 ms".
// Length 0 gives "set to", and a set without a usable id prints "none".
void LogRemapChange(const graphics::ColourRemapSet& target, std::uint64_t lengthMs)
{
    std::string text = "colour remaps: ";
    text += lengthMs ? "fading to" : "set to";
    bool any = false;
    for (const graphics::ColourRemap& remap : target) {
        if (remap.id < 0)
            continue;
        char entry[48];
        std::snprintf(entry, sizeof(entry), " %d (%.2f)", remap.id, static_cast<double>(remap.weight));
        text += entry;
        any = true;
    }
    if (!any)
        text += " none";
    if (lengthMs)
        text += " over " + std::to_string(lengthMs) + " ms";
    core::Logger::Get().Write(text, kLogInfo);
}

}  // namespace

graphics::ColourRemapSet EnvironmentRemapSync::ToRenderer(const game::ColourRemapSet& remaps)
{
    graphics::ColourRemapSet out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Ids from 0x80000000 up turn negative in the cast and are then raised to -1, so no other
        // negative id reaches the renderer.
        const auto id = static_cast<std::int32_t>(remaps.ids[i]);
        out[i] = {std::max(id, -1), remaps.weights[i]};
    }
    return out;
}

game::ColourRemapSet EnvironmentRemapSync::ToEnvironment(const graphics::ColourRemapSet& remaps)
{
    game::ColourRemapSet out;
    for (std::size_t i = 0; i < remaps.size(); ++i) {
        out.ids[i] = remaps[i].id < 0 ? game::EnvironmentSettings::kNoRemapTexture
                                      : static_cast<std::uint32_t>(remaps[i].id);
        out.weights[i] = remaps[i].weight;
    }
    return out;
}

void EnvironmentRemapSync::Apply(game::PostProcessSettings& environment, graphics::ToneMapSettings& toneMap,
                                 std::uint64_t now)
{
    const graphics::ColourRemapSet target = ToRenderer(environment.targetRemap);
    // A change in either time marks a new request; storing both makes each request start its fade
    // once, not on every frame.
    if (environment.remapStart != m_seenStart || environment.remapEnd != m_seenEnd) {
        m_seenStart = environment.remapStart;
        m_seenEnd = environment.remapEnd;
        if (environment.remapEnd > environment.remapStart) {
            // Fading from the active set keeps a fade that interrupts another from jumping. With
            // remapStart 1000 and remapEnd 3000, the end time is now plus 2,000,000,000 ns.
            toneMap.transitionSourceRemaps = toneMap.activeRemaps;
            toneMap.transitionTargetRemaps = target;
            toneMap.transitionStartTime = now;
            toneMap.transitionEndTime =
                now + (environment.remapEnd - environment.remapStart) * kNanosecondsPerMillisecond;
            toneMap.sourceSetEmpty = IsEmptyRemapSet(toneMap.transitionSourceRemaps);
            toneMap.targetSetEmpty = IsEmptyRemapSet(target);
            LogRemapChange(target, environment.remapEnd - environment.remapStart);
        }
    } else if (environment.currentRemap.Matches(environment.targetRemap) && target != toneMap.transitionTargetRemaps) {
        // A running fade does not get here, since its target already equals
        // transitionTargetRemaps. Zeroing both times drops the window of an earlier fade.
        toneMap.activeRemaps = target;
        toneMap.transitionTargetRemaps = target;
        toneMap.transitionStartTime = 0;
        toneMap.transitionEndTime = 0;
        LogRemapChange(target, 0);
    }
    // Written on every call, so during a fade the current set differs from the target until the
    // active remaps arrive there.
    environment.currentRemap = ToEnvironment(toneMap.activeRemaps);
}

kor::shared_ptr<render::Texture_OGL> ProgramColourRemapTextures::Get(std::int32_t id)
{
    graphics::TextureManager* textures = GetProgramTextureManager();
    if (!textures || id < 0)
        return {};
    // The same volume choice as the tone-map program's table lookup.
    return textures->GetTextureArray(graphics::TextureKind::Interface, static_cast<std::uint32_t>(id),
                                     graphics::TextureFormatFlags::RawRgba8, 0,
                                     graphics::PostProcessShaderCaps().m_GLTexture3D);
}

// When the range is not increasing, only the far end's endValue is moved: near 50 and far 20 give
// far 51. The negated comparison also catches a NaN far end.
void ApplyDistanceFogTargets(const game::DistanceFogParameters& fog, graphics::DistanceFogEffect& effect)
{
    for (std::size_t i = 0; i < 3; ++i)
        effect.m_colour[i] = fog.colourTransition[i];
    effect.m_colour[3] = {0, 0.0f, 0, 1.0f};
    for (std::size_t i = 0; i < 2; ++i)
        effect.m_range.values[i] = fog.startEnd[i];
    // A range not set yet (or empty) would divide by zero.
    if (!(effect.m_range.values[1].endValue > effect.m_range.values[0].endValue))
        effect.m_range.values[1].endValue = effect.m_range.values[0].endValue + 1.0f;
    effect.m_density = fog.scalars[0];
    effect.m_exponent = fog.scalars[1];
    effect.m_parameterW = fog.scalars[2];
}

}  // namespace kor
