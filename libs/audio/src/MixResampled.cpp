/*
 * Adds one sound source into a float ring buffer, converting its sample rate and applying volume
 * and pan. PlanMix works out how many frames fit, then the rates pick a loop: plain scaling when
 * equal, frame doubling at a ratio of exactly 2, linear interpolation otherwise. The ring may wrap
 * once, so the loops run twice, before and after the wrap. Neither buffer's index is moved here;
 * the returned MixCounts tell the caller how many frames were written and used, and muting does
 * not change them.
 */
#include "audio/MixResampled.h"

#include "audio/SampleBuffer.h"
#include "audio/SoundSource.h"

#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kor::audio {

namespace {

// Adds instead of storing, so several voices can sum into the same frames. The ranges must not
// overlap, as __restrict promises.
void AddScaled(float* __restrict out, const float* __restrict in, std::size_t count, float gain)
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] += gain * in[i];
}

// Output frames first .. end - 1 of a call, each taking source frame i / 2, written from out on.
void AddDoubled(float* __restrict out, const float* __restrict in, std::size_t first, std::size_t end, float gain)
{
    // An odd first frame is the second half of a pair begun in the run before. With first 3 and
    // end 8, frame 3 takes in[1], then 4 and 5 take in[2], and 6 and 7 take in[3].
    std::size_t i = first;
    if (i < end && (i & 1)) {
        out[0] += gain * in[i >> 1];
        ++i;
    }
    // Whole pairs: both frames of a pair take the same source frame.
    float* o = out + (i - first);
    const float* s = in + (i >> 1);
    const std::size_t pairs = (end - i) / 2;
    for (std::size_t j = 0; j < pairs; ++j) {
        const float v = gain * s[j];
        o[2 * j] += v;
        o[2 * j + 1] += v;
    }
    i += pairs * 2;
    // An odd end leaves half a pair: with end 5, frame 4 takes in[2], and a following run that
    // starts at 5 takes the same in[2].
    if (i < end)
        out[i - first] += gain * in[i >> 1];
}

// Linear interpolation from a source position stepping in 32.32 fixed point; the later partner is
// held at the last source frame. The weights use the top 24 bits of the fraction.
void AddInterpolated(float* __restrict out, std::size_t count, const float* __restrict in, std::uint64_t& position,
                     std::uint64_t step, std::uint32_t readIndex, std::uint32_t last, float gain)
{
    // This is 2^-24: the fraction is cut to 24 bits, which a float holds exactly and which stay
    // positive in the signed conversion of the SSE2 path.
    constexpr float kFraction = 1.0f / 16777216.0f;
    std::size_t i = 0;
    // While both partners of four outputs lie inside the source, no clamp is needed.
    const std::uint64_t safeEnd = static_cast<std::uint64_t>(last - readIndex) << 32;
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(kFraction);
    const __m128 g = _mm_set1_ps(gain);
    const float* base = in + readIndex;
    // Testing the fourth position covers the other three, as positions rise. With readIndex 10 and
    // last 13, safeEnd is 3.0, so the whole part is at most 2 and the furthest pair read is in[12]
    // and in[13], still inside the source.
    for (; i + 4 <= count && position + 3 * step < safeEnd; i += 4) {
        const std::uint64_t p0 = position;
        const std::uint64_t p1 = p0 + step;
        const std::uint64_t p2 = p1 + step;
        const std::uint64_t p3 = p2 + step;
        position = p3 + step;
        const float* s0 = base + (p0 >> 32);
        const float* s1 = base + (p1 >> 32);
        const float* s2 = base + (p2 >> 32);
        const float* s3 = base + (p3 >> 32);
        const __m128 a = _mm_setr_ps(s0[0], s1[0], s2[0], s3[0]);
        const __m128 b = _mm_setr_ps(s0[1], s1[1], s2[1], s3[1]);
        const __m128i bits = _mm_setr_epi32(static_cast<int>(static_cast<std::uint32_t>(p0) >> 8),
                                            static_cast<int>(static_cast<std::uint32_t>(p1) >> 8),
                                            static_cast<int>(static_cast<std::uint32_t>(p2) >> 8),
                                            static_cast<int>(static_cast<std::uint32_t>(p3) >> 8));
        const __m128 f = _mm_mul_ps(_mm_cvtepi32_ps(bits), scale);
        const __m128 s = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), f));
        _mm_storeu_ps(out + i, _mm_add_ps(_mm_loadu_ps(out + i), _mm_mul_ps(g, s)));
    }
#endif
    // Takes the outputs left over by the blocks of four and those near the source's end. Past the
    // end both partners become last, so the final frame is held: with last 13 and an index of 15,
    // i0 and i1 are both 13.
    for (; i < count; ++i) {
        const auto whole = static_cast<std::uint32_t>(position >> 32);
        const float f = static_cast<float>(static_cast<std::uint32_t>(position) >> 8) * kFraction;
        std::uint32_t i0 = readIndex + whole;
        i0 = i0 < last ? i0 : last;
        std::uint32_t i1 = i0 + 1;
        i1 = i1 < last ? i1 : last;
        const float a = in[i0];
        out[i] += gain * (a + (in[i1] - a) * f);
        // The position belongs to the caller, so a second run after a wrap goes on at the exact
        // fraction where the first stopped.
        position += step;
    }
}

// The same positions for a mono source feeding two destination channels: each source pair is read
// and interpolated once, then added with each channel's gain.
void AddInterpolatedPair(float* __restrict left, float* __restrict right, std::size_t count, const float* __restrict in,
                         std::uint64_t& position, std::uint64_t step, std::uint32_t readIndex, std::uint32_t last,
                         float gainLeft, float gainRight)
{
    constexpr float kFraction = 1.0f / 16777216.0f;
    std::size_t i = 0;
    // Same bound as in AddInterpolated. The position moves once a frame, not once a channel, so
    // left and right use the same source point.
    const std::uint64_t safeEnd = static_cast<std::uint64_t>(last - readIndex) << 32;
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(kFraction);
    const __m128 gl = _mm_set1_ps(gainLeft);
    const __m128 gr = _mm_set1_ps(gainRight);
    const float* base = in + readIndex;
    for (; i + 4 <= count && position + 3 * step < safeEnd; i += 4) {
        const std::uint64_t p0 = position;
        const std::uint64_t p1 = p0 + step;
        const std::uint64_t p2 = p1 + step;
        const std::uint64_t p3 = p2 + step;
        position = p3 + step;
        const float* s0 = base + (p0 >> 32);
        const float* s1 = base + (p1 >> 32);
        const float* s2 = base + (p2 >> 32);
        const float* s3 = base + (p3 >> 32);
        const __m128 a = _mm_setr_ps(s0[0], s1[0], s2[0], s3[0]);
        const __m128 b = _mm_setr_ps(s0[1], s1[1], s2[1], s3[1]);
        const __m128i bits = _mm_setr_epi32(static_cast<int>(static_cast<std::uint32_t>(p0) >> 8),
                                            static_cast<int>(static_cast<std::uint32_t>(p1) >> 8),
                                            static_cast<int>(static_cast<std::uint32_t>(p2) >> 8),
                                            static_cast<int>(static_cast<std::uint32_t>(p3) >> 8));
        const __m128 f = _mm_mul_ps(_mm_cvtepi32_ps(bits), scale);
        const __m128 v = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), f));
        _mm_storeu_ps(left + i, _mm_add_ps(_mm_loadu_ps(left + i), _mm_mul_ps(gl, v)));
        _mm_storeu_ps(right + i, _mm_add_ps(_mm_loadu_ps(right + i), _mm_mul_ps(gr, v)));
    }
#endif
    for (; i < count; ++i) {
        const auto whole = static_cast<std::uint32_t>(position >> 32);
        const float f = static_cast<float>(static_cast<std::uint32_t>(position) >> 8) * kFraction;
        std::uint32_t i0 = readIndex + whole;
        i0 = i0 < last ? i0 : last;
        std::uint32_t i1 = i0 + 1;
        i1 = i1 < last ? i1 : last;
        const float a = in[i0];
        const float v = a + (in[i1] - a) * f;
        left[i] += gainLeft * v;
        right[i] += gainRight * v;
        position += step;
    }
}

// What a call mixes: the frame counts of the rate rule, or nothing.
struct MixPlan {
    std::uint32_t avail = 0;
    std::uint32_t n = 0;
    bool equal = false;
    // Destination rate over source rate: 11025 Hz into 44100 Hz gives 4, so 100 source frames make
    // 400 output frames.
    float ratio = 1.0f;
    float srcRate = 0.0f;
    float dstRate = 0.0f;
};

// False when the call mixes nothing at all (counts 0).
bool PlanMix(const SampleBuffer& destination, const SoundSource& source, std::uint32_t sourceChannel,
             std::uint32_t destinationChannel, MixPlan& plan)
{
    if (destination.IsFixed() || sourceChannel >= source.ChannelCount() ||
        destinationChannel >= destination.ChannelCount())
        return false;
    const std::uint32_t space = destination.FreeFrames(destinationChannel);
    plan.avail = source.Available(sourceChannel);
    const std::uint32_t dstRateInt = destination.Rate();
    const std::uint32_t srcRateInt = source.Rate();
    if (plan.avail == 0 || space == 0 || dstRateInt == 0 || srcRateInt == 0)
        return false;
    plan.dstRate = static_cast<float>(dstRateInt);
    plan.srcRate = static_cast<float>(srcRateInt);
    plan.equal = dstRateInt == srcRateInt;
    plan.ratio = plan.equal ? 1.0f : plan.dstRate / plan.srcRate;
    if (plan.equal) {
        plan.n = plan.avail < space ? plan.avail : space;
    } else {
        // Compared as 64 bits before narrowing, so a long source with a high ratio cannot wrap.
        // The result may be 0: one frame from 48000 Hz to 44100 Hz gives 0.92, cut to 0, and
        // CountsOf deals with that.
        const auto scaled = static_cast<std::uint64_t>(static_cast<double>(plan.avail) * plan.ratio);
        plan.n = scaled < space ? static_cast<std::uint32_t>(scaled) : space;
    }
    return true;
}

// Turns the planned output frames back into source frames used, rounded to the nearest. At 11025
// Hz into 44100 Hz, 256 written frames use 64. Without the case for n == 0, a short remainder of
// the source would be reported as unused on call after call.
MixCounts CountsOf(const MixPlan& plan)
{
    MixCounts counts;
    if (plan.n == 0) {
        // Too few source frames for one output frame: they are used up.
        counts.consumed = plan.avail;
        return counts;
    }
    counts.written = plan.n;
    counts.consumed = static_cast<std::uint32_t>(std::lround(static_cast<double>(plan.srcRate) / plan.dstRate * plan.n));
    return counts;
}

// Source frames per output frame in 32.32 fixed point: 11025 Hz into 44100 Hz is 0.25, or
// 1073741824. The cast cuts the step down, so the position does not run ahead of the true one.
std::uint64_t FixedStep(const MixPlan& plan)
{
    return static_cast<std::uint64_t>(static_cast<double>(plan.srcRate) / static_cast<double>(plan.dstRate) *
                                      4294967296.0);
}

}  // namespace

float PanGain(float pan, std::uint32_t destinationChannel)
{
    // A voice asks for both channels of one pan in a row: both gains are kept from the first call.
    thread_local float lastPan = std::numeric_limits<float>::quiet_NaN();  // nothing kept yet
    thread_local float gains[2] = {0.0f, 0.0f};
    if (pan != lastPan) {
        // Maps pan -1..1 onto 0..pi/2, so the squared gains sum to 1: hard left gives 1 and 0, the
        // centre about 0.707 twice, hard right about 0 and 1.
        const float angle = (pan + 1.0f) * 0.7853982f;
        gains[0] = std::cos(angle);
        gains[1] = std::sin(angle);
        lastPan = pan;
    }
    return gains[destinationChannel & 1];
}

MixCounts MixResampled(SampleBuffer& destination, const SoundSource& source, std::uint32_t sourceChannel,
                       std::uint32_t destinationChannel, bool muted, float volume, float pan)
{
    MixPlan plan;
    if (!PlanMix(destination, source, sourceChannel, destinationChannel, plan))
        return {};
    const std::uint32_t n = plan.n;
    // A muted voice writes nothing but still gets its counts below, so the caller can keep its
    // source moving in time.
    if (n > 0 && !muted) {
        const float gain = volume * PanGain(pan, destinationChannel);
        float* out = destination.ChannelData(destinationChannel).data;
        const float* in = source.ChannelData(sourceChannel).data;
        const std::uint32_t dstCapacity = destination.Capacity();
        const std::uint32_t srcCapacity = source.Capacity();
        const std::uint32_t readIndex = source.ReadIndex(sourceChannel);
        std::uint32_t w = destination.WriteIndex(destinationChannel);
        if (w >= dstCapacity)
            w -= dstCapacity;
        // The destination index wraps once: two runs of plain pointer loops, which vectorise.
        const std::size_t firstRun = dstCapacity - w < n ? dstCapacity - w : n;
        // Example of the wrap: capacity 2048, w 2000 and n 100 give a first run of 48 frames and
        // 52 more from the ring's start. The source is read straight on across both runs and does
        // not wrap, so its frames must lie in one piece.
        if (plan.equal) {
            AddScaled(out + w, in + readIndex, firstRun, gain);
            AddScaled(out, in + readIndex + firstRun, n - firstRun, gain);
        } else if (plan.ratio == 2.0f) {
            AddDoubled(out + w, in + readIndex, 0, firstRun, gain);
            AddDoubled(out, in + readIndex, firstRun, n, gain);
        } else {
            const std::uint64_t step = FixedStep(plan);
            std::uint64_t position = 0;
            AddInterpolated(out + w, firstRun, in, position, step, readIndex, srcCapacity - 1, gain);
            AddInterpolated(out, n - firstRun, in, position, step, readIndex, srcCapacity - 1, gain);
        }
    }
    return CountsOf(plan);
}

MixCounts MixMonoToStereo(SampleBuffer& destination, const SoundSource& source, bool muted, float volume, float pan)
{
    MixPlan plan;
    // The shared loop needs equal write indexes, as one offset w serves both channels. Equal and
    // doubled rates are left to the simpler loops behind MixResampled.
    const bool pair = destination.ChannelCount() == 2 && source.ChannelCount() == 1 &&
                      PlanMix(destination, source, 0, 0, plan) && PlanMix(destination, source, 0, 1, plan) &&
                      destination.WriteIndex(0) == destination.WriteIndex(1) && !plan.equal && plan.ratio != 2.0f;
    if (!pair) {
        MixResampled(destination, source, 0, 0, muted, volume, pan);
        return MixResampled(destination, source, 0, 1, muted, volume, pan);
    }
    const std::uint32_t n = plan.n;
    if (n > 0 && !muted) {
        const float gainLeft = volume * PanGain(pan, 0);
        const float gainRight = volume * PanGain(pan, 1);
        float* left = destination.ChannelData(0).data;
        float* right = destination.ChannelData(1).data;
        const float* in = source.ChannelData(0).data;
        const std::uint32_t dstCapacity = destination.Capacity();
        const std::uint32_t last = source.Capacity() - 1;
        const std::uint32_t readIndex = source.ReadIndex(0);
        std::uint32_t w = destination.WriteIndex(0);
        if (w >= dstCapacity)
            w -= dstCapacity;
        const std::size_t firstRun = dstCapacity - w < n ? dstCapacity - w : n;
        const std::uint64_t step = FixedStep(plan);
        std::uint64_t position = 0;
        AddInterpolatedPair(left + w, right + w, firstRun, in, position, step, readIndex, last, gainLeft, gainRight);
        AddInterpolatedPair(left, right, n - firstRun, in, position, step, readIndex, last, gainLeft, gainRight);
    }
    return CountsOf(plan);
}

}  // namespace kor::audio
