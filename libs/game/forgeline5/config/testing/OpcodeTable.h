#pragma once

#include "core/io/ByteReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kor::config::testing {

// One opcode of a definition type: its payload bytes and the check of the field it sets.
template <class Def>
struct OpcodeCase {
    const char* name;
    std::uint8_t opcode;
    std::vector<std::uint8_t> payload;
    std::function<void(const Def&)> check;
};

// An opcode with a payload whose field shows the stream stayed aligned: it is written before and
// after each case (first then second payload) and the second value must be what the record ends with.
template <class Def>
struct SentinelOpcode {
    std::uint8_t opcode;
    std::vector<std::uint8_t> first;
    std::vector<std::uint8_t> second;
    std::function<void(const Def&)> checkSecond;
};

// Per case: sentinel, opcode with payload, sentinel, 0 decodes Ready to the end with the case's field
// and the second sentinel value (a wrong payload width shows); and the opcode with its payload cut by
// one byte answers Failed. Def is made with (null list, id 1).
template <class Def>
void RunOpcodeTable(const SentinelOpcode<Def>& sentinel, const std::vector<OpcodeCase<Def>>& cases)
{
    for (const OpcodeCase<Def>& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes{sentinel.opcode};
        bytes.insert(bytes.end(), sentinel.first.begin(), sentinel.first.end());
        bytes.push_back(c.opcode);
        bytes.insert(bytes.end(), c.payload.begin(), c.payload.end());
        bytes.push_back(sentinel.opcode);
        bytes.insert(bytes.end(), sentinel.second.begin(), sentinel.second.end());
        bytes.push_back(0);
        auto definition = std::make_unique<Def>(nullptr, 1);
        io::ByteReader reader(bytes);
        EXPECT_TRUE(definition->DecodeAll(reader).IsReady());
        EXPECT_EQ(reader.Remaining(), 0u);
        if (c.check)
            c.check(*definition);
        sentinel.checkSecond(*definition);

        if (!c.payload.empty()) {
            std::vector<std::uint8_t> cut{c.opcode};
            cut.insert(cut.end(), c.payload.begin(), c.payload.end() - 1);
            auto truncated = std::make_unique<Def>(nullptr, 1);
            io::ByteReader cutReader(cut);
            EXPECT_TRUE(truncated->DecodeAll(cutReader).IsFailed());
        }
    }
}

// Decodes a whole record into a new definition (null list, the id given).
template <class Def>
std::unique_ptr<Def> DecodeRecord(const std::vector<std::uint8_t>& bytes, std::int32_t id = 1)
{
    auto definition = std::make_unique<Def>(nullptr, id);
    io::ByteReader reader(bytes);
    definition->DecodeAll(reader);
    return definition;
}

}  // namespace kor::config::testing
