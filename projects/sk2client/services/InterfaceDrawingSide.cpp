/*
 * Makes the interface drawing objects on demand and runs each interface frame through them. The
 * first Draw that finds a 2-D renderer creates Objects and points the manager's drawing context at
 * its members; the sprite requester follows once the program's fonts exist, and the model pictures
 * once a shader manager is passed. ModelSide exists from construction, so its sprite renderer can
 * be handed out early, and its owner receives pointers into Objects later. The destructor clears
 * those pointers before it takes the objects down.
 */
#include "sk2client/services/InterfaceDrawingSide.h"

#include "core/log/Logger.h"
#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/gui/GuiProgramSource.h"
#include "graphics/ui/gui/InterfaceOwner.h"
#include "graphics/models/PassProgramSet.h"
#include "hal/render/device/DeviceLookup.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "ui/GuiInterfaceCanvas.h"
#include "ui/InterfaceManager.h"
#include "ui/components/FrameContext.h"
#include "ui/components/models/ModelSceneRenderer.h"
#include "ui/components/models/ModelSprite.h"
#include "ui/drawing/GuiInterfaceFrame.h"
#include "ui/drawing/CacheSpriteRequester.h"
#include "ui/drawing/ProgramWebImages.h"
#include "ui/drawing/RendererLabelFonts.h"
#include "ui/drawing/RendererTextDrawer.h"
#include "graphics/ui/sprites/SpriteCache.h"
#include "graphics/ui/text/TextSystem.h"
#include "sk2client/services/ProgramTextSystem.h"
#include "sk2client/app/FrameClock.h"

namespace kor {

// Members are built in declaration order and destroyed in reverse. frame is constructed from
// owner, targets and programs, so it must stay declared below them; likewise modelScene stays
// below modelPrograms, which it is constructed from.
struct ClientInterfaceDrawing::Objects {
    Objects(graphics::InterfaceOwner& interfaceOwner, graphics::GuiProgramSource& guiPrograms)
        : owner(interfaceOwner), programs(guiPrograms)
    {
    }
    // The renderer's 2-D renderer and its programs.
    graphics::InterfaceOwner& owner;
    graphics::GuiProgramSource& programs;
    render::RenderTargetPool targets{"Interface", 4, 30, true};
    ui::GuiInterfaceFrame frame{owner, targets, programs};
    ui::GuiInterfaceCanvas canvas{owner};
    ui::ProgramWebImages webImages;
    // Over the text system part's sprite cache and fonts, once it has them.
    std::unique_ptr<ui::CacheSpriteRequester> sprites;
    std::unique_ptr<ui::RendererTextDrawer> text;
    std::unique_ptr<ui::RendererLabelFonts> labels;
    // Model pictures: made at the first request that has shaders.
    std::unique_ptr<graphics::ShaderManagerProgramSource> modelPrograms;
    std::unique_ptr<ui::PooledModelTargets> modelTargets;
    std::unique_ptr<ui::GuiModelCanvas> modelCanvas;
    std::unique_ptr<ui::ModelSceneRenderer> modelScene;
};

// Outlives the interface components that hold its renderer; the owner points into Objects only
// while they exist.
struct ClientInterfaceDrawing::ModelSide {
    ui::ModelRenderOwner owner;
    ui::ModelSpriteRenderer sprites{owner};
};

namespace {

// The font of an id from the program's text system (kept alive by its font cache), null while
// it is not loaded or there are no fonts.
graphics::Font* ProgramFont(std::int32_t fontId)
{
    ProgramFonts* fonts = GetProgramFonts();
    return fonts ? fonts->fonts.GetFont(fontId, {}).Get() : nullptr;
}

}  // namespace

ClientInterfaceDrawing::ClientInterfaceDrawing() : m_models(std::make_unique<ModelSide>())
{
    // Whole milliseconds, rounded down: 2,500,000 ns reads as 2.
    m_models->owner.clockMs = [] { return static_cast<std::uint64_t>(GetNanoseconds() / 1000000); };
}

ClientInterfaceDrawing::~ClientInterfaceDrawing()
{
    ui::ModelRenderOwner& models = m_models->owner;
    // The owner lets go of its pointers first, so that it never refers to the objects reset below.
    models.iconTargets = {};
    models.pool = nullptr;
    models.canvas = nullptr;
    models.seam = nullptr;
    if (m_objects) {
        m_objects->sprites.reset();
        m_objects->modelScene.reset();
        // modelTargets was built over the interface pool, so it goes before that pool is trimmed.
        m_objects->modelTargets.reset();
    }
    // Explicit release needs a live render device; without one, only the members' own destructors
    // run.
    if (m_objects && render::RenderDevice::Get()) {
        m_objects->frame.ReleaseResources();
        m_objects->targets.Trim(true);
    }
}

void ClientInterfaceDrawing::Update()
{
    if (m_objects)
        m_objects->owner.Update();
}

const graphics::UIScaler* ClientInterfaceDrawing::GetScaler() const
{
    // On null, GetWindowSizeInUnits falls back to converting the back buffer's size with the
    // host's scaler.
    return m_objects ? &m_objects->owner.GetScaler() : nullptr;
}

graphics::GuiCanvas* ClientInterfaceDrawing::GetGui() const
{
    return m_objects ? m_objects->owner.GetGui() : nullptr;
}

void ClientInterfaceDrawing::AddFrameServices(ui::FrameServices& services) const
{
    if (!m_objects)
        return;
    services.renderer = m_objects->owner.GetGui();
    services.scaler = &m_objects->owner.GetScaler();
}

ui::ModelRenderOwner* ClientInterfaceDrawing::GetModelRenderOwner(graphics::ShaderManager* shaders)
{
    // A call without shaders gives null even when the model pictures have already been made.
    if (!m_objects || !shaders)
        return nullptr;
    Objects& o = *m_objects;
    // modelScene is the last of the four to be made, so its presence means the whole set is there.
    // Later calls do not rebuild the set, even for a different shader manager.
    if (!o.modelScene) {
        render::RenderContext* context = render::MainContext();
        render::RenderDevice* device = render::RenderDevice::Get();
        // Nothing has been made at this point, so a later call simply tries again.
        if (!context || !device)
            return nullptr;
        o.modelPrograms = std::make_unique<graphics::ShaderManagerProgramSource>(*shaders);
        o.modelTargets = std::make_unique<ui::PooledModelTargets>(o.targets);
        o.modelCanvas = std::make_unique<ui::GuiModelCanvas>(o.owner);
        o.modelScene = std::make_unique<ui::ModelSceneRenderer>(*context, *o.modelPrograms, nullptr,
                                                                device->deviceCaps.m_GLUniformBufferObject);
        // The owner is filled only after all the parts exist, so the model sprites see either no
        // parts or the full set.
        ui::ModelRenderOwner& models = m_models->owner;
        models.pool = o.modelTargets.get();
        models.canvas = o.modelCanvas.get();
        models.seam = o.modelScene.get();
        models.mainSamples = 1;
        core::Logger::Get().Write(
            "model pictures drawn with the model programs, model components lit by their own irradiance", kLogInfo);
    }
    return &m_models->owner;
}

ui::ModelSpriteRenderer& ClientInterfaceDrawing::GetModelSprites() { return m_models->sprites; }

// Dereferences m_objects without a check, so it may only be called once the first frame has made
// them, as Draw does.
void ClientInterfaceDrawing::SetModelScreen()
{
    // Model components draw into a sprite the size of the screen in interface units, scaled to
    // pixels by the interface scale.
    const graphics::UIScaler& scaler = m_objects->owner.GetScaler();
    ui::ModelRenderOwner& models = m_models->owner;
    models.viewport = {0, 0, ScreenWidthInUiUnits(scaler), ScreenHeightInUiUnits(scaler)};
    // The full interface scale goes into scaleA: at 1.5 pixels per unit, scaleA is 1.5 and scaleB
    // stays 1.
    models.scaleA = scaler.GetPixelsPerUnit();
    models.scaleB = 1.0f;
}

void ClientInterfaceDrawing::Draw(ui::InterfaceManager& manager, float seconds, graphics::InterfaceOwner* owner,
                                  graphics::ShaderManager* shaders)
{
    // A missing device is looked for again on the next frame, while m_failed ends drawing for the
    // life of this object.
    if (m_failed || !render::RenderDevice::Get())
        return;
    if (!m_objects) {
        graphics::GuiProgramSource* programs = owner && owner->GetGui() ? &owner->GetGui()->GetPrograms() : nullptr;
        if (!programs) {
            core::Logger::Get().Write("the interfaces cannot be drawn: no 2-D renderer", kLogError);
            // Keeps the error from being logged again on every frame.
            m_failed = true;
            return;
        }
        // The owner is taken from this first call; later frames use the stored reference and
        // ignore the argument.
        m_objects = std::make_unique<Objects>(*owner, *programs);
        ui::InterfaceDrawing& drawing = manager.GetDrawing();
        m_objects->frame.SetUniformCache(manager.GetUniformCache());
        drawing.frame = &m_objects->frame;
        drawing.context.canvas = &m_objects->canvas;
        drawing.context.web = &m_objects->webImages;
        m_objects->text = std::make_unique<ui::RendererTextDrawer>(*m_objects->owner.GetGui(), &ProgramFont);
        drawing.context.text = m_objects->text.get();
        m_objects->labels = std::make_unique<ui::RendererLabelFonts>(*m_objects->owner.GetGui(), &ProgramFont);
        drawing.context.fonts = m_objects->labels.get();
        // Comes after m_objects is set, because AddFrameServices adds no renderer or scaler before
        // that.
        manager.RefreshFrameServices();
        core::Logger::Get().Write("interfaces drawn by the 2-D renderer", kLogInfo);
    }
    // Checked every frame, since the fonts may appear after the drawing objects were made.
    if (ProgramFonts* fonts = GetProgramFonts()) {
        if (!m_objects->sprites) {
            m_objects->sprites = std::make_unique<ui::CacheSpriteRequester>(fonts->sprites);
            manager.GetDrawing().context.sprites = m_objects->sprites.get();
        }
        fonts->sprites.RetryPendingLoads();
    }
    m_objects->owner.BeginFrame();
    // Called only to create the model pictures; if that is not possible yet, modelScene stays null
    // and the block below is skipped.
    if (shaders)
        GetModelRenderOwner(shaders);
    if (m_objects->modelScene) {
        // Closes the previous frame's model drawing before this frame's begins; on the frame that
        // creates the scene there is no earlier one to close.
        m_objects->modelScene->OnFrameEnd();
        // Set before manager.Draw so that the model components drawn there use the current screen
        // size and scale.
        SetModelScreen();
    }
    manager.Draw(seconds);
}

}  // namespace kor
