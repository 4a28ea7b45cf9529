// Component parameters (values that differ from their definition's default), the object a graphic
// or model component shows, and the manager's keyboard focus and root interface.
#include "sk2client/commands/opcodes/ComponentLookup.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "ui/InterfaceManager.h"
#include "ui/components/Component.h"
#include "ui/components/Graphic.h"
#include "ui/components/models/ModelComponent.h"

#include <string>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

// Local-change kinds of a shown object: the object and count, the view angles and zoom, the offsets.
constexpr std::int32_t kObjectChange = 9;
constexpr std::int32_t kViewAnglesChange = 8;
constexpr std::int32_t kViewOffsetsChange = 10;

// The parameter's definition; an id without one (or definitions not loaded yet) reads as the empty
// definition: an integer parameter defaulting to 0.
ParamDefinition ParamOf(ScriptState& state, std::int32_t id)
{
    CommandSides* sides = GetCommandSides(state);
    std::optional<ParamDefinition> found = sides && sides->paramDefinition ? sides->paramDefinition(id) : std::nullopt;
    return found ? std::move(*found) : ParamDefinition{};
}

// A value equal to the default is not kept: the parameter is dropped from the map.
const ScriptError& SetIntParam(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t value = 0, id = 0;
    if (!PopInts(state, value, id))
        return StackFault();
    if (value == ParamOf(state, id).defaultInt) {
        if (component->m_params)
            component->m_params->Remove(id);
    } else {
        ui::ComponentData::EnsureParams(component->m_params).SetInt(id, value);
    }
    return game::kScriptContinue;
}

const ScriptError& SetTextParam(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t id = 0;
    std::string value;
    if (!PopInt(state, id) || !PopString(state, value))
        return StackFault();
    if (value == ParamOf(state, id).defaultText) {
        if (component->m_params)
            component->m_params->Remove(id);
    } else {
        ui::ComponentData::EnsureParams(component->m_params).SetText(id, std::move(value));
    }
    return game::kScriptContinue;
}

// cc_getparam: a text parameter onto the string stack, any other onto the int stack.
const ScriptError& GetParam(Client&, ScriptState& state)
{
    const ComponentHandle& component = state.m_activeComponents[state.m_secondary ? 1 : 0].component;
    if (!component)
        return NoComponentError();
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    const ParamDefinition definition = ParamOf(state, id);
    const ui::ComponentParams::Entry* entry = component->m_params ? component->m_params->Find(id) : nullptr;
    if (definition.text) {
        const bool held = entry && entry->kind == ui::ComponentParams::Kind::Text;
        return PushStringResult(state, held ? entry->text : definition.defaultText);
    }
    const bool held = entry && entry->kind == ui::ComponentParams::Kind::Integer;
    return PushIntResult(state, held ? entry->intValue : definition.defaultInt);
}

// How a shown-object command takes its count and what it sets besides the object.
struct ObjectSettings {
    bool playerAppearance = false;
    std::uint8_t countText = 0;  // 0 none, 1 always, 2 for stackable items or a count other than 1
    bool highResolution = false;
    bool longCount = false;
};

void ShowOnModel(ui::ModelComponentBase& model, const ItemView& view, bool playerAppearance)
{
    if (model.m_usePlayerAppearance != playerAppearance) {
        model.m_usePlayerAppearance = playerAppearance;
        model.Invalidate(true);
    }
    model.m_angleX = view.angleX;
    model.m_angleY = view.angleY;
    model.m_angleZ = view.angleZ;
    model.m_itemOffsetX = view.offsetX;
    model.m_itemOffsetY = view.offsetY;
    model.m_itemViewExtra = view.extra;
    // The item's zoom is given for a 32-unit reference: scaled to the component's reference width,
    // else to its width value.
    model.m_zoom = view.zoom;
    if (model.m_referenceWidth > 0)
        model.m_zoom = view.zoom * 32 / model.m_referenceWidth;
    else if (model.m_widthValue > 0)
        model.m_zoom = view.zoom * 32 / model.m_widthValue;
}

void ShowOnGraphic(ui::Graphic& graphic, std::int32_t object, std::int64_t count, const ObjectSettings& settings)
{
    graphic.SetItem(object, count);
    std::uint8_t& flags = graphic.m_item.icon.flags;
    const auto apply = [&flags](std::uint8_t bit, bool set) {
        flags = static_cast<std::uint8_t>(set ? flags | bit : flags & ~bit);
    };
    apply(ui::ItemIconHolder::kPlayerAppearance, settings.playerAppearance);
    apply(ui::ItemIconHolder::kHighResolution, settings.highResolution);
    graphic.m_item.amountMode = settings.countText;
    graphic.m_item.amountDirty = true;
}

template <ObjectSettings Settings>
const ScriptError& SetObject(const ComponentHandle& component, const InterfaceHandle& owner, Client&,
                             ScriptState& state)
{
    std::int64_t count = 1;
    if (!Settings.highResolution) {
        std::int32_t intCount = 0;
        if (Settings.longCount ? !PopLong(state, count) : !PopInt(state, intCount))
            return StackFault();
        if (!Settings.longCount)
            count = intCount;
    }
    std::int32_t object = 0;
    if (!PopInt(state, object))
        return StackFault();
    const std::uint8_t type = component->GetType();
    if (Settings.highResolution && type != ui::Graphic::kTypeCode)
        return game::MakeScriptError("%s: unable to set objSprite to highRes, component type must be Sprite/Graphic",
                                     "cc_if_setobject_highres");
    for (const std::int32_t kind : {kObjectChange, kViewAnglesChange, kViewOffsetsChange})
        RecordLocalChange(*component, owner.Get(), kind, state);
    // The type code picks the class; the cast confirms it, so a stand-in with a borrowed code gets none.
    auto* model = type == ui::ModelComponentBase::kTypeCode ? dynamic_cast<ui::ModelComponentBase*>(component.Get())
                                                            : nullptr;
    auto* graphic = type == ui::Graphic::kTypeCode ? dynamic_cast<ui::Graphic*>(component.Get()) : nullptr;
    if (object == -1) {
        if (model) {
            model->SetModelType(1);
            model->SetModelId(-1);
        }
        if (graphic)
            graphic->SetItem(-1, graphic->m_item.amount);
        component->SetGraphicId(-1);
        return game::kScriptContinue;
    }
    // An item without a definition shows with the empty view (all values 0).
    CommandSides* sides = GetCommandSides(state);
    std::optional<ItemView> found = sides && sides->itemView ? sides->itemView(object) : std::nullopt;
    const ItemView view = found.value_or(ItemView{});
    component->SetGraphicId(object);
    component->SetGraphicSource(count);
    if (model)
        ShowOnModel(*model, view, Settings.playerAppearance);
    if (graphic)
        ShowOnGraphic(*graphic, object, count, Settings);
    return game::kScriptContinue;
}

const ScriptError& GetRootInterface(Client&, ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    const std::int32_t root = sides && sides->interfaces ? sides->interfaces->GetRootInterfaceId() : -1;
    return PushIntResult(state, root);
}

const ScriptError& ClearFocus(Client&, ScriptState& state)
{
    if (CommandSides* sides = GetCommandSides(state); sides && sides->interfaces)
        sides->interfaces->ClearKeyboardFocus();
    return game::kScriptContinue;
}

// The focused component becomes the active one; 0 (slot unchanged) when nothing is focused, the
// target's component is gone or its interface cannot be found.
const ScriptError& FindFocus(Client&, ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    ui::TextInputTarget* focus = sides && sides->interfaces ? sides->interfaces->GetKeyboardFocus() : nullptr;
    shared_ptr<ui::Component> component = focus ? focus->GetOwner() : nullptr;
    shared_ptr<ui::Interface> owner =
        component ? sides->interfaces->GetInterfaceList().GetInterface(component->m_interfaceId, false) : nullptr;
    if (!owner)
        return PushIntResult(state, 0);
    if (!PushInt(state, 1))
        return StackFault();
    game::ScriptActiveComponent& slot = state.m_activeComponents[state.m_secondary ? 1 : 0];
    slot.component = std::move(component);
    slot.owner = std::move(owner);
    return game::kScriptContinue;
}

}  // namespace

void RegisterComponentParametersShownObjectsFocusCommands(CommandTable& table)
{
    RegisterInPlaceForms<&SetIntParam>(table, 802, 38);
    Register(table, 448, &InPlaceActiveForm<&SetIntParam>);
    RegisterInPlaceForms<&SetTextParam>(table, 141, 1118);
    Register(table, 163, &GetParam);

    // The count-text modes: 0 none, 1 always, 2 for stackable items or counts other than 1.
    constexpr ObjectSettings kPlain{false, 2, false, false};
    constexpr ObjectSettings kPlainLong{false, 2, false, true};
    constexpr ObjectSettings kNoCount{false, 0, false, false};
    constexpr ObjectSettings kAlwaysCount{false, 1, false, false};
    constexpr ObjectSettings kAlwaysCountLong{false, 1, false, true};
    constexpr ObjectSettings kPlayer{true, 2, false, false};
    constexpr ObjectSettings kPlayerLong{true, 2, false, true};
    constexpr ObjectSettings kPlayerNoCount{true, 0, false, false};
    constexpr ObjectSettings kPlayerAlwaysCount{true, 1, false, false};
    constexpr ObjectSettings kPlayerAlwaysCountLong{true, 1, false, true};
    constexpr ObjectSettings kHighResolution{false, 0, true, false};
    RegisterInPlaceForms<&SetObject<kPlain>>(table, 2179, 2158);
    RegisterInPlaceForms<&SetObject<kPlainLong>>(table, 393, 617);
    RegisterInPlaceForms<&SetObject<kNoCount>>(table, 500, 485);
    RegisterInPlaceForms<&SetObject<kAlwaysCount>>(table, 2129, 1433);
    RegisterInPlaceForms<&SetObject<kAlwaysCountLong>>(table, 929, 1919);
    RegisterInPlaceForms<&SetObject<kPlayer>>(table, 287, 1025);
    RegisterInPlaceForms<&SetObject<kPlayerLong>>(table, 205, 1124);
    RegisterInPlaceForms<&SetObject<kPlayerNoCount>>(table, 1619, 1581);
    RegisterInPlaceForms<&SetObject<kPlayerAlwaysCount>>(table, 1857, 856);
    RegisterInPlaceForms<&SetObject<kPlayerAlwaysCountLong>>(table, 559, 736);
    RegisterInPlaceForms<&SetObject<kHighResolution>>(table, 1336, 1862);

    Register(table, 1908, &GetRootInterface);
    Register(table, 507, &ClearFocus);
    Register(table, 432, &FindFocus);
}

}  // namespace kor::opcode
