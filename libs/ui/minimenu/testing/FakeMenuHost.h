/*
 * Stands in for the client behind the menu, so tests can run menu code without a window, a network
 * or a world. A test sets the public fields that the getters answer from, triggers the menu, then
 * reads the recording lists. Calls are appended in the order they arrive, so the lists also show
 * sequence. Nothing clears them between steps, so a test that counts must clear them itself or
 * compare with an earlier size. FakeTarget plays the world thing behind an entry.
 */
#pragma once

#include "ui/HookRequest.h"
#include "ui/InterfaceManager.h"
#include "ui/components/DrawContext.h"
#include "ui/minimenu/MiniMenu.h"
#include "ui/minimenu/MiniMenuHost.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace kor::ui::testing {

// A scriptable client for the menu: fonts measure 6 units a byte (m_charWidth), every call that
// draws, sends or runs something is recorded; fills and outlines also go to a canvas when one is set.
class FakeMenuHost final : public MiniMenuHost {
public:
    // One message as handed to Send, with its own copy of the body, so field order and encoding
    // can be compared byte by byte.
    struct Sent {
        MenuConnection connection;
        std::uint16_t opcode;
        std::vector<std::uint8_t> body;
    };
    struct Trigger {
        std::int32_t id;
        std::vector<std::int32_t> arguments;
    };
    // Arguments of one CreateWorldMarker call. onTarget tells a marker tied to a target from one
    // on a plain position.
    struct Marker {
        std::int32_t level, fineX, fineZ;
        bool onTarget;
        std::int32_t style;
    };
    // All drawing calls share one list, which keeps their layering order visible. For sprites the
    // colour field holds the sprite id.
    struct Drawn {
        std::string kind;  // "fill", "outline", "text", "sprite", "cross" (width: kind, height: age)
        std::int32_t x, y, width, height;
        std::uint32_t colour;
        std::string text;
    };

    // Keeps only a reference, so the manager must outlive this host.
    explicit FakeMenuHost(InterfaceManager& manager) : m_manager(manager) {}

    std::int32_t GetLanguage() const override { return m_language; }
    std::int32_t GetMainState() const override { return m_mainState; }
    std::uint32_t GetTickCounter() const override { return m_tickCounter; }
    InterfaceManager& GetInterfaces() override { return m_manager; }
    std::int32_t GetScreenWidth() const override { return m_screenWidth; }
    std::int32_t GetScreenHeight() const override { return m_screenHeight; }

    std::optional<MenuMouseEvent> GetMouseEvent() const override { return m_event; }
    void GetPointer(float& x, float& y) const override
    {
        x = m_pointerX;
        y = m_pointerY;
    }
    // Only membership in m_firing counts; the flag has no influence.
    bool BindingFires(MenuBinding binding, bool) const override { return m_firing.count(binding) != 0; }
    std::uint32_t GetModifiers() const override { return m_modifiers; }
    bool IsMenuOnClick() const override { return m_menuOnClick; }

    const MiniMenuSettings& GetSettings() const override { return m_settings; }
    // Knows the single font m_fontId. Clearing m_fontReady plays a font that is still loading,
    // which exercises the retry in MiniMenuViewBase::GetFont.
    std::optional<MenuFontMetrics> GetFont(std::int32_t fontId) override
    {
        if (fontId != m_fontId || !m_fontReady)
            return std::nullopt;
        return m_font;
    }
    // Counts bytes and does not interpret markup: "abc" is 18 wide, and a tag such as <col=ffffff>
    // adds 72.
    std::int32_t GetTextWidth(std::int32_t, std::string_view text) override
    {
        return static_cast<std::int32_t>(text.size()) * m_charWidth;
    }
    // Never returns null: an id outside m_loadedSprites gives a default MenuSprite. Loaded ones
    // share one fixed size, which keeps expected positions easy to compute.
    kor::shared_ptr<MenuSprite> RequestSprite(std::int32_t spriteId) override
    {
        ++m_spriteRequests;
        auto sprite = kor::MakeShared<MenuSprite>();
        if (m_loadedSprites.count(spriteId)) {
            sprite->id = spriteId;
            sprite->width = 10;
            sprite->height = 8;
            sprite->offsetX = 1;
            sprite->advance = 2;
        }
        return sprite;
    }
    // The font id is not recorded, only the text, position and colour.
    void DrawText(std::int32_t, std::string_view text, std::int32_t x, std::int32_t y, std::uint32_t colour) override
    {
        m_drawn.push_back({"text", x, y, 0, 0, colour, std::string(text)});
    }
    // Recorded even when a canvas is set, so tests can check calls and pixels in the same run.
    void FillRect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint32_t colour) override
    {
        m_drawn.push_back({"fill", x, y, w, h, colour, {}});
        if (m_canvas)
            m_canvas->FillRect(x, y, w, h, colour, 1);
    }
    void DrawRectOutline(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint32_t colour) override
    {
        m_drawn.push_back({"outline", x, y, w, h, colour, {}});
        if (m_canvas)
            m_canvas->DrawRectOutline(x, y, w, h, 1, colour, 1);
    }
    // Converts the two corners into a size: x0 = 10 and x1 = 30 are stored as width 20. The sample
    // mode is not recorded, so a mirrored draw looks like a plain one.
    void DrawSprite(std::int32_t id, SpriteSample, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                    std::int32_t y1) override
    {
        m_drawn.push_back({"sprite", x0, y0, x1 - x0, y1 - y0, static_cast<std::uint32_t>(id), {}});
    }

    // Reports true while the age is below m_crossTicks. With the default of 0 that is false at age
    // 0 already.
    bool DrawClickCross(std::int32_t kind, std::int32_t x, std::int32_t y, std::int32_t age) override
    {
        m_drawn.push_back({"cross", x, y, kind, age, 0, {}});
        return age < m_crossTicks;
    }
    std::int32_t GetDefaultClickCrossSet() const override { return m_defaultCrossSet; }
    void ReleaseClickCrossFrames(std::int32_t setId) override { m_releasedCrossSets.push_back(setId); }

    bool AreDefinitionsReady() const override { return m_definitionsReady; }
    std::optional<MenuItemInfo> FindItem(std::int32_t itemId) override
    {
        auto found = m_items.find(itemId);
        return found == m_items.end() ? std::nullopt : std::optional<MenuItemInfo>(found->second);
    }
    // Unknown quests give -1, where the item and parameter lookups return an empty optional.
    std::int32_t GetQuestIcon(std::int32_t questId) override
    {
        auto found = m_questIcons.find(questId);
        return found == m_questIcons.end() ? -1 : found->second;
    }
    std::optional<std::int32_t> GetParamDefault(std::int32_t paramId) override
    {
        auto found = m_paramDefaults.find(paramId);
        return found == m_paramDefaults.end() ? std::nullopt : std::optional<std::int32_t>(found->second);
    }
    // Looks up by packed id alone, so all sub-indices of a component share one text.
    std::string GetComponentWikiText(std::int32_t packedId, std::int32_t) override
    {
        auto found = m_wikiTexts.find(packedId);
        return found == m_wikiTexts.end() ? std::string() : found->second;
    }

    // Copies the arguments, because the span refers to storage of the caller that may be gone when
    // the test looks.
    void RunMenuTrigger(std::int32_t id, std::span<const std::int32_t> arguments) override
    {
        m_triggers.push_back({id, {arguments.begin(), arguments.end()}});
    }
    // Stores just the hook number and runs no script, so interface state stays as it was.
    void RunHookRequest(HookRequest& request) override { m_hookRuns.push_back(request.hook); }

    bool IsConnected(MenuConnection connection) const override { return m_connected.count(connection) != 0; }
    // Does not consult m_connected, so a send on a closed connection is recorded too and can be
    // noticed by the test.
    void Send(MenuConnection connection, std::uint16_t opcode, std::span<const std::uint8_t> body) override
    {
        m_sent.push_back({connection, opcode, {body.begin(), body.end()}});
    }

    std::optional<MenuLocalPlayer> GetLocalPlayer() const override { return m_local; }
    std::optional<MenuPlayer> GetPlayer(std::int32_t index) const override
    {
        auto found = m_players.find(index);
        return found == m_players.end() ? std::nullopt : std::optional<MenuPlayer>(found->second);
    }
    // Needs the exact name, then goes through GetPlayer. A name whose index is absent from
    // m_players therefore finds nobody.
    std::optional<MenuPlayer> FindPlayerByName(std::string_view name) const override
    {
        auto found = m_playerNames.find(std::string(name));
        return found == m_playerNames.end() ? std::nullopt : GetPlayer(found->second);
    }
    void SetMinimapDestination(std::int32_t fineX, std::int32_t fineZ) override { m_destinations.push_back({fineX, fineZ}); }
    void MarkPendingUpdate(std::int32_t kind, std::int32_t id) override { m_pendingMarks.push_back({kind, id}); }
    bool AreWorldMarkersEnabled() const override { return m_markersEnabled; }
    void FadeOutWorldMarkers() override { ++m_fadeOuts; }
    // Reduces the target to whether there was one, so the record does not keep it alive.
    void CreateWorldMarker(std::int32_t level, std::int32_t fineX, std::int32_t fineZ,
                           const kor::shared_ptr<MiniMenuTarget>& target, std::int32_t style) override
    {
        m_markers.push_back({level, fineX, fineZ, static_cast<bool>(target), style});
    }
    void RunConsoleTeleport(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) override
    {
        m_teleports.push_back({level, tileX, tileZ});
    }
    bool OpenUrl(const std::string& url) override
    {
        m_opened.push_back(url);
        return true;
    }
    std::string EncodeForm(std::string_view text) const override;
    bool IsOpenableAddress(std::string_view url) const override;

    // Fires exactly the given bindings from now on.
    void Fire(std::initializer_list<MenuBinding> bindings) { m_firing = bindings; }
    // A mouse event at (x, y) interface units (= pixels) with bindings firing.
    void Click(float x, float y, std::initializer_list<MenuBinding> bindings)
    {
        // Fills both coordinate pairs from the same point; the integer pair drops the fraction.
        // The pointer moves along, so hover and click agree.
        m_event = MenuMouseEvent{x, y, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
        m_pointerX = x;
        m_pointerY = y;
        Fire(bindings);
    }
    // Leaves the pointer where it was; MoveTo builds on this to move without a click.
    void NoEvent()
    {
        m_event.reset();
        m_firing.clear();
    }
    void MoveTo(float x, float y)
    {
        NoEvent();
        m_pointerX = x;
        m_pointerY = y;
    }

    InterfaceManager& m_manager;
    std::int32_t m_language = 0;
    // Neither 20 nor 23, so TargetComponent picks the game connection unless a test changes the
    // state.
    std::int32_t m_mainState = 30;
    std::uint32_t m_tickCounter = 1;
    std::int32_t m_screenWidth = 800;
    std::int32_t m_screenHeight = 600;
    std::optional<MenuMouseEvent> m_event;
    float m_pointerX = 0.0f;
    float m_pointerY = 0.0f;
    std::set<MenuBinding> m_firing;
    // The actions test bit 4 for their flag; 5 adds the bit that a privileged player needs to
    // teleport.
    std::uint32_t m_modifiers = 0;
    bool m_menuOnClick = false;
    MiniMenuSettings m_settings{false, -1, -1, -1, 7};
    std::int32_t m_fontId = 7;
    MenuFontMetrics m_font{0, 12, 4, 11};
    std::int32_t m_charWidth = 6;
    InterfaceCanvas* m_canvas = nullptr;  // also draws fills and outlines there when set
    bool m_fontReady = true;
    // Empty at first, so MiniMenuView starts with its flat header and no frame until a test adds
    // sprite ids.
    std::set<std::int32_t> m_loadedSprites;
    // Counts every request, loaded or not, which lets a test show that a fetched sprite is not
    // asked for again.
    std::int32_t m_spriteRequests = 0;
    std::vector<Drawn> m_drawn;
    bool m_definitionsReady = true;
    std::int32_t m_crossTicks = 0;  // how long a click cross animates
    std::int32_t m_defaultCrossSet = -1;
    std::vector<std::int32_t> m_releasedCrossSets;
    std::map<std::int32_t, MenuItemInfo> m_items;
    std::map<std::int32_t, std::int32_t> m_questIcons;
    std::map<std::int32_t, std::int32_t> m_paramDefaults;
    std::map<std::int32_t, std::string> m_wikiTexts;
    std::vector<Trigger> m_triggers;
    // Receives 39 when TargetComponent runs its hook.
    std::vector<std::uint8_t> m_hookRuns;
    std::set<MenuConnection> m_connected{MenuConnection::Game};
    std::vector<Sent> m_sent;
    // Unset by default; walking, facing and the destination step of an entry do nothing further
    // until a test supplies a local player with an entity.
    std::optional<MenuLocalPlayer> m_local;
    std::map<std::int32_t, MenuPlayer> m_players;
    // Maps a name to an index in m_players; both maps need an entry for a lookup by name to
    // succeed.
    std::map<std::string, std::int32_t> m_playerNames;
    std::vector<std::array<std::int32_t, 2>> m_destinations;
    std::vector<std::array<std::int32_t, 2>> m_pendingMarks;
    bool m_markersEnabled = true;
    std::int32_t m_fadeOuts = 0;
    std::vector<Marker> m_markers;
    std::vector<std::array<std::int32_t, 3>> m_teleports;
    std::vector<std::string> m_opened;
};

// A world thing a line acts on.
class FakeTarget final : public MiniMenuTarget {
public:
    FakeTarget(float x, float z, std::int32_t level = 0) : m_x(x), m_z(z), m_level(level) {}
    void MarkHovered(std::uint32_t tick) override { m_hovered.push_back(tick); }
    void MarkChosen(std::uint32_t tick) override { m_chosen.push_back(tick); }
    std::int32_t GetLevel() const override { return m_level; }
    float GetFineX() const override { return m_x; }
    float GetFineZ() const override { return m_z; }
    float m_x, m_z;
    std::int32_t m_level;
    std::vector<std::uint32_t> m_hovered;
    std::vector<std::uint32_t> m_chosen;
};

}  // namespace kor::ui::testing
