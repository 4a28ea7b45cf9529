#pragma once

#include "content/kx5/LoadResult.h"
#include "game/forgeline5/script/InlineIdTable.h"
#include "game/forgeline5/script/ScriptOperand.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kor::io {
class ByteReader;
}  // namespace kor::io

namespace kor::game {

class ScriptDefinitions;

// The interpreter's form of one instruction: how it runs (made from the command table and the
// instructions around it) and where the interpreter goes for that, its opcode, its operand, and the
// int function it (or the fused run it starts) calls.
struct ScriptCell {
    std::uint8_t kind = 0;
    std::uint16_t opcode = 0;
    std::int32_t operand = 0;
    std::int32_t (*function)(std::int32_t a, std::int32_t b) = nullptr;
    const void* label = nullptr;
};

// One compiled client script in executable form. Built by the script cache, filled once by Decode,
// then shared by handle and never changed. Main thread.
//
// Compiled form (big-endian; texts zero-terminated Windows-1252):
//   name text at offset 0 (a single 0 byte when empty);
//   instructions: uint16 opcode, then the operand:
//     2074: byte kind; kind 0 int32 (becomes 2229 with the value as operand), kind 1 int64 (becomes
//           904 with a long constant), kind 2 text (a string constant), other kinds nothing;
//     207, 1346: byte domain, uint16 variable id, byte flag (operand = flag; variable constant);
//     2146, 1112: uint16 varbit id, byte flag (operand = flag; varbit constant);
//     others: int32 when the command table marks the opcode wide, else one byte;
//   trailer (16 bytes): uint32 instruction count, uint16 int / string / long local counts, uint16
//     int / string / long argument counts;
//   switch block (L bytes): byte table count N, N tables of {uint16 M, M x {int32 case, int32 jump}};
//   uint16 L.
class ClientScript {
public:
    // Instruction indexes are 16 bits wide.
    static constexpr std::uint32_t kMaxInstructions = 65536;
    // Constants held inside the script; more go to the heap.
    static constexpr std::size_t kInlineConstants = 64;

    explicit ClientScript(std::int32_t id) : m_id(id) {}
    ClientScript(const ClientScript&) = delete;
    ClientScript& operator=(const ClientScript&) = delete;

    // Reads the whole reader (from position 0). Failed, with the script left unusable, when an
    // opcode is 2236 or more, an operand or a table runs past its area, the trailer or switch
    // block lies outside the bytes, or the instructions read differ from the trailer's count.
    // definitions may be null (variable constants stay empty and are looked up when they run).
    const LoadResult& Decode(io::ByteReader& data, ScriptDefinitions* definitions);

    std::int32_t GetId() const { return m_id; }
    const std::string& GetName() const { return m_name; }
    std::uint32_t GetInstructionCount() const { return static_cast<std::uint32_t>(m_opcodes.size()); }
    const std::vector<std::uint16_t>& GetOpcodes() const { return m_opcodes; }
    const std::vector<std::int32_t>& GetOperands() const { return m_operands; }
    // The constant of an instruction, or null.
    const ScriptOperand* FindConstant(std::uint32_t instruction) const
    {
        const Constant* found = m_constants.Find(static_cast<std::uint16_t>(instruction));
        return found ? &found->operand : nullptr;
    }
    std::size_t GetConstantCount() const { return m_constants.GetSize(); }
    // Whether constants beyond the inline room went to the heap.
    bool HasSpilledConstants() const { return m_constants.HasGrown(); }
    // The raw key of a variable (domain << 16 | id) or varbit (id) instruction, -1 for others: how
    // an empty definition constant is looked up again when it runs.
    std::int32_t GetVarKey(std::uint32_t instruction) const
    {
        const Constant* found = m_constants.Find(static_cast<std::uint16_t>(instruction));
        return found ? found->varKey : -1;
    }

    std::int32_t m_intLocalCount = 0;
    std::int32_t m_stringLocalCount = 0;
    std::int32_t m_longLocalCount = 0;
    std::int32_t m_intArgCount = 0;
    std::int32_t m_stringArgCount = 0;
    std::int32_t m_longArgCount = 0;
    // Case value to jump offset, by switch table number.
    std::vector<std::unordered_map<std::int32_t, std::int32_t>> m_switchTables;

    // The interpreter's cells (one per instruction, then an end cell) and the command-table stamp
    // they were made for: derived from the instructions, remade by the interpreter when the table
    // changed; empty until the first run.
    mutable std::vector<ScriptCell> m_cells;
    mutable std::uint32_t m_cellStamp = 0;

private:
    struct Constant {
        ScriptOperand operand;
        std::int32_t varKey = -1;
    };

    const LoadResult& DecodeParts(io::ByteReader& data, ScriptDefinitions* definitions);
    void SetConstant(std::uint16_t instruction, ScriptOperand operand, std::int32_t varKey = -1);

    std::int32_t m_id;
    std::string m_name;
    std::vector<std::uint16_t> m_opcodes;
    std::vector<std::int32_t> m_operands;
    // By instruction index.
    InlineIdTable<Constant, kInlineConstants> m_constants;
};

}  // namespace kor::game
