#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kor::io {
class ByteReader;
}  // namespace kor::io

namespace kor::ui {

// Keys of one curve, contiguous and ascending by time as stored. The common constant curve (one key)
// lives inline; two or more keys move to the heap together.
template <class Key>
class CurveKeys {
public:
    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    const Key* data() const { return m_count <= 1 ? &m_inline : m_heap.data(); }
    Key* data() { return m_count <= 1 ? &m_inline : m_heap.data(); }
    const Key& operator[](std::size_t i) const { return data()[i]; }
    Key& operator[](std::size_t i) { return data()[i]; }
    const Key* begin() const { return data(); }
    const Key* end() const { return data() + m_count; }

    // New keys are zero.
    void resize(std::size_t count)
    {
        if (count <= 1) {
            m_inline = count == 1 && m_count >= 1 ? (*this)[0] : Key{};
            m_heap.clear();
        } else {
            if (m_count <= 1)
                m_heap.assign(m_count == 1 ? 1 : 0, m_inline);
            m_heap.resize(count);
        }
        m_count = count;
    }

private:
    Key m_inline{};
    std::vector<Key> m_heap;  // every key once there are two or more
    std::size_t m_count = 0;
};

struct Vec2f {
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const Vec2f&) const = default;
};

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
    float Evaluate(float t, float whenEmpty = 0.0f) const;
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

    Vec2f Evaluate(float t, Vec2f whenEmpty = {}) const;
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
