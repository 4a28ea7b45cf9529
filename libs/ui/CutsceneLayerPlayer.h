#pragma once

#include "ui/Cutscene2DSubtitles.h"
#include "ui/components/CutsceneLayer.h"

namespace kor::ui {

class Cutscene2DImage;
class Cutscene2DPlayer;
class HookRunner;

// The cutscene layers' side over the client's player and script runner: draws the playing cutscene
// at its shown time (frozen while paused or buffering), marks it drawn, keeps the layer that owns the
// player's layer callback and runs hook 54 with the runner's hook budget. Main thread.
class PlayerCutsceneLayerSide final : public CutsceneLayerSide {
public:
    // placeholder and subtitleLayout may be null (without a layout the draw context's label fonts
    // lay the subtitles out, and without those there are none); all must outlive the side.
    PlayerCutsceneLayerSide(Cutscene2DPlayer& player, HookRunner& runner, const Cutscene2DImage* placeholder,
                            Cutscene2DTextLayout* subtitleLayout);

    bool DrawPlaying(DrawContext& context, std::int32_t x, std::int32_t y, std::int32_t width,
                     std::int32_t height) override;
    void Stop(std::uint32_t reason) override;
    void SetFinishedHandler(const void* owner, FinishedHandler handler) override;
    const void* GetFinishedHandlerOwner() const override { return m_owner; }
    void RunFinishedHook(const ScriptHook& hook, std::uint64_t key, kor::shared_ptr<Component> handle,
                         std::uint32_t reason) override;

private:
    Cutscene2DPlayer& m_player;
    HookRunner& m_runner;
    const Cutscene2DImage* m_placeholder;
    Cutscene2DTextLayout* m_subtitleLayout;
    const void* m_owner = nullptr;
};

}  // namespace kor::ui
