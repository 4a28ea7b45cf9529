/*
 * Turns the bytes of one compiled script into parallel opcode and operand arrays, a constant table
 * keyed by instruction index and value-to-target switch maps. Decode wraps DecodeParts, which
 * works from the end of the data: the switch block's length locates the trailer, and the trailer
 * bounds the name and code in front of it. Operand widths and stored opcodes come from the global
 * command table, so commands must be registered before a script is decoded.
 */
#include "game/forgeline5/script/ClientScript.h"

#include "core/io/ByteReader.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/script/CommandTable.h"
#include "game/forgeline5/script/ScriptDefinitions.h"

namespace kor::game {

namespace {

// One 32-bit instruction count and six 16-bit local and argument counts: 4 + 6 * 2 = 16.
constexpr std::size_t kTrailerSize = 16;
constexpr std::uint16_t kPushConstant = 2074;
constexpr std::uint16_t kPushConstantInt = 2229;
constexpr std::uint16_t kPushConstantLong = 904;
constexpr std::uint16_t kPushVar = 207;
constexpr std::uint16_t kPopVar = 1346;
constexpr std::uint16_t kPushVarbit = 2146;
constexpr std::uint16_t kPopVarbit = 1112;

}  // namespace

// Holds operands that do not fit the int operand array; setting the same instruction index again
// overwrites both fields.
void ClientScript::SetConstant(std::uint16_t instruction, ScriptOperand operand, std::int32_t varKey)
{
    Constant& constant = m_constants.FindOrInsert(instruction);
    constant.operand = std::move(operand);
    constant.varKey = varKey;
}

// Leaves the caller's reader at its end on success and failure alike, because the parts are read
// through separate bounded readers. A failure can leave members half filled, which Decode then
// clears.
const LoadResult& ClientScript::DecodeParts(io::ByteReader& data, ScriptDefinitions* definitions)
{
    const std::uint8_t* bytes = data.Data();
    const std::size_t size = data.Size();
    data.SetPosition(size);
    m_opcodes.clear();
    m_operands.clear();
    m_constants.Clear();
    m_switchTables.clear();
    m_cells.clear();
    m_cellStamp = 0;

    // Switch block and trailer, from the end; both must lie inside the bytes, after a name byte.
    if (size < 2)
        return LoadResult::Failed();
    // The last two bytes are a big-endian length. With 100 bytes ending in 00 01, the switch block
    // starts at 97 and the trailer at 81, leaving bytes 0 to 80 for name and code.
    const std::size_t switchLength = static_cast<std::size_t>(bytes[size - 2]) << 8 | bytes[size - 1];
    if (switchLength < 1 || size < 2 + switchLength + kTrailerSize + 1)
        return LoadResult::Failed();
    const std::size_t switchStart = size - 2 - switchLength;
    const std::size_t trailerStart = switchStart - kTrailerSize;

    io::ByteReader trailer(bytes + trailerStart, kTrailerSize);
    const std::uint32_t count = trailer.ReadUInt32();
    // The count comes from the data and sizes two arrays below, so it is capped before anything is
    // allocated.
    if (count > kMaxInstructions)
        return LoadResult::Failed();
    m_intLocalCount = trailer.ReadUInt16();
    m_stringLocalCount = trailer.ReadUInt16();
    m_longLocalCount = trailer.ReadUInt16();
    m_intArgCount = trailer.ReadUInt16();
    m_stringArgCount = trailer.ReadUInt16();
    m_longArgCount = trailer.ReadUInt16();

    io::ByteReader switches(bytes + switchStart, switchLength);
    const std::uint8_t tableCount = switches.ReadUInt8();
    m_switchTables.resize(tableCount);
    for (auto& table : m_switchTables) {
        const std::uint16_t entries = switches.ReadUInt16();
        // Each case takes 8 bytes, so a claimed count is checked against the bytes present before
        // it reserves memory.
        if (switches.Remaining() < static_cast<std::size_t>(entries) * 8)
            return LoadResult::Failed();
        table.reserve(entries);
        for (std::uint16_t i = 0; i < entries; ++i) {
            const std::int32_t value = switches.ReadInt32();
            table[value] = switches.ReadInt32();  // a later case with the same value wins
        }
    }
    if (switches.HasFailed())
        return LoadResult::Failed();

    io::ByteReader code(bytes, trailerStart);
    code.ReadString(m_name);
    if (code.HasFailed())
        return LoadResult::Failed();

    m_opcodes.assign(count, 0);
    m_operands.assign(count, 0);
    const opcode::CommandTable& table = opcode::g_commandTable;
    std::uint32_t index = 0;
    while (code.Remaining() > 0) {
        if (index >= count)
            return LoadResult::Failed();
        std::uint16_t op = code.ReadUInt16();
        if (op >= opcode::kOpcodeCount)
            return LoadResult::Failed();
        std::int32_t operand = 0;
        const auto at = static_cast<std::uint16_t>(index);
        switch (op) {
        case kPushConstant: {
            const std::uint8_t kind = code.ReadUInt8();
            if (kind == 0) {
                // An int constant moves into the operand array under its own opcode, and a long
                // likewise changes opcode; a string keeps the original opcode and its text in the
                // constant table.
                op = kPushConstantInt;
                operand = code.ReadInt32();
            } else if (kind == 1) {
                op = kPushConstantLong;
                SetConstant(at, ScriptOperand(code.ReadInt64()));
            } else if (kind == 2) {
                std::string text;
                code.ReadString(text);
                SetConstant(at, ScriptOperand(std::move(text)));
            }
            break;
        }
        case kPushVar:
        case kPopVar: {
            const std::int32_t domain = code.ReadUInt8();
            const std::int32_t id = code.ReadUInt16();
            operand = code.ReadUInt8();
            // The key is kept even when no definition is found. Domain 2 with id 300 gives 2 *
            // 65536 + 300 = 131372.
            SetConstant(at,
                        ScriptOperand(definitions ? definitions->GetVar(domain, id) : shared_ptr<config::VarType>()),
                        domain << 16 | id);
            break;
        }
        case kPushVarbit:
        case kPopVarbit: {
            const std::int32_t id = code.ReadUInt16();
            operand = code.ReadUInt8();
            SetConstant(at,
                        ScriptOperand(definitions ? definitions->GetVarBit(id) : shared_ptr<config::VarBitType>()),
                        id);
            break;
        }
        // A wrong width flag would misalign every instruction after this one.
        default: operand = table.entries[op].wideOperand ? code.ReadInt32() : code.ReadUInt8(); break;
        }
        if (code.HasFailed())
            return LoadResult::Failed();
        // Looked up after the constant opcodes are rewritten, so the specialised opcode's entry
        // applies; 0xFFFF there keeps the opcode as it is.
        const std::uint16_t stored = table.entries[op].opcode;
        m_opcodes[index] = stored == 0xFFFF ? op : stored;
        m_operands[index] = operand;
        ++index;
    }
    // Fewer instructions than the trailer promised would leave zero-filled entries at the end.
    if (index != count)
        return LoadResult::Failed();
    return LoadResult::Ready();
}

const LoadResult& ClientScript::Decode(io::ByteReader& data, ScriptDefinitions* definitions)
{
    const LoadResult& result = DecodeParts(data, definitions);
    if (!result.IsReady()) {
        // Nothing of a rejected file stays runnable.
        m_opcodes.clear();
        m_operands.clear();
        m_constants.Clear();
        m_switchTables.clear();
    }
    return result;
}

}  // namespace kor::game
