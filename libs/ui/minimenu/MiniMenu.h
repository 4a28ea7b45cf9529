#pragma once

#include "core/ObjectPool.h"
#include "core/SharedPtr.h"
#include "ui/InterfaceSides.h"
#include "ui/components/ItemViews.h"
#include "ui/minimenu/HandleList.h"
#include "ui/minimenu/MiniMenuHost.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kor::ui {

class Component;
class GameViewEntity;
class GameViewWorld;
struct MenuSceneView;
struct MenuParam;
struct MiniMenuEntry;
using MiniMenuEntryHandle = kor::shared_ptr<MiniMenuEntry>;

// One action a menu line runs: its function (empty: nothing runs), its rank (1000 or more sinks
// below every other line) and the kind of thing it acts on (0 none, 1 interface component, 2 ground
// item, 3 scenery, 4 NPC, 7 other player, 8 local player, 9 map element).
struct MiniMenuAction {
    std::function<void(const MiniMenuEntryHandle&)> m_run;
    std::int32_t m_rank = 0;
    std::int32_t m_targetKind = 0;
};

// Where a scenery target stands, for the script commands of the scripted menu.
struct SceneryLocator {
    virtual ~SceneryLocator() = default;
    std::int32_t level = 0;
    std::int32_t tileX = 0;
    std::int32_t tileZ = 0;
    std::int32_t shape = 0;
    std::int32_t rotation = 0;
    std::array<float, 4> rotationQuat{0.0f, 0.0f, 0.0f, 1.0f};
    std::array<float, 4> offset{};
    std::array<float, 3> scale{1.0f, 1.0f, 1.0f};
    std::int32_t definitionId = -1;
    kor::shared_ptr<MiniMenuTarget> handle;
    std::int32_t field = -1;
    std::int32_t flag = 0;
};

// The static action descriptors.
namespace menu_actions {
extern MiniMenuAction WalkHere, FaceHere, TargetTile, WikiSearch, CancelMenu, SelectTarget, ContinueComponent,
    ComponentOption, ComponentOptionLow, TargetComponent, TargetObject, TargetNpc, TargetGroundItem, TargetPlayer,
    TargetSelf;
extern std::array<MiniMenuAction, 6> ObjectOptions, NpcOptions, NpcOptionsLow, GroundItemOptions;
extern std::array<MiniMenuAction, 10> PlayerOptions, PlayerOptionsLow;
extern std::array<MiniMenuAction, 5> MapElementOptions;
bool IsTargeting(const MiniMenuAction* action);
}  // namespace menu_actions

// The ordering rule: true when b ranks 1000 or more; else false when a does; else true when a is a
// targeting action; else false when b is one; else true.
bool RanksAbove(const MiniMenuAction* a, const MiniMenuAction* b);

// One line of the menu.
struct MiniMenuEntry {
    std::string m_targetText;
    std::string m_optionText;
    std::int32_t m_priorityClass = 3;
    const MiniMenuAction* m_action = &menu_actions::CancelMenu;
    std::int32_t m_cursor = -1;
    std::int32_t m_param1 = -1;
    std::int32_t m_param2 = -1;
    std::int32_t m_param3 = 0;
    std::int32_t m_param4 = 0;
    bool m_enabled = true;
    bool m_showShortcutIcon = false;
    std::int32_t m_targetLevel = 0;
    std::int32_t m_groupId = -1;
    bool m_standalone = false;
    std::string m_suffixText;
    std::vector<std::int32_t> m_icons;
    SceneryLocator m_sceneryLocator;
    kor::shared_ptr<MiniMenuTarget> m_target;
};

// One row of a grouped menu: the entries sharing a target, first = top row of its submenu.
struct MiniMenuGroup {
    std::string m_title;
    HandleList<MiniMenuEntryHandle, 16> m_entries;
    std::int32_t m_count = 0;
};
using MiniMenuGroupHandle = kor::shared_ptr<MiniMenuGroup>;

using EntryList = HandleList<MiniMenuEntryHandle, 48>;

class MiniMenu;

// What draws the menu: the default flat look or the script-styled one.
class MiniMenuViewBase {
public:
    MiniMenuViewBase(MiniMenu& menu, MiniMenuHost& host) : m_menu(menu), m_host(host) {}
    virtual ~MiniMenuViewBase() = default;
    virtual void Draw(const std::array<std::int32_t, 4>& menuRect, const EntryList& entries, bool grouped,
                      const std::array<std::int32_t, 4>& submenuRect, const MiniMenuGroupHandle& submenuGroup,
                      const std::vector<MiniMenuGroupHandle>& groups) = 0;
    virtual void DrawFlat(const std::array<std::int32_t, 4>& menuRect, const EntryList& entries, bool grouped) = 0;
    virtual void OnFontLoaded();

    // The font (loading it lazily; the default menu font until one is set); none while not loaded.
    std::optional<MenuFontMetrics> GetFont();
    std::int32_t GetHeaderHeight() const { return m_fontId == -1 ? 37 : m_font.ascent + 6; }
    // The header H of the rows: the ascent with a font id, else 31.
    std::int32_t GetHeader() const { return m_fontId == -1 ? 31 : m_font.ascent; }

    std::int32_t m_fontId = -1;
    bool m_fontLoaded = false;
    MenuFontMetrics m_font;
    std::int32_t m_rowHeight = 0;
    std::int32_t m_hoverAbove = 3;
    std::int32_t m_hoverBelow = 13;

protected:
    void DrawRow(float px, float py, const std::array<std::int32_t, 4>& rect, std::int32_t rowTop,
                 const MiniMenuEntry& entry, std::uint32_t colour, std::uint32_t hoverColour);

    MiniMenu& m_menu;
    MiniMenuHost& m_host;
};

class DefaultMiniMenuView final : public MiniMenuViewBase {
public:
    using MiniMenuViewBase::MiniMenuViewBase;
    void Draw(const std::array<std::int32_t, 4>& menuRect, const EntryList& entries, bool grouped,
              const std::array<std::int32_t, 4>&, const MiniMenuGroupHandle&,
              const std::vector<MiniMenuGroupHandle>&) override
    {
        DrawFlat(menuRect, entries, grouped);
    }
    void DrawFlat(const std::array<std::int32_t, 4>& menuRect, const EntryList& entries, bool grouped) override;
};

class MiniMenuView final : public MiniMenuViewBase {
public:
    struct SpriteRecord {
        std::int32_t id = -1;
        std::int32_t width = 0;
        std::int32_t height = 0;
        kor::shared_ptr<MenuSprite> sprite;
    };
    using MiniMenuViewBase::MiniMenuViewBase;
    void Draw(const std::array<std::int32_t, 4>& menuRect, const EntryList& entries, bool grouped,
              const std::array<std::int32_t, 4>& submenuRect, const MiniMenuGroupHandle& submenuGroup,
              const std::vector<MiniMenuGroupHandle>& groups) override;
    void DrawFlat(const std::array<std::int32_t, 4>& menuRect, const EntryList& entries, bool grouped) override
    {
        Draw(menuRect, entries, grouped, {}, {}, {});
    }
    // The styling command's twelve arguments.
    void Style(const std::array<std::int32_t, 12>& arguments);

    std::uint32_t m_menuColour = 0;
    std::uint32_t m_highlightColour = 0;
    SpriteRecord m_titleCap;
    SpriteRecord m_titleMiddle;
    SpriteRecord m_sideEdge;
    SpriteRecord m_bottomEdge;
    SpriteRecord m_bottomCorner;
    std::int32_t m_textColour = 0;
    std::int32_t m_hoverTextColour = 0;

private:
    void Fetch(SpriteRecord& record);
    void DrawTitle(const std::array<std::int32_t, 4>& rect, std::string_view text);
    void DrawFrame(const std::array<std::int32_t, 4>& rect);
    void DrawGroupRow(float px, float py, const std::array<std::int32_t, 4>& rect, std::int32_t rowTop,
                      const MiniMenuGroup& group, std::uint32_t colour, std::uint32_t hoverColour);
};

// The player-option slots set by the server.
struct PlayerOptionSlot {
    std::string text;
    std::int32_t cursor = -1;
    bool deprioritised = false;
};

// The right-click menu: refilled every tick by the interface walk and the game view, ordered,
// opened, chosen from and drawn through its views. Main thread.
class MiniMenu : public MiniMenuSide {
public:
    static constexpr std::size_t kMaxEntries = 700;
    static constexpr std::int32_t kIconExpiryTicks = 200;

    explicit MiniMenu(MiniMenuHost& host);
    ~MiniMenu() override;
    MiniMenu(const MiniMenu&) = delete;
    MiniMenu& operator=(const MiniMenu&) = delete;

    virtual void LoadTexts();
    void Clear(bool dropRemembered);
    void AddEntry(std::string_view optionText, std::string_view targetText, std::int32_t cursor,
                  const MiniMenuAction& action, const kor::shared_ptr<MiniMenuTarget>& target, std::int32_t param1,
                  std::int32_t param2, std::int32_t param3, std::int32_t param4, std::int32_t groupId,
                  bool standalone, bool remember, std::span<const std::int32_t> icons, bool primaryOnly,
                  std::int32_t priorityClass);
    MiniMenuEntryHandle* InsertEntry(const MiniMenuEntryHandle& entry, bool remember, bool primaryOnly);
    void AddComponentEntries(const kor::shared_ptr<Component>& component) override;
    // Drops the entries acting on components of interface interfaceId from the main and primary-only lists.
    void RemoveInterfaceEntries(std::int32_t interfaceId) override;
    const std::string& GetComponentOption(const Component& component, std::int32_t index) const;
    std::vector<std::int32_t> CollectQuestIcons(std::span<const std::int32_t> quests);
    void Update();
    void Open(float x, float y);
    void OpenSubmenu(const MiniMenuGroupHandle& group, std::int32_t y);
    void Close(bool scriptArgument);
    void CloseSubmenu() { m_submenu = {}; }
    void Choose(const MiniMenuEntryHandle& entry, float x, float y);
    bool RunPendingChoice(float x, float y) override;
    bool Covers(float x, float y) const override;
    std::int32_t RowAt(float y, std::int32_t count, std::int32_t top);
    std::string GetEntryText(const MiniMenuEntry& entry) const;
    std::int32_t MeasureEntry(const MiniMenuEntry& entry, std::int32_t fontId);
    kor::shared_ptr<MenuSprite> GetIconSprite(std::int32_t spriteId);
    void GetMouseOverText(std::string& out);
    std::int32_t GetCursor();
    void CreateView();
    void PlaceGroup(const MiniMenuGroupHandle& group);
    // The interface drawing's step: the open native menu through the current view.
    void DrawOpenMenu();
    // Every frame, whatever the menu's state: the click cross, dropped once its animation is over.
    void DrawClickCross();
    // The walk's Clear (not dropping remembered entries).
    void Clear() override { Clear(false); }
    bool IsOpen() const override { return m_open; }
    // The entries of the current build (or of the open menu), first added first.
    const EntryList& GetEntries() const { return m_entries; }
    // The entries kept across the walks of one frame (a walk's Clear keeps them): the ordinary ones,
    // or those shown only as the primary entry.
    const EntryList& GetRememberedEntries(bool primaryOnly) const
    {
        return primaryOnly ? m_rememberedPrimaryOnly : m_rememberedEntries;
    }
    bool IsScripted() const override { return m_scripted; }
    // Scripted mode (an open menu is closed with Close(true) first).
    void SetScripted(bool scripted) override;
    std::int32_t GetWikiMask() const override { return m_wikiMask; }
    void SetWikiMask(std::int32_t mask) override { m_wikiMask = mask; }
    std::string GetWikiAddress() const override { return m_wikiUrl; }
    void SetWikiAddress(const std::string& address) override { m_wikiUrl = address; }
    bool GetScriptFlag() const override { return m_scriptFlag; }
    void SetScriptFlag(bool flag) override { m_scriptFlag = flag; }
    // What scripts choose of the click cross: the selected sprite set (-1: the host's default set),
    // the ticks each frame shows (at least 1) and the fade.
    struct ClickCrossLook {
        std::int32_t selectedSet = -1;
        std::int32_t ticksPerFrame = 5;
        bool fade = false;
    };
    void ConfigureClickCross(std::int32_t set, std::int32_t ticks, bool fade) override;
    const ClickCrossLook& GetClickCrossLook() const { return m_clickCrossLook; }
    // The set the cross is drawn from: the selected one, else the host's default.
    std::int32_t GetClickCrossSet() const;

    // The actions' queries and sends without a menu line.
    bool IsOpenForComponent(std::int32_t packedId, std::int32_t subIndex);
    const MiniMenuEntryHandle& GetEntry(std::int32_t group, std::int32_t position) const;
    void SetDestination(std::int32_t fineX, std::int32_t fineZ, std::int32_t level);
    void SetDestinationOnEntity(const kor::shared_ptr<MiniMenuTarget>& target, std::int32_t level,
                                std::int32_t markerStyle);
    void SendPlayerTarget(std::int32_t playerIndex);
    void SendPlayerOptionByName(std::int32_t option, std::string_view name);
    // Ground-item option 1 to 6 without a menu line (menu open counts as 0); other options send nothing.
    void SendGroundItemOption(std::int32_t option, const kor::shared_ptr<MiniMenuTarget>& pile, std::int32_t level,
                              std::int32_t tileX, std::int32_t tileZ, std::int32_t itemId, std::int32_t priorityClass,
                              std::int32_t markerStyle);

    // The server's menu settings. A player option of slot 1 to 8 (another slot changes nothing):
    // its text (empty: none), cursor id (-1 none) and low priority; the slot that holds the
    // language's attack word is tracked. The walk option's text (the language's own when none) and
    // cursor id. The server flag.
    void SetPlayerOption(std::int32_t slot, std::string_view text, std::int32_t cursor, bool lowPriority);
    void SetWalkOption(std::optional<std::string_view> text, std::int32_t cursor);
    void SetServerFlag(bool flag) { m_serverFlag = flag; }
    // Slot 1 to 8.
    const PlayerOptionSlot& GetPlayerOption(std::int32_t slot) const
    {
        return m_playerOptions[static_cast<std::size_t>(std::clamp(slot, 1, 8) - 1)];
    }
    // The slot (1 to 8) holding the attack word; -1 none.
    std::int32_t GetAttackSlot() const { return m_attackSlot; }
    const std::string& GetWalkText() const { return m_walkHereText; }
    std::int32_t GetWalkCursor() const { return m_walkHereCursor; }
    bool GetServerFlag() const { return m_serverFlag; }

    // The game view's lines (the world may be null: no lines).
    void SetGameViewWorld(GameViewWorld* world) { m_world = world; }
    GameViewWorld* GetGameViewWorld() const { return m_world; }
    void AddGameViewEntries(std::int32_t mouseX, std::int32_t mouseY, std::int32_t viewWidth, std::int32_t viewHeight);
    float FindGroundHit(const MenuSceneView& view, const std::array<float, 3>& a, const std::array<float, 3>& b,
                        std::int32_t depth);
    void AddWalkHereEntry(std::int32_t tileX, std::int32_t tileZ, std::int32_t source);
    void AddEntityEntries(const kor::shared_ptr<GameViewEntity>& player, std::uint32_t stamp);
    void AddNpcEntries(const kor::shared_ptr<GameViewEntity>& npc, bool primaryOnly, std::uint32_t stamp);
    void AddNpcOptionEntry(const kor::shared_ptr<GameViewEntity>& npc, std::int32_t index, std::int32_t cursor,
                           std::string_view target, std::string_view option, bool lowered,
                           std::span<const std::int32_t> icons, bool primaryOnly, std::int32_t priorityClass);
    void AddObjectEntries(const kor::shared_ptr<GameViewEntity>& object);
    void AddGroundItemEntries(const kor::shared_ptr<GameViewEntity>& pile);
    void AddWikiEntry(std::string_view text, const kor::shared_ptr<MiniMenuTarget>& target, std::int32_t p2,
                      std::int32_t p3, std::int32_t p4, std::int32_t groupId, bool remember);
    // The level colour tag for a level difference (local - other).
    static const char* LevelColour(std::int32_t diff);

    // The language text of index (title, face here, cancel, separator, more options, continue,
    // level, self, attack, examine, skill, walk here).
    std::string_view Text(std::size_t index) const { return m_texts[index]; }
    MiniMenuViewBase& GetView() { return *m_view; }
    MiniMenuHost& GetHost() { return m_host; }

    MiniMenuHost& m_host;
    std::array<const char*, 12> m_texts{};
    bool m_open = false;
    bool m_grouped = false;
    bool m_faceHereMode = false;
    MiniMenuGroupHandle m_submenu;
    MiniMenuEntryHandle m_cancelEntry;
    EntryList m_entries;
    EntryList m_primaryOnlyEntries;
    EntryList m_ordinaryPartition;
    EntryList m_targetingPartition;
    EntryList m_rememberedEntries;
    EntryList m_rememberedPrimaryOnly;
    EntryList m_snapshot;
    std::vector<std::pair<std::int32_t, std::map<std::string, MiniMenuGroupHandle, std::less<>>>> m_groupIndex;
    std::vector<MiniMenuGroupHandle> m_groups;
    std::int32_t m_groupThreshold = -1;
    std::array<std::int32_t, 4> m_menuRect{};
    std::array<std::int32_t, 4> m_submenuRect{};
    MiniMenuEntryHandle m_primary;
    MiniMenuEntryHandle m_top;
    MiniMenuEntryHandle m_second;
    MiniMenuEntryHandle m_emptyEntry;
    bool m_scripted = false;
    std::vector<MiniMenuEntryHandle> m_scriptedEntries;
    std::vector<MiniMenuGroupHandle> m_scriptedGroups;
    bool m_scriptedOpen = false;
    bool m_skipOnce = false;
    std::int32_t m_pendingKind = 0;
    MiniMenuEntryHandle m_pendingEntry;
    struct ClickCross {
        std::int32_t kind = 0;
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t age = 0;
    } m_clickCross;
    ClickCrossLook m_clickCrossLook;
    float m_lastChosenPosition[2] = {0.0f, 0.0f};
    std::unique_ptr<MiniMenuView> m_styledView;
    std::unique_ptr<DefaultMiniMenuView> m_defaultView;
    MiniMenuViewBase* m_view = nullptr;
    std::array<const MiniMenuAction*, 20> m_playerOptionActions{};
    std::array<PlayerOptionSlot, 8> m_playerOptions;
    std::int32_t m_attackSlot = -1;
    std::array<const MiniMenuAction*, 6> m_groundItemActions{};
    std::array<const MiniMenuAction*, 6> m_objectActions{};
    std::string m_walkHereText;
    std::int32_t m_walkHereCursor = -1;
    std::string m_faceHereText;
    std::int32_t m_faceHereCursor = -1;
    std::int32_t m_wikiMask = 15;
    std::string m_wikiUrl;
    bool m_scriptFlag = false;
    bool m_serverFlag = false;
    std::vector<std::int32_t> m_wikiIcons{-1};
    float m_pickPosition[3] = {0.0f, 0.0f, 0.0f};
    struct IconSlot {
        kor::shared_ptr<MenuSprite> sprite;
        std::uint64_t lastUse = 0;
        std::list<std::int32_t>::iterator recency;
    };
    std::unordered_map<std::int32_t, IconSlot> m_iconCache;
    std::list<std::int32_t> m_iconRecency;
    std::uint64_t m_tick = 0;
    GameViewWorld* m_world = nullptr;
    // Wiki addresses refused once (each logged once).
    std::vector<std::string> m_refusedWikiAddresses;

private:
    void RegisterActions();
    MiniMenuGroupHandle FindOrMakeGroup(const MiniMenuEntry& entry);
    void UpdateOpen(float px, float py);
    void UpdateClosed(float px, float py, bool haveEvent, const MenuMouseEvent& event);
    bool IsBusy() const;
    std::int32_t MeasureGroup(const MiniMenuGroup& group, std::int32_t fontId);
    // The target parameter rule for a definition's parameter table.
    bool ParamRuleAllows(const std::vector<MenuParam>* table, bool isPlayer);
    // The display text of the mouse-over text: option, target and suffix joined by single spaces.
    static std::string DisplayText(const MiniMenuEntry& entry);
};

// The mouse-over text components' view of the menu; without a menu attached it is closed and its
// text empty.
class MiniMenuMouseOver final : public MouseOverSource {
public:
    void Attach(MiniMenu* menu) { m_menu = menu; }
    bool IsOpenNormally() const override { return m_menu && m_menu->IsOpen() && !m_menu->IsScripted(); }
    void GetMouseOverText(std::string& out) const override
    {
        if (m_menu)
            m_menu->GetMouseOverText(out);
        else
            out.clear();
    }

private:
    MiniMenu* m_menu = nullptr;
};

// The menu's default wiki search address.
inline constexpr std::string_view kDefaultWikiUrl =
    "https://wiki.invalid/w/Special:Search?utm_source=skgame&utm_medium=sk3&utm_campaign=minimenu&search=";

}  // namespace kor::ui

KOR_OBJECT_POOL_TRAITS(kor::ui::MiniMenuEntry, 256, true);
KOR_OBJECT_POOL_TRAITS(kor::ui::MiniMenuGroup, 128, true);
