/*
 * Gives the preference tests the limits of a fully capable device and a fixture for trying the
 * graphics options on their own. A test can take the full limits, cut single entries back and pass
 * the result on, so that one missing ability explains any difference. The fixture lends its group
 * and fakes to each block, so a block must end before the fixture does.
 */
#pragma once

#include "content/cache/SettingsGroup.h"
#include "content/testing/TempCacheRoots.h"
#include "sk2client/prefs/GraphicsOptions.h"
#include "sk2client/testing/PreferenceFakes.h"

#include <gtest/gtest.h>

#include <memory>

namespace kor::prefstest {

// A device that offers everything the graphics options ask about.
inline PreferenceLimits FullLimits()
{
    PreferenceLimits caps;
    caps.textureFilterAnisotropic = true;
    caps.textureMultisample = true;
    caps.maxColourTextureSamples = 8;
    caps.maxDepthTextureSamples = 8;
    caps.renderableR11G11B10F = true;
    caps.renderableRGBA16F = true;
    caps.renderableRGBA32F = true;
    caps.videoMemoryTier = 3;
    caps.standardDerivatives = true;
    caps.maxProgramTexelOffset = 7;
    caps.textureCompressionS3TC = true;
    caps.depthTexture = true;
    caps.textureArray = true;
    caps.shaderStorageBufferObject = true;
    caps.mapBufferRange = true;
    caps.textureFloat = true;
    caps.swapControl = true;
    caps.swapControlTear = true;
    caps.canopyCutout = true;
    caps.glMajor = 4;
    caps.glMinor = 6;
    return caps;
}

// A graphics options block over a temporary settings store with recording fakes.
class GraphicsFixture : public ::testing::Test {
protected:
    std::unique_ptr<GraphicsOptions> Make(const PreferenceLimits& caps = FullLimits())
    {
        auto block = std::make_unique<GraphicsOptions>(&m_group, &m_renderer, &m_display, caps);
        // Drops whatever construction recorded, so a test sees only the renderer calls it causes
        // itself.
        m_renderer.calls.clear();
        return block;
    }

    // Comes before the group so that it outlives it.
    testing::TempCacheRoots m_roots;
    SettingsGroup m_group{"", "game", 1, "Config", false};
    testing::FakeOptionRenderer m_renderer;
    testing::FakeOptionDisplay m_display;
};

}  // namespace kor::prefstest
