#pragma once

#include "core/SharedPtr.h"
#include "core/math/Vector.h"
#include "graphics/view/SceneView.h"

#include <cstdint>

namespace kor::graphics {
class Renderer;
class SkyBoxInstance;
struct SkySettings;
}  // namespace kor::graphics

namespace kor {

// The game view's sky: the renderer's main sky (key -1) drawn as a gradient from the area's fog
// colour at the horizon to a deeper, bluer zenith. The fog colour moves over the environment's
// transition time, so the sky cross-fades with it as the view walks into another area. The view's
// sky list renders the sky into its map with the view's camera, and the view lays it behind the
// scene. Main thread.
class GameViewSky final : public graphics::ViewSkyBox {
public:
    // The gradient of a fog colour: below and at the horizon the fog colour, the zenith its red,
    // green and blue scaled by 0.55, 0.7 and 1.0, halfway between them at height 0.1 and the zenith colour from 0.6 up.
    static void GradientFromFog(const math::Vector4& fog, graphics::SkySettings& settings);

    // The main sky takes this frame's gradient (or its sky model); false without the renderer's sky
    // or effects (the view then clears to the fog colour).
    bool Prepare(graphics::Renderer& renderer, const math::Vector4& fogColour);
    void Reset();

    bool IsReady() const override;
    float GetBrightnessOffset() const override;
    bool HasSkyTexture() const override;

private:
    kor::shared_ptr<graphics::SkyBoxInstance> m_sky;
    // What the last frame showed: -1 nothing yet, 0 the gradient, 1 a sky model.
    int m_shown = -1;
};

}  // namespace kor
