/*
 * Turns preload entries into a compact byte list and back, and decodes the base64 text that
 * carries the default list. Writing and reading walk the fields in the same order and widths, so a
 * change on one side has to be made on the other too. ReadPreloadEntries pulls its fields through
 * a ListReader whose failure is sticky and fills a local vector first, so out changes only once
 * the whole list has passed. DecodePreloadText knows nothing of the list format; its bytes still
 * have to go through the reader.
 */
#include "graphics/shaders/PreloadListCodec.h"

#include "core/crypto/Base64.h"

namespace kor::graphics {
namespace {

constexpr std::uint8_t kFormatTag = 69;
constexpr std::uint8_t kFormatVersion = 2;
// Tag 1, version 1, build time 8 and count 4 make the 14 bytes. The value only sizes the
// reservation; the reader walks these fields one by one.
constexpr std::size_t kHeaderBytes = 14;
// Type, two mask words, key, age, the two counts.
constexpr std::size_t kEntryFixedBytes = 1 + 8 + 8 + 8 + 2 + 4 + 4;

// Reads fields of a stored list, never past its end: a read that does not fit fails and every
// later one too.
class ListReader {
public:
    explicit ListReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    bool Ok() const { return m_ok; }
    // Zero after a failure, so limits taken from it close. A count of zero would still pass such a
    // limit, which is why callers test Ok as well.
    std::size_t Left() const { return m_ok ? m_bytes.size() - m_at : 0; }

    std::uint64_t Little(std::size_t size)
    {
        if (!Take(size))
            return 0;
        std::uint64_t v = 0;
        // Take has already moved m_at past the field, so its first byte is at m_at - size. The
        // bytes 2C 01 give 0x2C + (0x01 << 8) = 300.
        for (std::size_t i = 0; i < size; ++i)
            v |= static_cast<std::uint64_t>(m_bytes[m_at - size + i]) << (8 * i);
        return v;
    }
    std::uint64_t Big(std::size_t size)
    {
        if (!Take(size))
            return 0;
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < size; ++i)
            v = v << 8 | m_bytes[m_at - size + i];
        return v;
    }
    std::span<const std::uint8_t> Bytes(std::size_t size)
    {
        if (!Take(size))
            return {};
        return m_bytes.subspan(m_at - size, size);
    }

private:
    bool Take(std::size_t size)
    {
        // m_at never exceeds the span's size, so the subtraction cannot wrap, whereas m_at + size
        // could for a huge size. A failed read leaves m_at where it was.
        if (!m_ok || size > m_bytes.size() - m_at) {
            m_ok = false;
            return false;
        }
        m_at += size;
        return true;
    }

    std::span<const std::uint8_t> m_bytes;
    std::size_t m_at = 0;
    bool m_ok = true;
};

void PutLittle(std::vector<std::uint8_t>& out, std::uint64_t v, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutBig(std::vector<std::uint8_t>& out, std::uint64_t v, std::size_t size)
{
    // The test comes before the decrement, so the unsigned index runs from size - 1 down to 0 and
    // stops without wrapping.
    for (std::size_t i = size; i-- > 0;)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The 6-bit value of a character of either alphabet, or -1.
std::int32_t Base64Value(char c)
{
    // char may be signed: the cast makes byte 0xC3 the code 195, refused below, instead of a
    // negative table index.
    const auto code = static_cast<unsigned char>(c);
    if (code >= 128)
        return -1;
    return util::Base64Tables::Get().decodeTable[code];
}

}  // namespace

bool DecodePreloadText(std::string_view text, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    // Three bytes per whole group and three for a partial one: 10 characters reserve 2 * 3 + 3 = 9
    // and yield at most 7.
    bytes.reserve(text.size() / 4 * 3 + 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const std::int32_t c0 = Base64Value(text[i]);
        if (c0 < 0) {
            bytes.clear();
            return false;
        }
        auto at = [&](std::size_t j) { return j < text.size() ? Base64Value(text[j]) : -1; };
        const std::int32_t c1 = at(i + 1);
        // One character carries six bits only: no whole byte, nothing is written.
        if (c1 < 0)
            return true;
        // "TWFu" has the values 19, 22, 5 and 46: 19 << 2 | 22 >> 4 is 77, and the next two bytes
        // are 97 and 110, "Man". The cast to eight bits drops the high bits already written with
        // the byte before.
        bytes.push_back(static_cast<std::uint8_t>(c0 << 2 | c1 >> 4));
        const std::int32_t c2 = at(i + 2);
        if (c2 < 0)
            return true;
        bytes.push_back(static_cast<std::uint8_t>(c1 << 4 | c2 >> 2));
        const std::int32_t c3 = at(i + 3);
        if (c3 < 0)
            return true;
        bytes.push_back(static_cast<std::uint8_t>(c2 << 6 | c3));
    }
    return true;
}

void EncodePreloadList(std::int64_t buildTime, std::span<const PreloadEntry> entries,
                                      std::vector<std::uint8_t>& buffer)
{
    std::size_t estimate = kHeaderBytes;
    for (const PreloadEntry& entry : entries) {
        estimate += kEntryFixedBytes;
        // Besides its characters a name costs a length byte and a location byte.
        for (const std::string& name : entry.names)
            estimate += name.size() + 2;
    }
    buffer.clear();
    buffer.reserve(estimate);
    buffer.push_back(kFormatTag);
    buffer.push_back(kFormatVersion);
    PutBig(buffer, static_cast<std::uint64_t>(buildTime), 8);
    PutBig(buffer, entries.size(), 4);
    for (const PreloadEntry& entry : entries) {
        buffer.push_back(entry.type);
        PutLittle(buffer, entry.mask.words[0], 8);
        PutLittle(buffer, entry.mask.words[1], 8);
        PutLittle(buffer, entry.key, 8);
        PutLittle(buffer, static_cast<std::uint32_t>(entry.age), 2);
        PutLittle(buffer, entry.names.size(), 4);
        for (const std::string& name : entry.names) {
            buffer.push_back(static_cast<std::uint8_t>(name.size()));
            buffer.insert(buffer.end(), name.begin(), name.end());
        }
        PutLittle(buffer, entry.locations.size(), 4);
        buffer.insert(buffer.end(), entry.locations.begin(), entry.locations.end());
    }
}

bool ReadPreloadEntries(std::span<const std::uint8_t> bytes, std::int64_t buildTime, std::vector<PreloadEntry>& out)
{
    ListReader reader(bytes);
    // A failed read gives 0, which is neither the tag nor the version, so no Ok test is needed
    // yet. A build time of 0 could match a failed read, hence the test below.
    if (reader.Big(1) != kFormatTag || reader.Big(1) != kFormatVersion)
        return false;
    if (static_cast<std::int64_t>(reader.Big(8)) != buildTime || !reader.Ok())
        return false;
    const std::uint64_t count = reader.Big(4);
    // Every entry takes its fixed fields at least: a count the bytes cannot hold is not believed.
    if (!reader.Ok() || count == 0 || count > reader.Left() / kEntryFixedBytes)
        return false;
    // With 100 bytes left a count above 100 / 35 = 2 was refused, so this allocation stays in
    // proportion to the input.
    std::vector<PreloadEntry> entries(static_cast<std::size_t>(count));
    for (PreloadEntry& entry : entries) {
        entry.type = static_cast<std::uint8_t>(reader.Little(1));
        entry.mask.words[0] = reader.Little(8);
        entry.mask.words[1] = reader.Little(8);
        entry.key = reader.Little(8);
        entry.age = static_cast<std::int32_t>(reader.Little(2));
        const std::uint64_t names = reader.Little(4);
        // A name takes its length byte at least, and each has a location byte after the names.
        if (!reader.Ok() || names > reader.Left() / 2)
            return false;
        entry.names.reserve(static_cast<std::size_t>(names));
        for (std::uint64_t i = 0; i < names; ++i) {
            const std::size_t length = static_cast<std::size_t>(reader.Little(1));
            const std::span<const std::uint8_t> name = reader.Bytes(length);
            if (!reader.Ok())
                return false;
            entry.names.emplace_back(name.begin(), name.end());
        }
        const std::uint64_t locations = reader.Little(4);
        if (!reader.Ok() || locations != names)
            return false;
        const std::span<const std::uint8_t> bytesOfLocations = reader.Bytes(static_cast<std::size_t>(locations));
        if (!reader.Ok())
            return false;
        entry.locations.assign(bytesOfLocations.begin(), bytesOfLocations.end());
    }
    out.reserve(out.size() + entries.size());
    for (PreloadEntry& entry : entries)
        out.push_back(std::move(entry));
    return true;
}

}  // namespace kor::graphics
