/*
 * Serialises area records and override messages into big-endian bytes for tests to feed to the
 * code that reads them. Each public function fills a local Writer and returns a copy of its bytes.
 * The BigEndian helpers produce the single field values that WriteOverrideBody then joins in
 * stream order, so a caller encodes each field first and passes the finished bytes in.
 */
#include "game/forgeline5/world/testing/EnvironmentRecords.h"

#include "core/io/ByteWriter.h"

namespace kor::game::testing {
namespace {

// A growable big-endian writer with the few forms the records use.
class Writer {
public:
    void U8(std::uint8_t value) { m_out.WriteUInt8(value); }
    void U16(std::uint16_t value) { m_out.WriteUInt16(value); }
    void I16(std::int16_t value) { m_out.WriteUInt16(static_cast<std::uint16_t>(value)); }
    void U32(std::uint32_t value) { m_out.WriteUInt32(value); }
    void U64(std::uint64_t value) { m_out.WriteInt64(static_cast<std::int64_t>(value)); }
    void F32(float value) { m_out.WriteFloat(value); }
    // The element count comes from the array type and is not written, so changing an array's size
    // in AreaRecordFields changes the record's length.
    template <std::size_t N>
    void Floats(const float (&values)[N])
    {
        for (float value : values)
            F32(value);
    }
    // Copies the bytes as they are; multi-byte values must already be big-endian.
    void Bytes(const std::vector<std::uint8_t>& bytes) { m_out.WriteBytes(bytes.data(), bytes.size()); }
    std::vector<std::uint8_t> Take() const
    {
        const std::span<const std::uint8_t> written = m_out.Written();
        return {written.begin(), written.end()};
    }

private:
    io::ByteWriter m_out = io::ByteWriter::Growable(256);
};

}  // namespace

// Fields carry no tags or padding, so a reader finds them by position alone. Moving, adding or
// resizing one write shifts everything after it and breaks the 227-byte length.
std::vector<std::uint8_t> WriteAreaRecord(const AreaRecordFields& f)
{
    Writer w;
    w.U32(f.sunColour);
    for (std::int16_t component : f.sunDirection)
        w.I16(component);
    w.U16(f.ambient);
    w.U16(f.sun);
    w.U16(f.third);
    w.Floats(f.environmentMap);
    w.F32(f.shadowStrength);
    w.U32(f.fogColour);
    w.U16(f.fogDensity);
    w.U8(f.fogEnabled);
    w.F32(f.fogFarCap);
    w.Floats(f.fogScalars);
    w.U8(f.scatteringEnabled);
    w.Floats(f.scatteringScalars);
    w.Floats(f.scatteringVector3);
    w.Floats(f.scatteringVector1);
    w.Floats(f.scatteringVector2);
    w.Floats(f.volumetric);
    w.U32(f.volumetricColours[0]);
    w.U32(f.volumetricColours[1]);
    w.F32(f.volumetric9);
    w.U8(f.postProcessEnabled);
    w.U8(f.postProcessMode);
    w.Floats(f.postProcessSlots);
    w.Floats(f.postProcessFirst);
    w.Floats(f.postProcessSecond);
    w.I16(f.skyBoxId);
    w.I16(f.environmentMapId);
    w.U8(f.areaFlag);
    // Id and weight alternate per slot, six bytes each, although the struct keeps them in two
    // separate arrays.
    for (std::size_t slot = 0; slot < 2; ++slot) {
        w.I16(f.remapIds[slot]);
        w.F32(f.remapWeights[slot]);
    }
    w.F32(f.probeSkyBrightness);
    w.Floats(f.probeOffset);
    return w.Take();
}

std::vector<std::uint8_t> BigEndian16(std::uint16_t value)
{
    Writer w;
    w.U16(value);
    return w.Take();
}

std::vector<std::uint8_t> BigEndian32(std::uint32_t value)
{
    Writer w;
    w.U32(value);
    return w.Take();
}

std::vector<std::uint8_t> BigEndianFloats(std::initializer_list<float> values)
{
    Writer w;
    for (float value : values)
        w.F32(value);
    return w.Take();
}

const std::vector<unsigned>& OverrideBitOrder()
{
    // Built once on first use and then shared. The list holds 48 entries, with 45 and 46 moved
    // ahead of 6.
    static const std::vector<unsigned> order = [] {
        std::vector<unsigned> bits = {0, 1, 2, 3, 4, 5, 45, 46};
        for (unsigned bit = 6; bit <= 44; ++bit)
            bits.push_back(bit);
        bits.push_back(47);
        return bits;
    }();
    return order;
}

// Bits must lie in 0 to 47, since a higher one would enter the mask without its bytes being
// written. No fields at all gives ten bytes: an eight-byte zero mask and the transition time.
std::vector<std::uint8_t> WriteOverrideBody(const std::map<unsigned, std::vector<std::uint8_t>>& fields,
                                            std::uint16_t transitionMs)
{
    Writer w;
    std::uint64_t mask = 0;
    // The 64-bit one is needed because bits go past 31.
    for (const auto& [bit, bytes] : fields)
        mask |= std::uint64_t{1} << bit;
    w.U64(mask);
    // Walks the stream order and not the map, whose keys ascend: with bits 6 and 45 given, the
    // bytes of 45 are written first.
    for (unsigned bit : OverrideBitOrder())
        if (auto found = fields.find(bit); found != fields.end())
            w.Bytes(found->second);
    w.U16(transitionMs);
    return w.Take();
}

}  // namespace kor::game::testing
