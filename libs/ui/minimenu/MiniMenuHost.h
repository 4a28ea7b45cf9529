#pragma once

#include "core/SharedPtr.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What the mini menu reaches of the client: language, state and tick, the tick's input through the
// five key bindings, the interface settings, fonts and sprites, scripts, the connections and the
// few world pieces the actions touch. The client implements it (tests use fakes). Main thread.
namespace kor::ui {

class InterfaceManager;
struct HookRequest;

// Something a menu line acts on (an NPC, a player, a scenery object, a ground-item pile).
class MiniMenuTarget {
public:
    virtual ~MiniMenuTarget() = default;
    virtual bool IsAlive() const { return true; }
    // The hover and selection highlights of the world drawing.
    virtual void MarkHovered(std::uint32_t) {}
    virtual void MarkChosen(std::uint32_t) {}
    virtual std::int32_t GetLevel() const { return 0; }
    // The world position in fine units (512 a tile).
    virtual float GetFineX() const { return 0.0f; }
    virtual float GetFineZ() const { return 0.0f; }
    // Scenery only: shape, rotation and definition id.
    virtual std::int32_t GetShape() const { return 0; }
    virtual std::int32_t GetRotation() const { return 0; }
    virtual std::int32_t GetDefinitionId() const { return -1; }
};

// The five key bindings of the menu, in the order the definitions keep them.
enum class MenuBinding : std::int32_t { ChoosePrimary, ChooseSecond, Open, SelectInMenu, AlternatePrimary };

// The oldest pending mouse event of the tick.
struct MenuMouseEvent {
    float x = 0.0f;  // interface units
    float y = 0.0f;
    std::int32_t screenX = 0;  // screen pixels
    std::int32_t screenY = 0;
};

// The interface settings and shared objects the menu reads (-1: not set).
struct MiniMenuSettings {
    bool alwaysOpen = false;
    std::int32_t wikiSprite = -1;
    std::int32_t wikiCursor = -1;
    std::int32_t shortcutSprite = -1;
    std::int32_t menuFont = -1;
};

// A loaded font as the menu measures with it.
struct MenuFontMetrics {
    std::int32_t kind = 0;
    std::int32_t ascent = 0;
    std::int32_t descent = 0;
    std::int32_t baseline = 0;
    // The text y offset: ascent - descent for fonts of kind 2, else the baseline.
    std::int32_t TextOffset() const { return kind == 2 ? ascent - descent : baseline; }
};

// A loaded sprite: its current frame's size, left offset and trailing advance.
struct MenuSprite {
    std::int32_t id = -1;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t offsetX = 0;
    std::int32_t advance = 0;
};

// How a sprite piece of the styled view is sampled.
enum class SpriteSample : std::int32_t { Whole, Mirrored, MiddleColumn, MiddleRow, MiddleRowMirrored };

// The local player as the actions read it.
struct MenuLocalPlayer {
    std::int32_t index = -1;
    std::int32_t level = 0;
    std::int32_t privilege = 0;
    bool hasEntity = false;
    float fineX = 0.0f;
    float fineZ = 0.0f;
    float height = 0.0f;
};

// Another player: index, level and world position.
struct MenuPlayer {
    std::int32_t index = -1;
    std::int32_t level = 0;
    bool hasEntity = false;
    float fineX = 0.0f;
    float fineZ = 0.0f;
};

// An item definition as the component entries read it.
struct MenuItemInfo {
    std::string name;
    std::vector<std::int32_t> quests;
};

enum class MenuConnection : std::int32_t { Game, Lobby, Fallback };

class MiniMenuHost {
public:
    virtual ~MiniMenuHost() = default;

    // The client.
    virtual std::int32_t GetLanguage() const = 0;
    virtual std::int32_t GetMainState() const = 0;
    virtual std::uint32_t GetTickCounter() const = 0;
    virtual InterfaceManager& GetInterfaces() = 0;
    // The screen in interface units, and its width as the submenu rounds it.
    virtual std::int32_t GetScreenWidth() const = 0;
    virtual std::int32_t GetScreenHeight() const = 0;
    virtual std::int32_t GetSubmenuScreenWidth() const { return GetScreenWidth(); }

    // Input of this tick: the mouse event (none without one), the pointer now (interface units),
    // whether a binding fires (asked with the tick's mouse event when withEvent, else without; a
    // missing binding never fires), the modifier flags (1 shift, 4 ctrl).
    virtual std::optional<MenuMouseEvent> GetMouseEvent() const = 0;
    virtual void GetPointer(float& x, float& y) const = 0;
    virtual bool BindingFires(MenuBinding binding, bool withEvent) const = 0;
    virtual std::uint32_t GetModifiers() const = 0;
    // The controller's menu-on-click setting; the world map's pointer field is above 0.
    virtual bool IsMenuOnClick() const = 0;
    virtual bool IsWorldMapPointerBusy() const { return false; }

    // Settings, fonts, sprites and texts.
    virtual const MiniMenuSettings& GetSettings() const = 0;
    virtual std::optional<MenuFontMetrics> GetFont(std::int32_t fontId) = 0;
    virtual std::int32_t GetTextWidth(std::int32_t fontId, std::string_view text) = 0;
    // Starts loading a sprite (flags 2) and answers its handle; the handle's sprite is loaded when
    // its id is not -1.
    virtual kor::shared_ptr<MenuSprite> RequestSprite(std::int32_t spriteId) = 0;
    // The interface's text (markup, "<sprite=n>" tags) at (x, y), colour 0xRRGGBBAA, shadow on.
    virtual void DrawText(std::int32_t fontId, std::string_view text, std::int32_t x, std::int32_t y,
                          std::uint32_t colour) = 0;
    virtual void FillRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                          std::uint32_t colour) = 0;
    virtual void DrawRectOutline(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                 std::uint32_t colour) = 0;
    // A sprite piece stretched over (x0, y0)-(x1, y1).
    virtual void DrawSprite(std::int32_t spriteId, SpriteSample sample, std::int32_t x0, std::int32_t y0,
                            std::int32_t x1, std::int32_t y1) = 0;
    // The cross of a chosen entry (kind 1 or 2) at (x, y), age in ticks; true while its animation
    // runs, false once it is over (or cannot be drawn).
    virtual bool DrawClickCross(std::int32_t /*kind*/, std::int32_t /*x*/, std::int32_t /*y*/, std::int32_t /*age*/)
    {
        return false;
    }
    // The click cross's default sprite set (-1: none), and dropping the loaded frames of a set.
    virtual std::int32_t GetDefaultClickCrossSet() const { return -1; }
    virtual void ReleaseClickCrossFrames(std::int32_t /*setId*/) {}

    // Definitions (ready = state 4): items, quest icons, parameter defaults.
    virtual bool AreDefinitionsReady() const = 0;
    virtual std::optional<MenuItemInfo> FindItem(std::int32_t itemId) = 0;
    virtual std::int32_t GetQuestIcon(std::int32_t questId) = 0;  // -1: none or no such quest
    // The default integer of parameter paramId; none when missing or not loaded.
    virtual std::optional<std::int32_t> GetParamDefault(std::int32_t paramId) = 0;
    // The wiki search text a component script set on a component (empty: none).
    virtual std::string GetComponentWikiText(std::int32_t, std::int32_t) { return {}; }

    // Scripts: trigger (30, id) with integer arguments, budget 500,000, at once or queued; a hook
    // request (budget 500,000); the map-element trigger (type, id, category).
    virtual void RunMenuTrigger(std::int32_t id, std::span<const std::int32_t> arguments) = 0;
    virtual void RunHookRequest(HookRequest& request) = 0;
    virtual void RunMapElementTrigger(std::int32_t, std::int32_t, std::int32_t) {}

    // Connections.
    virtual bool IsConnected(MenuConnection connection) const = 0;
    virtual void Send(MenuConnection connection, std::uint16_t opcode, std::span<const std::uint8_t> body) = 0;

    // The world the actions touch.
    virtual std::optional<MenuLocalPlayer> GetLocalPlayer() const = 0;
    virtual std::optional<MenuPlayer> GetPlayer(std::int32_t index) const = 0;
    virtual std::optional<MenuPlayer> FindPlayerByName(std::string_view name) const = 0;
    virtual void SetMinimapDestination(std::int32_t fineX, std::int32_t fineZ) = 0;
    // Records a local change of pending update (kind, id).
    virtual void MarkPendingUpdate(std::int32_t kind, std::int32_t id) = 0;
    virtual bool AreWorldMarkersEnabled() const = 0;
    virtual void FadeOutWorldMarkers() = 0;
    virtual void CreateWorldMarker(std::int32_t level, std::int32_t fineX, std::int32_t fineZ,
                                   const kor::shared_ptr<MiniMenuTarget>& target, std::int32_t style) = 0;
    virtual void RunConsoleTeleport(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) = 0;
    // Hands a checked address to the system's URL handler as one argument.
    virtual bool OpenUrl(const std::string& url) = 0;
    // Form-encodes a UTF-8 text (each escaped code point as its Windows-1252 byte).
    virtual std::string EncodeForm(std::string_view text) const = 0;
    // Whether an address is one the client may open (http or https, no control character, space or
    // byte above 0x7E).
    virtual bool IsOpenableAddress(std::string_view url) const = 0;
};

}  // namespace kor::ui
