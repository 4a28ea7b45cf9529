/*
 * Connects the world map to the running client. The canvas backend turns map images into textures
 * and draws text through the GUI canvas, while ProgramWorldMapSide answers the map's calls through
 * a set of optional functions, each with a harmless fallback when it is not set.
 * MakeProgramWorldMapSide fills those functions with lambdas that look up the host's parts at
 * every call. The host and the backend are held as plain pointers, so both must outlive the side,
 * and the side must outlive the map states it creates.
 */
#include "sk2client/services/WorldMapClientSide.h"

#include "content/kx5/Kx5ContentClient.h"
#include "game/forgeline5/config/DefaultsFiles.h"
#include "game/forgeline5/config/DefinitionLookup.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/MapTypes.h"
#include "game/forgeline5/script/ScriptRunner.h"
#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/gui/GuiCanvas.h"
#include "graphics/ui/text/TextRenderer.h"
#include "graphics/ui/text/TextSystem.h"
#include "hal/input/InputState.h"
#include "hal/input/MouseState.h"
#include "core/log/Logger.h"
#include "sk2client/console/ClientConsole.h"
#include "game/forgeline5/entities/PlayerList.h"
#include "sk2client/login/ClientVarSync.h"
#include "sk2client/login/LoginReplyData.h"
#include "sk2client/services/ContentClientServices.h"
#include "sk2client/services/GameSubsystem.h"
#include "sk2client/services/PlayerListSide.h"
#include "sk2client/services/ProgramTextSystem.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/services/WorldHolderSide.h"
#include "ui/drawing/CacheSpriteRequester.h"
#include "ui/drawing/ProgramWebImages.h"
#include "ui/minimenu/MiniMenu.h"

#include <chrono>

namespace kor {
namespace {

constexpr std::int32_t kWorldMapDefaultsFile = 10;
// The loading text's font until the client-wide defaults name the default font: the program's
// first font.
constexpr std::int32_t kWorldMapLoadingFontId = 0;

// A steady clock does not jump when the system time is changed. Its starting point is arbitrary,
// so only differences between two readings mean anything.
std::uint64_t WorldMapSteadyMs()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

}  // namespace

// ---- Backend ----------------------------------------------------------------------------------

kor::shared_ptr<ui::ComponentTexture> GuiWorldMapCanvasBackend::MakeTexture(const game::WorldMapImage& image)
{
    // Four bytes per pixel: a 512 x 256 image needs 524288 bytes. Negative sides are clamped to 0
    // first, because converting -1 to size_t would give a huge number.
    const std::size_t expected = static_cast<std::size_t>(std::max(image.width, 0)) *
                                 static_cast<std::size_t>(std::max(image.height, 0)) * 4u;
    // The texture call receives a pointer and two sides but no buffer length, so a buffer too
    // short for its sides has to be refused here. A longer one is accepted and its extra bytes are
    // ignored.
    if (image.IsEmpty() || image.pixels.size() < expected)
        return {};
    return ui::CreateRgbaTexture(image.pixels.data(), image.width, image.height);
}

void GuiWorldMapCanvasBackend::DrawText(const graphics::Font& font, std::string_view text, std::int32_t x,
                                        std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t colour,
                                        std::uint32_t shadowColour, bool centreVertically)
{
    // The canvas is asked for at each draw, and text drawn while there is none is dropped.
    graphics::GuiCanvas* gui = m_gui ? m_gui() : nullptr;
    if (!gui)
        return;
    graphics::TextStyle style;
    // The renderer reads the font only.
    style.font = const_cast<graphics::Font*>(&font);
    // Horizontal alignment is the same for all map text; only the vertical one follows the caller.
    style.horizontalAlign = 1;
    style.verticalAlign = centreVertically ? 1 : 0;
    style.colour = colour;
    // A shadow colour of 0 means no shadow, while any other value, such as 0xFF000000, turns it
    // on.
    style.hasShadow = shadowColour != 0 ? 1 : 0;
    style.shadowColour = shadowColour;
    graphics::TextRenderer renderer(*gui);
    renderer.DrawTextInBox(text, x, y, width, height, 0, style);
}

void GuiWorldMapCanvasBackend::Flush()
{
    // Only a GUIManager has the batch to flush. The cast gives null for another kind of canvas as
    // well as for no canvas, and the call then does nothing.
    if (auto* gui = dynamic_cast<graphics::GUIManager*>(m_gui ? m_gui() : nullptr))
        gui->Flush(nullptr);
}

// ---- Side -------------------------------------------------------------------------------------

ProgramWorldMapSide::ProgramWorldMapSide(Sources sources, WorldMapCanvasBackend* backend)
    : m_sources(std::move(sources)), m_backend(backend), m_resources(m_sources.resources)
{
}

// Returns null until the manager has the defaults record and the record is of the expected class.
// The converted copy lives in this object, so the returned pointer stays the same while its
// contents change if the manager hands out another record.
const game::WorldMapDefaults* ProgramWorldMapSide::GetDefaults()
{
    config::DefinitionManager* manager = m_sources.definitions ? m_sources.definitions() : nullptr;
    const auto* record =
        manager ? dynamic_cast<const config::ColourDefaults*>(manager->GetDefaultsRecord(kWorldMapDefaultsFile))
                : nullptr;
    if (!record)
        return nullptr;
    // The record's address serves as the cache key, so the conversion runs once per record and not
    // at every call.
    if (record != m_defaultsRecord) {
        m_defaults = game::ToWorldMapDefaults(*record);
        m_defaultsRecord = record;
    }
    return &m_defaults;
}

// The new state receives a callback on this object and a pointer to its resources, so it must not
// outlive the side. Clock, language, area list and content client are picked once, here: a state
// made before a world holder exists is built on the empty m_noAreas.
std::unique_ptr<ui::WorldMapState> ProgramWorldMapSide::CreateState()
{
    game::WorldMapAreaList* areas = m_sources.areas ? m_sources.areas() : nullptr;
    WorldMapStateSetup setup;
    setup.backend = m_backend;
    setup.nowMs = m_sources.nowMs ? m_sources.nowMs : &WorldMapSteadyMs;
    setup.languageIndex = m_sources.languageIndex ? m_sources.languageIndex() : 0;
    setup.loadingFontId = m_sources.loadingFontId;
    return std::make_unique<ClientWorldMapState>(
        areas ? *areas : m_noAreas, [this] { return GetDefaults(); },
        m_sources.content ? m_sources.content() : nullptr, &m_resources, std::move(setup));
}

// Rebuilds the list of hoverable elements from the map's current icons, carries over which were
// hovered before, and lets the hover pass compare that with the mouse position. Returns what the
// hover pass reports, or false when there is no client map state.
bool ProgramWorldMapSide::UpdateHover(std::int32_t mouseX, std::int32_t mouseY)
{
    auto* state = dynamic_cast<ClientWorldMapState*>(m_holder.state.get());
    // The held state may be missing or of another class. Clearing the list keeps old hover flags
    // from reaching the next map.
    if (!state) {
        m_hoverElements.clear();
        return false;
    }
    game::WorldMapState& map = state->GetMap();
    std::vector<game::MapElementEntry> elements;
    elements.reserve(map.elementIcons.size());
    for (std::size_t i = 0; i < map.elementIcons.size(); ++i) {
        const game::WorldMapIcon& icon = map.elementIcons[i];
        game::MapElementEntry& element = elements.emplace_back();
        element.x = icon.screenX;
        element.y = icon.screenY;
        element.width = icon.screenWidth;
        element.height = icon.screenHeight;
        // Icons the last draw left out have no place on the screen.
        element.disabled = icon.hidden || map.IsElementDisabled(icon.elementId) ? 1 : 0;
        element.elementId = icon.elementId;
        // The old flag is taken only when the same index still holds the same element. If index 2
        // held element 40 and now holds 55, the entry starts with its default flag, so 55 does not
        // inherit the hover of 40.
        if (i < m_hoverElements.size() && m_hoverElements[i].elementId == icon.elementId)
            element.hovered = m_hoverElements[i].hovered;
    }
    // The list is stored before the update because the pass must work on the member itself: the
    // flags it leaves there are the ones the next call carries over.
    m_hoverElements = std::move(elements);
    game::MapElementHover hover(*this);
    return hover.Update(m_hoverElements, mouseX, mouseY);
}

shared_ptr<config::MapElementType> ProgramWorldMapSide::GetElement(std::int32_t id)
{
    constexpr std::int32_t kMapElementTypeList = 36;
    config::DefinitionManager* manager = m_sources.definitions ? m_sources.definitions() : nullptr;
    // The state is checked here because this source hands out the manager even while it is still
    // loading.
    if (!manager || manager->GetState() != config::DefinitionManager::kLoaded || id < 0)
        return {};
    const LoadResult* status = nullptr;
    shared_ptr<config::MapElementType> element =
        config::FindDefinition<config::MapElementType>(manager, kMapElementTypeList, id, status);
    // Pending, failed and unknown ids all become an empty pointer, so the caller sees only whether
    // the element can be used now.
    return status && status->IsReady() ? element : shared_ptr<config::MapElementType>();
}

void ProgramWorldMapSide::AddMenuEntry(const std::string& text, const std::string& target, std::int32_t option,
                                       std::int32_t elementId, std::int32_t category)
{
    if (m_sources.addMenuEntry)
        m_sources.addMenuEntry(text, target, option, elementId, category);
}

void ProgramWorldMapSide::RunTrigger(std::int32_t type, std::int32_t elementId, std::int32_t category, std::int32_t x,
                                     std::int32_t y)
{
    if (m_sources.runTrigger)
        m_sources.runTrigger(type, elementId, category, x, y);
}

std::array<float, 2> ProgramWorldMapSide::GetMouse() const
{
    // Without a mouse source the position is the top left corner, which a caller cannot tell from
    // a real mouse at 0, 0.
    return m_sources.mouse ? m_sources.mouse() : std::array<float, 2>{0.0f, 0.0f};
}

std::uint32_t ProgramWorldMapSide::GetModifierBits() const
{
    return m_sources.modifiers ? m_sources.modifiers() : 0;
}

std::optional<ui::WorldMapPlayer> ProgramWorldMapSide::GetLocalPlayer() const
{
    return m_sources.localPlayer ? m_sources.localPlayer() : std::nullopt;
}

void ProgramWorldMapSide::RunTeleport(std::int32_t level, std::int32_t x, std::int32_t z)
{
    if (m_sources.teleport)
        m_sources.teleport(level, x, z);
}

std::int32_t ProgramWorldMapSide::GetPendingMenuAction() const
{
    const ui::MiniMenu* menu = m_sources.menu ? m_sources.menu() : nullptr;
    // A menu without entries reports 0 whatever its pending kind says, so a kind left over from an
    // emptied menu is not taken for an action.
    return menu && !menu->GetEntries().empty() ? menu->m_pendingKind : 0;
}

void ProgramWorldMapSide::CloseMenu(std::int32_t x, std::int32_t y)
{
    ui::MiniMenu* menu = m_sources.menu ? m_sources.menu() : nullptr;
    // Only pending kind 1 chooses an entry; with any other kind this does nothing. The pending
    // fields are not reset here, which is the job of ClearPendingMenuAction.
    if (menu && menu->m_pendingKind == 1)
        menu->Choose(ui::MiniMenuEntryHandle(menu->m_pendingEntry), static_cast<float>(x), static_cast<float>(y));
}

void ProgramWorldMapSide::LayoutMenu(std::int32_t x, std::int32_t y)
{
    if (ui::MiniMenu* menu = m_sources.menu ? m_sources.menu() : nullptr)
        menu->Open(static_cast<float>(x), static_cast<float>(y));
}

void ProgramWorldMapSide::ClearPendingMenuAction()
{
    if (ui::MiniMenu* menu = m_sources.menu ? m_sources.menu() : nullptr) {
        // Kind and entry are reset together: kind 0 is what GetPendingMenuAction reports for
        // nothing pending, and it also stops a later CloseMenu from choosing the old entry.
        menu->m_pendingKind = 0;
        menu->m_pendingEntry = {};
    }
}

void ProgramWorldMapSide::FlushInterfaceBatch()
{
    if (m_sources.flush)
        m_sources.flush();
}

void ProgramWorldMapSide::SendMessage(std::uint16_t opcode, std::span<const std::uint8_t> body)
{
    // Without a send function the message is dropped and the caller is not told.
    if (m_sources.send)
        m_sources.send(opcode, body);
}

// Both stores are looked up at every read, so the variables can be made before the parts that hold
// them. Until a part exists its store is null and its variables read as 0. The host is kept as a
// plain pointer and must outlive the result.
std::shared_ptr<ClientStoreVariables> MakeProgramStoreVariables(ShellHost& host)
{
    ShellHost* shell = &host;
    return std::make_shared<ClientStoreVariables>(
        [shell]() -> game::ClientVarStore* {
            // The player store is reached through the part in the ChangeRings slot, and the client
            // store below through the one in the PendingUpdateQueue slot.
            auto* part = shell->PartAs<ClientVarStorePart>(ClientPart::ChangeRings);
            return part ? part->GetPlayerVarStore() : nullptr;
        },
        [shell]() -> game::VarDomainStorage* {
            auto* part = shell->PartAs<PendingUpdateQueuePart>(ClientPart::PendingUpdateQueue);
            return part ? part->GetVarSync() : nullptr;
        });
}

// Nothing is fetched from the host while the side is being built, apart from storing its address.
// Each lambda finds its part when called, so the side can be made early and follows a part that
// appears or is replaced later.
std::unique_ptr<ProgramWorldMapSide> MakeProgramWorldMapSide(ShellHost& host, GuiWorldMapCanvasBackend* backend)
{
    ShellHost* shell = &host;
    // Shared by the mouse and modifier sources, which read two inputs of the same part.
    const auto controller = [shell] { return shell->PartAs<ControllerPart>(ClientPart::Controller); };
    ProgramWorldMapSide::Sources sources;
    sources.areas = [] { return GetProgramWorldMapAreas(); };
    sources.content = []() -> Kx5Client* { return GetContentClient(); };
    sources.definitions = [shell]() -> config::DefinitionManager* {
        auto* part = shell->PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
        return part ? part->GetManager() : nullptr;
    };
    sources.resources.fonts = [](std::int32_t fontId) -> kor::shared_ptr<graphics::Font> {
        ProgramFonts* fonts = GetProgramFonts();
        return fonts ? fonts->fonts.GetFont(fontId, {}) : kor::shared_ptr<graphics::Font>();
    };
    // The resources use the same lookup as the side, so both see the same manager.
    sources.resources.definitions = sources.definitions;
    // Transforms and conditions read the player variables the server writes and the client
    // variables.
    std::shared_ptr<ClientStoreVariables> variables = MakeProgramStoreVariables(host);
    // The lambda's shared pointer keeps the variables alive, since the caller gets only a plain
    // pointer. That pointer is valid as long as the function, or a copy of it, exists.
    sources.resources.variables = [variables] { return static_cast<const config::VariableProvider*>(variables.get()); };
    // The requester and the cache it was built on live inside the lambda, which is why it is
    // mutable: they must survive from one call to the next.
    sources.resources.sprites = [requester = std::shared_ptr<ui::CacheSpriteRequester>(),
                                 cache = static_cast<graphics::SpriteCache*>(nullptr)]() mutable -> ui::SpriteRequester* {
        ProgramFonts* fonts = GetProgramFonts();
        if (!fonts)
            return nullptr;
        // The requester is built over one particular cache. When the program's fonts come with a
        // cache at another address, a new requester replaces it, as the old one would go on using
        // the former cache.
        if (!requester || cache != &fonts->sprites) {
            requester = std::make_shared<ui::CacheSpriteRequester>(fonts->sprites);
            cache = &fonts->sprites;
        }
        return requester.get();
    };
    sources.mouse = [controller]() -> std::array<float, 2> {
        ControllerPart* part = controller();
        const MouseState* mouse = part ? part->GetMouseInput() : nullptr;
        return mouse ? std::array<float, 2>{mouse->GetInterfaceX(), mouse->GetInterfaceY()}
                     : std::array<float, 2>{0.0f, 0.0f};
    };
    sources.modifiers = [controller]() -> std::uint32_t {
        ControllerPart* part = controller();
        const InputState* keys = part ? part->GetKeyInput() : nullptr;
        // Only the lowest three modifier bits are passed on: a value of 10 (binary 1010) comes out
        // as 2.
        return keys ? keys->GetModifiers() & 7u : 0u;
    };
    sources.send = [shell](std::uint16_t opcode, std::span<const std::uint8_t> body) {
        // Map messages go out on the Fallback connection, and without a server part they are
        // dropped.
        if (auto* server = shell->PartAs<ServerConnectionPart>(ClientPart::ServerConnection))
            server->Send(ConnectionKind::Fallback, opcode, body);
    };
    sources.languageIndex = [shell] { return shell->GetLanguageIndex(); };
    sources.loadingFontId = kWorldMapLoadingFontId;
    // A map element's option: one of the five map-element actions, the element id as its value and
    // group, the category beside it, priority class 3.
    sources.addMenuEntry = [shell](const std::string& text, const std::string& target, std::int32_t option,
                                   std::int32_t elementId, std::int32_t category) {
        auto* part = shell->PartAs<MiniMenuPart>(ClientPart::MiniMenu);
        ui::MiniMenu* menu = part ? part->GetMenu() : nullptr;
        // Options count from 1 but the table from 0, so option 1 takes index 0. Checking the range
        // first means that option 0, or one past the table's end, adds no entry instead of reading
        // outside the table.
        if (!menu || option < 1 || option > static_cast<std::int32_t>(ui::menu_actions::MapElementOptions.size()))
            return;
        menu->AddEntry(text, target, -1, ui::menu_actions::MapElementOptions[static_cast<std::size_t>(option - 1)], {},
                       -1, elementId, category, 0, elementId, false, true, {}, false, 3);
    };
    sources.runTrigger = [shell](std::int32_t type, std::int32_t elementId, std::int32_t category, std::int32_t x,
                                 std::int32_t y) {
        auto* scripts = shell->PartAs<ScriptRunnerPart>(ClientPart::ScriptRunner);
        if (ScriptRunner* runner = scripts ? scripts->GetRunner() : nullptr)
            runner->RunTrigger(game::GetScriptTrigger(type), static_cast<std::uint32_t>(elementId), category, x, y);
    };
    // The local player's entity in its slot; the session's rights and its member flag as the
    // privilege and the map byte (full access shows the access-flagged element positions).
    sources.localPlayer = [shell]() -> std::optional<ui::WorldMapPlayer> {
        // Missing rights mean there is no local player at all. With rights but no entity yet, a
        // player is still returned; hasEntity and the position then keep their defaults, so
        // callers should look at hasEntity before using the position.
        const std::optional<std::int32_t> rights = LocalPlayerRightsOf(*shell);
        if (!rights)
            return std::nullopt;
        ui::WorldMapPlayer player;
        player.privilege = *rights;
        auto* login = shell->PartAs<LoginManagerPart>(ClientPart::LoginManager);
        const game::AccountSession* session = login ? login->GetAccountSession() : nullptr;
        // A missing session counts as not being a member.
        player.mapByte = session && session->memberFlag ? 1 : 0;
        if (const shared_ptr<game::Player> entity = LocalPlayerEntityOf(*shell)) {
            const game::CoordFine position = entity->GetCurrentPosition();
            player.hasEntity = true;
            player.level = position.level;
            player.x = static_cast<std::int32_t>(position.x);
            player.z = static_cast<std::int32_t>(position.z);
        }
        return player;
    };
    sources.teleport = [shell](std::int32_t level, std::int32_t x, std::int32_t z) {
        auto* part = shell->PartAs<ConsolePart>(ClientPart::Console);
        // Only the client's own console class can run the teleport. A missing console and one of
        // another class both end in the warning below, so the lost request leaves a trace in the
        // log.
        if (auto* console = part ? dynamic_cast<ClientConsole*>(part->GetConsole()) : nullptr)
            console->RunTeleport(level, x, z);
        else
            core::Logger::Get().Write("world-map teleport without a client console, dropped", kLogWarning);
    };
    sources.menu = [shell]() -> ui::MiniMenu* {
        auto* part = shell->PartAs<MiniMenuPart>(ClientPart::MiniMenu);
        return part ? part->GetMenu() : nullptr;
    };
    // The backend may be null, in which case flushing does nothing. It is the same pointer the
    // side receives as its canvas backend below, so the flush reaches the canvas that the map's
    // text is drawn on.
    sources.flush = [backend] {
        if (backend)
            backend->Flush();
    };
    return std::make_unique<ProgramWorldMapSide>(std::move(sources), backend);
}

}  // namespace kor
