// Keyframe animations of component properties made and played by scripts: the plain commands build
// script-made definitions and stop every player; the component commands play definitions on a
// component, run one-shot animations toward a value, and stop or restart a component's players. The
// interface manager's animation manager owns the definitions and players.
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ComponentCommandList.h"
#include "sk2client/commands/opcodes/ComponentForms.h"
#include "sk2client/commands/opcodes/ScriptArguments.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "ui/HookRequest.h"
#include "ui/InterfaceManager.h"
#include "ui/components/Component.h"
#include "ui/components/InterfaceAnimation.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace kor::opcode {
namespace interface_animations {
namespace {

using game::ScriptError;
using game::ScriptState;
using ui::AnimationManager;
using ui::KeyframeValue;

// These four are inclusive upper bounds: the checks below accept 0 up to and including the
// constant, and the first three are also printed in the error texts.
constexpr std::int32_t kLastTarget = 7;
constexpr std::int32_t kLastMode = 2;
constexpr std::int32_t kLastEasing = 24;
constexpr std::int32_t kLastKillBehaviour = 2;
// A colour channel keyframe holds 16 bits; larger factors are clamped to it.
constexpr std::int32_t kChannelLimit = 65535;
// The hook slot the end callback's request names (it is run as a plain request, not by a slot).
constexpr std::uint8_t kEndCallbackHook = 0;

const ScriptError& NoAnimations() { return game::MakeScriptError("%s: no animation manager", "animation"); }
// Serves two cases: an id that finds no definition in PlayWith, and a curve index outside the
// manager's curve list in NewDefinition and the goto commands.
const ScriptError& NoSuchAnimation() { return game::MakeScriptError("%s: specified animation does not exist", "animation"); }
const ScriptError& BadKillBehaviour() { return game::MakeScriptError("%s: invalid kill behaviour specified", "animation"); }

// Gives null when the script's sides, their interface manager or its animation manager is absent.
// Commands that build or start animations turn that null into NoAnimations, while the kill and
// restart commands do nothing and let the script go on.
AnimationManager* Animations(ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    return sides && sides->interfaces ? sides->interfaces->GetAnimationManager() : nullptr;
}

// The failures of a target, a mode and an easing type outside their ranges (nothing when inside).
const ScriptError* CheckTarget(std::int32_t target)
{
    // The result is a pointer so that null can mean the check passed. A caller returns the
    // dereferenced failure at once, since the script error has already been made by then.
    if (target < 0 || target > kLastTarget)
        return &game::MakeScriptError("%s: invalid target %d. Expected value in range 0..%d", "animation", target,
                                      kLastTarget);
    return nullptr;
}
const ScriptError* CheckMode(std::int32_t mode)
{
    if (mode < 0 || mode > kLastMode)
        return &game::MakeScriptError("%s: invalid target mode %d. Expected value in range 0..%d", "animation", mode,
                                      kLastMode);
    return nullptr;
}
// Easing types run from 0 to 24 inclusive. OneShot also calls this for commands timed by a curve,
// passing 0, which passes.
const ScriptError* CheckEasing(std::int32_t easing)
{
    if (easing < 0 || easing > kLastEasing)
        return &game::MakeScriptError("%s: invalid easing type specified - expected value in 0..%d range, received %d",
                                      "animation", kLastEasing, easing);
    return nullptr;
}
// Only the low 8 bits of a kill behaviour count.
bool KillBehaviour(std::int32_t value, std::int32_t& out)
{
    // Masking makes the result 0 to 255, so no lower bound is needed. For example 0x102 becomes 2
    // and is accepted, while -1 becomes 255 and is refused.
    out = value & 0xff;
    return out <= kLastKillBehaviour;
}

// The range a value of target and mode must lie in; positions take any value.
struct ValueRange {
    // When set, low and high are ignored. They stay 0, so a caller must test this flag before
    // comparing values with them.
    bool any = false;
    std::int32_t low = 0;
    std::int32_t high = 0;
};
// The mode matters as much as the target. MULTIPLY values are thousandths, so 0 to 100000 stands
// for factors 0.0 to 100.0; ADD allows negative offsets; SET allows only non-negative values.
// Alpha and colour are limited to 255 for SET, sizes to 10000.
ValueRange RangeOf(std::int32_t target, std::int32_t mode)
{
    switch (target) {
    case ui::kAnimatePosition:
    case ui::kAnimateX:
    case ui::kAnimateY:
        return {true};
    case ui::kAnimateAlpha:
    case ui::kAnimateColour:
        return mode == ui::kAnimationMultiply ? ValueRange{false, 0, 100000}
               : mode == ui::kAnimationAdd    ? ValueRange{false, -255, 255}
                                              : ValueRange{false, 0, 255};
    default:
        return mode == ui::kAnimationMultiply ? ValueRange{false, 0, 100000}
               : mode == ui::kAnimationAdd    ? ValueRange{false, -10000, 10000}
                                              : ValueRange{false, 0, 10000};
    }
}

// Each value against the range of target and mode, x first.
const ScriptError* CheckValues(std::int32_t target, std::int32_t mode, std::span<const std::int32_t> values)
{
    // One range covers all the values, because target and mode belong to the whole keyframe. A SET
    // colour of 10, 300, 20 fails on its second value and reports y=300.
    const ValueRange range = RangeOf(target, mode);
    if (range.any)
        return nullptr;
    // Indexed by the value's position, so the span may hold at most three values. A wider command
    // would need another text here.
    static constexpr const char* kTexts[] = {"%s: expected value in range %d..%d but got x=%d",
                                             "%s: expected value in range %d..%d but got y=%d",
                                             "%s: expected value in range %d..%d but got z=%d"};
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i] < range.low || values[i] > range.high)
            return &game::MakeScriptError(kTexts[i], "animation", range.low, range.high, values[i]);
    return nullptr;
}

// Scripts pass whole numbers only, so factors arrive in thousandths: 1500 gives 1.5 and 1000 gives
// 1.0, which leaves a value unchanged.
float Factor(std::int32_t thousandths) { return static_cast<float>(thousandths) / 1000.0f; }

// The keyframe of the given values as the definition's target and mode keep them.
KeyframeValue ValueOf(std::int32_t target, std::int32_t mode, std::span<const std::int32_t> values)
{
    const bool multiply = mode == ui::kAnimationMultiply;
    if (values.size() == 3) {
        // Only the upper end is clamped, so negative ADD offsets pass unchanged. The clamp matters
        // for MULTIPLY, whose range goes up to 100000: a factor of 100000 is stored as 65535.
        // Colour factors stay integer thousandths and are not passed through Factor.
        const auto channel = [](std::int32_t v) { return std::min(v, kChannelLimit); };
        KeyframeValue colour;
        colour.kind = KeyframeValue::kColour;
        colour.i[0] = channel(values[0]);
        colour.i[1] = channel(values[1]);
        colour.i[2] = channel(values[2]);
        return colour;
    }
    // Positions keep integers even under MULTIPLY. The one-shot commands refuse that pairing in
    // CheckWidthRule, but NewDefinition checks target and mode separately and lets it through, so
    // AddValue can bring it here.
    const bool position = target == ui::kAnimatePosition || target == ui::kAnimateX || target == ui::kAnimateY;
    if (values.size() == 2)
        return multiply && !position ? KeyframeValue::FloatPair(Factor(values[0]), Factor(values[1]))
                                     : KeyframeValue::IntPair(values[0], values[1]);
    return multiply && !position ? KeyframeValue::Float(Factor(values[0])) : KeyframeValue::Int(values[0]);
}

// The start keyframe: the component's value now (SET), zero (ADD) or the identity factor (MULTIPLY),
// of the end keyframe's kind.
KeyframeValue StartValueOf(const ui::Component& component, std::int32_t target, std::int32_t mode, std::size_t width)
{
    // An offset starts from nothing, so the component isn't read. The width alone chooses the
    // kind, matching the integer keyframes ValueOf makes for ADD.
    if (mode == ui::kAnimationAdd)
        return width == 3   ? KeyframeValue::Colour(0, 0, 0)
               : width == 2 ? KeyframeValue::IntPair(0, 0)
                            : KeyframeValue::Int(0);
    if (mode == ui::kAnimationMultiply) {
        if (width == 3) {
            KeyframeValue identity;
            identity.kind = KeyframeValue::kColour;
            // Colour factors are kept in thousandths, so 1000 is the factor 1.0 here. Writing 1
            // would start the colour at a thousandth of its brightness instead of unchanged.
            identity.i[0] = identity.i[1] = identity.i[2] = 1000;
            return identity;
        }
        return width == 2 ? KeyframeValue::FloatPair(1.0f, 1.0f) : KeyframeValue::Float(1.0f);
    }
    // Only SET reaches this switch. Here the target decides the kind and width isn't looked at, so
    // the caller must have matched them first; OneShot does so with CheckWidthRule.
    switch (target) {
    case ui::kAnimateSize: return KeyframeValue::IntPair(component.m_width, component.m_height);
    case ui::kAnimatePosition: return KeyframeValue::IntPair(component.m_layoutX, component.m_layoutY);
    case ui::kAnimateWidth: return KeyframeValue::Int(component.m_width);
    case ui::kAnimateHeight: return KeyframeValue::Int(component.m_height);
    case ui::kAnimateX: return KeyframeValue::Int(component.m_layoutX);
    case ui::kAnimateY: return KeyframeValue::Int(component.m_layoutY);
    case ui::kAnimateAlpha: return KeyframeValue::Int(component.m_alpha);
    default: {
        KeyframeValue colour;
        colour.kind = KeyframeValue::kColour;
        // The colour is split into one byte per channel, highest first, in the order a script
        // gives its three values. 0x336699 becomes 51, 102, 153.
        colour.i[0] = static_cast<std::int32_t>((component.m_colour >> 16) & 0xff);
        colour.i[1] = static_cast<std::int32_t>((component.m_colour >> 8) & 0xff);
        colour.i[2] = static_cast<std::int32_t>(component.m_colour & 0xff);
        return colour;
    }
    }
}

// Stops a player with plays left: where it is (0), at its start (1) or at its end (2).
void Kill(ui::AnimationPlayer& player, std::int32_t behaviour)
{
    // A player with no plays left is left untouched, so killing it again can't make a finished
    // animation jump to its start or end value. A negative count isn't zero and is stopped like a
    // positive one.
    if (player.repeatsLeft == 0)
        return;
    // Clearing the count is what stops the player. Apply is then called with 0 or 1, the two ends
    // of the animation, and behaviour 0 skips it so that the component keeps its present value.
    player.repeatsLeft = 0;
    if (behaviour == 1)
        player.Apply(0.0f);
    else if (behaviour == 2)
        player.Apply(1.0f);
}

// Plays again from minus its delay, bound to its component anew.
void Restart(ui::AnimationPlayer& player, std::int32_t plays)
{
    // Time below zero is the waiting period: with a delay of 0.5 seconds the player begins at -0.5
    // and reaches its first keyframe at 0. Unlike Kill, this doesn't look at repeatsLeft, so a
    // player that has ended runs again too.
    player.time = -player.delay;
    player.repeatsLeft = plays;
    if (player.track && player.component) {
        // The old binding is cleared completely before target and mode are filled in from the
        // definition, so nothing from the earlier run carries over into BindAnimationTarget.
        // Without a definition or component only the time and play count are reset.
        player.binding = {};
        player.binding.track = {player.track->target, player.track->mode};
        player.component->BindAnimationTarget(player.binding);
    }
}

// The component's first player of definition id; null without the definition or a player of it.
ui::AnimationPlayer* FirstPlayerOf(ScriptState& state, const ui::Component& component, std::int32_t id)
{
    AnimationManager* animations = Animations(state);
    const ui::KeyframeTrackHandle* track =
        animations ? &animations->FindDefinition(static_cast<std::uint32_t>(id)) : nullptr;
    // Two nulls are tested: no animation manager, and an empty handle for an unknown id. Stopping
    // on the empty handle also keeps the comparison below from matching a player whose own track
    // is empty.
    if (!track || !*track)
        return nullptr;
    for (ui::AnimationPlayer* player : animations->GetPlayers(&component))
        if (player->track.Get() == track->Get())
            return player;
    return nullptr;
}

// --- The definition builders.

const ScriptError& NewDefinition(Client&, ScriptState& state)
{
    std::int32_t mode = 0, target = 0, curve = 0;
    if (!PopInts(state, mode, target, curve))
        return StackFault();
    AnimationManager* animations = Animations(state);
    if (!animations)
        return NoAnimations();
    if (const ScriptError* failure = CheckTarget(target))
        return *failure;
    if (const ScriptError* failure = CheckMode(mode))
        return *failure;
    // The curve is an index into the manager's list, so with 10 curves 0 to 9 are accepted. The
    // sign is tested first, as the comparison with the size is unsigned.
    if (curve < 0 || static_cast<std::size_t>(curve) >= animations->GetCurves().size())
        return NoSuchAnimation();
    // The id is unsigned in the manager but travels through the script as a signed number.
    // Commands that take it cast it back, which restores the same bits.
    return PushIntResult(state, static_cast<std::int32_t>(animations->CreateDefinition(curve, target, mode).id));
}

const ScriptError& NewEasedDefinition(Client&, ScriptState& state)
{
    std::int32_t mode = 0, target = 0, loop = 0, easing = 0;
    if (!PopInts(state, mode, target, loop, easing))
        return StackFault();
    AnimationManager* animations = Animations(state);
    if (!animations)
        return NoAnimations();
    // One at a time: a check that fails records its text.
    if (const ScriptError* failure = CheckEasing(easing))
        return *failure;
    if (const ScriptError* failure = CheckTarget(target))
        return *failure;
    if (const ScriptError* failure = CheckMode(mode))
        return *failure;
    // Only a loop value of exactly 1 counts as true; any other number is false rather than an
    // error.
    return PushIntResult(state,
                         static_cast<std::int32_t>(animations->CreateEasedDefinition(easing, loop == 1, target, mode).id));
}

// Appends values to a script-made definition whose target the command serves.
template <std::size_t Width>
const ScriptError& AddValue(Client&, ScriptState& state)
{
    std::array<std::int32_t, Width> values{};
    std::int32_t id = 0;
    // All the numbers, the values and the id, are confirmed present before the first is taken.
    // That is why the results of the single pops below are ignored.
    if (!HasInts(state, Width + 1))
        return StackFault();
    // The last value comes off the stack first, so the array is filled from its end. With Width 3
    // the index runs 2, 1, 0 and values[0] ends up as x.
    for (std::size_t i = Width; i-- > 0;)
        PopInt(state, values[i]);
    PopInt(state, id);
    AnimationManager* animations = Animations(state);
    if (!animations)
        return NoAnimations();
    // Ids below kFirstDeferredId belong to definitions scripts may not change. The comparison is
    // unsigned, so a negative id counts as a very large one and goes on to the lookup instead of
    // being refused here.
    if (static_cast<std::uint32_t>(id) < AnimationManager::kFirstDeferredId)
        return game::MakeScriptError("%s: attempting to modify a config-defined animation", "animation");
    const ui::KeyframeTrackHandle& track = animations->FindDefinition(static_cast<std::uint32_t>(id));
    if (!track)
        return game::MakeScriptError("%s: attempting to use an expired deferred animation", "animation");
    const std::int32_t target = track->target;
    // Single alpha values are served but a single colour value isn't, so a colour keyframe can
    // only be added with all three channels.
    const bool served = Width == 3   ? target == ui::kAnimateColour
                        : Width == 2 ? target == ui::kAnimateSize || target == ui::kAnimatePosition
                                     : target == ui::kAnimateWidth || target == ui::kAnimateHeight ||
                                           target == ui::kAnimateX || target == ui::kAnimateY ||
                                           target == ui::kAnimateAlpha;
    if (!served)
        return game::MakeScriptError("%s: unsupported target %d and target mode %d", "animation", target, track->mode);
    // Must come before Append, so that a value out of range leaves the definition's keyframes as
    // they were.
    if (const ScriptError* failure = CheckValues(target, track->mode, values))
        return *failure;
    track->Append(ValueOf(target, track->mode, values));
    return game::kScriptContinue;
}

const ScriptError& KillEverything(Client&, ScriptState& state)
{
    std::int32_t value = 0, behaviour = 0;
    if (!PopInt(state, value))
        return StackFault();
    // Checked before the players are visited, so a bad behaviour stops none of them instead of
    // some.
    if (!KillBehaviour(value, behaviour))
        return BadKillBehaviour();
    if (AnimationManager* animations = Animations(state))
        for (ui::AnimationPlayer* player : animations->GetActivePlayers())
            Kill(*player, behaviour);
    return game::kScriptContinue;
}

// --- The component commands.

// The end callback: the script request runs as a plain hook request of the manager's queue with the
// component as its source.
ui::AnimationCompletion EndCallback(ui::InterfaceManager& manager, const ui::ScriptHook& script)
{
    return [&manager, script](const ComponentHandle& component) {
        // Running the callback only queues a request; the script itself isn't run here.
        ui::HookRequest& request = manager.m_hookRequests.emplace_back();
        request.hook = kEndCallbackHook;
        ui::SetHookScript(request, script);
        request.m_component = component;
        // The component handle may be empty by the time the animation ends. The request is still
        // queued then, just without a component key in its value.
        if (component)
            request.m_requestValue = ui::PackComponentKey(component->GetPackedId(), component->m_subIndex);
    };
}

// Shared by both play commands; a null script means no end callback. Durations, delays and gaps
// arrive in milliseconds and are handed on in seconds, so 250 becomes 0.25.
const ScriptError& PlayWith(const ComponentHandle& component, ScriptState& state, const ui::ScriptHook* script)
{
    std::int32_t merge = 0, gap = 0, plays = 0, delay = 0, duration = 0, id = 0;
    if (!PopInts(state, merge, gap, plays, delay, duration, id))
        return StackFault();
    const float seconds = static_cast<float>(duration) / 1000.0f;
    // Refuses zero and negative durations alike.
    if (!(seconds > 0.0f))
        return game::MakeScriptError("%s: invalid duration specified %.4f - duration must be > 0", "animation",
                                     static_cast<double>(seconds));
    // Only zero is refused. A negative count passes and goes to the player as it is.
    if (plays == 0)
        return game::MakeScriptError("%s: attempting to instance an animation with 0 loops", "animation");
    AnimationManager* animations = Animations(state);
    if (!animations)
        return NoAnimations();
    const ui::KeyframeTrackHandle& track = animations->FindDefinition(static_cast<std::uint32_t>(id));
    if (!track)
        return NoSuchAnimation();
    ui::AnimationCompletion onComplete;
    // Dereferencing the sides and their interface manager without a test is sound here, because
    // Animations returned a manager above and could only do so through both of them.
    if (script)
        onComplete = EndCallback(*GetCommandSides(state)->interfaces, *script);
    ui::AnimationPlayer* player =
        animations->StartAnimation(track, component, seconds, static_cast<float>(delay) / 1000.0f, plays,
                                   static_cast<float>(gap) / 1000.0f, merge == 1, std::move(onComplete));
    // A continued player drops the end callback of its earlier start.
    if (player && !script)
        player->onComplete = nullptr;
    return game::kScriptContinue;
}

const ScriptError& Play(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    return PlayWith(component, state, nullptr);
}

// The script request is taken off the stacks before anything is checked, so a failing start has still
// consumed it.
const ScriptError& PlayScripted(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    // The signature must come off first, since BuildScriptRequest uses it to read the script's
    // arguments from the stacks. What remains are the same numbers that Play takes.
    std::string signature;
    if (!PopString(state, signature))
        return StackFault();
    ui::ScriptHook script;
    if (!BuildScriptRequest(signature, state, script))
        return StackFault();
    return PlayWith(component, state, &script);
}

const ScriptError& KillOne(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t value = 0, id = 0, behaviour = 0;
    if (!PopInts(state, value, id))
        return StackFault();
    if (!KillBehaviour(value, behaviour))
        return BadKillBehaviour();
    // An unknown id, or a definition this component isn't playing, is no error: the script simply
    // goes on. If several players share the definition, only the first one listed is stopped.
    if (ui::AnimationPlayer* player = FirstPlayerOf(state, *component, id))
        Kill(*player, behaviour);
    return game::kScriptContinue;
}

const ScriptError& RestartOne(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t plays = 0, id = 0;
    if (!PopInts(state, plays, id))
        return StackFault();
    // A count of 0 would rewind the player and leave it with nothing to play, so it is refused
    // before the lookup, even when no player matches.
    if (plays == 0)
        return game::MakeScriptError("%s: attempting to restart an animation with 0 loops", "animation");
    if (ui::AnimationPlayer* player = FirstPlayerOf(state, *component, id))
        Restart(*player, plays);
    return game::kScriptContinue;
}

const ScriptError& KillAll(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t value = 0, behaviour = 0;
    if (!PopInt(state, value))
        return StackFault();
    if (!KillBehaviour(value, behaviour))
        return BadKillBehaviour();
    if (AnimationManager* animations = Animations(state))
        for (ui::AnimationPlayer* player : animations->GetPlayers(component.Get()))
            Kill(*player, behaviour);
    return game::kScriptContinue;
}

const ScriptError& RestartAll(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t plays = 0;
    if (!PopInt(state, plays))
        return StackFault();
    if (plays == 0)
        return game::MakeScriptError("%s: attempting to restart a component's animations with 0 loops", "animation");
    // Each player listed for the component gets the same play count, and ones that had already
    // ended start again, since Restart doesn't ask whether a player is still running.
    if (AnimationManager* animations = Animations(state))
        for (ui::AnimationPlayer* player : animations->GetPlayers(component.Get()))
            Restart(*player, plays);
    return game::kScriptContinue;
}

// The target rule of a one-shot command of Width values.
template <std::size_t Width>
const ScriptError* CheckWidthRule(std::int32_t target, std::int32_t mode)
{
    const bool multiply = mode == ui::kAnimationMultiply;
    if constexpr (Width == 3) {
        if (target != ui::kAnimateColour)
            return &game::MakeScriptError(
                "%s: attempting to use an unsupported target. XYZ animations only support a RGB target", "animation");
    } else if constexpr (Width == 2) {
        if (target != ui::kAnimateSize && target != ui::kAnimatePosition)
            return &game::MakeScriptError("%s: attempting to use an unsupported target. XY animations only support "
                                          "POSITION and SIZE targets",
                                          "animation");
        // Positions are kept as integers by ValueOf but StartValueOf would give a float factor for
        // MULTIPLY, so the two keyframes would differ in kind.
        if (target == ui::kAnimatePosition && multiply)
            return &game::MakeScriptError("%s: attempting to use MULTIPLY mode for a POSITION target. Only SET/ADD "
                                          "are supported for this target",
                                          "animation");
    } else {
        // The lower bound is 1 here, although CheckTarget accepts 0. Colour is let through, and
        // OneShot treats it as a special case.
        if (target == ui::kAnimateSize || target == ui::kAnimatePosition || target < 1 || target > kLastTarget)
            return &game::MakeScriptError("%s: attempting to use an unsupported target. X animations only support "
                                          "ALPHA, RGB, and POSITION/SIZE _X/Y targets",
                                          "animation");
        if ((target == ui::kAnimateX || target == ui::kAnimateY) && multiply)
            return &game::MakeScriptError("%s: attempting to use MULTIPLY mode for POSITION_X/_Y targets. Only "
                                          "SET/ADD are supported for these targets",
                                          "animation");
    }
    return nullptr;
}

// Goto (Eased false: timed by a curve) and easeto (timed by an easing type): the new definition runs
// once from the start value to the given one. A SET with a delay reads its start value when the
// delay has run out.
template <std::size_t Width, bool Eased>
const ScriptError& OneShot(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    // Delay, duration, mode, target and timing make five numbers, and the eased form adds loop. An
    // eased command of three values therefore needs nine, and the goto form of one value needs
    // six.
    constexpr std::uint32_t kCount = static_cast<std::uint32_t>(Width) + (Eased ? 6u : 5u);
    if (!HasInts(state, kCount))
        return StackFault();
    std::int32_t delay = 0, duration = 0;
    // The pops are split into three steps because the values sit between the two groups of
    // settings and their number depends on Width. Their results can be ignored, as the count was
    // confirmed above.
    PopInts(state, delay, duration);
    std::array<std::int32_t, Width> values{};
    for (std::size_t i = Width; i-- > 0;)
        PopInt(state, values[i]);
    std::int32_t mode = 0, target = 0, loop = 0, timing = 0;
    PopInts(state, mode, target);
    if constexpr (Eased)
        PopInts(state, loop, timing);
    else
        PopInt(state, timing);
    AnimationManager* animations = Animations(state);
    if (!animations)
        return NoAnimations();
    const float seconds = static_cast<float>(duration) / 1000.0f;
    if (const ScriptError* failure = CheckTarget(target))
        return *failure;
    if (const ScriptError* failure = CheckMode(mode))
        return *failure;
    if (!(seconds > 0.0f))
        return game::MakeScriptError("%s: invalid duration specified %.4f - duration must be > 0", "animation",
                                     static_cast<double>(seconds));
    // A curve index isn't an easing type, so the goto form passes 0 here and has its index tested
    // against the curve list further down.
    if (const ScriptError* failure = CheckEasing(Eased ? timing : 0))
        return *failure;
    // Has to pass before any keyframe is built, because it guarantees that target and Width agree.
    if (const ScriptError* failure = CheckWidthRule<Width>(target, mode))
        return *failure;
    if (!Eased && (timing < 0 || static_cast<std::size_t>(timing) >= animations->GetCurves().size()))
        return NoSuchAnimation();
    // A single colour value names no keyframe: the definition plays without any.
    const bool builds = !(Width == 1 && target == ui::kAnimateColour);
    if (builds)
        if (const ScriptError* failure = CheckValues(target, mode, values))
            return *failure;
    // Made only after the last check, so a failing command creates no definition. The script never
    // receives its id, as nothing is pushed.
    const AnimationManager::DeferredAnimation made = Eased ? animations->CreateEasedDefinition(timing, loop == 1, target, mode)
                                                           : animations->CreateDefinition(timing, target, mode);
    const KeyframeValue end = ValueOf(target, mode, values);
    const float delaySeconds = static_cast<float>(delay) / 1000.0f;
    // Only SET needs to wait, because its start value is read from the component, which may change
    // during the delay. The starts of ADD and MULTIPLY are fixed, so those can be appended now and
    // the delay left to the player.
    if (builds && mode == ui::kAnimationSet && delay > 0) {
        // The end keyframe is captured by value since this call returns long before the delay is
        // over. If the component is gone by then, only the end keyframe is appended.
        animations->QueueDelayedStart(made, component, seconds, delaySeconds,
                                      [end](const ui::KeyframeTrackHandle& track, const ComponentHandle& shown) {
                                          if (shown)
                                              track->Append(StartValueOf(*shown, track->target, track->mode, Width));
                                          track->Append(end);
                                      });
        return game::kScriptContinue;
    }
    if (builds) {
        // The start must be appended before the end, as the order of the keyframes is the order in
        // which they are played.
        made.track->Append(StartValueOf(*component, target, mode, Width));
        made.track->Append(end);
    }
    // One play, no gap, no merging and no end callback. The delay still counts here for ADD,
    // MULTIPLY and the single colour value: 500 is passed as 0.5 seconds.
    animations->StartAnimation(made.track, component, seconds, delaySeconds, 1, 0.0f, false, {});
    return game::kScriptContinue;
}

// The template arguments choose the behaviour of the one-shot rows: the number of values, then
// false for timing by curve or true for timing by easing type. The table is itself a template
// argument of RegisterComponentCommands, so it must stay a constant with static storage.
constexpr ComponentCommandRow kCommands[] = {
    {72, 1417, &Play},
    {1590, 576, &PlayScripted},
    {1339, 2215, &KillOne},
    {32, 372, &RestartOne},
    {316, 903, &OneShot<3, false>},
    {1591, 837, &OneShot<2, false>},
    {2003, 256, &OneShot<1, false>},
    {1871, 847, &OneShot<3, true>},
    {1710, 587, &OneShot<2, true>},
    {1172, 2164, &OneShot<1, true>},
    {1982, 1125, &KillAll},
    {1380, 1003, &RestartAll},
};

}  // namespace
}  // namespace interface_animations

// Commands that work without a component are registered one by one, while those that receive a
// component handle go in through the table. A new handler belongs to one group or the other by its
// parameters.
void RegisterInterfaceAnimationCommands(CommandTable& table)
{
    namespace anim = interface_animations;
    Register(table, 645, &anim::NewDefinition);
    Register(table, 44, &anim::NewEasedDefinition);
    Register(table, 367, &anim::AddValue<3>);
    Register(table, 1110, &anim::AddValue<2>);
    Register(table, 765, &anim::AddValue<1>);
    Register(table, 2203, &anim::KillEverything);
    RegisterComponentCommands<anim::kCommands>(table);
}

}  // namespace kor::opcode
