#pragma once

#include "graphics/view/postprocess/PostProcessSettings.h"

#include <cstdint>

namespace kor {

namespace game {
struct ColourRemapSet;
struct DistanceFogParameters;
struct PostProcessSettings;
}  // namespace game

namespace graphics {
class DistanceFogEffect;
}

// The world environment's colour remaps as the renderer's tone-map settings take them. The world
// writes its post-process record when an environment is applied; once per frame, before the
// renderer's settings refresh, Apply carries what changed into the top record's tone-map settings.
// Main thread.
class EnvironmentRemapSync {
public:
    // A fade the environment started (its start or end time changed) runs from the active remaps to
    // the new ones, from now (frame-clock ns) over the environment's length (ms); remaps the
    // environment set at once (its current set equals its target set) are in force at once. Then
    // the environment's current set becomes the active remaps, so that the environment compares
    // the next area's remaps with what is on screen.
    void Apply(game::PostProcessSettings& environment, graphics::ToneMapSettings& toneMap, std::uint64_t now);

    // The environment's remap entries (no-texture ids become -1) and back.
    static graphics::ColourRemapSet ToRenderer(const game::ColourRemapSet& remaps);
    static game::ColourRemapSet ToEnvironment(const graphics::ColourRemapSet& remaps);

private:
    std::uint64_t m_seenStart = 0;
    std::uint64_t m_seenEnd = 0;
};

// The environment's distance fog as the renderer's fog effect takes it: the colour (alpha 1), the
// range (a range not set yet, or empty, keeps a far end past its near one) and the three fog scalars
// as the effect's density, exponent and fourth parameter. The caller updates the effect.
void ApplyDistanceFogTargets(const game::DistanceFogParameters& fog, graphics::DistanceFogEffect& effect);

// The colour-grading tables by remap id: the first picture of the sprite set of that id, as RGBA8
// (a volume texture where the device has them), from the program's texture manager. Empty while
// there is none or the table is not loaded yet.
class ProgramColourRemapTextures final : public graphics::ColourRemapTextures {
public:
    kor::shared_ptr<render::Texture_OGL> Get(std::int32_t id) override;
};

}  // namespace kor
