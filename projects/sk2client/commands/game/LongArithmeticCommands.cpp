// The long stack's conversions, checked arithmetic and bit commands. Bit numbers and ranges come
// from the int stack and count modulo 64; only the order within each stack matters.
#include "core/math/IntegerBits.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

// The mask keeps the shift count within 0 to 63, since shifting a 64-bit value by 64 or more is
// undefined. A k of 64 therefore selects bit 0 and a k of -1 selects bit 63.
constexpr std::uint64_t LongBit(std::int32_t k) { return std::uint64_t{1} << (static_cast<std::uint32_t>(k) & 63u); }
constexpr std::int64_t AsLong(std::uint64_t bits) { return static_cast<std::int64_t>(bits); }
constexpr std::uint64_t LongBits(std::int64_t value) { return static_cast<std::uint64_t>(value); }

// Whether the stacks hold ints ints and longs longs.
bool HasOperands(const ScriptState& state, std::uint32_t ints, std::uint32_t longs)
{
    // Handlers call this before their first pop, so a command that faults here leaves both stacks
    // as it found them.
    return state.m_intCount >= ints && state.m_longCount >= longs;
}
// The Take and Put helpers check no bounds. The count is the index of the next free slot, so a
// caller must first prove that the operands are there and, when it pushes more onto a stack than
// it popped from it, that there is room.
std::int32_t TakeInt(ScriptState& state) { return state.m_intStack[--state.m_intCount]; }
std::int64_t TakeLong(ScriptState& state) { return state.m_longStack[--state.m_longCount]; }
void PutLong(ScriptState& state, std::int64_t value) { state.m_longStack[state.m_longCount++] = value; }
void PutInt(ScriptState& state, std::int32_t value) { state.m_intStack[state.m_intCount++] = value; }

// b on top of a on the long stack; one long pushed.
template <std::int64_t (*Op)(std::int64_t, std::int64_t)>
const ScriptError& LongBinary(Client&, ScriptState& state)
{
    // No test for room is needed: two longs go and one comes back, so the result reuses a's slot.
    if (!HasOperands(state, 0, 2))
        return StackFault();
    const std::int64_t b = TakeLong(state);
    const std::int64_t a = TakeLong(state);
    PutLong(state, Op(a, b));
    return game::kScriptContinue;
}

// A bit number on the int stack, the value on the long stack.
template <std::int64_t (*Op)(std::int64_t, std::int32_t)>
const ScriptError& LongWithBit(Client&, ScriptState& state)
{
    if (!HasOperands(state, 1, 1))
        return StackFault();
    const std::int32_t k = TakeInt(state);
    // The value is popped while the arguments are evaluated, before PutLong's body runs, so the
    // result lands in the slot just freed.
    PutLong(state, Op(TakeLong(state), k));
    return game::kScriptContinue;
}

// high on top of low on the int stack, the value on the long stack.
template <std::int64_t (*Op)(std::int64_t, std::int32_t, std::int32_t)>
const ScriptError& LongRanged(Client&, ScriptState& state)
{
    if (!HasOperands(state, 2, 1))
        return StackFault();
    // The pops run in reverse of the push order, while Op takes low first; swapping these two
    // lines would reverse every range.
    const std::int32_t high = TakeInt(state);
    const std::int32_t low = TakeInt(state);
    PutLong(state, Op(TakeLong(state), low, high));
    return game::kScriptContinue;
}

std::int64_t LongMin(std::int64_t a, std::int64_t b) { return std::min(a, b); }
std::int64_t LongMax(std::int64_t a, std::int64_t b) { return std::max(a, b); }
std::int64_t LongAnd(std::int64_t a, std::int64_t b) { return a & b; }
std::int64_t LongOr(std::int64_t a, std::int64_t b) { return a | b; }
std::int64_t LongWithBitSet(std::int64_t a, std::int32_t k) { return AsLong(LongBits(a) | LongBit(k)); }
std::int64_t LongWithBitCleared(std::int64_t a, std::int32_t k) { return AsLong(LongBits(a) & ~LongBit(k)); }
std::int64_t LongWithBitFlipped(std::int64_t a, std::int32_t k) { return AsLong(LongBits(a) ^ LongBit(k)); }
std::int64_t LongWithBitsSet(std::int64_t a, std::int32_t low, std::int32_t high)
{
    return AsLong(LongBits(a) | math::BitRangeMask64(low, high));
}
std::int64_t LongWithBitsCleared(std::int64_t a, std::int32_t low, std::int32_t high)
{
    return AsLong(LongBits(a) & ~math::BitRangeMask64(low, high));
}
// Shifts the bits above high out at the top, then brings bit low down to bit 0; the right shift is
// unsigned, so zeros fill in and the field is never sign-extended. For a = 0xABCD, low = 4, high =
// 11, up is 52 and down is 56, which leaves 0xBC. The full range 0 to 63 gives two zero shifts and
// returns a unchanged.
std::int64_t LongBitsValue(std::int64_t a, std::int32_t low, std::int32_t high)
{
    const std::uint32_t up = (63u - static_cast<std::uint32_t>(high)) & 63u;
    const std::uint32_t down = (63u - static_cast<std::uint32_t>(high) + static_cast<std::uint32_t>(low)) & 63u;
    return AsLong((LongBits(a) << up) >> down);
}

const ScriptError& LongFromInt(Client&, ScriptState& state)
{
    // The int popped frees nothing on the long stack, so room there has to be tested separately.
    if (!HasOperands(state, 1, 0) || state.m_longCount >= ScriptState::kStackSize)
        return StackFault();
    // The widening keeps the sign: an int of -1 becomes a long of -1.
    PutLong(state, TakeInt(state));
    return game::kScriptContinue;
}

const ScriptError& LongFromIntPair(Client&, ScriptState& state)
{
    if (!HasOperands(state, 2, 0) || state.m_longCount >= ScriptState::kStackSize)
        return StackFault();
    const std::int32_t lo = TakeInt(state);
    const std::int32_t hi = TakeInt(state);
    // The cast of lo to unsigned stops a negative low half from filling the upper 32 bits with
    // ones. With hi = 1 and lo = -1 the result is 0x1FFFFFFFF, or 8589934591.
    PutLong(state, AsLong((LongBits(hi) << 32) | static_cast<std::uint32_t>(lo)));
    return game::kScriptContinue;
}

const ScriptError& LongToIntPair(Client&, ScriptState& state)
{
    if (!HasOperands(state, 0, 1) || state.m_intCount + 2 > ScriptState::kStackSize)
        return StackFault();
    const std::int64_t a = TakeLong(state);
    // The high half goes first and the low half ends on top, the order LongFromIntPair pops, so
    // the two commands undo each other: 8589934591 gives 1, then -1.
    PutInt(state, static_cast<std::int32_t>(a >> 32));
    PutInt(state, static_cast<std::int32_t>(static_cast<std::uint32_t>(LongBits(a))));
    return game::kScriptContinue;
}

// The checked sums, differences and products: formed with wrap-around, then judged on the wrapped
// value.
enum class Checked { kAdd, kSub, kMultiply };

// An overflow is found after both operands are popped, so the error path leaves them consumed and
// pushes nothing.
template <Checked Kind>
const ScriptError& LongChecked(Client&, ScriptState& state)
{
    if (!HasOperands(state, 0, 2))
        return StackFault();
    const std::int64_t b = TakeLong(state);
    const std::int64_t a = TakeLong(state);
    if constexpr (Kind == Checked::kAdd) {
        const std::int64_t sum = math::WrapAdd64(a, b);
        // Without overflow the sum exceeds a exactly when b is positive. INT64_MAX + 1 wraps to
        // INT64_MIN, which is below a although b > 0, so it is reported; b = 0 gives sum == a and
        // passes.
        if ((b > 0) != (sum > a))
            return game::MakeScriptError("Arithmetic overflow in long_add() - lhs:%lld rhs:%lld res:%lld", a, b, sum);
        PutLong(state, sum);
    } else if constexpr (Kind == Checked::kSub) {
        const std::int64_t difference = math::WrapSub64(a, b);
        // The mirror of the sum's test: the difference exceeds a only when b is negative.
        // INT64_MIN - 1 wraps to INT64_MAX and is caught.
        if ((b < 0) != (difference > a))
            return game::MakeScriptError("Arithmetic overflow in long_sub() - lhs:%lld rhs:%lld res:%lld", a, b,
                                         difference);
        PutLong(state, difference);
    } else {
        const std::int64_t product = math::WrapMul64(a, b);
        // The minimum times -1 is judged without dividing: its quotient does not fit.
        const bool overflow = b != 0 && ((b == -1 && product == INT64_MIN) || product / b != a);
        // A wrapped product no longer divides back to a: 2^62 times 4 wraps to 0, and 0 / 4 is not
        // 2^62. A zero b skips the division, as its product is always 0.
        if (overflow)
            return game::MakeScriptError("Arithmetic overflow in long_multiply() - lhs:%lld rhs:%lld res:%lld", a,
                                         b, product);
        PutLong(state, product);
    }
    return game::kScriptContinue;
}

enum class Quotient { kDivide, kModulo };

template <Quotient Kind>
const ScriptError& LongQuotient(Client&, ScriptState& state)
{
    if (!HasOperands(state, 0, 2))
        return StackFault();
    const std::int64_t b = TakeLong(state);
    const std::int64_t a = TakeLong(state);
    // Tested before either operation, because an integer division or remainder by zero is
    // undefined.
    if (b == 0)
        return game::MakeScriptError("Divide by zero error");
    PutLong(state, Kind == Quotient::kDivide ? math::TruncatedQuotient(a, b) : math::TruncatedRemainder(a, b));
    return game::kScriptContinue;
}

// Computes a * m / d, with m on top, then d, then a. Multiplying first keeps the fraction a prior
// division would drop: 10 * 3 / 4 gives 7, while 10 / 4 * 3 would give 6. The product wraps
// without an error, unlike in LongChecked, so the result is exact only while a * m fits in 64
// bits.
const ScriptError& LongScale(Client&, ScriptState& state)
{
    if (!HasOperands(state, 0, 3))
        return StackFault();
    const std::int64_t m = TakeLong(state);
    const std::int64_t d = TakeLong(state);
    const std::int64_t a = TakeLong(state);
    if (d == 0)
        return game::MakeScriptError("Divide by zero error");
    PutLong(state, math::TruncatedQuotient(math::WrapMul64(a, m), d));
    return game::kScriptContinue;
}

const ScriptError& LongBitwiseNot(Client&, ScriptState& state)
{
    if (!HasOperands(state, 0, 1))
        return StackFault();
    PutLong(state, ~TakeLong(state));
    return game::kScriptContinue;
}

const ScriptError& LongCountSetBits(Client&, ScriptState& state)
{
    if (!HasOperands(state, 0, 1) || state.m_intCount >= ScriptState::kStackSize)
        return StackFault();
    // std::popcount accepts only unsigned types, hence LongBits; a value of -1 counts 64.
    PutInt(state, std::popcount(LongBits(TakeLong(state))));
    return game::kScriptContinue;
}

const ScriptError& LongBitIsSet(Client&, ScriptState& state)
{
    if (!HasOperands(state, 1, 1))
        return StackFault();
    const std::int32_t k = TakeInt(state);
    // The result takes the slot the bit number left, so the int stack needs no room test. For a
    // value of 5 and k = 2 the result is 1, and k = 66 reads the same bit.
    PutInt(state, static_cast<std::int32_t>((LongBits(TakeLong(state)) >> (static_cast<std::uint32_t>(k) & 63u)) & 1u));
    return game::kScriptContinue;
}

// Writes v into the bits low to high of a and keeps a's other bits. v lies on top of a on the long
// stack, and high on top of low on the int stack.
const ScriptError& LongWithBitsReplaced(Client&, ScriptState& state)
{
    if (!HasOperands(state, 2, 2))
        return StackFault();
    const std::int32_t high = TakeInt(state);
    const std::int32_t low = TakeInt(state);
    std::int64_t v = TakeLong(state);
    const std::int64_t a = TakeLong(state);
    const std::uint64_t field = math::FieldWidthMask64(low, high);
    const std::uint32_t shift = static_cast<std::uint32_t>(low) & 63u;
    // A v above the field's largest value is clamped, not cut to its low bits: with a field of 15,
    // a v of 20 is stored as 15, where masking would store 4.
    if (v > AsLong(field))
        v = AsLong(field);
    // The field mask starts at bit 0, so the mask and v are both shifted up to low; the old bits
    // are cleared first, as the OR could not turn a one into a zero.
    PutLong(state, AsLong((LongBits(a) & ~(field << shift)) | (LongBits(v) << shift)));
    return game::kScriptContinue;
}

}  // namespace

// The wrappers LongBinary, LongWithBit and LongRanged do all stack handling, so the operations
// passed to them are plain functions with no way to report an error. An operation that can fail
// needs its own handler, as the checked sums and the quotients have.
void RegisterLongArithmeticCommands(CommandTable& table)
{
    Register(table, 81, &LongFromInt);
    Register(table, 574, &LongFromIntPair);
    Register(table, 626, &LongToIntPair);
    Register(table, 1099, &LongChecked<Checked::kAdd>);
    Register(table, 4, &LongChecked<Checked::kSub>);
    Register(table, 1106, &LongChecked<Checked::kMultiply>);
    Register(table, 388, &LongQuotient<Quotient::kDivide>);
    Register(table, 110, &LongQuotient<Quotient::kModulo>);
    Register(table, 192, &LongBinary<LongMin>);
    Register(table, 757, &LongBinary<LongMax>);
    Register(table, 30, &LongScale);
    Register(table, 1217, &LongBinary<LongAnd>);
    Register(table, 1016, &LongBinary<LongOr>);
    Register(table, 1074, &LongBitwiseNot);
    Register(table, 761, &LongCountSetBits);
    Register(table, 1219, &LongBitIsSet);
    Register(table, 1055, &LongWithBit<LongWithBitSet>);
    Register(table, 1296, &LongWithBit<LongWithBitCleared>);
    Register(table, 1603, &LongWithBit<LongWithBitFlipped>);
    Register(table, 385, &LongRanged<LongWithBitsSet>);
    Register(table, 1913, &LongRanged<LongWithBitsCleared>);
    Register(table, 1354, &LongRanged<LongBitsValue>);
    Register(table, 857, &LongWithBitsReplaced);
}

}  // namespace kor::opcode
