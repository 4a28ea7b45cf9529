// A component's target-mode appearance, the player name its options act on (taken from the social
// lists), and single properties: aspect ratio, pressed flag, interface-area offset, rectangle fill,
// line shape, active state and stylesheet; getters of its graphic.
#include "game/forgeline5/script/ScriptRunner.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ComponentLookup.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "sk2client/commands/opcodes/TypedComponent.h"
#include "ui/InterfaceManager.h"
#include "ui/components/Component.h"
#include "ui/components/Shapes.h"
#include "ui/components/StylesheetRegistry.h"

#include <limits>
#include <string>
#include <vector>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

// Source kinds of the option target name.
constexpr std::uint8_t kFromFriend = 0;
// The two group kinds record which of the player group's lists the name was taken from, as chosen
// by the flag given to SetOpNameFromPlayerGroup.
constexpr std::uint8_t kFromGroupMember = 1;
constexpr std::uint8_t kFromGroupNameList = 2;
// Own or other is decided by position in SetOpNameFromClanChannel: slot 0 of the clan channels is
// the own one, and any later slot is another.
constexpr std::uint8_t kFromOwnClanChannel = 3;
constexpr std::uint8_t kFromOtherClanChannel = 4;
constexpr std::uint8_t kFromChatChannel = 5;
// Zero already stands for a friend, so the cleared state needs a number outside 0 to 5.
constexpr std::uint8_t kNoSource = 255;

// Both numbers keep their low 16 bits, so -1 is stored as 65535. The related m_targetCursor is not
// set here but by a command of its own, registered below.
const ScriptError& SetTargetCursors(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                    ScriptState& state)
{
    std::int32_t pointer = 0, entry = 0;
    if (!PopInts(state, pointer, entry))
        return StackFault();
    component->m_targetPointerCursor = static_cast<std::uint16_t>(pointer);
    component->m_targetValue = static_cast<std::uint16_t>(entry);
    return game::kScriptContinue;
}

const ScriptError& GetTargetMask(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                 ScriptState& state)
{
    // The server's event mask where the manager holds one for the component, else its own.
    const ui::InterfaceManager* manager = InterfacesOf(state);
    // The mask is held unsigned so that the right shift below fills with zeros, even when the top
    // bit is set.
    const auto mask = static_cast<std::uint32_t>(manager ? manager->FindComponentEvents(*component).mask
                                                         : static_cast<std::int32_t>(component->m_events));
    // The target bits are cut out first and then moved down, so that bit 11 of the mask becomes
    // bit 0 of the result. If bits 11 and 12 both lie in kTargetEventMask and are set, 0x1800
    // comes back as 3.
    return PushIntResult(state, static_cast<std::int32_t>((mask & ui::Component::kTargetEventMask) >> 11));
}

const ScriptError& SetTargetVerb(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                 ScriptState& state)
{
    std::string verb;
    if (!PopString(state, verb))
        return StackFault();
    // The old text is replaced outright, also by an empty string.
    component->m_data.m_targetText = std::move(verb);
    return game::kScriptContinue;
}

const ScriptError& SetAspectRatio(const ComponentHandle& component, const InterfaceHandle& owner, Client&,
                                  ScriptState& state)
{
    std::int32_t height = 0, width = 0;
    if (!PopInts(state, height, width))
        return StackFault();
    // Both sides of the ratio are set before the layout runs once. Laying out between the two
    // calls would work with the new width against the old height.
    component->SetAspectWidth(width);
    component->SetAspectHeight(height);
    ResolveAndLayOut(component, owner, state);
    return game::kScriptContinue;
}

// A setter of one shape class; any other component is left alone.
template <class Shape, class Apply>
const ScriptError& SetShapeValue(const ComponentHandle& component, ScriptState& state, Apply apply)
{
    std::int32_t value = 0;
    if (!PopInt(state, value))
        return StackFault();
    // The value has been popped by now, so the stack ends up the same whether or not the component
    // is of this class. A mismatch continues silently, where the slider and radio group commands
    // fail the script.
    if (Shape* shape = AsTyped<Shape>(*component, Shape::kTypeCode))
        apply(*shape, value);
    return game::kScriptContinue;
}

const ScriptError& RectangleSetFilled(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                      ScriptState& state)
{
    // Just a flag of 1 fills the rectangle; any other number makes it unfilled.
    return SetShapeValue<ui::Rectangle>(component, state,
                                        [](ui::Rectangle& shape, std::int32_t flag) { shape.m_filled = flag == 1; });
}

const ScriptError& LineSetMirrored(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                   ScriptState& state)
{
    return SetShapeValue<ui::Line>(component, state,
                                   [](ui::Line& shape, std::int32_t flag) { shape.m_risingDiagonal = flag == 1; });
}

const ScriptError& LineSetWidth(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    // The thickness is handed over as it was popped, without a range check here.
    return SetShapeValue<ui::Line>(component, state,
                                   [](ui::Line& shape, std::int32_t width) { shape.m_thickness = width; });
}

const ScriptError& GetGraphic(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    return PushIntResult(state, component->GetGraphicId());
}

const ScriptError& GetGraphicSource(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                    ScriptState& state)
{
    // A graphic id of -1 means there is none, and the answer is then 0 without asking for a
    // source.
    if (component->GetGraphicId() == -1)
        return PushIntResult(state, 0);
    const std::int64_t source = component->GetGraphicSource();
    constexpr std::int64_t kLargest = std::numeric_limits<std::int32_t>::max();
    // The source is 64 bits wide and the stack takes 32, so large values stop at 2147483647. A
    // bare cast would turn 3000000000 into -1294967296.
    return PushIntResult(state, static_cast<std::int32_t>(source > kLargest ? kLargest : source));
}

// Null when the state has no command sides or these have no social names. The commands that use it
// then leave the component unchanged and let the script continue.
const SocialNames* SocialNamesOf(ScriptState& state)
{
    const CommandSides* sides = GetCommandSides(state);
    return sides ? sides->socialNames : nullptr;
}

// Names the option target from entry n of names; nothing for n outside the list.
void SetOptionName(ui::Component& component, const std::vector<std::string>& names, std::int32_t n,
                   std::uint8_t kind)
{
    // A list of three names accepts 0 to 2. Outside that the earlier name and kind both stay, so a
    // script wanting no name in that case must clear it first with ClearOpName.
    if (n < 0 || static_cast<std::size_t>(n) >= names.size())
        return;
    // Text and kind are written together, so the kind tells where the present name came from.
    component.m_auxText = names[static_cast<std::size_t>(n)];
    component.m_auxState = kind;
}

const ScriptError& SetOpNameFromFriend(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                       ScriptState& state)
{
    std::int32_t n = 0;
    if (!PopInt(state, n))
        return StackFault();
    const SocialNames* names = SocialNamesOf(state);
    // The friends list is not consulted until it is marked as loaded; before that the command
    // changes nothing.
    if (names && names->friendsLoaded)
        SetOptionName(*component, names->friends, n, kFromFriend);
    return game::kScriptContinue;
}

const ScriptError& SetOpNameFromChatChannel(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                            ScriptState& state)
{
    std::int32_t n = 0;
    if (!PopInt(state, n))
        return StackFault();
    const SocialNames* names = SocialNamesOf(state);
    // An empty channel name is taken as having no channel, and the member list is then ignored.
    if (names && !names->chatChannelName.empty())
        SetOptionName(*component, names->chatChannelMembers, n, kFromChatChannel);
    return game::kScriptContinue;
}

const ScriptError& SetOpNameFromPlayerGroup(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                            ScriptState& state)
{
    std::int32_t listFlag = 0, n = 0;
    if (!PopInts(state, listFlag, n))
        return StackFault();
    const SocialNames* names = SocialNamesOf(state);
    if (!names || !names->hasPlayerGroup)
        return game::kScriptContinue;
    // A flag of 1 picks the members and any other number the name list. Both are indexed by n, but
    // the same n need not be the same player in the two.
    if (listFlag == 1)
        SetOptionName(*component, names->playerGroupMembers, n, kFromGroupMember);
    else
        SetOptionName(*component, names->playerGroupNameList, n, kFromGroupNameList);
    return game::kScriptContinue;
}

// The script's active clan channel: the runner's contexts carry it.
const game::ClanChannel* ActiveClanChannel(ScriptState& state)
{
    // The test guards the cast below: static_cast checks nothing at run time, so a state without a
    // runner must be turned away before it is treated as an execution context.
    if (!state.m_runner)
        return nullptr;
    return static_cast<ScriptRunner::ExecutionContext&>(state).m_activeClanChannel.Get();
}

const ScriptError& SetOpNameFromClanChannel(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                            ScriptState& state)
{
    std::int32_t n = 0;
    if (!PopInt(state, n))
        return StackFault();
    const SocialNames* names = SocialNamesOf(state);
    const game::ClanChannel* active = ActiveClanChannel(state);
    if (!names || !active)
        return game::kScriptContinue;
    // The script's active channel is looked for among the known ones, and its slot selects the
    // kind to store. If no slot matches, the component keeps its earlier name.
    for (std::size_t slot = 0; slot < names->clanChannels.size(); ++slot) {
        const SocialNames::ClanChannelUsers& channel = names->clanChannels[slot];
        // Channels are matched by address, so it must be the very same object and not one with
        // equal contents.
        if (channel.channel == active) {
            SetOptionName(*component, channel.users, n, slot == 0 ? kFromOwnClanChannel : kFromOtherClanChannel);
            // The search ends at the matching channel even when n lies outside its users; later
            // slots are not tried instead.
            break;
        }
    }
    return game::kScriptContinue;
}

const ScriptError& ClearOpName(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState&)
{
    // The counterpart of SetOptionName: both fields are reset, so that no kind is left standing
    // beside an empty name.
    component->m_auxText.clear();
    component->m_auxState = kNoSource;
    return game::kScriptContinue;
}

const ScriptError& IsActive(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    return PushIntResult(state, component->IsEnabled());
}

const ScriptError& GetStylesheet(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                 ScriptState& state)
{
    return PushIntResult(state, component->m_stylesheetId);
}

// This and the three setters after it take a component and one integer, the shape in which
// ComponentSetter turns them into commands at registration.
void SetPressed(ui::Component& component, std::int32_t flag)
{
    // Just the one bit changes and the other flags survive. The cast is there because the
    // complement operator widens its operand to int.
    if (flag == 1)
        component.m_flags |= ui::Component::kFlagInputWalk;
    else
        component.m_flags &= static_cast<std::uint8_t>(~ui::Component::kFlagInputWalk);
}

void SetUiAreaOffset(ui::Component& component, std::int32_t flag) { component.m_subtractParentMargins = flag == 1; }

void SetActive(ui::Component& component, std::int32_t flag) { component.SetActive(flag == 1); }

void SetStylesheet(ui::Component& component, std::int32_t id)
{
    // The id is narrowed first and the test below uses the stored value, so 65535 becomes -1 and
    // is treated as no stylesheet.
    component.m_stylesheetId = static_cast<std::int16_t>(id);
    // Setting -1 records the id but undoes nothing that an earlier stylesheet applied. An id with
    // no sheet behind it also stays stored, and GetStylesheet reports it although no style was
    // applied.
    if (component.m_stylesheetId != -1)
        if (const ui::Stylesheet* sheet = ui::FindStylesheet(ui::GetStylesheets(), component.m_stylesheetId))
            component.ApplyStyle(*sheet);
}

}  // namespace

// The handlers sit in the unnamed namespace, so this function is their one way out of the file.
// Plain field writes need no handler: SetComponentField is instantiated with the field, as for
// m_targetCursor.
void RegisterTargetOptionNameComponentPropertyCommands(CommandTable& table)
{
    RegisterInPlaceForms<&SetTargetCursors>(table, 933, 936);
    RegisterInPlaceForms<&SetComponentField<std::uint16_t, &ui::Component::m_targetCursor>>(table, 1472, 1807);
    RegisterInPlaceForms<&GetTargetMask>(table, 1716, 1769);
    RegisterInPlaceForms<&SetTargetVerb>(table, 1082, 835);
    RegisterInPlaceForms<&SetAspectRatio>(table, 503, 1912);
    RegisterInPlaceForms<&ComponentSetter<&SetPressed>>(table, 275, 2178);
    RegisterInPlaceForms<&ComponentSetter<&SetUiAreaOffset>>(table, 288, 419);
    RegisterInPlaceForms<&RectangleSetFilled>(table, 579, 875);
    RegisterInPlaceForms<&LineSetMirrored>(table, 1819, 1266);
    RegisterInPlaceForms<&LineSetWidth>(table, 1762, 86);
    RegisterInPlaceForms<&GetGraphic>(table, 69, 1493);
    RegisterInPlaceForms<&GetGraphicSource>(table, 1235, 848);
    RegisterInPlaceForms<&SetOpNameFromFriend>(table, 738, 290);
    RegisterInPlaceForms<&SetOpNameFromChatChannel>(table, 1903, 2209);
    RegisterInPlaceForms<&SetOpNameFromPlayerGroup>(table, 121, 1962);
    RegisterInPlaceForms<&SetOpNameFromClanChannel>(table, 2188, 743);
    RegisterInPlaceForms<&ClearOpName>(table, 1411, 370);
    RegisterInPlaceForms<&ComponentSetter<&SetActive>>(table, 1241, 1720);
    RegisterInPlaceForms<&IsActive>(table, 1374, 750);
    RegisterInPlaceForms<&ComponentSetter<&SetStylesheet>>(table, 1274, 860);
    RegisterInPlaceForms<&GetStylesheet>(table, 293, 272);
}

}  // namespace kor::opcode
