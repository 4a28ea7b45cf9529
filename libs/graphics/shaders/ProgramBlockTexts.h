#pragma once

#include <string>

// Uniform block texts that belong to the renderers and effects filling them. Until those land, the
// shader library writes their texts here; the owners take these functions over unchanged.
namespace kor::graphics {

// The terrain renderer's "TerrainConsts" block.
std::string BuildTerrainConstsSource();
// The model renderer's per-batch "BatchConsts" block.
std::string BuildBatchConstsSource();
// The particle renderer's "ParticleConsts" block and its emitter count constants.
std::string BuildParticleConstsSource();
// The stipple cutout effect's clip defines and its "StippleCutoutConsts" block.
std::string StippleClipDefines();
std::string StippleCutoutBlockSource();
// The debug effect's mode defines and its "DebugConsts" block.
std::string DebugSourceSnippet();

}  // namespace kor::graphics
