#include "sk2client/client/OptionWiring.h"

#include "graphics/animation/PreparedFrame.h"
#include "sk2client/client/ClientController.h"
#include "sk2client/prefs/Preferences.h"
#include "sk2client/services/ContentStoreServices.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"

#include <array>

// The option-change wiring, in subscription order:
//   1 DrawDistance       late   the controller's ApplyDrawDistance; 0 or less also sets DOF to 0
//   2 Texturing          late   the texture-quality change (old, new)
//   3 CustomCursors      late   0: the interfaces show no custom cursor
//   4 CursorScale        late   the cursor rebuilt at scale new + 1
//   5 VSync              late   the swap interval, once the game view has been drawn
//   6 Brightness         late   the world's brightness offset (new - 2) x 0.25
//   7 EntityHighlights   late   the world's highlight flag (new == 1)
//   8 RichPresence       late   presence for the current state, or cleared with "id" "-"
//   9 Language           late   a different language entry asks the controller for a session reset
//  10 ShadowQuality      first  the shadow change
//  11 Shadows            first  the shadow change
//  12 DeviceCapOverrides late   the option stores itself at once
//  13 CutsceneSubtitles  late   the cutscene player's subtitles (new == 1)
//  14 CustomPlayerModelCount late  the process-wide limit and allowed flag
//  15 GroundBlending     -      readiness: the world's wanted squares are complete
//  16 AnimationQuality   late   the prepared-frame budget of sequence animations (also set now)
namespace kor {
namespace {

constexpr std::int32_t kWiringLanguageCount = 7;
constexpr std::int32_t kAudioReportMessage = 67;
constexpr std::int32_t kShadowCastersPerSquare = 3;
constexpr std::array<std::int32_t, 4> kCustomModelLimits = {30, 50, 70, 0};

using Slot = TypedPreferenceOption<std::int32_t>::ListenerSlot;

void ShadowChange(ShellHost& host)
{
    OptionSwitches::Get().shadowSettingsChanged.store(true);
    WorldHolderPart* world = host.PartAs<WorldHolderPart>(ClientPart::WorldHolder);
    if (!world || !world->HasCurrentWorld())
        return;
    const std::int32_t squares = world->GetLoadedSquareCount();
    for (std::int32_t square = 0; square < squares; ++square) {
        for (std::int32_t caster = 0; caster < kShadowCastersPerSquare; ++caster)
            world->ReleaseShadowCaster(square, caster);
    }
}

void TextureQualityChange(ShellHost& host, std::int32_t oldValue, std::int32_t newValue)
{
    OptionSwitches& switches = OptionSwitches::Get();
    switches.textureHigh.store(newValue == 2);
    switches.textureMediumA.store(newValue == 1);
    switches.textureMediumB.store(newValue == 1);
    if (PreloadProgressPart* preload = host.PartAs<PreloadProgressPart>(ClientPart::PreloadProgress))
        preload->Reset();
    if (oldValue == 0 || newValue == 0) {
        WorldHolderPart* world = host.PartAs<WorldHolderPart>(ClientPart::WorldHolder);
        if (world) {
            world->ClearCachedNodes();
            if (world->HasCurrentWorld())
                world->RequeueLightProbes();
        }
        host.ReloadGraphicsResources();
    }
    if (RendererPart* renderer = host.PartAs<RendererPart>(ClientPart::Renderer))
        renderer->RebuildAtlases();
    if (SceneTickPart* scene = host.PartAs<SceneTickPart>(ClientPart::SceneManager))
        scene->ResetWorldLoadProgress();
}

}  // namespace

OptionSwitches& OptionSwitches::Get()
{
    static OptionSwitches switches;
    return switches;
}

HapticState& HapticState::Get()
{
    static HapticState state;
    return state;
}

void SubscribeOptionChanges(Preferences& preferences, ShellHost& host, ClientController* controller)
{
    ShellHost* h = &host;
    Preferences* prefs = &preferences;
    GraphicsOptions& graphics = preferences.graphics;

    graphics.drawDistance.SetListener(
        [h, prefs, controller](std::int32_t value, std::int32_t) {
            if (controller)
                controller->ApplyDrawDistance(value);
            if (value <= 0)
                prefs->graphics.dof.Set(0);
        },
        Slot::Late);
    graphics.texturing.SetListener(
        [h](std::int32_t value, std::int32_t old) { TextureQualityChange(*h, old, value); }, Slot::Late);
    preferences.customCursors.SetListener(
        [h](std::int32_t value, std::int32_t) {
            InterfaceManagerPart* interfaces = h->PartAs<InterfaceManagerPart>(ClientPart::InterfaceManager);
            if (interfaces && value == 0)
                interfaces->SetCursor(-1);
        },
        Slot::Late);
    preferences.cursorScale.SetListener(
        [h](std::uint32_t value, std::uint32_t) {
            InterfaceManagerPart* interfaces = h->PartAs<InterfaceManagerPart>(ClientPart::InterfaceManager);
            if (!interfaces)
                return;
            const std::int32_t cursor = interfaces->GetCursor();
            interfaces->SetCursor(-1);
            interfaces->SetCursorScale(static_cast<std::int32_t>(value) + 1);
            interfaces->SetCursor(cursor);
        },
        TypedPreferenceOption<std::uint32_t>::ListenerSlot::Late);
    graphics.vsync.SetListener(
        [h](std::int32_t value, std::int32_t) {
            const InterfaceManagerPart* interfaces = h->PartAs<InterfaceManagerPart>(ClientPart::InterfaceManager);
            if (interfaces && interfaces->IsGameViewDrawn())
                h->SetSwapInterval(value);
        },
        Slot::Late);
    graphics.brightness.SetListener(
        [h](std::int32_t value, std::int32_t) {
            WorldHolderPart* world = h->PartAs<WorldHolderPart>(ClientPart::WorldHolder);
            if (world && world->HasCurrentWorld())
                world->SetBrightnessOffset(static_cast<float>(value - 2) * 0.25f);
        },
        Slot::Late);
    graphics.entityHighlights.SetListener(
        [h](std::int32_t value, std::int32_t) {
            if (WorldHolderPart* world = h->PartAs<WorldHolderPart>(ClientPart::WorldHolder))
                world->SetHighlightsEnabled(value == 1);
        },
        Slot::Late);
    preferences.richPresence.SetListener(
        [h, controller](std::int32_t value, std::int32_t) {
            if (!h->IsStorePlatformEnabled())
                return;
            if (value != 0) {
                if (controller)
                    controller->UpdateRichPresence(h->GetMainState());
            } else {
                h->ClearRichPresence();
                h->SetRichPresence("id", "-");
            }
        },
        Slot::Late);
    preferences.language.SetListener(
        [h, controller](std::int32_t value, std::int32_t) {
            const std::int32_t entry = value >= 0 && value < kWiringLanguageCount ? value : 0;
            // The reset makes the entry current (and so knows the language changed).
            if (entry != h->GetLanguageIndex() && controller)
                controller->RequestReset(entry);
        },
        Slot::Late);
    graphics.shadowQuality.SetListener([h](std::int32_t, std::int32_t) { ShadowChange(*h); }, Slot::First);
    graphics.shadows.SetListener([h](std::int32_t, std::int32_t) { ShadowChange(*h); }, Slot::First);
    graphics.deviceCapOverrides.SetListener([prefs](std::uint8_t, std::uint8_t) { prefs->graphics.deviceCapOverrides.Store(); },
                                            TypedPreferenceOption<std::uint8_t>::ListenerSlot::Late);
    preferences.cutsceneSubtitles.SetListener(
        [h](std::int32_t value, std::int32_t) {
            if (CutscenePlayerPart* cutscenes = h->PartAs<CutscenePlayerPart>(ClientPart::CutscenePlayer))
                cutscenes->SetSubtitles(value == 1);
        },
        Slot::Late);
    preferences.customPlayerModelCount.SetListener(
        [](std::int32_t value, std::int32_t) {
            const std::int32_t limit =
                value >= 0 && value < static_cast<std::int32_t>(kCustomModelLimits.size()) ? kCustomModelLimits[value] : 0;
            OptionSwitches::Get().customPlayerModelLimit.store(limit);
            OptionSwitches::Get().customModelsAllowed.store(limit != 0);
        },
        Slot::Late);
    // Animations read the budget when they prepare frames (on asset workers): it is process-wide.
    graphics.animationQuality.SetListener(
        [](std::int32_t value, std::int32_t) { game::PreparedFrame::SetBudget(GraphicsOptions::AnimationCacheBudget(value)); },
        Slot::Late);
    game::PreparedFrame::SetBudget(GraphicsOptions::AnimationCacheBudget(graphics.animationQuality.Get()));
    graphics.groundBlending.SetBlendPredicate([h] {
        const WorldHolderPart* world = h->PartAs<WorldHolderPart>(ClientPart::WorldHolder);
        return !world || !world->HasCurrentWorld() || world->AreWantedSquaresComplete();
    });
}

// Message 67: u32 value, big-endian.
void SendAudioReport(ShellHost& host, std::uint32_t value)
{
    ServerConnectionPart* connection = host.PartAs<ServerConnectionPart>(ClientPart::ServerConnection);
    if (!connection)
        return;
    const std::int32_t state = host.GetMainState();
    ConnectionKind kind = ConnectionKind::Fallback;
    if ((state == 20 || state == 23) && connection->IsConnected(ConnectionKind::Lobby))
        kind = ConnectionKind::Lobby;
    else if (connection->IsConnected(ConnectionKind::Game))
        kind = ConnectionKind::Game;
    const std::uint8_t body[4] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                                  static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    connection->Send(kind, kAudioReportMessage, body);
}

bool IsLocalPlayerId(std::int32_t recordId, std::int32_t entityId)
{
    return (recordId & 0xFFFF) == (entityId & 0xFFFF) && ((recordId >> 16) & 0xFF) == ((entityId >> 16) & 0xFF);
}

}  // namespace kor
