// Where a scripted value stands between start and end at time t: a built-in easing curve, a cubic
// Bezier timing curve, or an animation curve, after one of the four loop modes.
#include "core/math/Easing.h"
#include "core/math/IntegerBits.h"
#include "core/math/Polynomial.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "ui/components/InterfaceAnimation.h"

#include <cmath>
#include <cstdint>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

struct Timing {
    std::int32_t start = 0;
    std::int32_t end = 0;
    std::int32_t t0 = 0;
    std::int32_t t1 = 0;
    std::int32_t t = 0;
    std::int32_t loopMode = 0;
};

// Pops loop mode, t, t1, t0, end and start (top first); false, nothing popped, when fewer are there.
bool PopTiming(ScriptState& state, Timing& out)
{
    return PopInts(state, out.loopMode, out.t, out.t1, out.t0, out.end, out.start);
}

// The timing and the int under it (the easing type or the curve index); false, nothing popped, when
// fewer than seven are there.
bool PopTimingAndSelector(ScriptState& state, Timing& timing, std::int32_t& selector)
{
    if (!HasInts(state, 7))
        return false;
    PopTiming(state, timing);
    PopInt(state, selector);
    return true;
}

const ScriptError* LoopModeFault(const Timing& timing, const char* name)
{
    if (timing.loopMode >= 0 && timing.loopMode < math::kLoopModeCount)
        return nullptr;
    return &game::MakeScriptError("%s: invalid loop mode specified - expected value in 0..%d range, received %d", name,
                                  math::kLoopModeCount - 1, timing.loopMode);
}

// The progress after the loop mode. With t1 = t0 the raw progress has no finite value; the repeating
// modes then answer as the clamped mode does (the end once t is past t0, else the start).
float LoopedProgress(const Timing& timing)
{
    const float p = static_cast<float>(math::WrapSub(timing.t, timing.t0)) /
                    static_cast<float>(math::WrapSub(timing.t1, timing.t0));
    const bool repeating = timing.loopMode == 2 || timing.loopMode == 3;
    return math::ApplyLoopMode(p, repeating && !std::isfinite(p) ? 0 : timing.loopMode);
}

const ScriptError& PushEased(ScriptState& state, const Timing& timing, float y)
{
    const float span = static_cast<float>(math::WrapSub(timing.end, timing.start));
    PushInt(state, math::WrapAdd(timing.start, math::TruncateToInt(y * span)));
    return game::kScriptContinue;
}

const ScriptError& Easing(Client&, ScriptState& state)
{
    Timing timing;
    std::int32_t type = 0;
    if (!PopTimingAndSelector(state, timing, type))
        return StackFault();
    if (type < 0 || type >= math::kEaseTypeCount)
        return game::MakeScriptError("%s: invalid easing type specified - expected value in 0..%d range, received %d",
                                     "_easing", math::kEaseTypeCount - 1, type);
    if (const ScriptError* fault = LoopModeFault(timing, "_easing"))
        return *fault;
    return PushEased(state, timing, math::Ease(type, LoopedProgress(timing)));
}

const ScriptError& EasingBezier(Client&, ScriptState& state)
{
    Timing timing;
    std::int32_t y2 = 0;
    std::int32_t x2 = 0;
    std::int32_t y1 = 0;
    std::int32_t x1 = 0;
    if (!HasInts(state, 10))
        return StackFault();
    PopTiming(state, timing);
    PopInts(state, y2, x2, y1, x1);
    if (const ScriptError* fault = LoopModeFault(timing, "_easing_bezier"))
        return *fault;
    const float cx1 = static_cast<float>(x1) / 1000.0f;
    const float cx2 = static_cast<float>(x2) / 1000.0f;
    const float cy1 = static_cast<float>(y1) / 1000.0f;
    const float cy2 = static_cast<float>(y2) / 1000.0f;
    const float u = math::InverseCubicBezier(0.0f, cx1, cx2, 1.0f, LoopedProgress(timing));
    const float v = 1.0f - u;
    const float y = 3.0f * v * v * u * cy1 + 3.0f * v * u * u * cy2 + u * u * u;
    return PushEased(state, timing, y);
}

// The curve index names an entry of the animation curves; an index outside them (negative
// included), an empty entry or a client without curves fails.
const ScriptError& EasingAnimationCurve(Client&, ScriptState& state)
{
    Timing timing;
    std::int32_t index = 0;
    if (!PopTimingAndSelector(state, timing, index))
        return StackFault();
    if (const ScriptError* fault = LoopModeFault(timing, "_easing_animcurve"))
        return *fault;
    const CommandSides* sides = GetCommandSides(state);
    const ui::EasingCurveTable* curves = sides ? sides->animationCurves : nullptr;
    const std::int32_t count = curves ? static_cast<std::int32_t>(curves->size()) : 0;
    if (index < 0 || index >= count || !(*curves)[static_cast<std::size_t>(index)])
        return game::MakeScriptError("%s: invalid animation curve %d - the curve table holds %d", "_easing_animcurve",
                                     index, count);
    return PushEased(state, timing, (*curves)[static_cast<std::size_t>(index)]->Evaluate(LoopedProgress(timing)));
}

}  // namespace

void RegisterEasingCommandsCurves(CommandTable& table)
{
    Register(table, 1926, &Easing);
    Register(table, 1242, &EasingBezier);
    Register(table, 1996, &EasingAnimationCurve);
}

}  // namespace kor::opcode
