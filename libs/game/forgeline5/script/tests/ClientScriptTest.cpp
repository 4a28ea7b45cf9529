/*
 * Checks how compiled scripts are decoded and cached. Most tests assemble a short text, decode the
 * bytes into a ClientScript and compare its opcodes, operands, constants and switch tables with
 * the text. The small functions at the top each set one mutation, from which the rejection test
 * makes malformed files. The last test goes through the bench's cache instead of decoding
 * directly.
 */
#include "game/forgeline5/script/tests/ScriptTestBench.h"

#include "core/io/ByteReader.h"

namespace kor::game::testing {
namespace {

ScriptMutations Count(std::uint32_t n)
{
    ScriptMutations m;
    m.instructionCount = n;
    return m;
}
ScriptMutations Length(std::uint16_t n)
{
    ScriptMutations m;
    m.switchLength = n;
    return m;
}
// The bytes go from the end of the instructions, ahead of the trailer, not from the end of the
// file.
ScriptMutations Cut(std::size_t n)
{
    ScriptMutations m;
    m.cutInstructionBytes = n;
    return m;
}
ScriptMutations Unterminated()
{
    ScriptMutations m;
    m.unterminatedName = true;
    return m;
}

// Decodes without the cache, passing the bench's definitions so that variable operands can resolve
// to types registered there.
class ClientScriptTest : public ScriptTestBench {
protected:
    // Decodes bytes into a fresh script.
    const LoadResult& Decode(const std::vector<std::uint8_t>& bytes, ClientScript& script)
    {
        io::ByteReader reader(bytes);
        return script.Decode(reader, &definitions);
    }
};

TEST_F(ClientScriptTest, MinimalFileIsTwentyBytes)
{
    // The 20 bytes are 1 for the end of the name, 4 for the instruction count, 6 for locals, 6 for
    // arguments, 1 for the table count and 2 for the block length.
    const AssembledScript empty = AssembleScript("");
    ASSERT_EQ(empty.bytes.size(), 20u);
    ClientScript script(1);
    EXPECT_TRUE(Decode(empty.bytes, script).IsReady());
    EXPECT_EQ(script.GetInstructionCount(), 0u);
    EXPECT_EQ(script.GetName(), "");
    EXPECT_TRUE(script.m_switchTables.empty());
}

TEST_F(ClientScriptTest, EveryOperandFormRoundTrips)
{
    // Registered before decoding, because the decoded constants are compared with these same
    // objects further down.
    const shared_ptr<config::VarType> var = definitions.AddVar(2, 7, 0);
    auto varbit = MakeShared<config::VarBitType>(nullptr, 9);
    definitions.varbits[9] = varbit;
    const AssembledScript assembled = AssembleScript(R"(
        .name probe
        .locals 3 2 1
        .args 1 1 0
        const_int -5          # 0: becomes 2229
        const_long 0x123456789 # 1: becomes 904 with a long constant
        const_string héllo    # 2: stays 2074 with a text
        const_kind 3          # 3: stays 2074, nothing
        push_var 2 7 1        # 4
        pop_varbit 9 0        # 5
        push_int_local 300    # 6: wide
        145 200               # 7: one byte
    top:
        switch 4:top 5:end    # 8
        branch top            # 9
    end:
        return                # 10
    )");
    ClientScript script(3);
    ASSERT_TRUE(Decode(assembled.bytes, script).IsReady());
    ASSERT_EQ(script.GetInstructionCount(), 11u);
    EXPECT_EQ(script.GetName(), "probe");
    const std::vector<std::uint16_t> opcodes{2229, 904, 2074, 2074, 207, 1112, 1207, 145, 1904, 895, 1927};
    EXPECT_EQ(script.GetOpcodes(), opcodes);
    // The int constant moves into its operand, variable instructions keep their flag, and the
    // switch holds its table index. The branch at 9 to 8 gives 8 - 9 - 1 = -2.
    const std::vector<std::int32_t> operands{-5, 0, 0, 0, 1, 0, 300, 200, 0, -2, 0};
    EXPECT_EQ(script.GetOperands(), operands);
    EXPECT_EQ(*script.FindConstant(1)->GetLong(), 0x123456789);
    EXPECT_EQ(*script.FindConstant(2)->GetString(), "h\xC3\xA9llo");  // Windows-1252 read back as UTF-8
    EXPECT_EQ(script.FindConstant(3), nullptr);
    EXPECT_EQ(*script.FindConstant(4)->GetVar(), var);
    EXPECT_EQ(*script.FindConstant(5)->GetVarBit(), varbit);
    // The domain sits above the low 16 bits that hold the id: 2 * 65536 + 7 = 131079.
    EXPECT_EQ(script.GetVarKey(4), 2 << 16 | 7);
    // Instructions 1, 2, 4 and 5 hold constants; the int at 0 is an operand and kind 3 stores
    // nothing.
    EXPECT_EQ(script.GetConstantCount(), 4u);
    EXPECT_EQ(script.m_intLocalCount, 3);
    EXPECT_EQ(script.m_stringLocalCount, 2);
    EXPECT_EQ(script.m_longLocalCount, 1);
    EXPECT_EQ(script.m_intArgCount, 1);
    EXPECT_EQ(script.m_stringArgCount, 1);
    EXPECT_EQ(script.m_longArgCount, 0);
    ASSERT_EQ(script.m_switchTables.size(), 1u);
    EXPECT_EQ(script.m_switchTables[0].at(4), -1);  // back to 8 from 8
    // The label end is at 10 and the switch at 8, so the offset is 10 - 8 - 1 = 1.
    EXPECT_EQ(script.m_switchTables[0].at(5), 1);
}

TEST_F(ClientScriptTest, SixtyFourConstantsStayInsideTheScript)
{
    // 64 is the last count that needs no spill and 65 the first that does; 300 goes well past the
    // boundary.
    for (const std::int64_t count : {64, 65, 300}) {
        SCOPED_TRACE(count);
        std::string text;
        // Odd instructions carry longs whose low 32 bits are all zero, so losing the upper half
        // would show at once. Even ones carry variables, which checks both kinds on either side of
        // the boundary.
        for (std::int64_t i = 0; i < count; ++i)
            text += i % 2 ? "const_long " + std::to_string(i << 33) + "\n" : "push_var 2 " + std::to_string(i) + "\n";
        ClientScript script(1);
        ASSERT_TRUE(Decode(AssembleScript(text + "return\n").bytes, script).IsReady());
        EXPECT_EQ(script.GetConstantCount(), static_cast<std::size_t>(count));
        EXPECT_EQ(script.HasSpilledConstants(), count > 64);
        for (std::int64_t i = 0; i < count; ++i) {
            const ScriptOperand* constant = script.FindConstant(static_cast<std::uint32_t>(i));
            ASSERT_NE(constant, nullptr) << i;
            if (i % 2) {
                ASSERT_NE(constant->GetLong(), nullptr);
                EXPECT_EQ(*constant->GetLong(), i << 33);
                EXPECT_EQ(script.GetVarKey(static_cast<std::uint32_t>(i)), -1);
            } else {
                EXPECT_NE(constant->GetVar(), nullptr);
                EXPECT_EQ(script.GetVarKey(static_cast<std::uint32_t>(i)), 2 << 16 | static_cast<std::int32_t>(i));
            }
        }
        EXPECT_EQ(script.FindConstant(static_cast<std::uint32_t>(count)), nullptr);  // the return
    }
}

TEST_F(ClientScriptTest, LaterDuplicateCaseWins)
{
    ClientScript script(1);
    // The file holds all three entries; the decoded table merges the two for case 1 and keeps 9.
    ASSERT_TRUE(Decode(AssembleScript(".table 1:4 2:5 1:9\n").bytes, script).IsReady());
    EXPECT_EQ(script.m_switchTables[0].at(1), 9);
    EXPECT_EQ(script.m_switchTables[0].size(), 2u);
}

TEST_F(ClientScriptTest, BrokenFilesAreRejectedAndLeaveNothing)
{
    const char* kTwo = "push_int_local 0\nreturn\n";
    struct Case {
        const char* name;
        std::string text;
        ScriptMutations mutations;
    };
    // Each case departs from a valid file in one way. An empty switch block is still 1 byte, so a
    // length of 0 is too short; the two-case table takes 19 bytes while its length says 9; and
    // cutting one byte from the text constant removes just its closing zero.
    const Case cases[] = {
        {"opcode 2236", "2236\n", {}},
        {"count above the instructions", kTwo, Count(3)},
        {"count below the instructions", kTwo, Count(1)},
        {"count beyond 16-bit indexes", "", Count(65537)},
        {"switch block longer than the file", kTwo, Length(200)},
        {"switch block of 0 bytes", kTwo, Length(0)},
        {"operand cut short", kTwo, Cut(2)},
        {"name without its end", "", Unterminated()},
        {"switch entries past the block", ".table 1:1 2:2\n", Length(9)},
        {"constant text without its end", "const_string abc\n", Cut(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientScript script(1);
        EXPECT_TRUE(Decode(AssembleScript(c.text, nullptr, c.mutations).bytes, script).IsFailed());
        // A failed decode must not leave the instructions or constants read before the error.
        EXPECT_EQ(script.GetInstructionCount(), 0u);
        EXPECT_EQ(script.GetConstantCount(), 0u);
    }
    // Every size below the 20 bytes of the smallest file has to fail, including no bytes at all.
    for (std::size_t size = 0; size < 20; ++size) {
        ClientScript script(1);
        EXPECT_TRUE(Decode(std::vector<std::uint8_t>(size, 0), script).IsFailed()) << size;
    }
}

TEST_F(ClientScriptTest, CacheDecodesOnceAndRefusesBadIds)
{
    AddScript(2, "return\n");
    AddBytes(3, AssembleScript("2236\n").bytes);
    const LoadResult* status = nullptr;
    const shared_ptr<ClientScript> first = cache.Get(status, 2);
    EXPECT_TRUE(status->IsReady());
    // The same pointer shows that the second call did not decode again.
    EXPECT_EQ(cache.Get(status, 2), first);
    // The call to Get has to stand on the left: && evaluates it first, so status belongs to this
    // call when it is read.
    EXPECT_TRUE(cache.Get(status, 3) == nullptr && status->IsFailed());
    EXPECT_FALSE(cache.Contains(3));
    EXPECT_TRUE(cache.Get(status, 0) == nullptr && status->IsFailed());      // no file
    EXPECT_TRUE(cache.Get(status, 4) == nullptr && status->IsFailed());      // beyond the files
    EXPECT_TRUE(cache.Get(status, 0xFFFFFFFF) == nullptr && status->IsFailed());
    cache.Clear();
    // first still owns the old script, so its address cannot be reused and a different pointer
    // proves a new decode.
    EXPECT_NE(cache.Get(status, 2), first);  // decoded again
}

}  // namespace
}  // namespace kor::game::testing
