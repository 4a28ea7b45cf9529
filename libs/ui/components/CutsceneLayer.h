#pragma once

#include "core/SharedPtr.h"
#include "ui/components/Layer.h"

#include <cstdint>
#include <functional>

namespace kor::ui {

struct ComponentEnvironment;
struct ScriptHook;

// The client's cutscene player and script runner as a cutscene layer uses them. Main thread.
class CutsceneLayerSide {
public:
    using FinishedHandler = std::function<void(std::uint32_t reason)>;
    static constexpr std::uint8_t kFinishedHook = 54;
    static constexpr std::uint32_t kReasonLayerGone = 3;

    virtual ~CutsceneLayerSide() = default;
    // Draws the playing cutscene fitted into the rectangle and lets its clock run on; false, with
    // nothing drawn, when no cutscene plays.
    virtual bool DrawPlaying(DrawContext& context, std::int32_t x, std::int32_t y, std::int32_t width,
                             std::int32_t height) = 0;
    virtual void Stop(std::uint32_t reason) = 0;
    // The player keeps one finished handler with the layer that installed it; an empty handler with a
    // null owner clears it.
    virtual void SetFinishedHandler(const void* owner, FinishedHandler handler) = 0;
    virtual const void* GetFinishedHandlerOwner() const = 0;
    // Runs the finished hook: its script and arguments, the layer's 64-bit key, its handle (empty
    // while the layer is being destroyed) and the reason as the first event value.
    virtual void RunFinishedHook(const ScriptHook& hook, std::uint64_t key, kor::shared_ptr<Component> handle,
                                 std::uint32_t reason) = 0;
};

// The container (type byte 27, type code 7) in which the cutscene player shows its scenes: the
// playing cutscene under its children. The newest layer takes the player's finished handler and
// raises its hook 54 when a cutscene ends. Main thread.
class CutsceneLayer final : public Layer {
public:
    static constexpr std::uint8_t kTypeCode = 7;

    CutsceneLayer(InterfaceHost* host, CutsceneLayerSide* side);
    // Stops the player (reason 3) and clears its handler, each only while the handler is this
    // layer's: a newer layer made before this one dies keeps its cutscene and its hook.
    ~CutsceneLayer() override;

    std::uint8_t GetType() const override { return kTypeCode; }
    // The walk's step is the plain one, which a layer leaves empty.
    using Component::UpdateInput;
    void UpdateInput(const FrameContext&, std::int32_t, std::int32_t, bool, bool, bool, bool) override
    {
        UpdateInput();
    }
    void Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds) override;
    void OnCutsceneFinished(std::uint32_t reason);

    // Set by the creator; the hook request carries the handle made from it.
    kor::weak_ptr<Component> m_self;

private:
    // The scene, then the children through the host.
    [[gnu::noinline]] void DrawWithChildren(DrawContext* context, std::int32_t x, std::int32_t y, float seconds);

    CutsceneLayerSide* m_side;
};

// The creator of type byte 27: a layer with the registered side that takes the handler over.
kor::shared_ptr<Component> CreateCutsceneLayer(const ComponentEnvironment& environment);
// Registers the creator with the client's side (null: layers without a player).
void RegisterCutsceneLayerClass(CutsceneLayerSide* side);

}  // namespace kor::ui
