/*
 * Turns script text into compiled bytes in two passes: the first collects directives, labels and
 * statements and numbers the instructions, the second writes them, which lets a jump name a label
 * further down. The output is the name, the instructions, the instruction count, the local and
 * argument counts, the switch block and that block's length, with the high byte of each number
 * first. Mutations alter single parts on the way. ScopedCommandHandler swaps entries in the same
 * global command table that decides operand widths here, so a swap also affects scripts assembled
 * during its lifetime.
 */
#include "game/forgeline5/script/testing/ScriptAssembler.h"

#include "core/text/Cp1252.h"

#include <cstdlib>
#include <map>
#include <sstream>
#include <unordered_map>

namespace kor::game::testing {

namespace {

// The keys are views of string literals, which live as long as the program, so the static map
// needs no copies of them.
const std::unordered_map<std::string_view, std::uint16_t>& Names()
{
    static const std::unordered_map<std::string_view, std::uint16_t> names = {
        {"push_var", 207},
        {"pop_var", 1346},
        {"push_varbit", 2146},
        {"pop_varbit", 1112},
        {"push_constant_string", 2074},
        {"push_constant_int", 2229},
        {"push_constant_long", 904},
        {"branch", 895},
        {"branch_not", 769},
        {"branch_equals", 781},
        {"branch_less_than", 618},
        {"branch_greater_than", 606},
        {"branch_less_than_or_equals", 82},
        {"branch_greater_than_or_equals", 742},
        {"branch_if_true", 1879},
        {"branch_if_false", 1600},
        {"long_branch_not", 1379},
        {"long_branch_equals", 558},
        {"long_branch_less_than", 906},
        {"long_branch_greater_than", 1366},
        {"long_branch_less_than_or_equals", 371},
        {"long_branch_greater_than_or_equals", 1748},
        {"switch", 1904},
        {"gosub_with_params", 1438},
        {"return", 1927},
        {"push_int_local", 1207},
        {"pop_int_local", 759},
        {"push_string_local", 1796},
        {"pop_string_local", 591},
        {"push_long_local", 484},
        {"pop_long_local", 2082},
        {"join_string", 301},
        {"pop_string_discard", 1248},
        {"pop_long_discard", 1585},
        {"define_array", 413},
        {"push_array_int", 1573},
        {"pop_array_int", 1098},
        {"push_array_int_leave_index_on_stack", 1726},
        {"push_array_int_and_index", 1294},
        {"pop_array_int_leave_value_on_stack", 2214},
        {"push_instruction_count", 1257},
        {"push_var_via_reference", 1302},
    };
    return names;
}

// High byte first, and only the low 16 bits are kept: 0x1234 gives 12 34. The wider writers below
// build on this one, so the byte order is decided here.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    Put16(out, v >> 16);
    Put16(out, v & 0xFFFF);
}

void Put64(std::vector<std::uint8_t>& out, std::uint64_t v)
{
    Put32(out, static_cast<std::uint32_t>(v >> 32));
    Put32(out, static_cast<std::uint32_t>(v));
}

// Base 0 accepts decimal, 0x hex and octal with a leading zero, so 010 is 8. The whole word has to
// be consumed: 12x fails, although out already holds 12 by then.
bool ParseNumber(const std::string& word, std::int64_t& out)
{
    if (word.empty())
        return false;
    char* end = nullptr;
    out = std::strtoll(word.c_str(), &end, 0);
    return end && *end == '\0';
}

struct Statement {
    std::vector<std::string> words;
    std::string rest;  // the text after the first word (const_string)
    // Index of the instruction; a .table statement takes the index of the instruction that follows
    // it, as it does not advance the count.
    std::uint32_t pc = 0;
    bool isInstruction = true;
};

}  // namespace

// The wider signed result keeps -1 apart from every 16-bit opcode.
std::int32_t OpcodeOfName(std::string_view name)
{
    const auto found = Names().find(name);
    return found == Names().end() ? -1 : found->second;
}

// Every failure leaves through the fail lambda. A successful result has at least 19 bytes, so
// empty bytes mean failure even when no error text was asked for. The error text is written only
// on failure and is otherwise left as the caller passed it.
AssembledScript AssembleScript(std::string_view text, std::string* error, const ScriptMutations& mutations)
{
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return AssembledScript{};
    };
    std::string name;
    std::uint32_t locals[3] = {0, 0, 0};
    std::uint32_t args[3] = {0, 0, 0};
    std::map<std::string, std::uint32_t> labels;
    std::vector<Statement> statements;
    std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>> tables;

    // Pass 1: statements, labels and directives.
    std::uint32_t pc = 0;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        // The cut comes before any parsing, so a const_string or a name cannot contain '#'.
        const auto hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        Statement statement;
        std::string word;
        while (words >> word)
            statement.words.push_back(word);
        if (statement.words.empty())
            continue;
        const std::string& head = statement.words[0];
        // A label has to stand alone on its line. It takes the index of the next instruction, or
        // the instruction count when none follows, and a repeated label keeps its last position.
        if (head.back() == ':' && statement.words.size() == 1) {
            labels[head.substr(0, head.size() - 1)] = pc;
            continue;
        }
        // Taken from the line instead of the split words, so that runs of spaces inside a text
        // survive.
        const auto start = line.find(head) + head.size();
        statement.rest = start < line.size() ? line.substr(line.find_first_not_of(' ', start) == std::string::npos
                                                               ? line.size()
                                                               : line.find_first_not_of(' ', start))
                                             : std::string();
        // Dropping '\r' as well makes text with Windows line ends assemble to the same bytes.
        while (!statement.rest.empty() && (statement.rest.back() == ' ' || statement.rest.back() == '\r'))
            statement.rest.pop_back();
        if (head == ".name") {
            name = statement.rest;
            continue;
        }
        if (head == ".locals" || head == ".args") {
            std::uint32_t* target = head == ".locals" ? locals : args;
            for (std::size_t i = 0; i < 3; ++i) {
                std::int64_t n = 0;
                // All three counts are required; words after them are ignored.
                if (i + 1 >= statement.words.size() || !ParseNumber(statement.words[i + 1], n))
                    return fail("bad counts: " + line);
                target[i] = static_cast<std::uint32_t>(n);
            }
            continue;
        }
        statement.isInstruction = head != ".table";
        statement.pc = pc;
        if (statement.isInstruction)
            ++pc;
        // head refers into statement, so it must not be used after this move.
        statements.push_back(std::move(statement));
    }

    // Numbers are tried first, so a label that reads as a number can't be reached. A label at 8
    // used by instruction 9 gives 8 - 9 - 1 = -2; the cast to a signed 64-bit value before
    // subtracting keeps backward jumps negative.
    auto resolve = [&](const std::string& word, std::uint32_t at, std::int64_t& out) {
        if (ParseNumber(word, out))
            return true;
        const auto found = labels.find(word);
        if (found == labels.end())
            return false;
        out = static_cast<std::int64_t>(found->second) - at - 1;
        return true;
    };

    // Pass 2: bytes.
    std::vector<std::uint8_t> code;
    std::string converted;
    // The parameter named text does not hide the namespace here, because lookup of a name before
    // :: ignores variables.
    text::Utf8ToCp1252(name, converted);
    for (char c : converted)
        code.push_back(static_cast<std::uint8_t>(c));
    if (!mutations.unterminatedName)
        code.push_back(0);
    for (const Statement& statement : statements) {
        const std::string& head = statement.words[0];
        // Operands are optional: a missing word yields the fallback and counts as success, while a
        // word that is neither number nor label fails.
        auto operandAt = [&](std::size_t i, std::int64_t fallback, std::int64_t& out) {
            if (i >= statement.words.size()) {
                out = fallback;
                return true;
            }
            return resolve(statement.words[i], statement.pc, out);
        };
        // Both forms append to the same table list, so they are numbered together in text order: a
        // .table ahead of a switch takes number 0 and the switch gets 1.
        if (head == ".table" || head == "switch") {
            std::vector<std::pair<std::int32_t, std::int32_t>> table;
            for (std::size_t i = 1; i < statement.words.size(); ++i) {
                const std::string& entry = statement.words[i];
                const auto colon = entry.find(':');
                std::int64_t value = 0;
                std::int64_t offset = 0;
                if (colon == std::string::npos || !ParseNumber(entry.substr(0, colon), value) ||
                    !resolve(entry.substr(colon + 1), statement.pc, offset))
                    return fail("bad case: " + entry);
                table.emplace_back(static_cast<std::int32_t>(value), static_cast<std::int32_t>(offset));
            }
            if (head == "switch") {
                Put16(code, 1904);
                // The size before the append is the index this switch's own table is about to get.
                Put32(code, static_cast<std::uint32_t>(tables.size()));
            }
            tables.push_back(std::move(table));
            continue;
        }
        std::int64_t a = 0, b = 0, c = 0;
        if (head == "const_int" || head == "const_long" || head == "const_string" || head == "const_kind") {
            Put16(code, 2074);
            // The text is taken as it stands and never goes through operandAt, so a number or a
            // label name in it stays text. It has no length field; the zero byte marks its end.
            if (head == "const_string") {
                code.push_back(2);
                text::Utf8ToCp1252(statement.rest, converted);
                for (char ch : converted)
                    code.push_back(static_cast<std::uint8_t>(ch));
                code.push_back(0);
                continue;
            }
            if (!operandAt(1, 0, a))
                return fail("bad constant: " + head);
            if (head == "const_int") {
                code.push_back(0);
                Put32(code, static_cast<std::uint32_t>(a));
            } else if (head == "const_long") {
                code.push_back(1);
                Put64(code, static_cast<std::uint64_t>(a));
            } else {
                // const_kind writes the bare kind byte without a payload, whatever the kind.
                code.push_back(static_cast<std::uint8_t>(a));
            }
            continue;
        }
        // Variable and varbit instructions have operand layouts of their own and must be caught
        // before the general path, which writes a single operand. For example, push_var 2 7 1
        // becomes 00 CF 02 00 07 01.
        if (head == "push_var" || head == "pop_var") {
            if (!operandAt(1, 0, a) || !operandAt(2, 0, b) || !operandAt(3, 0, c))
                return fail("bad variable: " + head);
            Put16(code, head == "push_var" ? 207 : 1346);
            code.push_back(static_cast<std::uint8_t>(a));
            Put16(code, static_cast<std::uint32_t>(b));
            code.push_back(static_cast<std::uint8_t>(c));
            continue;
        }
        if (head == "push_varbit" || head == "pop_varbit") {
            if (!operandAt(1, 0, a) || !operandAt(2, 0, b))
                return fail("bad varbit: " + head);
            Put16(code, head == "push_varbit" ? 2146 : 1112);
            Put16(code, static_cast<std::uint32_t>(a));
            code.push_back(static_cast<std::uint8_t>(b));
            continue;
        }
        std::int64_t op = OpcodeOfName(head);
        // Numbers are not checked against the table, which lets tests write opcodes that a decoder
        // has to refuse.
        if (op < 0 && !ParseNumber(head, op))
            return fail("unknown instruction: " + head);
        if (!operandAt(1, 0, a))
            return fail("bad operand: " + (statement.words.size() > 1 ? statement.words[1] : head));
        Put16(code, static_cast<std::uint32_t>(op));
        // The range checks come first because op may be any number from the text. With a wide
        // entry, push_int_local 300 becomes 04 B7 00 00 01 2C; with a narrow one, 145 200 becomes
        // 00 91 C8.
        const bool wide = op >= 0 && op < static_cast<std::int64_t>(opcode::kOpcodeCount) &&
                          opcode::g_commandTable.entries[static_cast<std::size_t>(op)].wideOperand;
        if (wide)
            Put32(code, static_cast<std::uint32_t>(a));
        else
            code.push_back(static_cast<std::uint8_t>(a));
    }
    // Done before the trailer is appended, so the trailer stays whole. code also holds the name,
    // so a large cut reaches into it, and one larger than the buffer empties it.
    if (mutations.cutInstructionBytes > 0)
        code.resize(code.size() > mutations.cutInstructionBytes ? code.size() - mutations.cutInstructionBytes : 0);

    AssembledScript out;
    // Keeps the true count even when a mutation writes another one into the bytes.
    out.instructionCount = pc;
    out.bytes = code;
    Put32(out.bytes, mutations.instructionCount.value_or(pc));
    for (std::uint32_t n : locals)
        Put16(out.bytes, n);
    for (std::uint32_t n : args)
        Put16(out.bytes, n);
    // Built apart because its length is written after it. The block takes 1 byte, plus 2 for each
    // table and 8 for each case: one table with two cases is 1 + 2 + 16 = 19. The length excludes
    // its own two bytes, and the table count has room for 255.
    std::vector<std::uint8_t> block;
    block.push_back(static_cast<std::uint8_t>(tables.size()));
    for (const auto& table : tables) {
        Put16(block, static_cast<std::uint32_t>(table.size()));
        for (const auto& [value, offset] : table) {
            Put32(block, static_cast<std::uint32_t>(value));
            Put32(block, static_cast<std::uint32_t>(offset));
        }
    }
    out.bytes.insert(out.bytes.end(), block.begin(), block.end());
    Put16(out.bytes, mutations.switchLength.value_or(static_cast<std::uint16_t>(block.size())));
    return out;
}

// The bounds-checked at() runs in the initializer list, so a bad opcode throws before the table is
// touched, and the old entry is saved before the body overwrites it.
ScopedCommandHandler::ScopedCommandHandler(std::uint16_t opcode, opcode::CommandHandler handler, bool wideOperand,
                                           opcode::IntBinaryFunction intBinary)
    : m_opcode(opcode), m_saved(opcode::g_commandTable.entries.at(opcode))
{
    opcode::g_commandTable.entries[opcode] = opcode::CommandEntry{handler, opcode, wideOperand, 0, intBinary};
    opcode::NoteCommandsChanged();
}

// Restores the entry seen at construction, so two handlers on one opcode must end in reverse
// order, as nested scopes do. The change is announced only after the entry is back.
ScopedCommandHandler::~ScopedCommandHandler()
{
    opcode::g_commandTable.entries[m_opcode] = m_saved;
    opcode::NoteCommandsChanged();
}

}  // namespace kor::game::testing
