/*
 * Checks three easing script commands by pushing integers, running an opcode and comparing the
 * integers left on the stack. One sweep holds every built-in easing type to a double-precision
 * reference written out here, and another holds the Bezier command to a bisection solver. The
 * table of rows pins exact results, loop modes, 32-bit wrapping and failures, including what stays
 * on the stack. Curve-table lookups need extra setup: the fixture has to be pointed at a locally
 * built table before those rows run.
 */
#include "sk2client/commands/testing/CommandHarness.h"
#include "ui/components/InterfaceAnimation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;

// The first and third commands take seven integers and the Bezier one ten. The rows that push one
// too few expect an error with the operands still on the stack.
constexpr std::uint16_t kEasing = 1926;
constexpr std::uint16_t kBezier = 1242;
constexpr std::uint16_t kAnimationCurve = 1996;
// Rows carry this text with its placeholders unfilled, so it is the format string that is expected
// and not a finished message.
constexpr const char* kTypeError = "%s: invalid easing type specified - expected value in 0..%d range, received %d";
constexpr const char* kModeError = "%s: invalid loop mode specified - expected value in 0..%d range, received %d";
// The two extremes drive the wrapping row: t - t0 is 0 minus the lowest value, which wraps to the
// lowest, and t1 - t0 wraps to -1, so progress is 2^31 and clamps to 1. The lowest value plus the
// wrapped range of -1 then gives the highest, the expected answer. The lowest value is also the
// failure marker of Eased.
constexpr std::int32_t kIntLowest = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kIntHighest = std::numeric_limits<std::int32_t>::max();

// The published easing curves, in double precision; the back curves with constants 2 and 3.
double Bounce(double x)
{
    // Since 2.75 squared is 7.5625, every arc meets its neighbour at exactly 1: at x = 1 / d the
    // first gives n / (d * d) = 1, and the second gives 0.25 + 0.75.
    const double n = 7.5625;
    const double d = 2.75;
    if (x < 1 / d)
        return n * x * x;
    // Relies on the test above having failed; the thresholds must stay in rising order or a later
    // arc would take over an earlier one's range.
    if (x < 2 / d)
        return n * (x - 1.5 / d) * (x - 1.5 / d) + 0.75;
    if (x < 2.5 / d)
        return n * (x - 2.25 / d) * (x - 2.25 / d) + 0.9375;
    return n * (x - 2.625 / d) * (x - 2.625 / d) + 0.984375;
}

// Maps x in 0..1 to the curve's height. The exponential and elastic formulas have no special case
// for the ends (type 10 gives 2^-10 at x = 0, not 0), so this reference suits points inside the
// range.
double PublishedCurve(int type, double x)
{
    const double pi = 3.14159265358979323846;
    const double c1 = 2.0;
    const double c3 = c1 + 1;
    // The in-out back curve has its own constant: at x = 0.5 its second half gives (1 * (4 * -1 +
    // 3) + 2) / 2 = 0.5, so the halves meet.
    const double c2 = 3.0;
    const double c4 = 2 * pi / 3;
    // A longer period than c4, for the in-out elastic curve: at x = 0.5 the sine's argument is
    // -1.125 * c5 = -pi / 2, which makes the result -1 / 2 + 1 = 0.5.
    const double c5 = 2 * pi / 4.5;
    switch (type) {
    case 0: return x;
    case 1: return x * x;
    case 2: return 1 - (1 - x) * (1 - x);
    case 3: return x < 0.5 ? 2 * x * x : 1 - std::pow(-2 * x + 2, 2) / 2;
    case 4: return x * x * x;
    case 5: return 1 - std::pow(1 - x, 3);
    case 6: return x < 0.5 ? 4 * x * x * x : 1 - std::pow(-2 * x + 2, 3) / 2;
    case 7: return 1 - std::cos(x * pi / 2);
    case 8: return std::sin(x * pi / 2);
    case 9: return -(std::cos(pi * x) - 1) / 2;
    case 10: return std::pow(2, 10 * x - 10);
    case 11: return 1 - std::pow(2, -10 * x);
    case 12: return x < 0.5 ? std::pow(2, 20 * x - 10) / 2 : (2 - std::pow(2, -20 * x + 10)) / 2;
    case 13: return 1 - std::sqrt(1 - x * x);
    case 14: return std::sqrt(1 - (x - 1) * (x - 1));
    case 15: return x < 0.5 ? (1 - std::sqrt(1 - 4 * x * x)) / 2 : (std::sqrt(1 - std::pow(-2 * x + 2, 2)) + 1) / 2;
    case 16: return c3 * x * x * x - c1 * x * x;
    case 17: return 1 + c3 * std::pow(x - 1, 3) + c1 * std::pow(x - 1, 2);
    case 18:
        return x < 0.5 ? std::pow(2 * x, 2) * ((c2 + 1) * 2 * x - c2) / 2
                       : (std::pow(2 * x - 2, 2) * ((c2 + 1) * (x * 2 - 2) + c2) + 2) / 2;
    case 19: return -std::pow(2, 10 * x - 10) * std::sin((x * 10 - 10.75) * c4);
    case 20: return std::pow(2, -10 * x) * std::sin((x * 10 - 0.75) * c4) + 1;
    case 21:
        return x < 0.5 ? -(std::pow(2, 20 * x - 10) * std::sin((20 * x - 11.125) * c5)) / 2
                       : (std::pow(2, -20 * x + 10) * std::sin((20 * x - 11.125) * c5)) / 2 + 1;
    case 22: return 1 - Bounce(1 - x);
    case 23: return Bounce(x);
    // Type 24 lands here, as would any number without a case, so callers must keep the type within
    // 0..24.
    default: return x < 0.5 ? (1 - Bounce(1 - 2 * x)) / 2 : (1 + Bounce(2 * x - 1)) / 2;
    }
}

class EasingCommandsCurvesTest : public CommandFixture {
protected:
    // Runs a command that should succeed and hands back its single result.
    std::int32_t Eased(std::uint16_t opcode, const std::vector<std::int32_t>& ints)
    {
        Load({ints});
        // A failed expectation does not stop the function, so the stack is still read afterwards.
        EXPECT_EQ(Run(opcode).code, ScriptError::kContinue);
        const StackImage out = Stacks();
        // With no result, or more than one, the marker is so far from any expected height that the
        // caller's comparison fails as well, instead of reading a missing element.
        return out.ints.size() == 1 ? out.ints[0] : kIntLowest;
    }
};

// Every curve at a quarter, a half and three quarters of 0..100 against the published curve, start
// 0, end 10000.
TEST_F(EasingCommandsCurvesTest, EveryCurveAgainstThePublishedOne)
{
    // The bound matches the type check: 24 is the last valid type, and a row below expects 25 to
    // be refused.
    for (int type = 0; type < 25; ++type) {
        // A half falls in the second branch of the in-out curves, because they test x < 0.5; a
        // quarter and three quarters cover both sides of it.
        for (const std::int32_t t : {25, 50, 75}) {
            SCOPED_TRACE("type " + std::to_string(type) + " t " + std::to_string(t));
            // The tolerance is one unit in 10000, which leaves room for rounding to an integer.
            // Type 1 at t = 25 should give 0.0625 * 10000 = 625.
            EXPECT_NEAR(Eased(kEasing, {type, 0, 10000, 0, 100, t, 0}), PublishedCurve(type, t / 100.0) * 10000, 1.0);
        }
    }
}

// Progress is (t - t0) / (t1 - t0), and the loop mode reshapes it. Mode 0 clamps, so t = 20 of 10
// gives 100. Mode 1 goes out and back once: 5 of 10 gives 100, while 10 and 30 give 0. Mode 2
// repeats that trip, so 125 of 100 is a quarter of the way through and gives 50. Mode 3 restarts
// from the beginning and gives 25. The leading 9 in a failing row shows that only the command's
// own operands are popped.
TEST_F(EasingCommandsCurvesTest, Rows)
{
    // Pushed in order: easing type, start, end, t0, t1, t, loop mode.
    const std::vector<CommandRow> rows = {
        {kEasing, 0, {{0, 0, 100, 0, 10, 5, 0}}, ScriptError::kContinue, {{50}}},
        {kEasing, 0, {{0, 0, 100, 0, 10, 10, 0}}, ScriptError::kContinue, {{100}}},
        {kEasing, 0, {{0, 0, 100, 0, 10, 20, 0}}, ScriptError::kContinue, {{100}}},
        {kEasing, 0, {{0, 0, 100, 0, 10, -5, 0}}, ScriptError::kContinue, {{0}}},
        {kEasing, 0, {{0, 0, 100, 0, 10, 5, 1}}, ScriptError::kContinue, {{100}}},
        {kEasing, 0, {{0, 0, 100, 0, 10, 10, 1}}, ScriptError::kContinue, {{0}}},
        {kEasing, 0, {{0, 0, 100, 0, 10, 30, 1}}, ScriptError::kContinue, {{0}}},
        {kEasing, 0, {{0, 0, 100, 0, 100, 125, 2}}, ScriptError::kContinue, {{50}}},
        {kEasing, 0, {{0, 0, 100, 0, 100, 150, 2}}, ScriptError::kContinue, {{100}}},
        {kEasing, 0, {{0, 0, 100, 0, 100, 125, 3}}, ScriptError::kContinue, {{25}}},
        {kEasing, 0, {{1, 0, 100, 0, 10, 5, 0}}, ScriptError::kContinue, {{25}}},
        {kEasing, 0, {{0, 100, 0, 0, 10, 3, 0}}, ScriptError::kContinue, {{70}}},     // falling range
        {kEasing, 0, {{16, 0, 1000, 0, 4, 1, 0}}, ScriptError::kContinue, {{-78}}},   // back in undershoots
        // t1 = t0: the end once t is past t0, else the start; the repeating modes answer the same.
        {kEasing, 0, {{0, 7, 100, 5, 5, 6, 0}}, ScriptError::kContinue, {{100}}},
        {kEasing, 0, {{0, 7, 100, 5, 5, 5, 0}}, ScriptError::kContinue, {{7}}},
        {kEasing, 0, {{0, 7, 100, 5, 5, 4, 0}}, ScriptError::kContinue, {{7}}},
        {kEasing, 0, {{0, 7, 100, 5, 5, 6, 2}}, ScriptError::kContinue, {{100}}},
        {kEasing, 0, {{0, 7, 100, 5, 5, 6, 3}}, ScriptError::kContinue, {{100}}},
        {kEasing, 0, {{0, 7, 100, 5, 5, 5, 3}}, ScriptError::kContinue, {{7}}},
        {kEasing, 0, {{0, 7, 100, 5, 5, 4, 2}}, ScriptError::kContinue, {{7}}},
        {kEasing, 0, {{0, 7, 100, 5, 5, 6, 1}}, ScriptError::kContinue, {{7}}},  // there and back: home again
        // Differences wrap in 32 bits: t - t0 and t1 - t0 give a progress past 1, end - start is -1.
        {kEasing, 0, {{0, kIntLowest, kIntHighest, kIntLowest, kIntHighest, 0, 0}}, ScriptError::kContinue, {{kIntHighest}}},
        // Failures pop everything; the type is judged first.
        {kEasing, 0, {{9, 25, 0, 100, 0, 10, 5, 0}}, ScriptError::kError, {{9}}, kTypeError},
        {kEasing, 0, {{-1, 0, 100, 0, 10, 5, 9}}, ScriptError::kError, {}, kTypeError},
        {kEasing, 0, {{0, 0, 100, 0, 10, 5, 4}}, ScriptError::kError, {}, kModeError},
        {kEasing, 0, {{0, 0, 100, 0, 10, 5, -1}}, ScriptError::kError, {}, kModeError},
        {kEasing, 0, {{0, 0, 100, 0, 10, 5}}, ScriptError::kError, {{0, 0, 100, 0, 10, 5}}},
        // Bezier: x1, y1, x2, y2, start, end, t0, t1, t, loop mode. At the ends the bisection's last
        // midpoint stands just inside 0..1, so the ends are not reached exactly.
        {kBezier, 0, {{0, 0, 1000, 1000, 0, 1000, 0, 10, 10, 0}}, ScriptError::kContinue, {{997}}},
        {kBezier, 0, {{0, 0, 1000, 1000, 0, 1000, 0, 10, 0, 0}}, ScriptError::kContinue, {{2}}},
        {kBezier, 0, {{0, 0, 1000, 1000, 0, 1000, 0, 10, 5, 0}}, ScriptError::kContinue, {{500}}},
        {kBezier, 0, {{0, 0, 1000, 1000, 0, 1000, 0, 10, 5, 4}}, ScriptError::kError, {}, kModeError},
        {kBezier, 0, {{0, 0, 1000, 0, 1000, 0, 10, 5, 0}}, ScriptError::kError, {{0, 0, 1000, 0, 1000, 0, 10, 5, 0}}},
        // Animation curves: curve index, start, end, t0, t1, t, loop mode (the table below).
        {kAnimationCurve, 0, {{0, 0, 1000, 0, 10, 4, 0}}, ScriptError::kContinue, {{400}}},
        {kAnimationCurve, 0, {{1, 0, 1000, 0, 10, 4, 0}}, ScriptError::kContinue, {{300}}},
        {kAnimationCurve, 0, {{0, 0, 1000, 0, 10, 4, 1}}, ScriptError::kContinue, {{800}}},
        {kAnimationCurve, 0, {{0, 0, 1000, 0, 10, 4, 4}}, ScriptError::kError, {}, kModeError},
        {kAnimationCurve, 0, {{2, 0, 1000, 0, 10, 4, 0}}, ScriptError::kError},   // an empty entry
        {kAnimationCurve, 0, {{3, 0, 1000, 0, 10, 4, 0}}, ScriptError::kError},   // past the table
        {kAnimationCurve, 0, {{-1, 0, 1000, 0, 10, 4, 0}}, ScriptError::kError},  // negative
    };
    // The order of insertion fixes the indexes the rows use: 0 is the curve without points, 1 the
    // flat one and 2 the empty handle, so 3 is the first index past the end.
    ui::EasingCurveTable curves;
    curves.push_back(ui::EasingCurveHandle(MakeShared<ui::EasingCurve>()));  // no points: x itself
    auto flat = MakeShared<ui::EasingCurve>();
    flat->points.push_back({0.5f, 0.3f, 0.5f, 0.3f, true});  // one point: its y everywhere
    curves.push_back(ui::EasingCurveHandle(flat));
    curves.push_back(ui::EasingCurveHandle());
    // The fixture holds a plain pointer to this local table, so the table must outlive every row
    // that looks up a curve.
    m_sides.animationCurves = &curves;
    for (const CommandRow& row : rows)
        RunRow(row);
    // Clearing the pointer sets up the last case and also keeps the fixture from pointing at the
    // table once it is destroyed.
    m_sides.animationCurves = nullptr;
    // The same operands gave 400 while the table was set, so the error can only come from its
    // absence.
    RunRow({kAnimationCurve, 0, {{0, 0, 1000, 0, 10, 4, 0}}, ScriptError::kError});  // no curves at all
}

// The Bezier timing curve (0.25, 0.1), (0.25, 1) against an exact inversion of its x coordinate.
TEST_F(EasingCommandsCurvesTest, BezierAgainstAnExactSolver)
{
    // One coordinate of a cubic Bezier whose end points are 0 and 1. With u = 0.5, the x controls
    // 0.25 and 0.25 give 0.3125 and the y controls 0.1 and 1 give 0.5375, so the curve maps 0.3125
    // to 0.5375.
    const auto cubic = [](double p1, double p2, double u) {
        const double v = 1 - u;
        return 3 * v * v * u * p1 + 3 * v * u * u * p2 + u * u * u;
    };
    for (std::int32_t t = 0; t <= 100; t += 5) {
        const double x = t / 100.0;
        double lo = 0;
        double hi = 1;
        // The conditional picks which bound to move to the midpoint. This converges because x
        // rises steadily with u for these controls; 200 halvings go well beyond double precision.
        for (int i = 0; i < 200; ++i)
            (cubic(0.25, 0.25, (lo + hi) / 2) < x ? lo : hi) = (lo + hi) / 2;
        const double exact = cubic(0.1, 1.0, (lo + hi) / 2);
        SCOPED_TRACE("t " + std::to_string(t));
        // Control points are passed in thousandths. The 0.02 allows for the command's own coarser
        // bisection, seen in the row that ends at 997 instead of 1000, and 1e-4 is one unit of the
        // 0..10000 output.
        EXPECT_NEAR(Eased(kBezier, {250, 100, 250, 1000, 0, 10000, 0, 100, t, 0}) / 10000.0, exact, 0.02 + 1e-4);
    }
}

}  // namespace
}  // namespace kor::opcode::testing
