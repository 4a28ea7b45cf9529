/*
 * Turns a cutscene definition into bytes by walking it in a fixed order, and can hand the result
 * straight to the decoder for a round trip. The byte writer appends to a vector it only refers to,
 * and its wider writes are built from narrower ones. Each scene writes its layers, then its
 * sounds, then its subtitles, every list behind its own one-byte count.
 */
#include "ui/testing/Cutscene2DWriter.h"

#include "core/io/ByteReader.h"

#include <bit>
#include <cstring>

namespace kor::ui::testing {

namespace {

class CutsceneBytes {
public:
    explicit CutsceneBytes(std::vector<std::uint8_t>& out) : m_out(out) {}
    // Keeps the low eight bits only, which lets U16 and U32 pass unmasked values: U16(0x1234)
    // pushes 0x12, then 0x34.
    void U8(std::uint32_t v) { m_out.push_back(static_cast<std::uint8_t>(v)); }
    void U16(std::uint32_t v)
    {
        U8(v >> 8);
        U8(v);
    }
    void U32(std::uint32_t v)
    {
        U16(v >> 16);
        U16(v);
    }
    void F32(float v) { U32(std::bit_cast<std::uint32_t>(v)); }
    void Name(const std::string& s)
    {
        if (s.empty()) {
            U8(1);
            return;
        }
        U8(0);
        m_out.insert(m_out.end(), s.begin(), s.end());
        U8(0);
    }
    // A count byte, then each key's fields as f32 in their order.
    template <class Curve>
    void Keys(const Curve& c)
    {
        // The count holds one byte, so a curve must have at most 255 keys.
        U8(static_cast<std::uint32_t>(c.keys.size()));
        for (const auto& k : c.keys) {
            // Copies the key as a plain run of floats, so a key type must be trivially copyable
            // and made of 32-bit floats only. A key of three floats writes 12 bytes.
            float fields[sizeof(k) / sizeof(float)];
            std::memcpy(fields, &k, sizeof(fields));
            for (float f : fields)
                F32(f);
        }
    }

private:
    std::vector<std::uint8_t>& m_out;
};

}  // namespace

std::vector<std::uint8_t> WriteCutscene2DFile(const Cutscene2DDefinition& definition, std::uint8_t version)
{
    std::vector<std::uint8_t> bytes;
    CutsceneBytes w(bytes);
    w.U8(version);
    w.U16(definition.designWidth);
    w.U16(definition.designHeight);
    w.U16(definition.subtitleEnumeration);
    w.U8(static_cast<std::uint32_t>(definition.scenes.size()));
    for (const Cutscene2DScene& scene : definition.scenes) {
        w.Name(scene.name);
        w.F32(scene.start);
        w.F32(scene.end);
        w.U8(static_cast<std::uint32_t>(scene.layers.size()));
        for (const Cutscene2DLayer& layer : scene.layers) {
            w.Name(layer.name);
            w.U16(layer.width);
            w.U16(layer.height);
            w.U32(static_cast<std::uint32_t>(layer.imageId));
            w.Keys(layer.alpha);
            w.Keys(layer.rotation);
            w.Keys(layer.position);
            w.Keys(layer.scale);
        }
        w.U8(static_cast<std::uint32_t>(scene.sounds.size()));
        for (const Cutscene2DSound& sound : scene.sounds) {
            w.Name(sound.name);
            w.U32(static_cast<std::uint32_t>(sound.soundId));
        }
        w.U8(static_cast<std::uint32_t>(scene.subtitles.size()));
        for (const Cutscene2DSubtitle& subtitle : scene.subtitles) {
            w.Name(subtitle.name);
            w.U32(subtitle.textKey);
            w.F32(subtitle.start);
            w.F32(subtitle.end);
        }
    }
    return bytes;
}

bool DecodeWrittenCutscene2D(Cutscene2DDefinitions& definitions, std::uint32_t id,
                             const Cutscene2DDefinition& definition)
{
    const std::vector<std::uint8_t> file = WriteCutscene2DFile(definition);
    // The reader is given a pointer into file, which therefore has to stay alive until Decode
    // returns.
    io::ByteReader reader(file.data(), file.size());
    return definitions.Decode(id, reader);
}

}  // namespace kor::ui::testing
