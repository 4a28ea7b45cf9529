/*
 * Decodes a table from integer keys to integer or string values and answers lookups in both
 * directions. Decode takes one opcode at a time and passes entry lists to ReadKeyed or ReadDense;
 * Lookup then prefers the dense table to the keyed map. FindKeys goes from a value back to its
 * keys through an index built on first use and not rebuilt, so decoding has to be over before that
 * first call.
 */
#include "game/forgeline5/config/EnumType.h"

#include "core/io/ByteReader.h"
#include "game/forgeline5/config/ScriptVarType.h"

#include <string>

namespace kor::config {

// An entry is stored only if it was read whole, so a stream that ends early keeps the entries
// before the break. A repeated key takes the later value.
void EnumType::ReadKeyed(io::ByteReader& reader, bool strings)
{
    const std::uint16_t count = reader.ReadUInt16();
    m_count = count;
    std::string text;
    for (std::uint32_t i = 0; i < count && !reader.HasFailed(); ++i) {
        const std::int32_t key = reader.ReadInt32();
        Variant value;
        if (strings) {
            reader.ReadString(text);
            value.SetString(text);
        } else {
            value.SetInt32(reader.ReadInt32());
        }
        if (!reader.HasFailed())
            m_keyed[key] = std::move(value);
    }
}

void EnumType::ReadDense(io::ByteReader& reader, bool strings)
{
    const std::uint16_t size = reader.ReadUInt16();
    const std::uint16_t count = reader.ReadUInt16();
    m_dense.assign(size, Variant());
    // This is the declared count, not the number of filled cells: a dropped or repeated key still
    // counts.
    m_count = count;
    std::string text;
    for (std::uint32_t i = 0; i < count && !reader.HasFailed(); ++i) {
        const std::uint16_t key = reader.ReadUInt16();
        Variant value;
        if (strings) {
            reader.ReadString(text);
            value.SetString(text);
        } else {
            value.SetInt32(reader.ReadInt32());
        }
        // A key outside the declared size is dropped.
        if (!reader.HasFailed() && key < m_dense.size())
            m_dense[key] = std::move(value);
    }
}

const LoadResult& EnumType::Decode(io::ByteReader& reader, std::uint8_t opcode)
{
    switch (opcode) {
    case 1:
        m_inputType = ScriptVarType::ByCode(reader.ReadUInt8());
        break;
    case 2:
        m_outputType = ScriptVarType::ByCode(reader.ReadUInt8());
        break;
    case 3: {
        std::string text;
        reader.ReadString(text);
        m_defaultString.SetString(text);
        break;
    }
    case 4:
        m_defaultInt.SetInt32(reader.ReadInt32());
        break;
    case 5:
    case 6:
        ReadKeyed(reader, opcode == 5);
        break;
    case 7:
    case 8:
        ReadDense(reader, opcode == 7);
        break;
    case 101:
        m_inputType = ScriptVarType::ById(reader.ReadSmart());
        break;
    case 102:
        m_outputType = ScriptVarType::ById(reader.ReadSmart());
        break;
    default:
        break;
    }
    return DecodedReady();
}

const Variant& EnumType::Lookup(bool& found, std::int32_t key) const
{
    // Static, so the reference handed out for a missing key outlives the call.
    static const Variant s_empty;
    found = false;
    // A non-empty dense table answers alone, and the keyed map isn't tried even when the cell is
    // empty. With size 4, keys 0 to 3 can be found, while -1 and 4 give the empty value.
    if (!m_dense.empty()) {
        if (key >= 0 && static_cast<std::size_t>(key) < m_dense.size() && !m_dense[static_cast<std::size_t>(key)].IsEmpty()) {
            found = true;
            return m_dense[static_cast<std::size_t>(key)];
        }
        return s_empty;
    }
    auto at = m_keyed.find(key);
    if (at == m_keyed.end())
        return s_empty;
    found = true;
    return at->second;
}

void EnumType::BuildReverseIndex()
{
    if (m_reverseBuilt)
        return;
    m_reverseBuilt = true;
    // Dense keys go in ascending order: if cells 1 and 3 both hold 7, the value 7 leads to {1, 3}.
    for (std::size_t i = 0; i < m_dense.size(); ++i)
        if (!m_dense[i].IsEmpty())
            m_reverse[m_dense[i]].push_back(static_cast<std::int32_t>(i));
    for (const auto& [key, value] : m_keyed)
        m_reverse[value].push_back(key);
}

const std::vector<std::int32_t>* EnumType::FindKeys(const Variant& value)
{
    if (m_count == 0)
        return nullptr;
    BuildReverseIndex();
    auto at = m_reverse.find(value);
    return at == m_reverse.end() ? nullptr : &at->second;
}

const LoadResult& EnumType::DecodeAll(io::ByteReader& reader) { return DecodeOpcodes(*this, reader); }

}  // namespace kor::config
