#pragma once

#include "ui/Cutscene2DFit.h"
#include "ui/Cutscene2DSubtitles.h"

#include <cstdint>

namespace kor::ui {

class InterfaceCanvas;
class Cutscene2DImage;
class Cutscene2DPlayback;
struct Cutscene2DDefinition;
struct Cutscene2DScene;

inline constexpr std::uint32_t kCutsceneBarColour = 0x000000FF;
inline constexpr std::uint32_t kCutsceneEdgeColour = 0x222222FF;
inline constexpr float kCutsceneDegreesToRadians = 0.017453292f;

// Draws a playing cutscene at time t into rect (interface pixels): black over the whole rectangle,
// the picture fitted and centred in it with every active scene's layers clipped to it, then (when
// subtitles are given and enabled) every active scene's subtitles over all layers, then dark lines
// along the picture's edges that meet the bars. Images not loaded yet are drawn as placeholder
// (skipped when it is null). Starts the sounds of every scene drawn. Main thread.
void DrawCutscene2D(InterfaceCanvas& canvas, const Cutscene2DDefinition& definition, const PixelRect& rect, float t,
                    const Cutscene2DPlayback& playback, const Cutscene2DImage* placeholder,
                    const Cutscene2DSubtitleDrawing* subtitles = nullptr);

// The scene's layers at t, the file's first layer on top, and the start of its sounds; nothing unless
// the scene is active at t.
void DrawCutscene2DLayers(InterfaceCanvas& canvas, const Cutscene2DScene& scene, const Cutscene2DFit& fit, float t,
                          const Cutscene2DPlayback& playback, const Cutscene2DImage* placeholder);

}  // namespace kor::ui
