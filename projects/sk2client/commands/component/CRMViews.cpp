// The message-card views: opening a view's card feed, reading the shown card's values, its fonts and
// server targets from enumerations, and dismissing the card.
#include "game/forgeline5/config/EnumType.h"
#include "game/forgeline5/config/ScriptVarType.h"
#include "sk2client/commands/opcodes/ComponentCommandList.h"
#include "sk2client/commands/opcodes/EnumDatasource.h"
#include "sk2client/commands/opcodes/TypedComponent.h"
#include "ui/components/MessageCardView.h"
#include "ui/components/SelectionSource.h"

#include <string>

namespace kor::opcode {
// The family's own namespace keeps its helpers apart from the other families' in a unity batch.
namespace card_view_commands {
namespace {

using game::ScriptError;
using game::ScriptState;
using ComponentHandle = shared_ptr<ui::Component>;
using InterfaceHandle = shared_ptr<ui::Interface>;

constexpr const char* kNotCardView = "%s: attempting to call function on a non-CRMView object";
// The script variable types of a font list: INT keys, FONTMETRICS values.
constexpr std::int32_t kIntVarType = 0;
constexpr std::int32_t kFontMetricsVarType = 25;
// The feed's event that asks the service to dismiss the card.
constexpr std::int32_t kDismissEvent = 2;

ui::CRMViewBase* AsCardView(ui::Component& component)
{
    return AsTyped<ui::CRMViewBase>(component, ui::CRMViewBase::kTypeCode);
}

// Pushes Init's answer for the texts (empty ones take the view's own) and value (-1 keeps the stored).
// The first two texts are the feed's and the service's addresses, and they come from content: each
// one given must be an address the view would send the player's identity to (https to the card
// service's hosts), else 0 and nothing changes. The third names the feed's location, no address.
const ScriptError& InitView(ui::CRMViewBase& view, ScriptState& state, const std::string& target,
                            const std::string& userHash, const std::string& endpoint, std::int32_t value)
{
    const auto refused = [&view](const std::string& address) {
        return !address.empty() && !view.AcceptsAddress(address);
    };
    if (refused(target) || refused(userHash))
        return PushIntResult(state, 0);
    return PushIntResult(state, view.Init(target, userHash, endpoint, value) ? 1 : 0);
}

// (value; server target)
const ScriptError& Init(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t value = 0;
    std::string target;
    if (!PopInt(state, value) || !PopString(state, target))
        return StackFault();
    ui::CRMViewBase* view = AsCardView(*component);
    if (!view)
        return game::MakeScriptError(kNotCardView, "cc_if_crmview_init");
    return InitView(*view, state, target, {}, {}, value);
}

// (value; endpoint, user hash, server target)
const ScriptError& InitWithAddresses(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                     ScriptState& state)
{
    std::int32_t value = 0;
    std::string endpoint, userHash, target;
    if (!PopInt(state, value) || !PopString(state, endpoint) || !PopString(state, userHash) ||
        !PopString(state, target))
        return StackFault();
    ui::CRMViewBase* view = AsCardView(*component);
    if (!view)
        return game::MakeScriptError(kNotCardView, "cc_if_crmview_init_v2");
    return InitView(*view, state, target, userHash, endpoint, value);
}

// The shown card's meta entry named key, or null (also without a card).
const crm::CardMeta* FindMeta(const ui::CRMViewBase& view, std::string_view key)
{
    const crm::View* feed = view.GetCardView();
    const crm::Card* card = feed ? feed->GetCard() : nullptr;
    if (!card)
        return nullptr;
    for (const crm::CardMeta& meta : card->action.meta)
        if (meta.name == key)
            return &meta;
    return nullptr;
}

// (key): the entry, or the failure: another kind of component, no such entry, or an entry of
// another kind than wanted.
const crm::CardMeta* PopMeta(const ComponentHandle& component, ScriptState& state, crm::CardMeta::Kind wanted,
                             std::string& key, const ScriptError*& failure)
{
    const char* name = wanted == crm::CardMeta::Kind::Text ? "cc_if_crmview_getstring" : "cc_if_crmview_getint";
    if (!PopString(state, key)) {
        failure = &StackFault();
        return nullptr;
    }
    const ui::CRMViewBase* view = AsCardView(*component);
    if (!view) {
        failure = &game::MakeScriptError(kNotCardView, name);
        return nullptr;
    }
    const crm::CardMeta* meta = FindMeta(*view, key);
    if (!meta) {
        failure = &game::MakeScriptError("%s: attempting to access a missing metadata entry '%s'. Use "
                                         "crmview_contains to check if an entry exists before trying to use it.",
                                         name, key.c_str());
        return nullptr;
    }
    if (meta->kind != wanted) {
        failure = &game::MakeScriptError(wanted == crm::CardMeta::Kind::Text
                                             ? "%s: attempting to get string value for non-string metadata entry '%s'"
                                             : "%s: attempting to get int value for non-int metadata entry '%s'",
                                         name, key.c_str());
        return nullptr;
    }
    return meta;
}

const ScriptError& GetString(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::string key;
    const ScriptError* failure = nullptr;
    const crm::CardMeta* meta = PopMeta(component, state, crm::CardMeta::Kind::Text, key, failure);
    return meta ? PushStringResult(state, meta->text) : *failure;
}

// The entry's low 32 bits.
const ScriptError& GetInt(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::string key;
    const ScriptError* failure = nullptr;
    const crm::CardMeta* meta = PopMeta(component, state, crm::CardMeta::Kind::Integer, key, failure);
    return meta ? PushIntResult(state, static_cast<std::int32_t>(meta->integer)) : *failure;
}

const ScriptError& Contains(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::string key;
    if (!PopString(state, key))
        return StackFault();
    const ui::CRMViewBase* view = AsCardView(*component);
    if (!view)
        return game::MakeScriptError(kNotCardView, "cc_if_crmview_contains");
    return PushIntResult(state, FindMeta(*view, key) ? 1 : 0);
}

bool IsOfVarType(const config::ScriptVarType* type, std::int32_t id) { return type && type->GetId() == id; }

// The font list becomes the enumeration's font ids, in its order.
const ScriptError& SetFonts(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    static constexpr const char* kName = "cc_if_crmview_setavailablefonts";
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    ui::CRMViewBase* view = AsCardView(*component);
    if (!view)
        return game::MakeScriptError(kNotCardView, kName);
    const ScriptError* failure = nullptr;
    const shared_ptr<config::EnumType> enumeration = FindEnumeration(state, id, kName, failure);
    if (!enumeration)
        return *failure;
    if (!IsOfVarType(enumeration->GetInputType(), kIntVarType) ||
        !IsOfVarType(enumeration->GetOutputType(), kFontMetricsVarType))
        return game::MakeScriptError(
            "%s: enum %d cannot be used as a list datasource (input must be INT and output must be FONTMETRICS)",
            kName, id);
    view->m_availableFonts.clear();
    ForEachEnumGraphic(*enumeration, [view](std::int32_t, std::int32_t font) { view->m_availableFonts.push_back(font); });
    return game::kScriptContinue;
}

// The server targets become the enumeration's texts, each naming its key.
const ScriptError& SetServerTargets(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                    ScriptState& state)
{
    static constexpr EnumDatasourceTexts kTexts{
        "cc_if_crmview_setservertargets",
        "%s: enum %d cannot be used as a list datasource (input must be INT and output must be STRING)"};
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    ui::CRMViewBase* view = AsCardView(*component);
    if (!view)
        return game::MakeScriptError(kNotCardView, kTexts.name);
    const ScriptError* failure = WithEnumTextEntries(state, id, kTexts, [view](const ui::EnumEntrySource& source) {
        view->m_serverTargets.clear();
        source.ForEach([view](std::int32_t key, std::string_view text) { view->m_serverTargets[std::string(text)] = key; });
    });
    return failure ? *failure : game::kScriptContinue;
}

// 1 when a card is shown (states 2 and 4) and its dismissal was handed to the service, else 0.
const ScriptError& Dismiss(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    ui::CRMViewBase* view = AsCardView(*component);
    if (!view)
        return game::MakeScriptError(kNotCardView, "cc_if_crmview_dismiss");
    crm::View* feed = view->GetCardView();
    const std::uint8_t shown = feed ? feed->GetState() : 255;
    if (shown != 2 && shown != 4)
        return PushIntResult(state, 0);
    feed->Update(kDismissEvent);
    return PushIntResult(state, 1);
}

constexpr ComponentCommandRow kCardViewCommands[] = {
    {149, 320, &Init},
    {2058, 1434, &InitWithAddresses},
    {439, 2216, &GetString},
    {1444, 2132, &GetInt},
    {1338, 389, &Contains},
    {1319, 917, &SetFonts},
    {1044, 902, &SetServerTargets},
    {1854, 1896, &Dismiss},
};

}  // namespace
}  // namespace card_view_commands

void RegisterCRMViews(CommandTable& table) { RegisterComponentCommands<card_view_commands::kCardViewCommands>(table); }

}  // namespace kor::opcode
