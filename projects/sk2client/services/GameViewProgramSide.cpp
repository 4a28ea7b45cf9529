/*
 * Connects the interface's game-view component to the services the shell host holds, looking parts
 * up at the time of the call and giving a neutral answer (false, 0, null, nothing done) when one
 * is absent. The overlay is a pass with a fixed order: BeginOverlay sets the view, canvas, icons,
 * definitions and tick, CollectPlayers and CollectNpc draw entities with them, and FinishOverlay
 * ends the pass, withdraws the pointers lent to the HUD and drops view and canvas. During the pass
 * the HUD can call back into the same object for its NPCs, the pointer and menu entries.
 */
#include "sk2client/services/GameViewProgramSide.h"

#include "core/Time.h"
#include "core/log/Logger.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/gui/UIScaler.h"
#include "graphics/view/Renderer.h"
#include "hal/input/MouseState.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/entities/PlayerList.h"
#include "graphics/ui/text/Font.h"
#include "graphics/ui/text/TextSystem.h"
#include "sk2client/hud/WorldSpaceHudPart.h"
#include "sk2client/services/ProgramTextSystem.h"
#include "sk2client/services/EffectListParts.h"
#include "sk2client/services/GameSubsystem.h"
#include "sk2client/services/MovingEntitySide.h"
#include "sk2client/services/SceneManagerSide.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/services/WorldHolderSide.h"
#include "ui/InterfaceManager.h"
#include "ui/minimenu/GameViewWorld.h"
#include "ui/minimenu/MiniMenu.h"

#include <algorithm>
#include <limits>

namespace kor {

namespace {

// The HUD's overhead texts until the shared settings name a font: the program's first font.
constexpr std::int32_t kHudFontId = 0;

// The hit marks and health bars a client NPC or player keeps (none for any other entity).
game::OverheadMarkers* HudMarksOf(game::PathingEntity& entity)
{
    if (auto* npc = dynamic_cast<ClientNpc*>(&entity))
        return npc->GetOverheadMarks().Get();
    if (auto* player = dynamic_cast<ClientPlayer*>(&entity))
        return player->GetOverheadMarks().Get();
    return nullptr;
}

// Null both when the host has no renderer part and when that part has no scene renderer yet, so
// callers need a single test.
graphics::Renderer* GameViewRenderer(ShellHost& host)
{
    auto* part = host.PartAs<RendererPart>(ClientPart::Renderer);
    return part ? part->GetSceneRenderer() : nullptr;
}

}  // namespace

// Host and manager are held by reference and must outlive this object. The scaler and the GUI
// manager are kept as functions and asked at each use, so a change in their answer is picked up
// without telling this class.
ProgramGameViewSide::ProgramGameViewSide(ShellHost& host, ui::InterfaceManager& manager,
                                         std::function<const graphics::UIScaler*()> scaler,
                                         std::function<graphics::GUIManager*()> gui)
    : m_host(host), m_manager(manager), m_scaler(std::move(scaler)), m_gui(std::move(gui))
{
}

bool ProgramGameViewSide::IsWorldDrawingOn() const { return m_manager.m_sceneEnabled; }

void ProgramGameViewSide::SetCurrentGameView(kor::shared_ptr<ui::Component> view)
{
    m_manager.m_gameView = std::move(view);
}

void ProgramGameViewSide::SetGameViewDrawn() { m_manager.MarkGameViewDrawn(); }

bool ProgramGameViewSide::HasWorld() const
{
    auto* holder = m_host.PartAs<WorldHolderSide>(ClientPart::WorldHolder);
    return holder && holder->GetHolder().GetCurrentWorld() != nullptr;
}

void ProgramGameViewSide::SetWorldViewRect(const Rect& rect)
{
    if (auto* scene = m_host.PartAs<SceneManagerSide>(ClientPart::SceneManager))
        scene->SetGameViewRect({rect.x, rect.y, rect.w, rect.h});
}

std::array<float, 2> ProgramGameViewSide::InterfaceToScreen(float x, float y) const
{
    // The scaler converts the by-value copies in place. Without a scaler the point comes back
    // unchanged, so screen and interface units then count as the same.
    if (const graphics::UIScaler* scaler = m_scaler())
        scaler->InterfaceToScreen(x, y);
    return {x, y};
}

std::array<float, 2> ProgramGameViewSide::ScreenToInterface(float x, float y) const
{
    if (const graphics::UIScaler* scaler = m_scaler())
        scaler->ScreenToInterface(x, y, true);
    return {x, y};
}

bool ProgramGameViewSide::SetRenderSize(std::int32_t width, std::int32_t height)
{
    graphics::Renderer* renderer = GameViewRenderer(m_host);
    // Clamped before the cast, because a negative size would wrap to a huge unsigned one: -5
    // becomes 1, not 4294967291. A box shrunk to nothing asks for 1 by 1.
    return renderer && renderer->SetRenderSize(static_cast<std::uint32_t>(std::max(width, 1)),
                                               static_cast<std::uint32_t>(std::max(height, 1)));
}

void ProgramGameViewSide::RecreateRenderTargets()
{
    graphics::Renderer* renderer = GameViewRenderer(m_host);
    if (!renderer || !m_host.IsRenderContextUsable())
        return;
    // The old targets are released before the new set is made, so the two do not exist side by
    // side. The sample count is taken from the renderer itself, which keeps the current setting.
    renderer->ReleaseRenderTargets();
    renderer->CreateRenderTargets(renderer->GetFrameSamples());
}

bool ProgramGameViewSide::IsAutoConfigurationRunning() const
{
    const auto* autoConfig = m_host.PartAs<AutoConfigPart>(ClientPart::AutoConfig);
    return autoConfig && autoConfig->IsRunning();
}

void ProgramGameViewSide::DrawScene(const Rect& viewRect)
{
    auto* scene = m_host.PartAs<SceneManagerSide>(ClientPart::SceneManager);
    if (!scene)
        return;
    // What the interface queued so far goes out before the world's passes change the device state.
    if (graphics::GUIManager* gui = m_gui())
        gui->Flush(nullptr);
    scene->DrawGameView(viewRect.x, viewRect.y, viewRect.w, viewRect.h);
}

void ProgramGameViewSide::CompositeScene(ui::InterfaceCanvas& canvas, const Rect& box)
{
    // The developer overlays stack down from the view's top-right corner (their lines are placed by
    // their tops, so the corner itself).
    if (auto* console = m_host.PartAs<ConsolePart>(ClientPart::Console))
        console->SetOverlayAnchor(box.x + box.w, box.y);
    auto* scene = m_host.PartAs<SceneManagerSide>(ClientPart::SceneManager);
    render::Texture_OGL* picture = scene ? scene->GetGameViewPicture() : nullptr;
    if (!picture)
        return;
    // The size passed with the sprite is the picture's own, while the quad takes the box's size,
    // so the picture is stretched if the two differ.
    const render::TextureDesc& desc = picture->GetDesc();
    // The picture's first row is the bottom of the view.
    canvas.DrawUpright(static_cast<float>(box.x), static_cast<float>(box.y), static_cast<float>(box.w),
                       static_cast<float>(box.h), 0xFFFFFFFF, 0.0f, 1.0f, 1.0f, 0.0f,
                       ui::SpriteTexture{picture, desc.width, desc.height});
}

bool ProgramGameViewSide::IsOverlayEnabled() const
{
    const auto* hud = m_host.PartAs<WorldSpaceHudPart>(ClientPart::WorldSpaceHud);
    return hud && hud->IsVisible();
}

std::optional<std::int32_t> ProgramGameViewSide::GetDefaultFontLineHeight() const
{
    // Three things can be missing: the program's fonts, the font under this id, or its metrics.
    // They give the same empty answer, and the caller can ask again later.
    ProgramFonts* fonts = GetProgramFonts();
    const kor::shared_ptr<graphics::Font> font = fonts ? fonts->fonts.GetFont(kHudFontId, {}) : nullptr;
    if (!font || !font->metrics)
        return std::nullopt;
    return font->metrics->lineHeight;
}

// Must be matched by FinishOverlay, since the HUD is lent raw pointers to the canvas, the
// definitions and this object. Without a HUD part nothing is set up at all.
void ProgramGameViewSide::BeginOverlay(const Rect& componentRect)
{
    auto* hud = m_host.PartAs<WorldSpaceHudPart>(ClientPart::WorldSpaceHud);
    if (!hud)
        return;
    auto* scene = m_host.PartAs<SceneManagerSide>(ClientPart::SceneManager);
    const render::ViewTransforms* transforms = scene ? scene->GetGameViewTransforms() : nullptr;
    // With no world picture the view stays empty, as the last FinishOverlay left it, and entities
    // are then given a null view.
    if (transforms)
        m_hudView.emplace(*transforms);
    graphics::GUIManager* gui = m_gui();
    ProgramFonts* fonts = GetProgramFonts();
    // The canvas needs both a GUI manager and fonts. If one is missing, the pass still begins, but
    // the HUD gets no canvas and the icon frame counter stands still.
    if (gui && fonts) {
        auto* caches = m_host.PartAs<SharedObjectCachesPart>(ClientPart::SharedObjectCaches);
        game::SpriteSetCache* sets = caches ? caches->GetSpriteSets() : nullptr;
        m_hudCanvas.emplace(*gui, fonts->fonts.GetFont(kHudFontId, {}), ProgramHudCanvas::SpriteSets(sets));
        hud->UseFrameCanvas(&*m_hudCanvas);
        // The lookup captures the raw cache pointer, so it can be used only while that cache
        // lives. With no cache it is an empty function, which users have to test before calling.
        m_hudIcons.sets = sets ? game::SpriteSetLookup([sets](std::int32_t id) { return sets->Get(id, true); })
                               : game::SpriteSetLookup();
        // Two clocks are kept apart here: icons run on GetMilliseconds, while overhead texts run
        // on the host's NowMs, which FinishOverlay also gives to the effect icons.
        m_hudIcons.nowMs = GetMilliseconds();
        m_hudIcons.texts = &m_hudTexts;
        m_hudIcons.textNowMs = m_host.NowMs();
        ++m_hudIcons.frame;
    }
    auto* definitions = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
    m_hudDefinitions.UseManager(definitions ? definitions->GetManager() : nullptr);
    hud->UseFrameMarks(&m_hudDefinitions);
    hud->UseFrameNpcs(this);
    // Read once and kept, so that the players, NPCs and effect icons of one pass work with the
    // same tick.
    m_hudTick = hud->GetTick();
    m_overlayRect = {componentRect.x, componentRect.y, componentRect.w, componentRect.h};
    // Canvas, definitions, NPC source and tick are set before this call, so whatever the HUD asks
    // back from here on already finds this frame's values.
    hud->GetHud().BeginPass(m_overlayRect);
    hud->GetHud().CollectNpcMarkers();
}

void ProgramGameViewSide::CollectPlayers()
{
    auto* hud = m_host.PartAs<WorldSpaceHudPart>(ClientPart::WorldSpaceHud);
    auto* players = m_host.PartAs<PlayerListPart>(ClientPart::PlayerSlots);
    if (!hud || !players)
        return;
    game::PlayerList& list = players->GetPlayerList();
    for (const std::int32_t index : list.GetActive()) {
        if (const shared_ptr<game::Player> player = list.Find(index)) {
            // The entity lives on the stack for one turn of the loop, so nothing may hold on to it
            // afterwards. NPCs differ: theirs is kept on the NPC between frames.
            PathingHudEntity entity(*player, m_hudView ? &*m_hudView : nullptr, HudMarksOf(*player),
                                    &m_hudDefinitions, m_hudTick);
            entity.SetIcons(&m_hudIcons);
            hud->GetHud().DrawPlayer(entity);
            // Comes after DrawPlayer, because the icons it reads are those handed out during the
            // draw.
            LogPlayerHeadIcon(index, entity);
        }
    }
}

void ProgramGameViewSide::LogPlayerHeadIcon(std::int32_t index, const PathingHudEntity& entity)
{
    for (const HudHeadIcon& icon : entity.GetLastHeadIcons()) {
        // The insert runs only for an icon that has a sprite, so a player with none yet stays
        // eligible for a later frame. With sprites -1, 5, 7 the first is passed over, 5 is logged,
        // and 7 is stopped by the set. The set is keyed by index, so a later player under the same
        // index is not logged again.
        if (icon.sprite == -1 || !m_headIconsLogged.insert(index).second)
            continue;
        core::Logger::Get().Write("hud: player " + std::to_string(index) + " shows head icon " +
                                      std::to_string(icon.frame) + " of sprite set " + std::to_string(icon.sprite),
                                  kLogInfo);
    }
}

// Counts indexes, not NPCs: an index whose NPC cannot be found is included, which matches how
// CollectNpc numbers them.
std::size_t ProgramGameViewSide::GetNpcIndexCount() const
{
    auto* npcs = m_host.PartAs<NpcListPart>(ClientPart::NpcMap);
    return npcs ? npcs->GetNpcList().GetLocalIndexes().size() : 0;
}

// The result tells whether i was inside the list, not whether something was drawn. With three
// indexes, the middle one lacking an NPC, calls 0 to 2 return true and call 3 returns false.
bool ProgramGameViewSide::CollectNpc(std::size_t i)
{
    auto* hud = m_host.PartAs<WorldSpaceHudPart>(ClientPart::WorldSpaceHud);
    auto* npcs = m_host.PartAs<NpcListPart>(ClientPart::NpcMap);
    if (!hud || !npcs)
        return false;
    game::NpcList& list = npcs->GetNpcList();
    const std::span<const std::int32_t> local = list.GetLocalIndexes();
    if (i >= local.size())
        return false;
    if (const kor::shared_ptr<HudEntity> entity = GetNpc(i))
        hud->GetHud().DrawNpc(*entity);
    return true;
}

std::size_t ProgramGameViewSide::GetNpcCount() { return GetNpcIndexCount(); }

kor::shared_ptr<HudEntity> ProgramGameViewSide::GetNpc(std::size_t i)
{
    auto* npcs = m_host.PartAs<NpcListPart>(ClientPart::NpcMap);
    if (!npcs)
        return {};
    game::NpcList& list = npcs->GetNpcList();
    const std::span<const std::int32_t> local = list.GetLocalIndexes();
    const shared_ptr<game::Npc> npc = i < local.size() ? list.Find(local[i]) : shared_ptr<game::Npc>();
    auto* client = dynamic_cast<ClientNpc*>(npc.Get());
    if (!client)
        return {};
    // A reference to the handle stored on the NPC, so the assignment below keeps the entity there
    // and the HUD meets the same object frame after frame.
    kor::shared_ptr<HudEntity>& handle = client->HudHandle();
    if (!handle)
        handle = kor::MakeShared<PathingHudEntity>(*client, nullptr);
    // The cast relies on the handle holding the type made above; storing another HudEntity type
    // there would break it. The frame values are set again on each call, because the view pointer
    // is good only until FinishOverlay resets m_hudView.
    static_cast<PathingHudEntity&>(*handle).SetFrame(m_hudView ? &*m_hudView : nullptr, HudMarksOf(*client),
                                                     &m_hudDefinitions, m_hudTick, &m_hudIcons);
    return handle;
}

std::array<std::int32_t, 2> ProgramGameViewSide::GetPointer()
{
    const std::array<float, 2> mouse = GetMouse();
    // Tested in screen units before scaling, so the (-1, -1) that GetMouse gives without a mouse
    // reaches the HUD unscaled. Real positions are cut toward zero by the casts: 12.9 becomes 12.
    if (mouse[0] < 0.0f || mouse[1] < 0.0f)
        return {-1, -1};
    const std::array<float, 2> point = ScreenToInterface(mouse[0], mouse[1]);
    return {static_cast<std::int32_t>(point[0]), static_cast<std::int32_t>(point[1])};
}

// The client has one world instance: every NPC in the list is in the local player's.
bool ProgramGameViewSide::IsInLocalWorldInstance(HudEntity&) { return true; }

void ProgramGameViewSide::AddNpcMenuEntries(HudEntity& npc)
{
    ui::MiniMenu* menu = Menu();
    ui::GameViewWorld* world = menu ? menu->GetGameViewWorld() : nullptr;
    auto* entity = dynamic_cast<PathingHudEntity*>(&npc);
    auto* npcs = m_host.PartAs<NpcListPart>(ClientPart::NpcMap);
    if (!world || !entity || !npcs)
        return;
    const std::span<const std::int32_t> local = npcs->GetNpcList().GetLocalIndexes();
    // The menu's world counts the NPCs present, in list order.
    std::size_t position = 0;
    for (const std::int32_t index : local) {
        const shared_ptr<game::Npc> present = npcs->GetNpcList().Find(index);
        if (!present)
            continue;
        // Matched by address rather than by index, as the position wanted is that of this very
        // object. With list indexes 5, 9 and 12 and no NPC behind 9, the NPC at 12 has position 1,
        // the same count GetNpcAt uses.
        if (present.Get() == &entity->GetEntity()) {
            const std::size_t before = menu->GetEntries().size();
            // The menu's own build stamp: an NPC the game view's build of this tick already gave its
            // lines (the pointer over its body and its marker) gets none twice.
            menu->AddNpcEntries(world->GetNpcAt(position), false, menu->GetHost().GetTickCounter());
            // The minimum keeps the unsigned subtraction from wrapping should the list have
            // shrunk: 4 before and 3 after gives 3 - 3 = 0.
            const std::size_t added = menu->GetEntries().size() - std::min(before, menu->GetEntries().size());
            if (added > 0 && m_markerMenusLogged.insert(index).second)
                core::Logger::Get().Write("hud: the marker of npc " + std::to_string(index) +
                                              " under the pointer adds " + std::to_string(added) + " menu entries",
                                          kLogInfo);
            return;
        }
        ++position;
    }
}

void ProgramGameViewSide::FinishOverlay()
{
    if (auto* hud = m_host.PartAs<WorldSpaceHudPart>(ClientPart::WorldSpaceHud)) {
        // The HUD finishes while its canvas, definitions and NPC source are still lent. They are
        // withdrawn further down, before the canvas is destroyed, so the HUD is not left with a
        // pointer to a dead one.
        hud->GetHud().FinishPass();
        // The hints' and the world markers' icons go over the HUD.
        graphics::GUIManager* gui = m_gui();
        if (m_hudView && gui)
            EffectIconPass(*m_hudView, m_overlayRect).Draw(m_host, *gui, m_hudTick, m_host.NowMs());
        hud->UseFrameCanvas(nullptr);
        hud->UseFrameMarks(nullptr);
        hud->UseFrameNpcs(nullptr);
    }
    // Outside the HUD test, so view and canvas are dropped even if the HUD part has gone since
    // BeginOverlay.
    m_hudCanvas.reset();
    m_hudView.reset();
}

// The cameras set no largest view: no bars.
std::array<std::int32_t, 2> ProgramGameViewSide::GetCameraMaxViewSize() const
{
    return {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()};
}

std::optional<std::array<float, 2>> ProgramGameViewSide::GetNewestMouseSample() const
{
    auto* controller = m_host.PartAs<ControllerPart>(ClientPart::Controller);
    const MouseState* mouse = controller ? controller->GetMouseInput() : nullptr;
    if (!mouse || !mouse->HasUnreadMove())
        return std::nullopt;
    const MouseEvent newest = mouse->GetLatestMove();
    return std::array<float, 2>{newest.x, newest.y};
}

std::array<float, 2> ProgramGameViewSide::GetMouse() const
{
    auto* controller = m_host.PartAs<ControllerPart>(ClientPart::Controller);
    const MouseState* mouse = controller ? controller->GetMouseInput() : nullptr;
    // Negative coordinates stand for no mouse; GetPointer depends on that.
    if (!mouse)
        return {-1.0f, -1.0f};
    return {mouse->GetX(), mouse->GetY()};
}

ui::MiniMenu* ProgramGameViewSide::Menu() const
{
    auto* part = m_host.PartAs<MiniMenuPart>(ClientPart::MiniMenu);
    return part ? part->GetMenu() : nullptr;
}

bool ProgramGameViewSide::IsMenuOpen() const
{
    const ui::MiniMenu* menu = Menu();
    return menu && menu->IsOpen();
}

void ProgramGameViewSide::AddGameViewEntries(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    if (ui::MiniMenu* menu = Menu())
        menu->AddGameViewEntries(x, y, width, height);
}

std::size_t ProgramGameViewSide::GetKeptEntryCount(std::int32_t list) const
{
    const ui::MiniMenu* menu = Menu();
    // Any non-zero list number selects the second list, here and in InsertKeptEntry, so a count
    // and an insert with the same number speak of the same list.
    return menu ? menu->GetRememberedEntries(list != 0).size() : 0;
}

void ProgramGameViewSide::InsertKeptEntry(std::int32_t list, std::size_t index, std::int32_t remember,
                                          std::int32_t primaryOnly)
{
    ui::MiniMenu* menu = Menu();
    // The index is checked against the list as it is now, since it may have changed after the
    // caller asked for the count. An index past the end is ignored.
    if (!menu || index >= menu->GetRememberedEntries(list != 0).size())
        return;
    // A copy of the handle: the insert may add to the list it comes from.
    const ui::MiniMenuEntryHandle entry = menu->GetRememberedEntries(list != 0)[index];
    menu->InsertEntry(entry, remember != 0, primaryOnly != 0);
}

}  // namespace kor
