#pragma once

#include <memory>

namespace kor::ui {
class InterfaceManager;
struct FrameServices;
struct ModelRenderOwner;
class ModelSpriteRenderer;
}

namespace kor::graphics {
class GuiCanvas;
class InterfaceOwner;
class ShaderManager;
class UIScaler;
}  // namespace kor::graphics

namespace kor {

// What the interface manager draws with in the program, made on the first frame that has the
// renderer's 2-D interface renderer: the interface render-target pool, the frame on the device and
// the canvas of the components. Main thread, render context
// locked (the frame loop holds it while drawing).
class ClientInterfaceDrawing {
public:
    ClientInterfaceDrawing();
    ~ClientInterfaceDrawing();
    ClientInterfaceDrawing(const ClientInterfaceDrawing&) = delete;
    ClientInterfaceDrawing& operator=(const ClientInterfaceDrawing&) = delete;

    // Once per client tick: a pending interface scale.
    void Update();
    // One frame of manager's interfaces through the renderer's 2-D renderer (its owner must outlive
    // this object); makes the drawing objects first and hands them to the manager. Nothing while
    // there is no render device or no 2-D renderer. With shaders the model pictures are made too,
    // and the model components draw their models this frame.
    void Draw(ui::InterfaceManager& manager, float seconds, graphics::InterfaceOwner* owner,
              graphics::ShaderManager* shaders = nullptr);
    // The scaler the drawing uses, null before the first frame.
    const graphics::UIScaler* GetScaler() const;
    // The 2-D renderer, null before the first frame made it.
    graphics::GuiCanvas* GetGui() const;
    // The 2-D renderer and its scaler into services, once the first frame made them.
    void AddFrameServices(ui::FrameServices& services) const;
    // What model pictures (item icons) draw with: the interface targets, the 2-D renderer as their
    // canvas and the model programs of shaders drawing the runtime models. Made at the first call
    // after the first frame that has shaders; null before.
    ui::ModelRenderOwner* GetModelRenderOwner(graphics::ShaderManager* shaders);
    // What the interfaces' model components and model groups draw through: the same owner as the
    // item icons, with the screen's viewport and scale set each frame. It lives as long as this
    // object and draws nothing until the model pictures are made.
    ui::ModelSpriteRenderer& GetModelSprites();

private:
    // The model owner's viewport and scale from the interface scaler, once per frame.
    void SetModelScreen();

    struct Objects;
    struct ModelSide;
    std::unique_ptr<Objects> m_objects;
    std::unique_ptr<ModelSide> m_models;
    bool m_failed = false;
};

}  // namespace kor
