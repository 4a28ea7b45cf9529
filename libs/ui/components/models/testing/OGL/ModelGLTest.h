#pragma once

// Model drawing on the real renderer (Mesa under Xvfb): the device on a hidden window, the
// interface owner on a display of the window's size, a render-target pool with the model targets
// over it, the stand-in scene and the 2-D canvas, tied into one render owner whose interface is
// 800 x 600 units (12.5 units a pixel). Tests return early when there is no display (m_window empty).
#include "graphics/ui/gui/GuiProgramSource.h"
#include "graphics/ui/gui/InterfaceOwner.h"
#include "graphics/ui/gui/testing/FakeScalerDisplay.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/testing/OGL/GLTestDevice.h"
#include "ui/components/models/ModelRenderParts.h"
#include "ui/components/models/ModelSprite.h"

#include <cstdint>
#include <memory>

namespace kor::testing {

class ModelGLTest : public render::GLTestDevice {
protected:
    void SetUp() override;
    void TearDown() override;
    // On the context thread before the rig goes: drop what holds the rig's targets or GL objects.
    virtual void ReleaseOnContext() {}

    std::unique_ptr<graphics::FakeScalerDisplay> m_display;
    graphics::TypeTableGuiProgramSource m_programs{true};
    std::unique_ptr<graphics::InterfaceOwner> m_gui;
    std::unique_ptr<render::RenderTargetPool> m_pool;
    std::unique_ptr<ui::PooledModelTargets> m_targets;
    std::unique_ptr<ui::ModelSceneStandIn> m_scene;
    std::unique_ptr<ui::GuiModelCanvas> m_canvas;
    ui::ModelRenderOwner m_owner;
    std::uint64_t m_now = 0;  // the owner's animation clock
};

}  // namespace kor::testing
