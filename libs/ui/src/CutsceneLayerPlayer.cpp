/*
 * Connects the cutscene layer of the interface to the cutscene player. Drawing takes definition,
 * time and loaded images from the player and reports back that a picture was shown, which is what
 * lets the player's clock advance. In the other direction, the end of a cutscene reaches the layer
 * through its finished handler, and a script hook can be run with the reason.
 */
#include "ui/CutsceneLayerPlayer.h"

#include "ui/Cutscene2DDrawing.h"
#include "ui/Cutscene2DPlayer.h"
#include "ui/HookRequest.h"
#include "ui/InterfaceSides.h"
#include "ui/SubtitleLabelLayout.h"
#include "ui/components/DrawContext.h"

#include <optional>
#include <utility>

namespace kor::ui {

PlayerCutsceneLayerSide::PlayerCutsceneLayerSide(Cutscene2DPlayer& player, HookRunner& runner,
                                                 const Cutscene2DImage* placeholder,
                                                 Cutscene2DTextLayout* subtitleLayout)
    : m_player(player), m_runner(runner), m_placeholder(placeholder), m_subtitleLayout(subtitleLayout)
{
}

bool PlayerCutsceneLayerSide::DrawPlaying(DrawContext& context, std::int32_t x, std::int32_t y, std::int32_t width,
                                          std::int32_t height)
{
    const Cutscene2DDefinition* definition = m_player.GetDrawnDefinition();
    // False tells the caller that nothing was drawn, and the player's clock is not released
    // either.
    if (!definition || !context.canvas)
        return false;
    // Lives outside the `if` below because subtitles.layout may point into it until drawing is
    // done.
    std::optional<SubtitleLabelLayout> labels;
    Cutscene2DSubtitleDrawing subtitles;
    subtitles.layout = m_subtitleLayout;
    if (!subtitles.layout && context.fonts)
        subtitles.layout = &labels.emplace(*context.fonts);
    subtitles.enabled = m_player.GetSubtitlesEnabled();
    subtitles.style = &m_player.GetSubtitleStyle();
    DrawCutscene2D(*context.canvas, *definition, PixelRect{x, y, width, height}, m_player.GetShownTime(),
                   m_player.GetPlayback(), m_placeholder, subtitles.layout ? &subtitles : nullptr);
    m_player.MarkDrawn();
    return true;
}

void PlayerCutsceneLayerSide::Stop(std::uint32_t reason)
{
    m_player.Stop(reason);
}

void PlayerCutsceneLayerSide::SetFinishedHandler(const void* owner, FinishedHandler handler)
{
    // Owner and handler are set and cleared together, so no owner remains without a handler.
    m_owner = handler ? owner : nullptr;
    if (!handler) {
        m_player.SetLayerCallback({});
        return;
    }
    m_player.SetLayerCallback(
        [handler = std::move(handler)](std::uint32_t, std::uint32_t reason) { handler(reason); });
}

void PlayerCutsceneLayerSide::RunFinishedHook(const ScriptHook& hook, std::uint64_t key,
                                              kor::shared_ptr<Component> handle, std::uint32_t reason)
{
    HookRequest request;
    // Assigns only the base part of the request; the reason travels as event value 1.
    static_cast<game::ScriptRequest&>(request) = game::ScriptRequest::WithEventValues(
        MakeScriptReference(hook), key, std::move(handle), {{1, static_cast<std::int32_t>(reason)}});
    request.hook = kFinishedHook;
    m_runner.RunHookRequest(request, HookRunner::kHookBudget);
}

}  // namespace kor::ui
