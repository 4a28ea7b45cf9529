// Reads of item definitions (config type 10) and the item name search. An item that is missing or
// not loaded reads as the empty item definition: the popped id is consumed either way.
#include "core/text/ScriptText.h"
#include "game/forgeline5/config/DefinitionLookup.h"
#include "game/forgeline5/config/ItemType.h"
#include "sk2client/commands/opcodes/DefinitionSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace kor::opcode {
// Named apart: the families share unity batches.
namespace item_definitions {
namespace {

using config::ItemType;
using game::ScriptError;
using game::ScriptState;

constexpr std::int32_t kItemConfigType = 10;
// A search may keep exactly 250 items; the 251st match makes FindByName drop them all and answer
// -1.
constexpr std::size_t kMaxSearchResults = 250;

// What a members-only item says off a members' world, by language entry (4 and 5 have none).
constexpr std::array<std::string_view, 7> kMembersNotice = {
    "Login to a members' server to use this object.",
    "Melde dich auf einer Mitglieder-Welt an, um diesen Gegenstand zu benutzen.",
    "Connectez-vous \xC3\xA0 un serveur d'abonn\xC3\xA9s pour utiliser cet objet.",
    "Entre num servidor de membros para usar este objeto.",
    "",
    "",
    "Con\xC3\xA9""ctate a un servidor de miembros para usar este objeto.",
};

// Callers dereference the result without a null check, so this must go on returning an object for
// every id, the empty definition included.
shared_ptr<ItemType> ItemOf(ScriptState& state, std::int32_t id)
{
    return GetDefinitionOrEmpty<ItemType>(state, kItemConfigType, id);
}

// 255 (or 0xFFFF) reads -1.
std::int32_t ByteOrNone(std::uint8_t value) { return value == 0xFF ? -1 : value; }
std::int32_t U16OrNone(std::uint16_t value) { return value == ItemType::kNone ? -1 : value; }

// Shared path of the commands that pop one id and push one int: read gets the definition and its
// result is pushed. The pointer from ItemOf lives until the full expression ends, so the reference
// is good while read runs; read must return a plain value and not keep the reference.
template <class Read>
const ScriptError& ItemInt(ScriptState& state, Read read)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    return PushIntResult(state, read(*ItemOf(state, id)));
}

// The field is a template argument, so one body can serve each plain text field of an item. An
// empty stack faults before the lookup.
template <std::string ItemType::*kText>
const ScriptError& Text(Client&, ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    return PushStringResult(state, (*ItemOf(state, id)).*kText);
}

// Pushes textC, or textB when textC is empty, if the world is a members' one or the item is not
// restricted. A restricted item elsewhere gives the notice in the client's language instead.
const ScriptError& Description(Client&, ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    const shared_ptr<ItemType> item = ItemOf(state, id);
    // Without sides the world counts as not a members' one, so a restricted item then gives the
    // notice.
    CommandSides* sides = GetCommandSides(state);
    if ((sides && sides->membersWorld) || !item->restricted)
        return PushStringResult(state, item->textC.empty() ? item->textB : item->textC);
    const std::int32_t language = sides && sides->language ? sides->language() : 0;
    // A language outside 0 to 6 falls back to entry 0: both 7 and -1 give the English text, while
    // 4 and 5 are inside the range and give the empty text.
    return PushStringResult(state, kMembersNotice[language >= 0 && language < 7 ? static_cast<std::size_t>(language) : 0]);
}

// Option 1-5 of a list; the empty text for any other number.
template <class Options, Options ItemType::*kOptions>
const ScriptError& Option(Client&, ScriptState& state)
{
    std::int32_t option = 0;
    std::int32_t id = 0;
    if (!PopInts(state, option, id))
        return StackFault();
    const shared_ptr<ItemType> item = ItemOf(state, id);
    // Scripts count options from 1, so option 5 reads index 4. The sixth entry of a six-entry list
    // such as groundOptions is out of reach here.
    return PushStringResult(state, option >= 1 && option <= 5 ? ((*item).*kOptions)[static_cast<std::size_t>(option - 1)]
                                                              : std::string());
}

// Pushes a long, not an int, which is why it does not go through ItemInt. The push itself can
// fail, and that is reported as a stack fault too.
const ScriptError& Value(Client&, ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    return PushLong(state, ItemOf(state, id)->value) ? game::kScriptContinue : StackFault();
}

const ScriptError& OptionValue(Client&, ScriptState& state)
{
    std::int32_t index = 0;
    std::int32_t id = 0;
    if (!PopInts(state, index, id))
        return StackFault();
    const std::vector<std::int32_t>& values = ItemOf(state, id)->inventoryOptionValues;
    // The index counts from 1: with three values, 1 to 3 read entries 0 to 2, and 0 or 4 read -1.
    // The lower bound is tested first because 0 would pass the size test and then be turned into a
    // huge position by the subtraction.
    return PushIntResult(state, index >= 1 && static_cast<std::size_t>(index) <= values.size()
                                    ? values[static_cast<std::size_t>(index - 1)]
                                    : -1);
}

// The item a link pair leads to: the link when set and the template is (templated) or is not
// (untemplated) set, else the item itself.
template <std::uint16_t ItemType::*kLink, std::uint16_t ItemType::*kTemplate, bool kTemplated>
const ScriptError& Link(Client&, ScriptState& state)
{
    // With a link of 500 and no template, the untemplated command gives 500 and the templated one
    // gives the item's own id. With the template set the two answers swap, and without a link both
    // give the own id.
    return ItemInt(state, [](const ItemType& item) {
        const bool templated = item.*kTemplate != ItemType::kNone;
        return templated == kTemplated && item.*kLink != ItemType::kNone ? std::int32_t{item.*kLink} : item.GetId();
    });
}

// Lowers ASCII letters byte by byte into out (its buffer reused).
void LowerInto(std::string_view text, std::string& out)
{
    out.assign(text);
    // The cast to unsigned char keeps bytes above 127 from being passed on as negative numbers
    // where char is signed.
    for (char& c : out)
        c = static_cast<char>(text::LowerAscii(static_cast<unsigned char>(c)));
}

// Whether the item takes part in the name search: not a template or a variant of another, and with
// the restrict flag only the items marked for it.
bool Searchable(const ItemType& item, bool restricted)
{
    // The flag is looked at only for a restricted search. templateD is not among the tests, so an
    // item with only that template set can still be found.
    return (!restricted || item.flagE) && item.templateA == ItemType::kNone && item.templateB == ItemType::kNone &&
           item.templateC == ItemType::kNone && item.byteG == 0;
}

// Fills the runner's search state and pushes the number of matches; NextFound then hands out their
// ids one at a time. Each new search replaces the results of the one before.
const ScriptError& FindByName(Client&, ScriptState& state)
{
    std::int32_t restrict = 0;
    std::string text;
    // The string count is checked before the int is popped, so a call without a string faults with
    // the int still on its stack.
    if (state.m_stringCount < 1 || !PopInt(state, restrict))
        return StackFault();
    if (!PopString(state, text))
        return StackFault();
    // Without a runner there is nowhere to keep results, so the answer is 0, with both arguments
    // already consumed.
    if (!state.m_runner)
        return PushIntResult(state, 0);
    ScriptRunner::ItemSearch& search = state.m_runner->m_itemSearch;
    // Old results go before the definitions are looked up, so a search that finds nothing, or runs
    // before loading is done, cannot leave earlier items for NextFound.
    search.results.clear();
    search.cursor = 0;
    std::string needle;
    // The needle is lowered once and each name in the loop, which makes the match ignore ASCII
    // case. An empty needle is found in every name.
    LowerInto(text, needle);
    config::DefinitionManager* definitions = GetDefinitions(state);
    config::DefinitionList* list = definitions && definitions->GetState() == config::DefinitionManager::kLoaded
                                       ? definitions->GetList(kItemConfigType)
                                       : nullptr;
    // The list's policy once for the walk; each item is taken by reference and copied on a match only.
    config::DefinitionCachePolicy<ItemType>* items = list ? list->GetPolicyOf<ItemType>() : nullptr;
    // A non-null items implies a non-null list, so the call is sound; without definitions the
    // count is 0, the loop is skipped and 0 is pushed.
    const std::int32_t count = items ? list->GetDefinitionCount() : 0;
    // Compared by address in the loop, so that ids answered with the shared empty definition are
    // not taken as items.
    const ItemType* const empty = config::EmptyDefinitionOf<ItemType>().Get();
    std::string name;
    for (std::int32_t id = 0; id < count; ++id) {
        const shared_ptr<ItemType>& item = items->Get(id);
        // Only the value 1 turns the restriction on; any other int searches all items. The null
        // test must stay first, as Searchable dereferences the item.
        if (!item || item.Get() == empty || !Searchable(*item, restrict == 1))
            continue;
        LowerInto(item->name, name);
        if (name.find(needle) == std::string::npos)
            continue;
        // Tested after a match and before the push, so 250 matches still succeed. On the 251st the
        // list is emptied and the cursor is still 0, so NextFound answers -1 afterwards.
        if (search.results.size() == kMaxSearchResults) {
            search.results.clear();
            return PushIntResult(state, -1);
        }
        search.results.push_back(item);
    }
    // Names are compared as stored, not lowered, so "Zebra" sorts before "apple". The walk goes by
    // rising id and the sort is stable, so items with equal names stay in id order.
    std::stable_sort(search.results.begin(), search.results.end(),
                     [](const shared_ptr<ItemType>& a, const shared_ptr<ItemType>& b) { return a->name < b->name; });
    return PushIntResult(state, static_cast<std::int32_t>(search.results.size()));
}

// Pushes the id at the cursor and moves on. At the end it pushes -1 and leaves the cursor alone,
// so further calls keep giving -1 until a restart or a new search.
const ScriptError& NextFound(Client&, ScriptState& state)
{
    if (!state.m_runner)
        return PushIntResult(state, -1);
    ScriptRunner::ItemSearch& search = state.m_runner->m_itemSearch;
    if (search.cursor >= search.results.size())
        return PushIntResult(state, -1);
    return PushIntResult(state, search.results[search.cursor++]->GetId());
}

// Rewinds to the first result without searching again; the results stay and nothing is popped or
// pushed.
const ScriptError& RestartFound(Client&, ScriptState& state)
{
    if (state.m_runner)
        state.m_runner->m_itemSearch.cursor = 0;
    return game::kScriptContinue;
}

}  // namespace
}  // namespace item_definitions

// Binds each opcode number to its handler. The outer lambdas spell out their return type because a
// deduced one would return a copy of the ScriptError, not the reference.
void RegisterItemDefinitionCommands(CommandTable& table)
{
    using namespace item_definitions;
    using Options5 = std::array<std::string, 5>;
    using Options6 = std::array<std::string, 6>;
    Register(table, 601, &Text<&ItemType::name>);
    Register(table, 826, &Description);
    Register(table, 1253, &Option<Options6, &ItemType::groundOptions>);
    Register(table, 2106, &Option<Options5, &ItemType::inventoryOptions>);
    Register(table, 723, &Value);
    Register(table, 1770, [](Client&, ScriptState& state) -> const ScriptError& {
        // The comparison turns any non-zero flag into exactly 1.
        return ItemInt(state, [](const ItemType& item) { return std::int32_t{item.restricted != 0}; });
    });
    Register(table, 217, [](Client&, ScriptState& state) -> const ScriptError& {
        return ItemInt(state, [](const ItemType& item) { return std::int32_t{item.stackMode == 1}; });
    });
    Register(table, 1905, [](Client&, ScriptState& state) -> const ScriptError& {
        return ItemInt(state, [](const ItemType& item) { return std::int32_t{item.stackMode == 2}; });
    });
    Register(table, 1215, [](Client&, ScriptState& state) -> const ScriptError& {
        return ItemInt(state, [](const ItemType& item) { return std::int32_t{item.flagF != 0}; });
    });
    Register(table, 1368, [](Client&, ScriptState& state) -> const ScriptError& {
        return ItemInt(state, [](const ItemType& item) { return std::int32_t{item.flagK != 0}; });
    });
    Register(table, 66, [](Client&, ScriptState& state) -> const ScriptError& {
        return ItemInt(state, [](const ItemType& item) { return ByteOrNone(item.byteM); });
    });
    Register(table, 1397, [](Client&, ScriptState& state) -> const ScriptError& {
        return ItemInt(state, [](const ItemType& item) { return ByteOrNone(item.byteN); });
    });
    Register(table, 1190, [](Client&, ScriptState& state) -> const ScriptError& {
        return ItemInt(state, [](const ItemType& item) { return ByteOrNone(item.byteO); });
    });
    Register(table, 1526, [](Client&, ScriptState& state) -> const ScriptError& {
        return ItemInt(state, [](const ItemType& item) { return U16OrNone(item.category); });
    });
    Register(table, 985, [](Client&, ScriptState& state) -> const ScriptError& {
        return ItemInt(state, [](const ItemType& item) { return U16OrNone(item.countD); });
    });
    Register(table, 1616, [](Client&, ScriptState& state) -> const ScriptError& {
        return ItemInt(state, [](const ItemType& item) { return item.valueH; });
    });
    Register(table, 422, [](Client&, ScriptState& state) -> const ScriptError& {
        return ItemInt(state, [](const ItemType& item) { return std::int32_t{item.hasNameColour != 0}; });
    });
    Register(table, 1333, [](Client&, ScriptState& state) -> const ScriptError& {
        CommandSides* sides = GetCommandSides(state);
        // Both defaults are 0 when no colours are supplied. The copy is made before ItemInt runs,
        // and the inner lambda may hold it by reference because it is called before this handler
        // returns.
        const std::array<std::int32_t, 2> defaults =
            sides && sides->itemNameColours ? *sides->itemNameColours : std::array<std::int32_t, 2>{};
        return ItemInt(state, [&defaults](const ItemType& item) {
            // The item's own colour wins; only without one does the restricted flag choose between
            // the second default and the first.
            if (item.hasNameColour)
                return static_cast<std::int32_t>(item.nameColour);
            return item.restricted ? defaults[1] : defaults[0];
        });
    });
    Register(table, 2085, &OptionValue);
    Register(table, 1644, &Link<&ItemType::linkA, &ItemType::templateA, false>);
    Register(table, 1244, &Link<&ItemType::linkA, &ItemType::templateA, true>);
    Register(table, 1737, &Link<&ItemType::linkD, &ItemType::templateD, false>);
    Register(table, 323, &Link<&ItemType::linkD, &ItemType::templateD, true>);
    Register(table, 624, [](Client&, ScriptState& state) -> const ScriptError& {
        // Gives the definition's id, not the popped one, so a missing item answers with whatever
        // id the empty definition carries.
        return ItemInt(state, [](const ItemType& item) { return item.GetId(); });
    });
    // These three share the runner's search state: 1806 fills it, 112 steps through it and 1001
    // rewinds it.
    Register(table, 1806, &FindByName);
    Register(table, 112, &NextFound);
    Register(table, 1001, &RestartFound);
}

}  // namespace kor::opcode
