// The int stack's arithmetic, bit, random and fixed-point angle commands. Sums, differences and
// products wrap; bit numbers and widths count modulo 32; floating-point results become ints through
// math::TruncateToInt.
#include "core/math/IntegerBits.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/GaussianDeviate.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

// Integer operations for scripts, mostly small pure functions wrapped by templates that pop the
// operands, call the function and store the result in a slot the pops have freed, so no room check
// is needed. RegisterBinary also passes the bare function on, so such a function must depend on
// its two arguments alone and has no way to report an error. Operations that can fail on a zero
// divisor, draw random numbers or take more operands are therefore written out as handlers. Bit
// work is done on unsigned copies, where shifts and wrapping are well defined.
constexpr std::uint32_t Bit(std::int32_t k) { return 1u << (static_cast<std::uint32_t>(k) & 31u); }
constexpr std::int32_t AsInt(std::uint32_t bits) { return static_cast<std::int32_t>(bits); }
constexpr std::uint32_t AsBits(std::int32_t value) { return static_cast<std::uint32_t>(value); }

// One int popped, one pushed.
template <std::int32_t (*Op)(std::int32_t)>
const ScriptError& Unary(Client&, ScriptState& state)
{
    std::int32_t a = 0;
    if (!PopInt(state, a))
        return StackFault();
    state.m_intStack[state.m_intCount++] = Op(a);
    return game::kScriptContinue;
}

// b on top, a below; one pushed.
template <std::int32_t (*Op)(std::int32_t, std::int32_t)>
const ScriptError& Binary(Client&, ScriptState& state)
{
    std::int32_t b = 0;
    std::int32_t a = 0;
    if (!PopInts(state, b, a))
        return StackFault();
    // The pops come in reverse, so the operands are put back in push order: a script that pushes 7
    // and then 2 gets 5 from Sub.
    state.m_intStack[state.m_intCount++] = Op(a, b);
    return game::kScriptContinue;
}

// A Binary command with its function handed to the interpreter as well.
template <std::int32_t (*Op)(std::int32_t, std::int32_t)>
void RegisterBinary(CommandTable& table, std::uint16_t opcode)
{
    RegisterIntFunction(table, opcode, &Binary<Op>, Op);
}

// high on top, then low, then a; one pushed.
template <std::int32_t (*Op)(std::int32_t, std::int32_t, std::int32_t)>
const ScriptError& Ranged(Client&, ScriptState& state)
{
    std::int32_t high = 0;
    std::int32_t low = 0;
    std::int32_t a = 0;
    if (!PopInts(state, high, low, a))
        return StackFault();
    state.m_intStack[state.m_intCount++] = Op(a, low, high);
    return game::kScriptContinue;
}

std::int32_t Add(std::int32_t a, std::int32_t b) { return math::WrapAdd(a, b); }
std::int32_t Sub(std::int32_t a, std::int32_t b) { return math::WrapSub(a, b); }
std::int32_t Multiply(std::int32_t a, std::int32_t b) { return math::WrapMul(a, b); }
std::int32_t Min(std::int32_t a, std::int32_t b) { return std::min(a, b); }
std::int32_t Max(std::int32_t a, std::int32_t b) { return std::max(a, b); }
std::int32_t And(std::int32_t a, std::int32_t b) { return a & b; }
std::int32_t Or(std::int32_t a, std::int32_t b) { return a | b; }
std::int32_t Not(std::int32_t a) { return ~a; }
// Plain negation of -2147483648 would overflow, so the subtraction wraps and that one input comes
// back unchanged, still negative.
std::int32_t Abs(std::int32_t a) { return a < 0 ? math::WrapSub(0, a) : a; }
std::int32_t CountBits(std::int32_t a) { return std::popcount(AsBits(a)); }
// Bit reduces k modulo 32, so k = 33 sets bit 1 and turns 0 into 2.
std::int32_t WithBitSet(std::int32_t a, std::int32_t k) { return AsInt(AsBits(a) | Bit(k)); }
std::int32_t WithBitCleared(std::int32_t a, std::int32_t k) { return AsInt(AsBits(a) & ~Bit(k)); }
std::int32_t WithBitFlipped(std::int32_t a, std::int32_t k) { return AsInt(AsBits(a) ^ Bit(k)); }
// The shift is done on the unsigned value, so bit 31 of a negative number gives 1 and not -1.
std::int32_t BitIsSet(std::int32_t a, std::int32_t k)
{
    return AsInt((AsBits(a) >> (static_cast<std::uint32_t>(k) & 31u)) & 1u);
}
std::int32_t WithBitsSet(std::int32_t a, std::int32_t low, std::int32_t high)
{
    return AsInt(AsBits(a) | math::BitRangeMask32(low, high));
}
std::int32_t WithBitsCleared(std::int32_t a, std::int32_t low, std::int32_t high)
{
    return AsInt(AsBits(a) & ~math::BitRangeMask32(low, high));
}
// Reads the field from low to high, both included, by pushing it against the top and then down to
// bit 0. For a = 180, low = 2 and high = 5, up is 26 and down is 28, which leaves binary 1101, or
// 13.
std::int32_t BitsValue(std::int32_t a, std::int32_t low, std::int32_t high)
{
    // Moves bit high to bit 31, so the bits above the field fall off.
    const std::uint32_t up = (31u - AsBits(high)) & 31u;
    const std::uint32_t down = (31u - AsBits(high) + AsBits(low)) & 31u;
    return AsInt((AsBits(a) << up) >> down);
}

std::int32_t Power(std::int32_t a, std::int32_t e)
{
    // Zero is handled apart because std::pow gives 1 for 0 to the power 0 and infinity for a
    // negative exponent; here both give 0. Other fractions truncate, so 2 to the power -1 is 0.
    return a == 0 ? 0 : math::TruncateToInt(std::pow(static_cast<double>(a), static_cast<double>(e)));
}

std::int32_t Root(std::int32_t a, std::int32_t n)
{
    const double value = a;
    switch (n) {
    // The default case would divide 1 by n, so n = 0 needs an answer of its own.
    case 0: return a == 0 ? 0 : INT32_MAX;
    case 1: return a;
    case 2: return math::TruncateToInt(std::sqrt(value));
    // std::cbrt has a real result for negative input, whereas std::pow with a fractional exponent
    // returns NaN there.
    case 3: return math::TruncateToInt(std::cbrt(value));
    case 4: return math::TruncateToInt(std::sqrt(std::sqrt(value)));
    default:
        // Zero is caught first because a negative n would raise it to a negative power. The
        // exponent is divided in single precision and then widened: 1/5 lands slightly above 0.2,
        // so the fifth root of 32 comes out just above 2 and truncates to 2. Dividing in double
        // could shift such borderline results.
        return a == 0 ? 0 : math::TruncateToInt(std::pow(value, static_cast<double>(1.0f / static_cast<float>(n))));
    }
}

std::int32_t SquareRoot(std::int32_t a) { return math::TruncateToInt(std::sqrt(static_cast<double>(a))); }

// For a = 250 and p = 10 the product 2500 gives 25, so the result is 275. The product wraps at 32
// bits before the division, and the division truncates toward zero: -15 with 10 percent gives -16.
std::int32_t AddPercent(std::int32_t a, std::int32_t p) { return math::WrapAdd(a, math::WrapMul(a, p) / 100); }

// Angles in 1/16,384 turns, results scaled by 16,384.
constexpr double kAngleStep = 0.0003834951969714103;
// The mask folds any angle into one turn, negatives included: -4096 becomes 12288, three quarters
// of a turn, and gives -16384.
std::int32_t Sine(std::int32_t t) { return math::TruncateToInt(std::sin((t & 16383) * kAngleStep) * 16384.0); }
std::int32_t Cosine(std::int32_t t) { return math::TruncateToInt(std::cos((t & 16383) * kAngleStep) * 16384.0); }
std::int32_t Atan2(std::int32_t y, std::int32_t x)
{
    // Rounding before the conversion picks the nearest angle step. The mask then makes negative
    // angles positive: y = -1, x = 0 gives -4096, which becomes 12288.
    const double angle = std::atan2(static_cast<double>(y), static_cast<double>(x)) * 2607.594482421875;
    return math::TruncateToInt(std::round(angle)) & 16383;
}

// Written out and not built from Binary, because a Binary function could not return the error for
// a zero divisor.
const ScriptError& Divide(Client&, ScriptState& state)
{
    std::int32_t b = 0;
    std::int32_t a = 0;
    if (!PopInts(state, b, a))
        return StackFault();
    if (b == 0)
        return game::MakeScriptError("%s: Divide by 0!", "divide");
    state.m_intStack[state.m_intCount++] = math::TruncatedQuotient(a, b);
    return game::kScriptContinue;
}

const ScriptError& Modulo(Client&, ScriptState& state)
{
    std::int32_t b = 0;
    std::int32_t a = 0;
    if (!PopInts(state, b, a))
        return StackFault();
    // Tested after the pops, so both operands are gone when the script gets the error.
    if (b == 0)
        return game::MakeScriptError("%s: Divide by 0!", "int_modulo");
    state.m_intStack[state.m_intCount++] = math::TruncatedRemainder(a, b);
    return game::kScriptContinue;
}

// Computes a x m / d, with m on top, then d, then a.
const ScriptError& Scale(Client&, ScriptState& state)
{
    std::int32_t m = 0;
    std::int32_t d = 0;
    std::int32_t a = 0;
    if (!PopInts(state, m, d, a))
        return StackFault();
    if (d == 0)
        return game::MakeScriptError("Divide by zero error");
    // The product is formed in 64 bits, so it cannot overflow: 2000000000 x 3 / 4 gives
    // 1500000000. Only the quotient is cut to its low 32 bits.
    const std::int64_t product = std::int64_t{a} * m;
    state.m_intStack[state.m_intCount++] =
        AsInt(static_cast<std::uint32_t>(math::TruncatedQuotient<std::int64_t>(product, d)));
    return game::kScriptContinue;
}

// Finds the value at x on the line through (x0, y0) and (x1, y1). For y0 = 10, y1 = 20, x0 = 0, x1
// = 4 and x = 3, the product 30 divided by 4 gives 7, so the result is 17. An x outside the two
// ends is not clamped and extends the line.
const ScriptError& Interpolate(Client&, ScriptState& state)
{
    std::int32_t x = 0;
    std::int32_t x1 = 0;
    std::int32_t x0 = 0;
    std::int32_t y1 = 0;
    std::int32_t y0 = 0;
    if (!PopInts(state, x, x1, x0, y1, y0))
        return StackFault();
    if (x1 == x0)
        return game::MakeScriptError("Divide by zero error");
    // Unlike in Scale, this product wraps at 32 bits, so large spans in both directions change the
    // result.
    const std::int32_t product = math::WrapMul(math::WrapSub(x, x0), math::WrapSub(y1, y0));
    state.m_intStack[state.m_intCount++] =
        math::WrapAdd(y0, math::TruncatedQuotient(product, math::WrapSub(x1, x0)));
    return game::kScriptContinue;
}

const ScriptError& WithBitsReplaced(Client&, ScriptState& state)
{
    std::int32_t high = 0;
    std::int32_t low = 0;
    std::int32_t v = 0;
    std::int32_t a = 0;
    if (!PopInts(state, high, low, v, a))
        return StackFault();
    const std::uint32_t field = math::FieldWidthMask32(low, high);
    const std::uint32_t shift = AsBits(low) & 31u;
    // A value above the field's mask is lowered to the mask and not cut to its low bits: with a
    // mask of 15, 20 is stored as 15 and not as 4.
    if (v > AsInt(field))
        v = AsInt(field);
    // The old field is cleared before the new bits are merged in; a plain OR would mix the two.
    state.m_intStack[state.m_intCount++] = AsInt((AsBits(a) & ~(field << shift)) | (AsBits(v) << shift));
    return game::kScriptContinue;
}

// (r / 32767) x factor in single precision, truncated, with r one value of the client's rand.
template <std::int32_t Extra>
const ScriptError& Random(Client&, ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    std::int32_t n = 0;
    if (!sides || !sides->crtRandom || !PopInt(state, n))
        return StackFault();
    // Extra widens the factor by one. With n = 10 and r = 32767, the form with 0 gives 10 and the
    // form with 1 gives 11.
    const float factor = static_cast<float>(math::WrapAdd(n, Extra));
    const float r = static_cast<float>(sides->crtRandom());
    state.m_intStack[state.m_intCount++] = math::TruncateToInt(r / 32767.0f * factor);
    return game::kScriptContinue;
}

const ScriptError& RandomGaussian(Client&, ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    std::int32_t s = 0;
    std::int32_t m = 0;
    std::int32_t hi = 0;
    std::int32_t lo = 0;
    if (!sides || !PopInts(state, s, m, hi, lo))
        return StackFault();
    const float z = PolarDeviate([sides] { return static_cast<std::uint32_t>(sides->gaussianRandom()); });
    const float r = static_cast<float>(m) + static_cast<float>(s) * z;
    // The upper bound is applied last, so hi wins if a script passes lo above hi, a case
    // std::clamp leaves undefined. With m = 100, s = 15 and z = -2 the value is 70, and a lo of 80
    // raises it to 80.
    state.m_intStack[state.m_intCount++] = std::min(std::max(math::TruncateToInt(r), lo), hi);
    return game::kScriptContinue;
}

}  // namespace

// RegisterBinary is kept for functions that yield a value for any pair of ints. Divide and Modulo
// use plain Register because they can stop the script.
void RegisterIntegerArithmeticCommands(CommandTable& table)
{
    RegisterBinary<Add>(table, 271);
    RegisterBinary<Sub>(table, 505);
    RegisterBinary<Multiply>(table, 415);
    Register(table, 1200, &Divide);
    Register(table, 2066, &Modulo);
    RegisterBinary<Power>(table, 0);
    RegisterBinary<Root>(table, 504);
    Register(table, 1671, &Unary<SquareRoot>);
    RegisterBinary<Min>(table, 1697);
    RegisterBinary<Max>(table, 2026);
    Register(table, 1821, &Unary<Abs>);
    Register(table, 1204, &Scale);
    Register(table, 1712, &Interpolate);
    RegisterBinary<AddPercent>(table, 472);
    Register(table, 198, &Random<0>);
    Register(table, 1105, &Random<1>);
    Register(table, 235, &RandomGaussian);
    RegisterBinary<And>(table, 778);
    RegisterBinary<Or>(table, 136);
    Register(table, 1352, &Unary<Not>);
    Register(table, 295, &Unary<CountBits>);
    RegisterBinary<WithBitSet>(table, 147);
    RegisterBinary<WithBitCleared>(table, 512);
    RegisterBinary<WithBitFlipped>(table, 1348);
    RegisterBinary<BitIsSet>(table, 560);
    Register(table, 735, &Ranged<WithBitsSet>);
    Register(table, 299, &Ranged<WithBitsCleared>);
    Register(table, 1866, &Ranged<BitsValue>);
    Register(table, 655, &WithBitsReplaced);
    Register(table, 1119, &Unary<Sine>);
    Register(table, 580, &Unary<Cosine>);
    RegisterBinary<Atan2>(table, 2145);
}

}  // namespace kor::opcode
