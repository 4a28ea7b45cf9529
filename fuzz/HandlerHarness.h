#pragma once

#include "FuzzCheck.h"
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/MessageTables.h"
#include "game/forgeline5/net/ServerConnection.h"

#include "core/crypto/Isaac.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace kor::fuzz {

// Runs the attached handler that pick selects (modulo their count, in opcode order) on the payload,
// cut or padded to the message's fixed size or to the limit of its length field, with the incoming
// key stream keys (none: null). Checks that the cursor ends inside the payload.
inline void RunHandlerOn(net::ServerConnection& server, std::size_t pick, const std::uint8_t* data, std::size_t size,
                         crypto::Isaac* keys = nullptr)
{
    std::vector<std::int32_t> opcodes;
    for (std::int32_t opcode = 0; opcode < net::kServerMessageCount; ++opcode)
        if (server.HasHandler(opcode))
            opcodes.push_back(opcode);
    if (opcodes.empty())
        return;
    const std::int32_t opcode = opcodes[pick % opcodes.size()];
    const std::int32_t sizeKind = net::FindServerMessage(opcode)->sizeKind;
    std::vector<std::uint8_t> payload(data, data + size);
    const std::size_t limit = sizeKind >= 0 ? static_cast<std::size_t>(sizeKind) : sizeKind == -1 ? 255u : 65535u;
    if (sizeKind >= 0 || payload.size() > limit)
        payload.resize(limit);
    net::Buffer buffer(payload.size() + 1);
    buffer.Assign(payload);
    server.RunHandler(opcode, buffer, keys);
    Check(buffer.Position() <= payload.size());
}

// As RunHandlerOn, the low seven bits of the first byte picking the handler, the rest its payload.
inline void RunPickedHandler(net::ServerConnection& server, const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return;
    RunHandlerOn(server, data[0] & 0x7F, data + 1, size - 1);
}

}  // namespace kor::fuzz
