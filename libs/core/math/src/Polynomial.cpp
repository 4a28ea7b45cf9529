/*
 * Finds the real roots of a polynomial within an interval, and the parameter at which a cubic
 * Bezier reaches a value. Coefficients are in ascending powers. The root finder calls itself on
 * the derivative, uses the extrema to cut the interval into pieces that only rise or fall, and
 * runs Brent's method on each piece whose ends differ in sign.
 */
#include "core/math/Polynomial.h"

#include <algorithm>
#include <cmath>

#include "heap/Assert.h"

namespace kor::math {
namespace {

constexpr float kEpsilon = 1.1920929e-7f;  // 2^-23
// Brent's method converges on a bracketed root in far fewer steps; the cap only guards against
// a non-finite polynomial.
constexpr int kMaxBrentSteps = 200;

float Evaluate(const float* c, int n, float t) {
    // Horner's scheme from the highest power down: {1, 2, 3} at t = 2 gives 3, then 8, then 17.
    float r = c[n];
    for (int i = n - 1; i >= 0; --i) {
        r = r * t + c[i];
    }
    return r;
}

bool OppositeSigns(float a, float b) { return (a < 0.0f && b > 0.0f) || (a > 0.0f && b < 0.0f); }

}  // namespace

float InverseCubicBezier(float p0, float p1, float p2, float p3, float value) {
    float lo = 0.0f, hi = 1.0f, t = 0.5f, b = 0.0f;
    // Bisection halves the bracket each step; 64 steps is far beyond the 0.005 it needs.
    for (int step = 0; step < 64; ++step) {
        t = (lo + hi) * 0.5f;
        const float s = 1.0f - t;
        b = s * s * s * p0 + 3.0f * s * s * t * p1 + 3.0f * s * t * t * p2 + t * t * t * p3;
        // Moving right when the curve is too low needs a curve that rises with t.
        if (value > b) {
            lo = t;
        } else {
            hi = t;
        }
        // Either a narrow bracket or a close value ends the search, so t takes at most 8 steps
        // (1/256 < 0.005). The negated form also stops on NaN.
        if (!(std::fabs(hi - lo) > 0.005f && std::fabs(b - value) > 0.005f)) {
            break;
        }
    }
    return t;
}

float BrentRoot(const float* coefficients, int degree, float a, float b, float tolerance) {
    float fa = Evaluate(coefficients, degree, a);
    float fb = Evaluate(coefficients, degree, b);
    if (std::fabs(fa) < kEpsilon) {
        return a;
    }
    if (std::fabs(fb) < kEpsilon) {
        return b;
    }
    if (!OppositeSigns(fa, fb)) {
        // Without a sign change there is no bracket, so the end with the smaller magnitude is
        // returned; callers get no failure signal.
        return std::fabs(fa) < std::fabs(fb) ? a : b;
    }
    float c = b, fc = fb;
    float d = 0.0f, e = 0.0f;
    for (int step = 0; step < kMaxBrentSteps; ++step) {
        // b is the current estimate and c must lie across the root from it. When their signs
        // agree, c is reset to a; this always happens on the first step, where c starts equal to
        // b.
        if ((fb > 0.0f && fc > 0.0f) || (fb < 0.0f && fc < 0.0f)) {
            c = a;
            fc = fa;
            e = d = b - a;
        }
        // Keeps b as the end with the smaller residual.
        if (std::fabs(fc) < std::fabs(fb)) {
            a = b, b = c, c = a;
            fa = fb, fb = fc, fc = fa;
        }
        const float tol1 = 2.0f * kEpsilon * std::fabs(b) + 0.5f * tolerance;
        const float m = 0.5f * (c - b);
        if (std::fabs(m) <= tol1 || fb == 0.0f) {
            return b;
        }
        if (std::fabs(e) >= tol1 && std::fabs(fa) > std::fabs(fb)) {
            const float s = fb / fa;
            float p, q;
            // Two distinct points allow only a secant step; three allow inverse quadratic
            // interpolation.
            if (a == c) {
                p = 2.0f * m * s;
                q = 1.0f - s;
            } else {
                const float qa = fa / fc;
                const float r = fb / fc;
                p = s * (2.0f * m * qa * (qa - r) - (b - a) * (r - 1.0f));
                q = (qa - 1.0f) * (r - 1.0f) * (s - 1.0f);
            }
            if (p > 0.0f) {
                q = -q;
            }
            p = std::fabs(p);
            const float min1 = 3.0f * m * q - std::fabs(tol1 * q);
            const float min2 = std::fabs(e * q);
            // The interpolated step is taken only if it stays within about three quarters of the
            // way to c and is under half the step before last. Otherwise the bracket is bisected,
            // which guarantees progress.
            if (2.0f * p < std::min(min1, min2)) {
                e = d;
                d = p / q;
            } else {
                d = m;
                e = d;
            }
        } else {
            d = m;
            e = d;
        }
        a = b;
        fa = fb;
        // Moves at least tol1 towards c so that tiny steps cannot stall the search.
        b += std::fabs(d) > tol1 ? d : std::copysign(tol1, m);
        fb = Evaluate(coefficients, degree, b);
    }
    return b;
}

int FindPolynomialRoots(float* outRoots, const float* coefficients, int degree, float lo, bool loInclusive, float hi,
                        bool hiInclusive) {
    KOR_ASSERT(degree >= 0 && degree <= kMaxPolynomialDegree, "polynomial degree %d outside 0 to %d", degree,
               kMaxPolynomialDegree);
    int n = degree;
    float sum = 0.0f;
    for (int i = 0; i <= n; ++i) {
        sum += std::fabs(coefficients[i]);
    }
    const float tol = (std::fabs(hi) + std::fabs(lo)) * static_cast<float>(n + 1) * kEpsilon;
    // Returns -1 when the coefficients are all negligible, so that every point would count as a
    // root; this is distinct from 0, no roots found.
    if (sum <= tol) {
        return -1;
    }
    float c[kMaxPolynomialDegree + 1];
    for (int i = 0; i <= n; ++i) {
        // Scaling makes the magnitudes sum to 1, which lets one tolerance suit polynomials of any
        // size.
        c[i] = coefficients[i] / sum;
    }
    // Negligible leading terms are dropped so that they neither act as divisors nor add false
    // extrema.
    while (n > 0 && std::fabs(c[n]) < tol) {
        --n;
    }
    if (n == 0) {
        return 0;
    }
    if (n == 1) {
        float r = -c[0] / c[1];
        // An inclusive bound accepts a root up to tol outside and clamps it below; an exclusive
        // one demands more than tol inside.
        const bool lowerHolds = loInclusive ? lo < r + tol : lo < r - tol;
        const bool upperHolds = hiInclusive ? r - tol < hi : r + tol < hi;
        if (!lowerHolds || !upperHolds) {
            return 0;
        }
        if (loInclusive && r < lo) {
            r = lo;
        }
        if (hiInclusive && r > hi) {
            r = hi;
        }
        outRoots[0] = r;
        return 1;
    }

    float derivative[kMaxPolynomialDegree];
    for (int i = 0; i < n; ++i) {
        derivative[i] = static_cast<float>(i + 1) * c[i + 1];
    }
    float extrema[kMaxPolynomialDegree];
    // The ends are excluded because the loop below already uses lo and hi as piece ends.
    int extremaCount = FindPolynomialRoots(extrema, derivative, n - 1, lo, false, hi, false);
    if (extremaCount == -1) {
        return 0;
    }

    int count = 0;
    bool previousEndIsRoot = false;
    float start = lo;
    float startValue = Evaluate(c, n, lo);
    if (std::fabs(startValue) <= tol && loInclusive) {
        outRoots[count++] = lo;
        previousEndIsRoot = true;
    }
    // For t * t - 0.25 on -1 to 1, the extremum 0 gives two pieces with scaled end values 0.6,
    // -0.2 and 0.6, hence roots -0.5 and 0.5. Roots come out in ascending order, at most one per
    // piece.
    for (int e = 0; e <= extremaCount; ++e) {
        const bool atHi = e == extremaCount;
        const float end = atHi ? hi : extrema[e];
        const float endValue = Evaluate(c, n, end);
        // A monotone piece that starts on a root has no second one, so it is skipped.
        if (previousEndIsRoot) {
            previousEndIsRoot = false;
        } else if (std::fabs(endValue) < tol) {
            if (!atHi || hiInclusive) {
                outRoots[count++] = end;
                previousEndIsRoot = true;
            }
        } else if (OppositeSigns(startValue, endValue)) {
            const float root = BrentRoot(c, n, start, end, 0.0f);
            // A root within tol of the previous one is the same root found twice, so the two are
            // averaged.
            if (count > 0 && outRoots[count - 1] >= root - tol) {
                outRoots[count - 1] = (outRoots[count - 1] + root) * 0.5f;
            } else {
                outRoots[count++] = root;
            }
        }
        start = end;
        startValue = endValue;
    }
    return count;
}

}  // namespace kor::math
