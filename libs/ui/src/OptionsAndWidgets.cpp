// Component options (chosen from the mini menu, by option keys or by scripts) and the widgets' own
// events, with the client messages both send. Hook 38 runs at once and may remove the component or
// close its interface: callers hold strong handles and look their records up again afterwards.
#include "ui/InterfaceManager.h"

#include "ui/ComponentMessages.h"
#include "ui/components/AnimationBinding.h"
#include "ui/components/Component.h"
#include "ui/components/HookProperties.h"
#include "ui/components/Input.h"
#include "ui/components/OpKeyBindings.h"
#include "ui/components/SelectionSource.h"
#include "ui/components/ValueControl.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kor::ui {
namespace {

// Type codes as GetType() returns them; the branches in ChooseOption, ReportsWidgetEvents and
// DispatchWidgetEvents depend on them.
constexpr std::uint8_t kOptionTypeButton = 8;
constexpr std::uint8_t kOptionTypeCheck = 9;
constexpr std::uint8_t kOptionTypeRadial = 6;
constexpr std::uint8_t kOptionTypeCardView = 18;
// Bit 24 of a component's event mask. It gates the widgets' client messages only; their hooks are
// queued whether or not it is set.
constexpr std::uint32_t kReportsValueBit = 1u << 24;
constexpr std::size_t kMaxDeferredOptions = 10;
// Counted in SweepInputLists calls, not in milliseconds: a countdown of 100 is submitted on the
// 100th sweep, one of 0 or 1 on the next.
constexpr std::int32_t kSubmitPause = 100;

// 0xffff marks a component without a sub-index, which messages carry as -1. Hook request keys are
// packed from the raw field instead.
std::int32_t SubIndexOf(const Component& component) { return component.m_subIndex == 0xffff ? -1 : component.m_subIndex; }

// Modifier requirement bits of an option key: 1 ctrl, 2 alt, 4 shift, 8 none of the three.
bool ModifiersHold(std::int32_t required, std::uint32_t held)
{
    // The held bits are laid out differently from the required ones: shift is 1 and ctrl is 4
    // here, the reverse of the requirement. Required 1 therefore holds with held 4 and fails with
    // held 1.
    const bool shift = held & 1;
    const bool alt = held & 2;
    const bool ctrl = held & 4;
    // Only bit 8 rejects extra modifiers. The other bits are minimums, so required 1 also passes
    // with ctrl and shift both held, and required 0 passes with anything.
    if ((required & 8) && (shift || alt || ctrl))
        return false;
    if ((required & 2) && !alt)
        return false;
    if ((required & 1) && !ctrl)
        return false;
    if ((required & 4) && !shift)
        return false;
    return true;
}

// A widget hook of the main queue: event ints 1 and 2, no mouse-event flag.
HookRequest* QueueWidgetHook(std::vector<HookRequest>& queue, std::uint8_t hook, const kor::shared_ptr<Component>& component,
                             std::int32_t value1, std::int32_t value2)
{
    return QueueHookRequestWithComponents(queue, hook, component, value1, value2, false);
}

}  // namespace

// Works in three stages: a menu choice on an unready button or check is stored for later, then
// hook 38 runs, then a client message goes out if the event mask and the main state permit it. The
// script runs before those two tests, so it sees options that are never sent.
void InterfaceManager::ChooseOption(const kor::shared_ptr<Component>& component, std::int32_t packedId,
                                    std::int32_t subIndex, std::int32_t option, std::string_view text, bool fromMenu)
{
    // Cleared ahead of every early return, so a press that UpdateScrollDrag left over from a tap
    // is dropped even when the component is null or still loading.
    m_syntheticPress = false;
    if (!component || component->IsLoading())
        return;
    const std::uint8_t type = component->GetType();
    // Only menu choices wait; option keys pass fromMenu as false and go straight on. The Toggle
    // case of DispatchWidgetEvents replays the stored choices, again with true, so a choice whose
    // resources are still not ready is stored once more.
    if (fromMenu && (type == kOptionTypeButton || type == kOptionTypeCheck) && !component->AreResourcesReady()) {
        // The same choice made twice while waiting is stored once. Records blanked for a replay no
        // longer match here, which lets the replay store its choice again.
        const auto same = [&](const DeferredOption& record) {
            return record.component.Lock() == component && record.packedId == packedId &&
                   record.subIndex == subIndex && record.option == option && record.text == text;
        };
        if (std::any_of(m_deferredOptions.begin(), m_deferredOptions.end(), same))
            return;
        // With ten records stored the oldest gives way to the new one. Blanked records count
        // towards the ten until the next sweep.
        if (m_deferredOptions.size() >= kMaxDeferredOptions)
            m_deferredOptions.erase(m_deferredOptions.begin());
        m_deferredOptions.push_back({component, packedId, subIndex, option, std::string(text)});
        return;
    }
    if (const ScriptHook* script = component->m_hooks ? component->m_hooks->m_table.Find(38) : nullptr) {
        HookRequest request;
        request.hook = 38;
        SetHookScript(request, *script);
        // The key comes from the component's own ids, while the messages below use the packedId
        // and subIndex the caller passed.
        request.m_requestValue = PackComponentKey(component->GetPackedId(), component->m_subIndex);
        request.m_component = component;
        request.m_eventValues[6] = option;
        request.m_opBase = std::string(text);
        RunHookAtOnce(request, HookRunner::kHookBudget);
    }
    // Looked up after the hook, because the script may have changed what the component reports.
    const std::uint32_t mask = static_cast<std::uint32_t>(FindComponentEvents(*component).mask);
    const std::int32_t state = m_client.GetMainState();
    const bool allowed = state == kStateLobby || state == 23 || state == kStateGameWorld;
    // The range test has to come first: shifting a 32-bit mask by a negative amount or by 32 and
    // more is undefined. With mask 6, options 1 and 2 pass and option 0 does not.
    if (option < 0 || option > 31 || !(mask >> option & 1) || !allowed)
        return;
    // A component with auxiliary text sends any permitted option from 0 to 31 in the one text
    // message. Without it only options 1 to 10 have a message, so option 0 sends nothing.
    if (!component->m_auxText.empty())
        SendOptionTextMessage(packedId, subIndex, option, component->m_auxText.Get(), component->m_auxState);
    else if (option >= 1 && option <= 10)
        SendOptionMessage(option, packedId, subIndex, component->GetGraphicId());
}

// Fires a slot when its character was typed or one of its keys is held, then uses m_nextTick to
// pace the repeats. A next tick of 0 means the slot is idle, and its first firing adds the extra
// delay to the interval.
void InterfaceManager::CheckOptionKeys(const kor::shared_ptr<Component>& component)
{
    // Kept as a raw pointer so that it can be compared after the choice; the component owns the
    // record and a script may replace it.
    OpKeyBindings* keys = component->m_opKeys.get();
    if (!keys)
        return;
    const std::int32_t now = static_cast<std::int32_t>(m_tickNumber);
    const std::int32_t heldCount = m_inputState ? m_inputState->GetHeldKeyCount() : 0;
    // With no typed character and no held key, every slot returns to idle, so the next press fires
    // at once.
    if (m_charEvents.empty() && heldCount == 0) {
        keys->m_nextTick.fill(0);
        return;
    }
    const std::uint32_t modifiers = m_inputState ? m_inputState->GetHeldModifiers() : 0;
    for (std::size_t slot = 0; slot < OpKeyBindings::kSlotCount; ++slot) {
        std::int32_t& next = keys->m_nextTick[slot];
        // At most one of due and waiting is set: due fires now, waiting means the input is there
        // but its tick has not come. keep marks a held key with the wrong modifiers, which leaves
        // the slot's timer running.
        bool due = false;
        bool waiting = false;
        bool keep = false;
        const std::int32_t character = keys->m_characters[slot];
        const bool typed = character > 0 && character != m_declinedKey.character &&
                           std::any_of(m_charEvents.begin(), m_charEvents.end(),
                                       [&](const InterfaceKeyEvent& event) { return event.character == character; });
        // A typed character decides the slot alone: its keys and their modifiers are not looked
        // at.
        if (typed) {
            (next <= now ? due : waiting) = true;
        } else {
            const std::vector<std::int32_t>& slotKeys = keys->m_keys[slot];
            for (std::size_t i = 0; i < slotKeys.size(); ++i) {
                const std::int32_t key = slotKeys[i];
                if (key <= 0 || !(m_inputState && m_inputState->IsKeyHeld(key)))
                    continue;
                // A declined key ends the search of this slot. Unless an earlier key set keep, the
                // slot then falls back to idle.
                if (key == m_declinedKey.keyCode)
                    break;
                // Tested before the modifiers, so a held key keeps its repeat timer even if the
                // modifiers change in the meantime.
                if (next > now) {
                    waiting = true;
                    break;
                }
                // The modifier list may be shorter than the key list; a key without an entry has
                // no requirement.
                const std::int32_t required = i < keys->m_modifiers[slot].size() ? keys->m_modifiers[slot][i] : 0;
                if (ModifiersHold(required, modifiers)) {
                    due = true;
                    break;
                }
                // The search goes on, since a later key of the same slot may be held with
                // modifiers that do fit.
                keep = true;
            }
        }
        if (!due) {
            // The input was released, so the slot becomes idle and the next press fires without
            // waiting.
            if (!waiting && !keep)
                next = 0;
            continue;
        }
        // Idle state and rates are read before the choice, so the tick set below follows the
        // values in force when the slot fired, even if hook 38 changes them.
        const bool fromIdle = next == 0;
        const std::int32_t interval = keys->m_rate[slot];
        const std::int32_t delay = keys->m_rate2[slot];
        // Slots 0 to 9 choose options 1 to 10, with empty text; the slots after them put the
        // component into targeting, ending any earlier targeting first.
        if (slot < 10) {
            ChooseOption(component, component->GetPackedId(), SubIndexOf(*component), static_cast<std::int32_t>(slot) + 1,
                         {}, false);
        } else {
            EndTargeting();
            BeginTargeting(component, component->m_data.GetOptionName());
        }
        // Hook 38 may have replaced or dropped the record.
        if (component->m_opKeys.get() != keys)
            return;
        // An interval of 0 means one firing per press: the next tick is put out of reach until the
        // release sets it back to 0.
        if (interval == 0) {
            next = std::numeric_limits<std::int32_t>::max();
        } else {
            // Added in 64 bits and clamped, so large rates cannot overflow. With now 1000,
            // interval 5 and delay 20, the first repeat is due at 1025 and the one after it at
            // 1030, as the delay counts only from idle.
            const std::int64_t at = std::int64_t{now} + interval + (fromIdle ? delay : 0);
            next = static_cast<std::int32_t>(std::clamp<std::int64_t>(at, std::numeric_limits<std::int32_t>::min(),
                                                                      std::numeric_limits<std::int32_t>::max()));
        }
    }
}

// Tells whether DispatchWidgetEvents has a branch for the component: one of three widget types, or
// a value control other than the shared None instance.
bool InterfaceManager::ReportsWidgetEvents(Component& component)
{
    const std::uint8_t type = component.GetType();
    return type == Input::kTypeCode || type == kOptionTypeRadial || type == kOptionTypeCardView ||
           component.GetValueControl() != &ValueControl::None();
}

// Turns the change marks a widget has left on itself into queued hooks and client messages, and
// takes back the marks it consumes. Hooks wait in m_hookRequests, except that replayed menu
// choices run hook 38 at once.
void InterfaceManager::DispatchWidgetEvents(const kor::shared_ptr<Component>& component)
{
    Component& c = *component;
    const std::int32_t packedId = c.GetPackedId();
    const std::int32_t subIndex = SubIndexOf(c);
    // Asked again at each use, and only once there is something to send.
    const auto reportsValue = [&] { return (static_cast<std::uint32_t>(FindComponentEvents(c).mask) & kReportsValueBit) != 0; };
    const std::uint8_t type = c.GetType();
    if (type == Input::kTypeCode) {
        auto* field = dynamic_cast<Input*>(&c);
        if (!field || field->m_result == Input::kResultNone)
            return;
        const std::int32_t state = field->m_result;
        if (reportsValue()) {
            // Result 0 waits for the pause and other results go out on the next sweep. A new
            // result resets the countdown of the field's existing record, so several quick edits
            // end in one message, which carries the text as it stands when it is sent.
            const std::int32_t countdown = state == 0 ? kSubmitPause : 0;
            const auto found = std::find_if(m_pendingSubmits.begin(), m_pendingSubmits.end(),
                                            [&](const PendingSubmit& record) { return record.field.Lock() == component; });
            if (found != m_pendingSubmits.end())
                found->countdown = countdown;
            else
                m_pendingSubmits.push_back({component, countdown});
        }
        // The hook gets the text of this moment, unlike the delayed message, and is queued even
        // when the component reports no values.
        QueueTextHookRequest(m_hookRequests, 51, component, state, field->GetText());
        // Consumes the result so that it is reported once; the line below needs the copy in state
        // for that reason.
        field->m_result = Input::kResultNone;
        field->m_errorShown = state == Input::kResultError;
        return;
    }
    if (type == kOptionTypeRadial) {
        auto* radial = dynamic_cast<RadialProgressEvents*>(&c);
        if (!radial || !radial->m_valueChanged)
            return;
        radial->m_valueChanged = false;
        // An empty range counts as full. With minimum 0, maximum 200 and value 50 the fraction is
        // 0.25 and f is 2500; values outside the range end at 0 or 10000.
        const double range = static_cast<double>(radial->m_maximum) - radial->m_minimum;
        const double fraction =
            range == 0.0 ? 1.0 : std::min(1.0, (static_cast<double>(radial->m_value) - radial->m_minimum) / range);
        const std::int32_t f = std::clamp(TruncToInt32(static_cast<float>(fraction * 10000.0)), 0, 10000);
        // The value goes to the hook in thousandths, so 50 arrives as 50000. The client message is
        // sent only when f stands at either end.
        QueueWidgetHook(m_hookRequests, 52, component, TruncToInt32(radial->m_value * 1000.0f), f);
        if ((f == 0 || f == 10000) && reportsValue())
            SendValueMessage(packedId, subIndex, f, 1);
        return;
    }
    if (type == kOptionTypeCardView) {
        auto* card = dynamic_cast<CardViewEvents*>(&c);
        if (!card)
            return;
        // The three checks are independent: one call can queue hooks 53 and 50 and also send a
        // card message.
        if (card->m_cardState != card->m_previousCardState)
            QueueWidgetHook(m_hookRequests, 53, component, card->m_cardState, 0);
        if (card->m_pendingEvent) {
            // Cleared before the mask is asked, so an event on a component that reports no values
            // is dropped and not sent later.
            card->m_pendingEvent = false;
            if (reportsValue())
                SendCardEventMessage(packedId, subIndex,
                                     {card->m_firstValue.value_or(0), card->m_secondValue, card->m_thirdValue,
                                      card->m_fourthValue});
        }
        if (card->m_clicked)
            QueueWidgetHook(m_hookRequests, 50, component, 1, 0);
        return;
    }
    // The remaining types report through their value control, whose kind picks the branch.
    ValueControl* source = c.GetValueControl();
    if (!source)
        return;
    switch (source->GetKind()) {
    case ValueControl::Kind::Toggle:
        if (!source->HasChange())
            return;
        // ChooseOption returns early for a loading component and the replayed choices would be
        // lost, so they stay stored until a later change.
        if (!c.IsLoading()) {
            // Collected first: each replay runs hook 38, which may change the list.
            std::vector<DeferredOption> replays;
            for (DeferredOption& record : m_deferredOptions) {
                if (record.component.Lock() == component) {
                    replays.push_back(record);
                    // Blanked, not erased, to keep this loop's iteration valid; SweepInputLists
                    // removes the empty records.
                    record.component = {};
                }
            }
            for (const DeferredOption& record : replays)
                ChooseOption(component, record.packedId, record.subIndex, record.option, record.text, true);
        }
        // The second int is the logical opposite of the first: value 0 queues 0 and 1, value 1
        // queues 1 and 0.
        QueueWidgetHook(m_hookRequests, 50, component, source->GetValue(), source->GetValue() == 0 ? 1 : 0);
        source->AcknowledgeChange();
        return;
    case ValueControl::Kind::Range: {
        if (!source->HasChange())
            return;
        // All three are read before AcknowledgeChange. A move from 3 to 7 queues 3 with flag 0,
        // then 7 with flag 1, and the messages follow in the same order; without a kept previous
        // value only the second of each pair is produced.
        const bool hasPrevious = source->KeepsPreviousValue();
        const std::int32_t previous = source->GetValue();
        const std::int32_t current = source->GetNewValue();
        if (hasPrevious)
            QueueWidgetHook(m_hookRequests, 52, component, previous, 0);
        QueueWidgetHook(m_hookRequests, 52, component, current, 1);
        if (reportsValue()) {
            if (hasPrevious)
                SendValueMessage(packedId, subIndex, previous, 0);
            SendValueMessage(packedId, subIndex, current, 1);
        }
        source->AcknowledgeChange();
        return;
    }
    case ValueControl::Kind::Selection: {
        auto* selection = dynamic_cast<SelectionSource*>(source);
        if (!selection)
            return;
        // Every event reaches the hook, but only selecting and deselecting reach the client. The
        // hooks are queued and not run here, so no script can alter the list during the loop.
        for (const SelectionEvent& event : selection->GetEvents()) {
            QueueWidgetHook(m_hookRequests, 52, component, event.key, event.kind);
            if ((event.kind == SelectionEvent::kDeselected || event.kind == SelectionEvent::kSelected) && reportsValue())
                SendValueMessage(packedId, subIndex, event.key, event.kind);
        }
        selection->ClearEvents();
        return;
    }
    case ValueControl::Kind::None:
        return;
    }
}

// Sends the field's content as a number or as text, depending on its filter mode, when the
// countdown has run out.
void InterfaceManager::SubmitInput(PendingSubmit& record)
{
    const kor::shared_ptr<Component> component = record.field.Lock();
    // Emptied first, so that the sweep removes the record whichever way this method returns.
    record.field = {};
    // The mask was already tested when the record was stored, but it may have changed during the
    // pause.
    if (!component || !(static_cast<std::uint32_t>(FindComponentEvents(*component).mask) & kReportsValueBit))
        return;
    auto* field = dynamic_cast<Input*>(component.Get());
    if (!field)
        return;
    const std::int32_t packedId = component->GetPackedId();
    const std::int32_t subIndex = SubIndexOf(*component);
    // These two modes send a number, and nothing at all when the text is not a valid one. The
    // other modes send the text even if it is empty.
    if (field->m_filterMode == 2 || field->m_filterMode == 3) {
        // The field's own reading: a thousand or million suffix scales the number.
        const Input::NumericValue number = field->GetNumericValue();
        if (number.valid)
            SendValueMessage(packedId, subIndex, number.value, 1);
        return;
    }
    SendInputTextMessage(packedId, subIndex, field->GetText());
}

// Counts down the waiting submits, sends those that are due, then drops records whose component is
// gone or whose handle was emptied.
void InterfaceManager::SweepInputLists()
{
    // By position: a submit sends a message only, it runs no script.
    for (std::size_t i = 0; i < m_pendingSubmits.size(); ++i) {
        PendingSubmit& record = m_pendingSubmits[i];
        const std::int32_t before = record.countdown;
        // Stops at the lowest value, since going below it would be signed overflow.
        record.countdown = before > std::numeric_limits<std::int32_t>::min() ? before - 1 : before;
        if (before <= 1)
            SubmitInput(record);
    }
    std::erase_if(m_deferredOptions, [](const DeferredOption& record) { return record.component.Expired(); });
    std::erase_if(m_pendingSubmits, [](const PendingSubmit& record) { return record.field.Expired(); });
}

// Matches by address through a locked handle, so it finds records only while the component still
// has a strong handle. Those of a destroyed component are left for the sweep.
void InterfaceManager::ForgetDeferredOptions(const Component& component)
{
    std::erase_if(m_deferredOptions,
                  [&](const DeferredOption& record) { return record.component.Lock().Get() == &component; });
}

// Returns true if at least one stored menu choice was dropped; waiting submits are not touched.
bool InterfaceManager::DropPending(Component& component)
{
    const std::size_t before = m_deferredOptions.size();
    ForgetDeferredOptions(component);
    return m_deferredOptions.size() != before;
}

void InterfaceManager::SendOptionMessage(std::int32_t option, std::int32_t packedId, std::int32_t subIndex,
                                         std::int32_t graphicId)
{
    // The option selects the opcode here, and 0 stands for an option without a message.
    const std::uint16_t opcode = OptionMessageOpcode(option);
    if (m_messages && opcode != 0)
        m_messages->SendInterfaceMessage(opcode, EncodeOptionMessage(graphicId, packedId, subIndex));
}

void InterfaceManager::SendOptionTextMessage(std::int32_t packedId, std::int32_t subIndex, std::int32_t option,
                                             std::string_view text, std::int32_t param)
{
    // One opcode serves all options, so the option number travels in the body.
    if (m_messages)
        m_messages->SendInterfaceMessage(kOpcodeOptionText, EncodeOptionTextMessage(packedId, subIndex, option, text, param));
}

// For sliders and gauges flag 1 goes with the current value and 0 with the previous one;
// selections pass their event kind instead.
void InterfaceManager::SendValueMessage(std::int32_t packedId, std::int32_t subIndex, std::int32_t value,
                                        std::int32_t flag)
{
    if (m_messages)
        m_messages->SendInterfaceMessage(kOpcodeValue, EncodeValueMessage(packedId, subIndex, value, flag));
}

void InterfaceManager::SendInputTextMessage(std::int32_t packedId, std::int32_t subIndex, std::string_view text)
{
    if (m_messages)
        m_messages->SendInterfaceMessage(kOpcodeInputText, EncodeInputTextMessage(packedId, subIndex, text));
}

void InterfaceManager::SendCardEventMessage(std::int32_t packedId, std::int32_t subIndex,
                                            const std::array<std::int32_t, 4>& values)
{
    if (m_messages)
        m_messages->SendInterfaceMessage(kOpcodeCardEvent, EncodeCardEventMessage(packedId, subIndex, values));
}

void InterfaceManager::SendContinue()
{
    // Needs a component waiting for the continue; its ids identify the message.
    if (!m_messages || !m_pendingContinue)
        return;
    m_messages->SendInterfaceMessage(
        kOpcodeContinue, EncodeContinueMessage(m_pendingContinue->GetPackedId(), SubIndexOf(*m_pendingContinue)));
}

}  // namespace kor::ui
