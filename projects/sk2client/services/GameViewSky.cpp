/*
 * Colours the renderer's main sky from the current fog colour and decides, each time Prepare runs,
 * whether a gradient or the environment's sky model is shown. Prepare fetches the shared sky
 * instance on first use and refreshes its settings on later calls; the const queries read that
 * instance and answer false or 0 without one. Reset lets it go, so the next Prepare fetches it
 * again.
 */
#include "sk2client/services/GameViewSky.h"

#include "core/log/Logger.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/SkyBox.h"

namespace kor {

namespace {

constexpr int kGameSkyLogLevel = 10;
constexpr float kZenithScale[3] = {0.55f, 0.7f, 1.0f};

}  // namespace

void GameViewSky::GradientFromFog(const math::Vector4& fog, graphics::SkySettings& settings)
{
    // Fog (0.8, 0.6, 0.4) gives the zenith (0.44, 0.42, 0.4) and the middle (0.62, 0.51, 0.4).
    // Alpha is set to 1 whatever the fog's is.
    const math::Vector4 zenith{fog.x * kZenithScale[0], fog.y * kZenithScale[1], fog.z * kZenithScale[2], 1.0f};
    const math::Vector4 horizon{fog.x, fog.y, fog.z, 1.0f};
    const math::Vector4 middle{(horizon.x + zenith.x) * 0.5f, (horizon.y + zenith.y) * 0.5f,
                               (horizon.z + zenith.z) * 0.5f, 1.0f};
    settings.gradientHandles = {-1.0f, 0.0f, 0.1f, 0.6f};
    settings.gradientEasings = {1.0f, 1.0f, 1.0f, 0.0f};
    // Groups 0 and 1 share the horizon colour, so the sky stays flat between heights -1 and 0.
    settings.gradientColours.SetGroup(0, horizon);
    settings.gradientColours.SetGroup(1, horizon);
    settings.gradientColours.SetGroup(2, middle);
    settings.gradientColours.SetGroup(3, zenith);
}

bool GameViewSky::Prepare(graphics::Renderer& renderer, const math::Vector4& fogColour)
{
    if (renderer.skyBox == nullptr || renderer.effects == nullptr) {
        m_sky = {};
        return false;
    }
    graphics::SkyBox& skies = *renderer.skyBox;
    if (!m_sky) {
        m_sky = skies.GetCachedResource(-1);
        // Drawn into every pass the sky map's list selects.
        m_sky->m_passMask = ~0u;
        m_sky->m_drawGradient = false;
    }
    // A sky model of the environment replaces the gradient (drawn after the models, it would
    // cover them); the gradient comes back once no model is shown.
    const bool modelSky = (m_sky->m_nextModel && m_sky->m_nextModel->IsReady()) ||
                          (m_sky->m_previousModel && m_sky->m_previousModel->IsReady() &&
                           m_sky->m_windowStart == m_sky->m_windowEnd);
    // A previous model counts only while its window is empty, its start equal to its end.
    const int shown = modelSky ? 1 : 0;
    if (shown != m_shown)
        core::Logger::Get().Write(modelSky ? "sky: the game view's sky drawn from the environment's sky model"
                                           : "sky: the game view's sky drawn as the fog colour's gradient",
                                  kGameSkyLogLevel);
    m_shown = shown;
    m_sky->m_drawGradient = !modelSky;
    // Refreshed even while a model is shown, so a returning gradient has current colours.
    GradientFromFog(fogColour, m_sky->m_sky);
    m_sky->m_clearColour = {fogColour.x, fogColour.y, fogColour.z, 1.0f};
    return true;
}

void GameViewSky::Reset()
{
    m_sky = {};
    m_shown = -1;
}

bool GameViewSky::IsReady() const { return m_sky && m_sky->HasContent(); }

float GameViewSky::GetBrightnessOffset() const { return m_sky ? m_sky->m_brightnessOffset : 0.0f; }

bool GameViewSky::HasSkyTexture() const { return m_sky && m_sky->m_firstTexture; }

}  // namespace kor
