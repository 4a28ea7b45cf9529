// The mini menu: entries and groups, the per-tick ordering, the bindings, opening and choosing, the
// scripted mode, the mouse-over text, the cursor and the entries of interface components.
#include "ui/minimenu/MiniMenu.h"

#include "ui/InterfaceManager.h"
#include "ui/components/Component.h"
#include "ui/components/HookProperties.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kor::ui {

namespace {

// These values index the columns of kMenuTexts, so their order has to match the order of the
// twelve strings in each language row; a new text needs an enumerator and a string at the same
// place in every row.
enum TextIndex : std::size_t {
    kTitle, kFaceHere, kCancel, kSeparator, kMoreOptions, kContinue, kLevel, kSelf, kAttack, kExamine, kSkill, kWalkHere
};

// By language 0 to 6 (4 and 5 empty).
constexpr std::array<std::array<const char*, 12>, 7> kMenuTexts = {{
    {"Choose Option", "Face here", "Cancel", " ", " more options", "Continue", "level: ", "Self", "Attack", "Examine",
     "skill: ", "Walk here"},
    {"W\xC3\xA4hl eine Option", "Hierhin drehen", "Abbrechen", ": ", " weitere Optionen", "Weiter", "Stufe: ", "Mich",
     "Angreifen", "Untersuchen", "Fertigkeit: ", "Hierhin gehen"},
    {"Choisir une option", "Regarder dans cette direction", "Annuler", " ", " autres options", "Continuer", "niveau ",
     "Moi", "Attaquer", "Examiner", "comp\xC3\xA9tence ", "Atteindre"},
    {"Selecionar op\xC3\xA7\xC3\xA3o", "Virar para c\xC3\xA1", "Cancelar", " ", " mais op\xC3\xA7\xC3\xB5" "es", "Continuar",
     "n\xC3\xADvel: ", "Eu", "Atacar", "Examinar", "habilidade: ", "Caminhar para c\xC3\xA1"},
    {"", "", "", "", "", "", "", "", "", "", "", ""},
    {"", "", "", "", "", "", "", "", "", "", "", ""},
    {"Seleccionar opci\xC3\xB3n", "Girar hacia ac\xC3\xA1", "Cancelar", " ", " m\xC3\xA1s opciones", "Continuar", "nivel: ",
     "M\xC3\xAD", "Atacar", "Examinar", "habilidad: ", "Venir ac\xC3\xA1"},
}};

// The rectangle is left, top, width, height, and its edges count as inside. The sums are done in
// double so that large coordinates cannot overflow. With {10, 20, 100, 50} and a margin of 10, x
// from 0 to 120 and y from 10 to 80 are accepted. A NaN coordinate fails the comparisons and so
// lies outside.
bool InsideRect(const std::array<std::int32_t, 4>& rect, float x, float y, std::int32_t margin)
{
    const double left = static_cast<double>(rect[0]) - margin;
    const double top = static_cast<double>(rect[1]) - margin;
    const double right = static_cast<double>(rect[0]) + rect[2] + margin;
    const double bottom = static_cast<double>(rect[1]) + rect[3] + margin;
    return x >= left && x <= right && y >= top && y <= bottom;
}

// Truncation toward zero that never sees NaN or a value out of range.
std::int32_t ToInt(float value)
{
    // NaN is the one value that differs from itself, and converting it to an integer would be
    // undefined.
    if (!(value == value))
        return 0;
    // As a float this literal rounds up to 2147483648, so the test catches exactly the values that
    // no longer fit, and the largest float below it still converts.
    if (value >= 2147483647.0f)
        return 2147483647;
    if (value <= -2147483648.0f)
        return -2147483647 - 1;
    return static_cast<std::int32_t>(value);
}

// The component stores its sub-index unsigned, with 0xffff for none; the menu's parameters use -1
// for that.
std::int32_t SubIndexOfComponent(const Component& component)
{
    return component.m_subIndex == 0xffff ? -1 : component.m_subIndex;
}

// The addition is done unsigned because signed overflow is undefined. The wider operand is reduced
// to its low 32 bits first, so the sum wraps modulo 2^32.
std::int32_t WrapAdd(std::int32_t a, std::int64_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

}  // namespace

// Tells whether a belongs before b in a group or in the list of groups, which both run from
// highest to lowest. Ranks of 1000 and up go last, targeting actions go first. Equals answer true
// in both directions, which puts a newcomer ahead of its peers; for the same reason this is no
// strict ordering and must not be handed to std::sort.
bool RanksAbove(const MiniMenuAction* a, const MiniMenuAction* b)
{
    if (b->m_rank >= 1000)
        return true;
    if (a->m_rank >= 1000)
        return false;
    if (menu_actions::IsTargeting(a))
        return true;
    if (menu_actions::IsTargeting(b))
        return false;
    return true;
}

MiniMenu::MiniMenu(MiniMenuHost& host) : m_host(host), m_wikiUrl(kDefaultWikiUrl)
{
    // Indexes 0 to 9 hold the ordinary player actions and 10 to 19 their low-priority twins, so
    // adding 10 to an index switches between the two.
    for (std::size_t i = 0; i < 10; ++i) {
        m_playerOptionActions[i] = &menu_actions::PlayerOptions[i];
        m_playerOptionActions[i + 10] = &menu_actions::PlayerOptionsLow[i];
    }
    for (std::size_t i = 0; i < 6; ++i) {
        m_groundItemActions[i] = &menu_actions::GroundItemOptions[i];
        m_objectActions[i] = &menu_actions::ObjectOptions[i];
    }
    RegisterActions();
    m_defaultView = std::make_unique<DefaultMiniMenuView>(*this, m_host);
    m_styledView = std::make_unique<MiniMenuView>(*this, m_host);
    // The view in use is a plain pointer into one of the two owned views, so whoever replaces an
    // owned view has to redirect it, as CreateView does.
    m_view = m_defaultView.get();
    m_texts = kMenuTexts[0];
    // Until LoadTexts runs, the texts are empty strings rather than null, so they can be compared
    // and appended at once.
    for (const char*& text : m_texts)
        text = "";
}

// Copies the host language's row, with a language outside 0 to 6 falling back to 0, then rebuilds
// what was derived from the old texts. Calling it empties the menu and forgets the remembered
// entries too.
void MiniMenu::LoadTexts()
{
    std::int32_t language = m_host.GetLanguage();
    if (language < 0 || language > 6)
        language = 0;
    m_texts = kMenuTexts[static_cast<std::size_t>(language)];
    m_walkHereText = m_texts[kWalkHere];
    m_faceHereText = m_texts[kFaceHere];
    m_cancelEntry = ObjectPool<MiniMenuEntry>::MakeShared();
    m_cancelEntry->m_optionText = m_texts[kCancel];
    // This has to follow the creation of the new Cancel entry, because Clear puts m_cancelEntry
    // back as the first line; done earlier, the list would still hold the entry in the old
    // language.
    Clear(true);
}

// Slots are numbered from 1, so slot 1 is stored at index 0; a slot outside the table is ignored.
void MiniMenu::SetPlayerOption(std::int32_t slot, std::string_view text, std::int32_t cursor, bool lowPriority)
{
    if (slot < 1 || slot > static_cast<std::int32_t>(m_playerOptions.size()))
        return;
    PlayerOptionSlot& option = m_playerOptions[static_cast<std::size_t>(slot - 1)];
    option.text = text;
    option.cursor = cursor;
    option.deprioritised = lowPriority;
    const std::string_view attack = m_texts[kAttack] ? m_texts[kAttack] : "";
    // m_attackSlot names the slot whose text is the attack verb. The slot that holds it keeps it
    // while its text stays the same, even if another slot gets that text too. Once it is renamed
    // the field drops to -1, and the next call that sets the attack text claims it.
    if (m_attackSlot == slot && text != attack)
        m_attackSlot = -1;
    else if (m_attackSlot == -1 && text == attack)
        m_attackSlot = slot;
}

void MiniMenu::SetWalkOption(std::optional<std::string_view> text, std::int32_t cursor)
{
    // No text brings back the language's default, while a present but empty text is kept as empty.
    m_walkHereText = text ? std::string(*text) : std::string(m_texts[kWalkHere] ? m_texts[kWalkHere] : "");
    m_walkHereCursor = cursor;
}

// Empties both entry lists and the groups and closes the menu. The remembered lists survive unless
// dropRemembered is set. After LoadTexts has run, the list is left with the Cancel entry, which is
// why the rest of the code treats a count of one as nothing to choose.
void MiniMenu::Clear(bool dropRemembered)
{
    m_open = false;
    m_groupIndex.clear();
    m_groups.clear();
    m_entries.clear();
    m_ordinaryPartition.clear();
    m_targetingPartition.clear();
    m_primaryOnlyEntries.clear();
    m_submenu = {};
    if (dropRemembered) {
        m_rememberedEntries.clear();
        m_rememberedPrimaryOnly.clear();
    }
    // Cancel goes in first, at the opposite end from the primary entry, which is taken from the
    // back. Before LoadTexts there is no such entry and the list stays empty.
    if (m_cancelEntry)
        InsertEntry(m_cancelEntry, false, false);
}

// Builds an entry from the arguments and hands it to InsertEntry, which files it in a list and in
// a group. The action is kept as a pointer, so the descriptor passed in has to outlive the entry.
void MiniMenu::AddEntry(std::string_view optionText, std::string_view targetText, std::int32_t cursor,
                        const MiniMenuAction& action, const kor::shared_ptr<MiniMenuTarget>& target,
                        std::int32_t param1, std::int32_t param2, std::int32_t param3, std::int32_t param4,
                        std::int32_t groupId, bool standalone, bool remember, std::span<const std::int32_t> icons,
                        bool primaryOnly, std::int32_t priorityClass)
{
    // While an unscripted menu is open its lines are frozen, because clicks are turned into list
    // indexes by row and a late entry would shift them. At kMaxEntries further entries are dropped
    // without notice.
    if ((m_open && !m_scripted) || m_entries.size() >= kMaxEntries)
        return;
    // A cursor of -1 stands for the interface manager's current one and is resolved now, so later
    // changes to it do not reach this entry.
    if (cursor == -1)
        cursor = m_host.GetInterfaces().m_cursor;
    // The result is dropped on purpose: the call puts the sprites in the icon cache before
    // MeasureEntry needs their widths.
    for (std::int32_t icon : icons)
        GetIconSprite(icon);
    // Class 3 asks for the class to be worked out from the option text: attack gives 0, examine 1,
    // anything else 2. The comparison uses the loaded language, so the option must be in that
    // language as well. Other values are stored as passed.
    if (priorityClass == 3) {
        if (optionText == m_texts[kAttack])
            priorityClass = 0;
        else if (optionText == m_texts[kExamine])
            priorityClass = 1;
        else
            priorityClass = 2;
    }
    MiniMenuEntryHandle entry = ObjectPool<MiniMenuEntry>::MakeShared();
    entry->m_targetText = targetText;
    entry->m_optionText = optionText;
    entry->m_action = &action;
    entry->m_cursor = cursor;
    entry->m_param1 = param1;
    entry->m_param2 = param2;
    entry->m_param3 = param3;
    entry->m_param4 = param4;
    entry->m_enabled = true;
    entry->m_showShortcutIcon = false;
    entry->m_groupId = groupId;
    entry->m_standalone = standalone;
    entry->m_target = target;
    entry->m_priorityClass = priorityClass;
    // In scripted mode the entry also carries a copy of where its target is, so this can be read
    // from the entry itself. For target kind 3 the tile comes from param3 and param4, the rest
    // from the target.
    if (m_scripted && target) {
        if (action.m_targetKind == 3) {
            SceneryLocator& locator = entry->m_sceneryLocator;
            locator.level = target->GetLevel();
            locator.tileX = param3;
            locator.tileZ = param4;
            locator.shape = target->GetShape();
            locator.rotation = target->GetRotation();
            locator.definitionId = target->GetDefinitionId();
            locator.field = -1;
            locator.flag = 1;
        } else if (action.m_targetKind == 2) {
            entry->m_targetLevel = target->GetLevel();
        }
    }
    entry->m_icons.assign(icons.begin(), icons.end());
    InsertEntry(entry, remember, primaryOnly);
}

// Entries share a group when both their group id and their target text agree. Two lines for
// "Goblin" with id 7 land together, while "Goblin" with id 8 gets a group of its own.
MiniMenuGroupHandle MiniMenu::FindOrMakeGroup(const MiniMenuEntry& entry)
{
    auto make = [&entry] {
        MiniMenuGroupHandle group = ObjectPool<MiniMenuGroup>::MakeShared();
        group->m_title = entry.m_targetText;
        return group;
    };
    // Such a group is not put in the index, so no later entry can join it.
    if (entry.m_standalone || entry.m_targetText.empty())
        return make();
    // m_groupIndex is a list of pairs kept sorted by group id, which is what lets a binary search
    // find the record.
    auto record = std::lower_bound(m_groupIndex.begin(), m_groupIndex.end(), entry.m_groupId,
                                   [](const auto& item, std::int32_t id) { return item.first < id; });
    if (record != m_groupIndex.end() && record->first == entry.m_groupId) {
        auto found = record->second.find(entry.m_targetText);
        if (found != record->second.end())
            return found->second;
    } else {
        // Inserting at the lower bound keeps the ids sorted. The returned iterator replaces the
        // old one, which the insertion may have invalidated.
        record = m_groupIndex.insert(record, {entry.m_groupId, {}});
    }
    MiniMenuGroupHandle group = make();
    record->second[entry.m_targetText] = group;
    return group;
}

// Files the entry twice: at the end of the main or the primary-only list, and by rank within its
// group. The returned pointer refers to the list's own slot, so it should not be kept across later
// changes to that list.
MiniMenuEntryHandle* MiniMenu::InsertEntry(const MiniMenuEntryHandle& entry, bool remember, bool primaryOnly)
{
    EntryList& list = primaryOnly ? m_primaryOnlyEntries : m_entries;
    list.push_back(entry);
    if (remember)
        (primaryOnly ? m_rememberedPrimaryOnly : m_rememberedEntries).push_back(entry);
    MiniMenuGroupHandle group = FindOrMakeGroup(*entry);
    // Walks past the lines the new one does not outrank. In a group of a targeting line T and an
    // ordinary line A, a new ordinary B does not outrank T but does pass its equal A, giving T, B,
    // A.
    std::size_t position = 0;
    while (position < group->m_entries.size() && !RanksAbove(entry->m_action, group->m_entries[position]->m_action))
        ++position;
    group->m_entries.insert(position, entry);
    // m_count mirrors the size of the group's list and is what the row arithmetic uses, so the two
    // must change together.
    ++group->m_count;
    // Groups are ordered by their first line, so the group needs moving only when that line is
    // new; this also covers a group just made.
    if (position == 0)
        PlaceGroup(group);
    return &list.back();
}

// Puts a group before the first group whose leading line it outranks, or last if there is none.
// Groups in m_groups must not be empty, since their first entries are read here.
void MiniMenu::PlaceGroup(const MiniMenuGroupHandle& group)
{
    // The group is taken out before the search, so that it is not compared with itself and does
    // not end up in the list twice. A new group is simply not found.
    auto standing = std::find(m_groups.begin(), m_groups.end(), group);
    if (standing != m_groups.end())
        m_groups.erase(standing);
    const MiniMenuAction* first = group->m_entries[0]->m_action;
    auto place = std::find_if(m_groups.begin(), m_groups.end(),
                              [first](const MiniMenuGroupHandle& g) { return RanksAbove(first, g->m_entries[0]->m_action); });
    m_groups.insert(place, group);
}

// Quests without an icon (-1) are skipped, so the result can be shorter than the input and does
// not line up with it by index. Before the definitions are ready it is empty.
std::vector<std::int32_t> MiniMenu::CollectQuestIcons(std::span<const std::int32_t> quests)
{
    std::vector<std::int32_t> icons;
    icons.reserve(quests.size());
    if (!m_host.AreDefinitionsReady())
        return icons;
    for (std::int32_t quest : quests) {
        const std::int32_t sprite = m_host.GetQuestIcon(quest);
        if (sprite != -1)
            icons.push_back(sprite);
    }
    return icons;
}

// The index is zero-based, and bit index + 1 of the event mask enables it, bit 0 being the
// continue option: index 0 needs bit 1, index 9 bit 10. A component without hooks, or with bit 8
// in its hook table, offers its options regardless of the mask. The static empty string allows a
// reference to be returned for an option that is not offered.
const std::string& MiniMenu::GetComponentOption(const Component& component, std::int32_t index) const
{
    static const std::string empty;
    const bool offered = !component.m_hooks || component.m_hooks->m_table.HasBit(8) ||
                         ((static_cast<std::uint32_t>(m_host.GetInterfaces().FindComponentEvents(component).mask) >>
                           (index + 1)) & 1u) != 0;
    return offered ? component.m_data.GetOption(index) : empty;
}

// The order of the steps is the order of the menu from the bottom up: entries are appended, Update
// keeps the order within each rank class, and the primary entry is taken from the back. Moving a
// step therefore changes which option a plain click chooses.
void MiniMenu::AddComponentEntries(const kor::shared_ptr<Component>& component)
{
    if (!component)
        return;
    InterfaceManager& manager = m_host.GetInterfaces();
    const Component& c = *component;
    const std::int32_t graphic = c.GetGraphicId();
    const std::int32_t subIndex = SubIndexOfComponent(c);
    const std::int32_t packedId = c.GetPackedId();
    // The id separates the sub-components of one parent so that their lines do not share a group
    // when the names agree. With packed id 1000, sub-index 2 gives 1010 and sub-index -1 gives
    // 995.
    const std::int32_t groupId = WrapAdd(packedId, 5LL * subIndex);
    const std::string name = c.m_data.GetOptionName();
    const MiniMenuSettings& settings = m_host.GetSettings();
    const bool wikiSet = settings.wikiSprite != -1 && settings.wikiCursor != -1;
    std::vector<std::int32_t> icons;
    // Fixes what these entries have in common. The sub-index goes to param3 and the packed id to
    // param4, where RemoveInterfaceEntries and IsOpenForComponent look for them; class 3 leaves
    // the priority to AddEntry.
    auto add = [&](std::string_view option, std::string_view target, std::int32_t cursor, const MiniMenuAction& action,
                   std::int32_t param1, std::int32_t param2, std::span<const std::int32_t> entryIcons) {
        AddEntry(option, target, cursor, action, {}, param1, param2, subIndex, packedId, groupId, false, false,
                 entryIcons, false, 3);
    };
    // 1. The item it shows.
    if (graphic > 0 && m_host.AreDefinitionsReady()) {
        if (std::optional<MenuItemInfo> item = m_host.FindItem(graphic)) {
            // These icons are reused by the option, target verb and continue entries below;
            // without an item they stay empty.
            icons = CollectQuestIcons(item->quests);
            if ((m_wikiMask & 4) && wikiSet) {
                m_wikiIcons[0] = settings.wikiSprite;
                add("Wiki", item->name, settings.wikiCursor, menu_actions::WikiSearch, -1, 0, m_wikiIcons);
            }
        }
    }
    const ComponentEvents events = manager.FindComponentEvents(c);
    // 2. Targeting.
    if (manager.m_targeting && (events.mask & (1 << 22)) && (manager.m_targetMask & 0x20)) {
        // With a parameter set, the component qualifies only if its value differs from the
        // parameter's default. If the host knows no default, the test is passed.
        bool qualifies = true;
        if (manager.m_targetParam != -1) {
            if (std::optional<std::int32_t> fallback = m_host.GetParamDefault(manager.m_targetParam))
                qualifies = ComponentData::GetParamInt(c.m_params.get(), manager.m_targetParam, *fallback) != *fallback;
        }
        if (qualifies) {
            // The verb is the option; what is used and the component make the target.
            const std::string target = manager.m_targetOptionText + " -> " + name;
            add(manager.m_targetText, target, manager.m_targetCursor, menu_actions::TargetComponent, graphic, 0, {});
        }
    }
    // Without filters nothing matches, so every offered option is added in the ordinary steps.
    auto filters = c.m_data.m_filters.get();
    auto matches = [&](std::int32_t index, bool second) {
        if (!filters)
            return false;
        return second ? c.m_data.OptionMatches(index, filters->secondMask, filters->secondText, filters->secondInvert,
                                               filters->secondExact)
                      : c.m_data.OptionMatches(index, filters->firstMask, filters->firstText, filters->firstInvert,
                                               filters->firstExact);
    };
    // Runs from the high index to the low one, so that the lowest option is added last and ends
    // nearest the top. Options caught by either filter are left out here; the second filter's come
    // back in step 6. The entry's param2 is the option number from 1, so indexes 9 to 5 become 10
    // to 6.
    auto addOptions = [&](std::int32_t high, std::int32_t low, const MiniMenuAction& action) {
        for (std::int32_t index = high; index >= low; --index) {
            const std::string& option = GetComponentOption(c, index);
            if (option.empty() || matches(index, false) || matches(index, true))
                continue;
            add(option, name, manager.GetOptionCursor(c, index), action, graphic, index + 1, icons);
        }
    };
    // 3. Options 10 to 6, below the ordinary ones.
    addOptions(9, 5, menu_actions::ComponentOptionLow);
    // 4. The target verb.
    const std::string& verb = manager.GetTargetText(c);
    // An unset target cursor of 0xffff becomes -1, which AddEntry replaces with the manager's
    // current cursor.
    if (!verb.empty())
        add(verb, name, c.m_targetCursor == 0xffff ? -1 : c.m_targetCursor, menu_actions::SelectTarget, graphic, 0,
            icons);
    // 5. Options 5 to 1.
    addOptions(4, 0, menu_actions::ComponentOption);
    // 6. The second filter's picks.
    if (filters && (filters->secondMask != 0 || !filters->secondText.empty())) {
        // Options 10 to 6 picked here use the ordinary action instead of the low one, and being
        // added late they stand above the options of steps 3 and 5. An option that the first
        // filter also matches stays hidden.
        for (std::int32_t index = 9; index >= 0; --index) {
            const std::string& option = GetComponentOption(c, index);
            if (!option.empty() && !matches(index, false) && matches(index, true))
                add(option, name, manager.GetOptionCursor(c, index), menu_actions::ComponentOption, graphic, index + 1,
                    icons);
        }
    }
    // 7. Continue.
    if (events.mask & 1) {
        // The component's own text wins over the language's default. The empty target text gives
        // the line a group of its own.
        const std::string_view text = c.m_data.m_text2.empty() ? std::string_view(m_texts[kContinue]) : c.m_data.m_text2.Get();
        add(text, "", -1, menu_actions::ContinueComponent, graphic, 0, icons);
    }
    // 8. The component's wiki text.
    if ((m_wikiMask & 8) && wikiSet) {
        // A script's link wins over the host's.
        const auto& scripted = c.m_data.m_extraTexts;
        const std::string wiki = scripted && !scripted->first.empty() ? scripted->first
                                                                      : m_host.GetComponentWikiText(packedId, subIndex);
        if (!wiki.empty()) {
            m_wikiIcons[0] = settings.wikiSprite;
            add("Wiki", wiki, settings.wikiCursor, menu_actions::WikiSearch, -1, 0, m_wikiIcons);
        }
    }
}

// Acts on entries of target kind 1, whose param4 is a packed component id with the interface in
// its upper 16 bits: 0x00950003 belongs to interface 0x95.
void MiniMenu::RemoveInterfaceEntries(std::int32_t interfaceId)
{
    for (EntryList* list : {&m_entries, &m_primaryOnlyEntries}) {
        // Going backwards means that an erase shifts only entries already looked at.
        for (std::size_t i = list->size(); i-- > 0;) {
            const MiniMenuEntry& entry = *(*list)[i];
            // The shift is done unsigned so that an id with the top bit set does not bring in sign
            // bits.
            if (entry.m_action->m_targetKind == 1 &&
                static_cast<std::int32_t>(static_cast<std::uint32_t>(entry.m_param4) >> 16) == interfaceId)
                list->erase(i);
        }
    }
}

// Looks the sprite up in the cache or requests it, and notes the use. m_iconRecency lists the ids
// from least to most recently used and each slot keeps an iterator to its own node, so the map and
// the list must be changed together.
kor::shared_ptr<MenuSprite> MiniMenu::GetIconSprite(std::int32_t spriteId)
{
    auto found = m_iconCache.find(spriteId);
    if (found != m_iconCache.end()) {
        // splice moves the node to the end without invalidating the iterator stored in the slot.
        m_iconRecency.splice(m_iconRecency.end(), m_iconRecency, found->second.recency);
        found->second.lastUse = m_tick;
    } else {
        IconSlot slot;
        slot.sprite = m_host.RequestSprite(spriteId);
        slot.lastUse = m_tick;
        m_iconRecency.push_back(spriteId);
        slot.recency = std::prev(m_iconRecency.end());
        found = m_iconCache.emplace(spriteId, std::move(slot)).first;
    }
    const kor::shared_ptr<MenuSprite>& sprite = found->second.sprite;
    // A sprite with id -1 stays in the cache but is reported as none, so callers need only a null
    // check.
    return sprite && sprite->id != -1 ? sprite : kor::shared_ptr<MenuSprite>();
}

// While a component, the world map or a scroll bar is being dragged, a click is stored for
// RunPendingChoice instead of being carried out.
bool MiniMenu::IsBusy() const
{
    InterfaceManager& manager = m_host.GetInterfaces();
    return !manager.m_dragComponent.Expired() || m_host.IsWorldMapPointerBusy() || !manager.m_scrollDrag.component.Expired();
}

// The order matters: the entries are sorted before the primary one is read from the back, and
// grouping is settled before a click can open the menu, since Open measures by it.
void MiniMenu::Update()
{
    ++m_tick;
    // Icons nobody else holds expire after 200 ticks without use.
    for (auto it = m_iconRecency.begin(); it != m_iconRecency.end();) {
        auto slot = m_iconCache.find(*it);
        // The list runs from oldest to newest use, so the first recent icon ends the scan. One
        // last used at tick 100 may go at tick 300.
        if (m_tick - slot->second.lastUse < static_cast<std::uint64_t>(kIconExpiryTicks))
            break;
        // A count of one is the cache's own reference. An icon still held elsewhere is passed over
        // and looked at again next tick.
        if (slot->second.sprite.UseCount() <= 1) {
            m_iconCache.erase(slot);
            it = m_iconRecency.erase(it);
        } else {
            ++it;
        }
    }
    if (m_clickCross.kind != 0)
        ++m_clickCross.age;
    // Ordering: deprioritised entries stay at the front, then the ordinary, then the targeting ones.
    m_ordinaryPartition.clear();
    m_targetingPartition.clear();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        MiniMenuEntryHandle& entry = m_entries[i];
        // A stable three-way split that compacts in place. From targeting T, low L and ordinary O,
        // T and O are moved out, L slides to index 0, and O then T are appended, giving L, O, T
        // with T as primary. The comparison with i avoids moving an entry onto itself.
        if (entry->m_action->m_rank < 1000)
            (menu_actions::IsTargeting(entry->m_action) ? m_targetingPartition : m_ordinaryPartition)
                .push_back(std::move(entry));
        else if (kept++ != i)
            m_entries[kept - 1] = std::move(entry);
    }
    m_entries.Truncate(kept);
    for (MiniMenuEntryHandle& entry : m_ordinaryPartition)
        m_entries.push_back(std::move(entry));
    for (MiniMenuEntryHandle& entry : m_targetingPartition)
        m_entries.push_back(std::move(entry));
    m_ordinaryPartition.clear();
    m_targetingPartition.clear();
    // For the rest of this tick the primary-only lines stand in for the main list, which is kept aside.
    const bool swapped = !m_primaryOnlyEntries.empty();
    // The main list is moved aside but the primary-only list is copied, because UpdateClosed still
    // clears the original.
    if (swapped) {
        m_snapshot = std::move(m_entries);
        m_entries = m_primaryOnlyEntries;
    }
    // The main list comes back unless the menu opened during this tick; then the primary-only
    // lines stay as the rows of the open menu. The flag is taken beforehand since
    // m_primaryOnlyEntries may be empty by now.
    auto restore = [this, swapped] {
        if (swapped && !m_open)
            m_entries = std::move(m_snapshot);
    };
    // A queued click is judged where it happened, not where the pointer has moved since.
    const std::optional<MenuMouseEvent> event = m_host.GetMouseEvent();
    float px = 0.0f;
    float py = 0.0f;
    if (event) {
        px = event->x;
        py = event->y;
    } else {
        m_host.GetPointer(px, py);
    }
    // The primary entry.
    const std::size_t count = m_entries.size();
    // A single line is normally just Cancel, so there is no primary entry.
    if (count <= 1) {
        m_primary = {};
        m_top = {};
        m_second = {};
    } else {
        m_top = m_entries[count - 1];
        // With two lines the other one is normally Cancel, so a second choice exists only from
        // three lines up.
        m_second = count > 2 ? m_entries[count - 2] : MiniMenuEntryHandle();
        m_primary = count > 2 && m_host.BindingFires(MenuBinding::AlternatePrimary, true) ? m_entries[count - 2]
                                                                                            : m_entries[count - 1];
        if (m_primary->m_target && m_primary->m_target->IsAlive())
            m_primary->m_target->MarkHovered(m_host.GetTickCounter());
    }
    // Nothing can be measured without a font. The early exit must still restore the main list, or
    // it would stay swapped out.
    if (!m_view->GetFont()) {
        restore();
        m_skipOnce = false;
        return;
    }
    // Grouping is decided while closed and then kept, so rows do not change meaning under the
    // pointer. Unless the threshold (-1 for none) forces it, the lines are grouped when a flat
    // list would not fit: header 20, row height 16 and 50 lines need 826 pixels, too many for a
    // screen of 768.
    if (!m_open) {
        if (m_groupThreshold != -1 && static_cast<std::int64_t>(count) >= m_groupThreshold)
            m_grouped = true;
        else
            m_grouped = static_cast<std::int64_t>(m_view->GetHeader()) + 6 +
                            static_cast<std::int64_t>(count) * m_view->m_rowHeight >
                        m_host.GetScreenHeight();
    }
    if (m_open) {
        if (!m_scripted)
            UpdateOpen(px, py);
    } else {
        UpdateClosed(px, py, event.has_value(), event.value_or(MenuMouseEvent{}));
        restore();
    }
    m_skipOnce = false;
}

// A fired select binding is dealt with first, and the submenu is tested before the menu. Without a
// click, the pointer opens submenus and closes what it has left.
void MiniMenu::UpdateOpen(float px, float py)
{
    const std::int32_t rowHeight = m_view->m_rowHeight;
    const std::int32_t header = m_view->GetHeader();
    if (m_host.BindingFires(MenuBinding::SelectInMenu, true)) {
        if (m_submenu && InsideRect(m_submenuRect, px, py, 0)) {
            // The handle is copied because the chosen action or Close may reset m_submenu while
            // the group is still in use.
            const MiniMenuGroupHandle group = m_submenu;
            const std::int32_t row = RowAt(py, group->m_count, m_submenuRect[1]);
            // RowAt counts from the bottom but a group's first line is drawn on top, so the index
            // is turned round: in a group of 3 the top row returns 2, and 3 - 1 - 2 gives entry 0.
            if (row != -1)
                Choose(group->m_entries[static_cast<std::size_t>(group->m_count - 1 - row)], px, py);
            Close(false);
        } else if (InsideRect(m_menuRect, px, py, 0)) {
            if (m_grouped) {
                const std::int32_t row = RowAt(py, static_cast<std::int32_t>(m_groups.size()), m_menuRect[1]);
                // In a grouped menu a click on the header leaves the menu open, while in the flat
                // one below it closes it.
                if (row == -1)
                    return;
                const MiniMenuGroupHandle group = m_groups[m_groups.size() - 1 - static_cast<std::size_t>(row)];
                // A click on a group row stands for the group's highest-ranking entry.
                Choose(group->m_entries[0], px, py);
                Close(false);
            } else {
                const std::int32_t row = RowAt(py, static_cast<std::int32_t>(m_entries.size()), m_menuRect[1]);
                if (row != -1) {
                    // m_entries has its top line last, which matches RowAt's counting, so the row
                    // is the index.
                    const MiniMenuEntryHandle entry = m_entries[static_cast<std::size_t>(row)];
                    Choose(entry, px, py);
                }
                Close(false);
            }
        }
        // A click outside both rectangles does nothing in this call; closing is left to a later
        // tick without a click.
        return;
    }
    if (m_submenu) {
        // The margin of 10 lets the pointer stray slightly without closing the submenu, and the
        // menu below is not examined meanwhile.
        if (InsideRect(m_submenuRect, px, py, 10))
            return;
        CloseSubmenu();
    }
    if (InsideRect(m_menuRect, px, py, 10)) {
        if (m_grouped) {
            const std::int32_t row = RowAt(py, static_cast<std::int32_t>(m_groups.size()), m_menuRect[1]);
            if (row != -1) {
                const std::size_t k = m_groups.size() - 1 - static_cast<std::size_t>(row);
                // OpenSubmenu adds the header and 6 back, so the submenu starts level with its
                // row: with the menu at 100, k of 2 and a row height of 16, its top is 132.
                if (m_groups[k]->m_count > 1)
                    OpenSubmenu(m_groups[k], m_menuRect[1] + static_cast<std::int32_t>(k) * rowHeight - header - 6);
            }
        }
    } else {
        Close(false);
    }
}

// Opening takes precedence over the second choice, and that over the primary one. Bindings are
// consulted only when there is a mouse event at a place the interfaces accept.
void MiniMenu::UpdateClosed(float px, float py, bool haveEvent, const MenuMouseEvent& event)
{
    InterfaceManager& manager = m_host.GetInterfaces();
    bool choosePrimary = false;
    bool chooseSecond = false;
    bool open = false;
    if (haveEvent && manager.AcceptsMiniMenuAt(event.screenX, event.screenY)) {
        // m_skipOnce swallows one click; Update clears the flag at the end of the tick even when
        // no click came.
        if (m_skipOnce) {
            m_skipOnce = false;
            m_primaryOnlyEntries.clear();
            return;
        }
        choosePrimary = m_host.BindingFires(MenuBinding::ChoosePrimary, true);
        chooseSecond = m_host.BindingFires(MenuBinding::ChooseSecond, true);
        open = m_host.BindingFires(MenuBinding::Open, true);
    }
    // A click that would choose opens the menu instead if the host asks for it and there are more
    // than two lines, or if the top line is a low component option, which is thus not run by a
    // plain click.
    if ((choosePrimary || chooseSecond) &&
        ((m_host.IsMenuOnClick() && m_entries.size() > 2) ||
         (m_top && m_top->m_action == &menu_actions::ComponentOptionLow)))
        open = true;
    const bool busy = IsBusy();
    if (open && !m_entries.empty()) {
        if (!busy) {
            if (m_scripted) {
                // GetEntry answers from these copies, so a script sees the lines as they were at
                // opening even after the live lists change.
                m_scriptedEntries.assign(m_entries.begin(), m_entries.end());
                m_scriptedGroups = m_groups;
            }
            Open(px, py);
            m_pendingKind = 0;
            m_pendingEntry = {};
        } else {
            // Kind 2 stands for opening and kind 1 for choosing the stored entry; RunPendingChoice
            // tells them apart.
            m_pendingKind = 2;
            m_pendingEntry = {};
        }
    } else if (chooseSecond) {
        // A fresh handle is passed because the action may reset m_second, and Choose still uses
        // its argument afterwards.
        if (m_second)
            Choose(MiniMenuEntryHandle(m_second), px, py);
    } else if (choosePrimary) {
        if (m_primary) {
            if (!busy) {
                Choose(MiniMenuEntryHandle(m_primary), px, py);
            } else {
                m_pendingKind = 1;
                m_pendingEntry = m_primary;
            }
        } else if (manager.m_targeting) {
            // With nothing to choose, the click cancels targeting.
            manager.EndTargeting();
        }
    }
    // A stored click lasts only while something is being dragged, so RunPendingChoice has to come
    // before the first Update that finds no drag.
    if (!busy) {
        m_pendingKind = 0;
        m_pendingEntry = {};
    }
    // Primary-only lines are good for one tick and have to be added again for the next.
    m_primaryOnlyEntries.clear();
}

// Returns the row counted from the bottom, or -1 above the first row, below the last or for NaN.
// With top 100, header 20, row height 16 and 4 rows, the rows start at 126; y 150 is 1.5 rows
// down, so row 1 from the top and 4 - 1 - 1 = 2. The x coordinate is the caller's business.
std::int32_t MiniMenu::RowAt(float y, std::int32_t count, std::int32_t top)
{
    const std::int32_t rowHeight = m_view->m_rowHeight;
    if (rowHeight <= 0 || count <= 0 || !(y == y))
        return -1;
    const double start = static_cast<double>(top) + m_view->GetHeader() + 6;
    if (y < start)
        return -1;
    const double row = std::floor((y - start) / rowHeight);
    // The comparison is made before the cast, so a huge y cannot overflow the integer.
    if (row >= count)
        return -1;
    return count - static_cast<std::int32_t>(row) - 1;
}

void MiniMenu::Open(float x, float y)
{
    // In scripted mode nothing is laid out and m_open stays false; trigger 0 gets the position and
    // the number of entries and groups saved by UpdateClosed.
    if (m_scripted) {
        m_scriptedOpen = true;
        if (m_primary && m_primary->m_target && m_primary->m_target->IsAlive())
            m_primary->m_target->MarkChosen(m_host.GetTickCounter());
        const std::array<std::int32_t, 4> arguments = {ToInt(x), ToInt(y), static_cast<std::int32_t>(m_scriptedEntries.size()),
                                                       static_cast<std::int32_t>(m_scriptedGroups.size())};
        m_host.RunMenuTrigger(0, arguments);
        return;
    }
    // Unless the host wants the menu regardless, it stays closed when it would hold a single line,
    // or two of which the last is "Face here" in face-here mode.
    if (!m_host.GetSettings().alwaysOpen) {
        if (m_entries.size() == 1)
            return;
        if (m_faceHereMode && m_entries.size() == 2 && m_entries.back()->m_optionText == m_texts[kFaceHere])
            return;
    }
    if (!m_view->GetFont())
        return;
    const std::int32_t fontId = m_view->m_fontId;
    std::int32_t width = m_host.GetTextWidth(fontId, m_texts[kTitle]);
    std::int32_t count = 0;
    if (m_grouped) {
        for (const MiniMenuGroupHandle& group : m_groups)
            width = std::max(width, MeasureGroup(*group, fontId));
        count = static_cast<std::int32_t>(m_groups.size());
    } else {
        for (const MiniMenuEntryHandle& entry : m_entries)
            width = std::max(width, MeasureEntry(*entry, fontId));
        count = static_cast<std::int32_t>(m_entries.size());
    }
    width += 18;
    const std::int32_t height = count * m_view->m_rowHeight + m_view->GetHeader() + 6;
    // Centred on x, then pushed back from the right edge. The left limit is applied last, so a
    // menu wider than the screen starts at 0. On a screen of 800 a menu 200 wide opened at 780
    // moves from 680 to 600.
    std::int32_t left = ToInt(x) - width / 2;
    left = std::min(left, m_host.GetScreenWidth() - width);
    if (left < 1)
        left = 0;
    std::int32_t top = ToInt(y);
    top = std::min(top, m_host.GetScreenHeight() - height);
    if (top < 1)
        top = 0;
    // From here on AddEntry refuses entries and Update leaves the grouping alone.
    m_open = true;
    m_menuRect = {left, top, width, height};
    if (m_primary && m_primary->m_target && m_primary->m_target->IsAlive())
        m_primary->m_target->MarkChosen(m_host.GetTickCounter());
}

// A group whose first line has no option text is measured by its target text and the arrow. Icons
// are not included in the width.
std::int32_t MiniMenu::MeasureGroup(const MiniMenuGroup& group, std::int32_t fontId)
{
    const MiniMenuEntry& first = *group.m_entries[0];
    if (!first.m_optionText.empty() || first.m_targetText.empty())
        return m_host.GetTextWidth(fontId, GetEntryText(first));
    return m_host.GetTextWidth(fontId, first.m_targetText + "  >");
}

void MiniMenu::OpenSubmenu(const MiniMenuGroupHandle& group, std::int32_t y)
{
    if (!m_open || !m_view->GetFont())
        return;
    const std::int32_t fontId = m_view->m_fontId;
    std::int32_t width = m_host.GetTextWidth(fontId, m_texts[kTitle]);
    for (const MiniMenuEntryHandle& entry : group->m_entries)
        width = std::max(width, MeasureEntry(*entry, fontId));
    width += 8;
    const std::int32_t header = m_view->GetHeader();
    const std::int32_t height = group->m_count * m_view->m_rowHeight + 6 + header;
    const std::int32_t screenWidth = m_host.GetSubmenuScreenWidth();
    std::int32_t x = m_menuRect[0] + m_menuRect[2];
    // A submenu that does not fit on the right goes to the left of the menu: with the menu at 500,
    // 200 wide, and a submenu of 150 on a screen of 800, 850 is too far and x becomes 350. The
    // limits below handle the case where neither side has room.
    if (x + width > screenWidth)
        x = m_menuRect[0] - width;
    x = std::min(x, screenWidth - width);
    if (x < 1)
        x = 0;
    std::int32_t top = y + 6 + header;
    top = std::min(top, m_host.GetScreenHeight() - height);
    if (top < 1)
        top = 0;
    m_submenuRect = {x, top, width, height};
    m_submenu = group;
}

// Drops the choices along with the menu, but leaves the entry lists as they are; emptying those is
// up to Clear.
void MiniMenu::Close(bool scriptArgument)
{
    CloseSubmenu();
    m_open = false;
    m_primary = {};
    m_second = {};
    if (m_scripted) {
        const std::array<std::int32_t, 1> arguments = {scriptArgument ? 1 : 0};
        // The trigger runs before the saved lists are emptied, so the script can still read the
        // entries through GetEntry.
        m_host.RunMenuTrigger(1, arguments);
        m_scriptedOpen = false;
        m_scriptedEntries.clear();
        m_scriptedGroups.clear();
    }
}

void MiniMenu::SetScripted(bool scripted)
{
    // An open menu is closed before the mode changes, so that it closes under the rules it was
    // opened with.
    if (m_open)
        Close(true);
    m_scripted = scripted;
}

// Runs the entry's action, sets the click cross and ends targeting. Callers should pass a handle
// of their own, since the action may change the menu's lists and the entry is read again after it
// has run.
void MiniMenu::Choose(const MiniMenuEntryHandle& entry, float x, float y)
{
    if (!entry || m_host.GetMainState() == 40)
        return;
    const MiniMenuAction* action = entry->m_action;
    if (action->m_run) {
        if (entry->m_target && entry->m_target->IsAlive())
            entry->m_target->MarkChosen(m_host.GetTickCounter());
        // Stored before the action runs, so that the action can already read the position.
        m_lastChosenPosition[0] = x;
        m_lastChosenPosition[1] = y;
        action->m_run(entry);
        // Kind 0 shows no cross: Cancel, target kinds 1 and 9, and a walk entry whose param2 is 1.
        // Other walks, facing and targeting a tile give 1, the remaining actions 2.
        std::int32_t kind = 2;
        if (action == &menu_actions::WalkHere)
            kind = entry->m_param2 == 1 ? 0 : 1;
        else if (action == &menu_actions::FaceHere || action == &menu_actions::TargetTile)
            kind = 1;
        else if (action == &menu_actions::CancelMenu || action->m_targetKind == 1 || action->m_targetKind == 9)
            kind = 0;
        if (kind != 0)
            m_clickCross = {kind, ToInt(x), ToInt(y), 0};
    }
    InterfaceManager& manager = m_host.GetInterfaces();
    // SelectTarget is left out because ending the mode here would undo targeting that is active
    // once its action has run.
    if (action != &menu_actions::SelectTarget && manager.m_targeting)
        manager.EndTargeting();
}

// Carries out what UpdateClosed stored during a drag, at the position given now, and reports
// whether there was anything to do.
bool MiniMenu::RunPendingChoice(float x, float y)
{
    if (m_pendingKind == 0)
        return false;
    if (m_pendingKind == 1)
        Choose(MiniMenuEntryHandle(m_pendingEntry), x, y);
    else
        Open(x, y);
    m_pendingKind = 0;
    m_pendingEntry = {};
    return true;
}

bool MiniMenu::Covers(float x, float y) const
{
    return m_open && (InsideRect(m_menuRect, x, y, 0) || (m_submenu && InsideRect(m_submenuRect, x, y, 0)));
}

// Joins the parts with the language's separator, which in German is a colon and a space, and gives
// the text that the width is measured from.
std::string MiniMenu::GetEntryText(const MiniMenuEntry& entry) const
{
    std::string text = entry.m_optionText;
    if (!entry.m_targetText.empty())
        text.append(m_texts[kSeparator]).append(entry.m_targetText);
    if (!entry.m_suffixText.empty())
        text.append(m_texts[kSeparator]).append(entry.m_suffixText);
    return text;
}

// Joins with a plain space whatever the language, so its result can differ from GetEntryText.
std::string MiniMenu::DisplayText(const MiniMenuEntry& entry)
{
    std::string text = entry.m_optionText;
    if (!entry.m_targetText.empty())
        text.append(" ").append(entry.m_targetText);
    if (!entry.m_suffixText.empty())
        text.append(" ").append(entry.m_suffixText);
    return text;
}

// Icons whose sprite is unavailable add nothing, so the width can grow once they have arrived.
// Measuring also counts as a use for the icon cache.
std::int32_t MiniMenu::MeasureEntry(const MiniMenuEntry& entry, std::int32_t fontId)
{
    std::int32_t width = m_host.GetTextWidth(fontId, GetEntryText(entry));
    for (std::int32_t icon : entry.m_icons)
        if (kor::shared_ptr<MenuSprite> sprite = GetIconSprite(icon))
            width += sprite->width + sprite->offsetX + sprite->advance;
    if (entry.m_showShortcutIcon) {
        if (kor::shared_ptr<MenuSprite> shortcut = GetIconSprite(m_host.GetSettings().shortcutSprite))
            width += shortcut->width + 4;
    }
    return width;
}

void MiniMenu::GetMouseOverText(std::string& out)
{
    InterfaceManager& manager = m_host.GetInterfaces();
    const bool alternate = m_host.BindingFires(MenuBinding::AlternatePrimary, true);
    const std::size_t count = m_entries.size();
    // While targeting with nothing under the pointer to use it on, the text shows the verb and the
    // thing used, ending in an open arrow.
    if (manager.m_targeting && count < 2) {
        out = manager.m_targetText;
        out.append(m_texts[kSeparator]).append(manager.m_targetOptionText).append(" ->");
    } else if (alternate && count > 2 && m_primary) {
        out = DisplayText(*m_primary);
    } else if (m_primary) {
        out = DisplayText(*m_primary);
        char icon[32];
        for (std::int32_t id : m_primary->m_icons) {
            std::snprintf(icon, sizeof icon, "<sprite=%d>", id);
            out.append(m_texts[kSeparator]).append(icon);
        }
    } else {
        out.clear();
    }
    // The primary line and Cancel are not counted: five entries give " / 3 more options".
    if (count > 2) {
        char more[32];
        std::snprintf(more, sizeof more, " / %u", static_cast<unsigned>(count - 2));
        out.append("<col=ffffff>").append(more).append(m_texts[kMoreOptions]);
    }
}

// Gives the cursor of the line a click would pick, or -1 when there is none or a component is
// being dragged.
std::int32_t MiniMenu::GetCursor()
{
    if (!m_host.GetInterfaces().m_dragComponent.Expired())
        return -1;
    if (!m_open)
        return m_primary ? m_primary->m_cursor : -1;
    float x = 0.0f;
    float y = 0.0f;
    m_host.GetPointer(x, y);
    if (!m_grouped) {
        const std::int32_t row = RowAt(y, static_cast<std::int32_t>(m_entries.size()), m_menuRect[1]);
        return row == -1 ? -1 : m_entries[static_cast<std::size_t>(row)]->m_cursor;
    }
    // The submenu is looked at first because it can overlap the menu; its index is turned round as
    // in UpdateOpen.
    if (m_submenu && InsideRect(m_submenuRect, x, y, 0)) {
        const std::int32_t row = RowAt(y, m_submenu->m_count, m_submenuRect[1]);
        return row == -1 ? -1 : m_submenu->m_entries[static_cast<std::size_t>(m_submenu->m_count - 1 - row)]->m_cursor;
    }
    const std::int32_t row = RowAt(y, static_cast<std::int32_t>(m_groups.size()), m_menuRect[1]);
    if (row != -1 && InsideRect(m_menuRect, x, y, 0))
        return m_groups[m_groups.size() - 1 - static_cast<std::size_t>(row)]->m_entries[0]->m_cursor;
    return -1;
}

void MiniMenu::CreateView()
{
    // This must be asked before the assignment, which destroys the old view and would leave m_view
    // dangling.
    const bool current = m_view == m_styledView.get();
    m_styledView = std::make_unique<MiniMenuView>(*this, m_host);
    if (current)
        m_view = m_styledView.get();
}

// A scripted menu is not drawn here. While primary-only lines are waiting they are shown as a flat
// list, whatever the grouping.
void MiniMenu::DrawOpenMenu()
{
    if (!m_open || m_scripted || !m_view->GetFont())
        return;
    if (m_primaryOnlyEntries.empty())
        m_view->Draw(m_menuRect, m_entries, m_grouped, m_submenuRect, m_submenu, m_groups);
    else
        m_view->DrawFlat(m_menuRect, m_primaryOnlyEntries, false);
}

void MiniMenu::ConfigureClickCross(std::int32_t set, std::int32_t ticks, bool fade)
{
    // The frames in use are released first, because once the look has changed the old set can no
    // longer be worked out.
    const std::int32_t used = GetClickCrossSet();
    if (used != -1)
        m_host.ReleaseClickCrossFrames(used);
    // The host's default is stored as -1, so the choice follows the host if its default changes
    // later.
    m_clickCrossLook.selectedSet = set == m_host.GetDefaultClickCrossSet() ? -1 : set;
    // At least 1, so that the value can be used as a divisor.
    m_clickCrossLook.ticksPerFrame = std::max(ticks, 1);
    m_clickCrossLook.fade = fade;
}

std::int32_t MiniMenu::GetClickCrossSet() const
{
    return m_clickCrossLook.selectedSet != -1 ? m_clickCrossLook.selectedSet : m_host.GetDefaultClickCrossSet();
}

void MiniMenu::DrawClickCross()
{
    // Update advances the age, and the host answers false once the cross should go, which resets
    // it.
    if (m_clickCross.kind != 0 &&
        !m_host.DrawClickCross(m_clickCross.kind, m_clickCross.x, m_clickCross.y, m_clickCross.age))
        m_clickCross = {};
}

// Compares the component with the parameters that AddComponentEntries stored. A layer of type 19
// asked for without a sub-index also counts when an entry belongs to something inside it.
bool MiniMenu::IsOpenForComponent(std::int32_t packedId, std::int32_t subIndex)
{
    if (!m_open)
        return false;
    InterfaceManager& manager = m_host.GetInterfaces();
    if (subIndex == -1) {
        const kor::shared_ptr<Component> layer = manager.GetInterfaceList().FindAny(packedId, -1);
        if (layer && layer->GetType() == 19) {
            for (const MiniMenuEntryHandle& entry : m_entries) {
                if (entry->m_action->m_targetKind != 1)
                    continue;
                kor::shared_ptr<Component> current = manager.GetInterfaceList().FindAny(entry->m_param4, entry->m_param3);
                // Climbs from the entry's component through its parents until it meets the layer.
                // The limit of 99 steps ends the climb even if the parents form a loop.
                for (std::int32_t step = 0; current && step <= 98; ++step) {
                    if (current == layer)
                        return true;
                    auto owner = manager.GetInterfaceList().GetInterface(current->m_interfaceId);
                    if (!owner)
                        break;
                    current = manager.GetParentComponent(*current, owner.Get());
                }
            }
            return false;
        }
    }
    for (const MiniMenuEntryHandle& entry : m_entries)
        if (entry->m_action->m_targetKind == 1 && entry->m_param3 == subIndex && entry->m_param4 == packedId)
            return true;
    return false;
}

// Reads the copies taken for a script, with group -1 meaning the flat list. Flat positions count
// from the top line, so 0 is the last entry. Group numbers count from the end of the group list:
// of 4 groups, number 1 is index 2. Positions inside a group start at its first line. Out-of-range
// requests yield the empty entry, and a returned reference holds only until Close clears the
// lists.
const MiniMenuEntryHandle& MiniMenu::GetEntry(std::int32_t group, std::int32_t position) const
{
    if (group == -1) {
        const std::int64_t count = static_cast<std::int64_t>(m_scriptedEntries.size());
        const std::int64_t index = count - position - 1;
        if (index >= 0 && index < count)
            return m_scriptedEntries[static_cast<std::size_t>(index)];
        return m_emptyEntry;
    }
    if (group >= 0) {
        const std::int64_t count = static_cast<std::int64_t>(m_scriptedGroups.size());
        const std::int64_t index = count - group - 1;
        if (index >= 0 && index < count) {
            const MiniMenuGroup& found = *m_scriptedGroups[static_cast<std::size_t>(index)];
            if (position >= 0 && position < found.m_count)
                return found.m_entries[static_cast<std::size_t>(position)];
        }
    }
    return m_emptyEntry;
}

// The descriptors are shared by the whole program, so this also disables them for another menu
// that is still alive; a replacement has to be built after the old menu is gone. Choose checks
// m_run and skips an action without a function. A new descriptor bound to the menu has to be added
// to one of these loops.
MiniMenu::~MiniMenu()
{
    // The descriptors' functions refer to this menu; nothing may run them once it is gone.
    for (MiniMenuAction* action :
         {&menu_actions::WalkHere, &menu_actions::FaceHere, &menu_actions::TargetTile, &menu_actions::WikiSearch,
          &menu_actions::CancelMenu, &menu_actions::SelectTarget, &menu_actions::ContinueComponent,
          &menu_actions::ComponentOption, &menu_actions::ComponentOptionLow, &menu_actions::TargetComponent,
          &menu_actions::TargetObject, &menu_actions::TargetNpc, &menu_actions::TargetGroundItem,
          &menu_actions::TargetPlayer, &menu_actions::TargetSelf})
        action->m_run = nullptr;
    for (auto* table : {&menu_actions::ObjectOptions, &menu_actions::NpcOptions, &menu_actions::NpcOptionsLow,
                        &menu_actions::GroundItemOptions})
        for (MiniMenuAction& action : *table)
            action.m_run = nullptr;
    for (auto* table : {&menu_actions::PlayerOptions, &menu_actions::PlayerOptionsLow})
        for (MiniMenuAction& action : *table)
            action.m_run = nullptr;
    for (MiniMenuAction& action : menu_actions::MapElementOptions)
        action.m_run = nullptr;
}

}  // namespace kor::ui
