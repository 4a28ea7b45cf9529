#pragma once

// Curve inversion: bisection on a one-dimensional cubic Bezier, and real roots of polynomials
// of degree at most 4 (coefficients c0..cn ascending, float). Any thread; nothing allocates.
namespace kor::math {

constexpr int kMaxPolynomialDegree = 4;

// t in [0, 1] with B(t) within 0.005 of value (or the bracket narrower than 0.005), for a curve
// rising from p0 to p3.
float InverseCubicBezier(float p0, float p1, float p2, float p3, float value);

// Real roots of the polynomial in the interval, ascending, written to outRoots (room for degree
// values). Returns their count, or -1 when the polynomial is zero within tolerance over the whole
// interval. degree must be 0 to 4.
int FindPolynomialRoots(float* outRoots, const float* coefficients, int degree, float lo, bool loInclusive, float hi,
                        bool hiInclusive);

// A root in [a, b] by Brent's method; the polynomial should change sign between a and b (when it
// does not, the end with the smaller value is returned).
float BrentRoot(const float* coefficients, int degree, float a, float b, float tolerance);

}  // namespace kor::math
