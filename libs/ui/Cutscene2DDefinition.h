#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kor::io {
class ByteReader;
}  // namespace kor::io

namespace kor::ui {

// Keys of one curve, contiguous and ascending by time as stored. Curves of up to kInlineKeys keys
// (a constant, a move from one place to another, a fade in and out) keep their keys inside the
// curve, so that a scene's layers and their keys lie in one run of memory that drawing walks
// straight through; longer curves move every key to the heap.
template <class Key>
class CurveKeys {
public:
    static constexpr std::size_t kInlineKeys = 4;

    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    const Key* data() const { return m_count <= kInlineKeys ? m_inline : m_heap.data(); }
    Key* data() { return m_count <= kInlineKeys ? m_inline : m_heap.data(); }
    const Key& operator[](std::size_t i) const { return data()[i]; }
    Key& operator[](std::size_t i) { return data()[i]; }
    const Key* begin() const { return data(); }
    const Key* end() const { return data() + m_count; }
    // The key of a curve of one key.
    const Key& Single() const { return m_inline[0]; }

    // New keys are zero.
    void resize(std::size_t count)
    {
        if (count <= kInlineKeys) {
            if (m_count > kInlineKeys) {
                std::copy_n(m_heap.data(), count, m_inline);
                m_heap = {};
            }
            std::fill(m_inline + std::min(m_count, count), m_inline + kInlineKeys, Key{});
        } else {
            if (m_count <= kInlineKeys)
                m_heap.assign(m_inline, m_inline + m_count);
            m_heap.resize(count);
        }
        m_count = count;
    }

private:
    Key m_inline[kInlineKeys]{};
    std::size_t m_count = 0;
    std::vector<Key> m_heap;  // every key once there are more than kInlineKeys
};

struct Vec2f {
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const Vec2f&) const = default;
};

namespace detail {

// The share of the way from prev to next at t, or 0 (the earlier key's value) where key times that
// are not finite, or not in order, leave no usable span.
inline float CurveSpanFraction(float prevTime, float nextTime, float t)
{
    const float span = nextTime - prevTime;
    if (!(span > 0.0f))
        return 0.0f;
    const float fraction = (t - prevTime) / span;
    return std::isfinite(fraction) ? fraction : 0.0f;
}

// CurveSpanFraction where the scan found prevTime <= t < nextTime (or prevTime NaN): a fraction of
// ordered finite times lies in 0..1, and one that does not (NaN or infinite, from times that are not
// finite) is the 0 that CurveSpanFraction gives for it.
inline float ScannedSpanFraction(float prevTime, float nextTime, float t)
{
    const float fraction = (t - prevTime) / (nextTime - prevTime);
    return fraction <= 1.0f ? fraction : 0.0f;
}

// Index of the first key later than t among the n keys (n when none; NaN finds none), searched:
// for long curves. Short ones are scanned in place by Evaluate, which finds the same key.
template <class Key>
inline std::size_t SearchCurveKeyAfter(const Key* k, std::size_t n, float t)
{
    return static_cast<std::size_t>(
        std::upper_bound(k, k + n, t, [](float time, const Key& key) { return time < key.time; }) - k);
}

inline constexpr std::size_t kScannedKeys = 8;

}  // namespace detail

// A keyframe curve of one value, linear between keys.
struct ScalarCurve {
    struct Key {
        float time = 0.0f;
        float value = 0.0f;
    };
    static_assert(sizeof(Key) == 2 * sizeof(float));
    CurveKeys<Key> keys;

    // The value at t (seconds from the scene's start); whenEmpty for a curve without keys. Before
    // the first key the first value holds, at or after the last the last; two keys of one time make
    // a jump. Key times that are not finite never make a value that is not.
    float Evaluate(float t, float whenEmpty = 0.0f) const
    {
        // One key holds at every time (NaN included).
        const std::size_t n = keys.size();
        if (n <= 1)
            return n == 1 ? keys.Single().value : whenEmpty;
        const Key* k = keys.data();
        if (n > detail::kScannedKeys) [[unlikely]]
            return EvaluateSearched(k, n, t);
        if (t < k[0].time)
            return k[0].value;
        for (std::size_t next = 1; next < n; ++next) {
            if (t < k[next].time)
                return Scanned(k[next - 1], k[next], t);
        }
        return k[n - 1].value;
    }

private:
    // Long curves, rare, are searched out of line so that the scan of the usual short ones stays
    // compact where it is inlined.
    [[gnu::noinline]] static float EvaluateSearched(const Key* k, std::size_t n, float t)
    {
        const std::size_t next = detail::SearchCurveKeyAfter(k, n, t);
        if (next == n)
            return k[n - 1].value;
        if (next == 0)
            return k[0].value;
        return Searched(k[next - 1], k[next], t);
    }
    // The value between the keys the scan found around t: the fraction lies in 0..1 or is the 0 that
    // stands for an unusable span, so a zero difference adds a zero of either sign, which leaves the
    // value (+0 for a zero: +0 + -0 is +0, and -0 comes only from a -0 key after a +0 one).
    static float Scanned(const Key& a, const Key& b, float t)
    {
        return a.value + detail::ScannedSpanFraction(a.time, b.time, t) * (b.value - a.value);
    }
    // The value between the keys the search found around t, in keys that may be out of order.
    static float Searched(const Key& a, const Key& b, float t)
    {
        // A held value (the common hold between a fade in and a fade out) needs no fraction: any
        // fraction times a zero difference adds a zero, which leaves a zero value +0.
        const float delta = b.value - a.value;
        if (delta == 0.0f)
            return a.value + 0.0f;
        return a.value + detail::CurveSpanFraction(a.time, b.time, t) * delta;
    }
};

// A keyframe curve of a pair, each component as ScalarCurve.
struct Vec2Curve {
    struct Key {
        float time = 0.0f;
        float x = 0.0f;
        float y = 0.0f;
    };
    static_assert(sizeof(Key) == 3 * sizeof(float));
    CurveKeys<Key> keys;

    Vec2f Evaluate(float t, Vec2f whenEmpty = {}) const
    {
        const std::size_t n = keys.size();
        if (n <= 1)
            return n == 1 ? Vec2f{keys.Single().x, keys.Single().y} : whenEmpty;
        const Key* k = keys.data();
        if (n > detail::kScannedKeys) [[unlikely]]
            return EvaluateSearched(k, n, t);
        if (t < k[0].time)
            return {k[0].x, k[0].y};
        for (std::size_t next = 1; next < n; ++next) {
            if (t < k[next].time)
                return Scanned(k[next - 1], k[next], t);
        }
        return {k[n - 1].x, k[n - 1].y};
    }

private:
    // As ScalarCurve's.
    [[gnu::noinline]] static Vec2f EvaluateSearched(const Key* k, std::size_t n, float t)
    {
        const std::size_t next = detail::SearchCurveKeyAfter(k, n, t);
        if (next == n)
            return {k[n - 1].x, k[n - 1].y};
        if (next == 0)
            return {k[0].x, k[0].y};
        return Searched(k[next - 1], k[next], t);
    }
    static Vec2f Scanned(const Key& a, const Key& b, float t)
    {
        const float f = detail::ScannedSpanFraction(a.time, b.time, t);
        return {a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)};
    }
    // As ScalarCurve's, for both components.
    static Vec2f Searched(const Key& a, const Key& b, float t)
    {
        const float dx = b.x - a.x;
        const float dy = b.y - a.y;
        if (dx == 0.0f && dy == 0.0f)
            return {a.x + 0.0f, a.y + 0.0f};
        const float f = detail::CurveSpanFraction(a.time, b.time, t);
        return {a.x + f * dx, a.y + f * dy};
    }
};

// What an empty curve of each kind gives: invisible, unturned, at the picture's corner, unscaled.
inline constexpr float kEmptyAlpha = 0.0f;
inline constexpr float kEmptyRotation = 0.0f;
inline constexpr Vec2f kEmptyPosition{0.0f, 0.0f};
inline constexpr Vec2f kEmptyScale{1.0f, 1.0f};

struct Cutscene2DLayer {
    std::string name;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::int32_t imageId = 0;  // a sprite of the cutscene image archive
    ScalarCurve alpha;         // 0 to 1
    ScalarCurve rotation;      // degrees, clockwise on screen
    Vec2Curve position;        // the layer's centre in design units, y downward
    Vec2Curve scale;           // factors of width and height
};

struct Cutscene2DSound {
    std::string name;
    std::int32_t soundId = 0;
};

struct Cutscene2DSubtitle {
    std::string name;
    std::uint32_t textKey = 0;  // looked up in the subtitle enumeration
    float start = 0.0f;         // absolute seconds on the cutscene clock
    float end = 0.0f;
};

struct Cutscene2DScene {
    std::string name;  // the bytes as stored
    float start = 0.0f;
    float end = 0.0f;  // active for start <= t < end
    std::vector<Cutscene2DLayer> layers;
    std::vector<Cutscene2DSound> sounds;
    std::vector<Cutscene2DSubtitle> subtitles;
};

struct Cutscene2DDefinition {
    static constexpr std::uint16_t kNoEnumeration = 0xFFFF;

    std::vector<Cutscene2DScene> scenes;
    std::uint16_t designWidth = 1920;
    std::uint16_t designHeight = 1080;
    std::uint16_t subtitleEnumeration = kNoEnumeration;

    // The largest scene end, not below 0.
    float GetDuration() const;
    // The index of the first scene whose name equals name byte for byte, or -1.
    std::int32_t FindScene(std::string_view name) const;
};

// One scene record; false when the record runs past the reader's bytes (the scene is then partial).
bool DecodeCutscene2DScene(Cutscene2DScene& scene, io::ByteReader& reader);
// A string field: a presence byte, then (when 0) the bytes up to and including a zero. Returns the
// string's length.
std::size_t ReadPresenceString(io::ByteReader& reader, std::string& out);
// A count byte and that many keys; the curve is resized to the count.
void ReadScalarKeys(io::ByteReader& reader, ScalarCurve& curve);
void ReadVec2Keys(io::ByteReader& reader, Vec2Curve& curve);

// The decoded cutscene definitions by id. Main thread. A reference into it lasts only until the
// next Decode: holders keep the id and look it up again.
class Cutscene2DDefinitions {
public:
    // Decodes file 0 of the cutscene's group and stores it under id, replacing an earlier one. A file
    // of another version, or one shorter than its counts, is dropped (an earlier definition stays);
    // false then.
    bool Decode(std::uint32_t id, io::ByteReader& reader);
    // The definition of id, or null.
    const Cutscene2DDefinition* Find(std::uint32_t id) const;
    std::size_t Size() const { return m_entries.size(); }
    void Clear() { m_entries.clear(); }

private:
    std::vector<std::pair<std::uint32_t, Cutscene2DDefinition>> m_entries;  // sorted by id
};

}  // namespace kor::ui
