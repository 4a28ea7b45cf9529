#pragma once

#include "core/io/ByteReader.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kor::game {

// The operations of a numbered update: a kind byte, then the operation's fields, until a kind that
// make answers null for (0 among them). An operation whose decode answers false is void and
// dropped; reading goes on. A reader that fails ends the list.
template <class Op, class Make, class DecodeOne>
std::vector<std::unique_ptr<Op>> ReadOperations(io::ByteReader& reader, Make make, DecodeOne decode)
{
    std::vector<std::unique_ptr<Op>> operations;
    while (!reader.HasFailed()) {
        std::unique_ptr<Op> operation = make(reader.ReadUInt8());
        if (!operation || reader.HasFailed())
            break;
        if (decode(*operation) && !reader.HasFailed())
            operations.push_back(std::move(operation));
    }
    return operations;
}

}  // namespace kor::game
