#pragma once

// Runs one of a server connection's attached handlers on fuzz bytes: selector picks the handler
// among the attached ones (in opcode order), the payload is cut or padded to the message's fixed
// size or to the limit of its length field. Aborts when the handler's cursor ends outside the
// payload.
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/MessageTables.h"
#include "game/forgeline5/net/ServerConnection.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

inline void RunAttachedHandler(kor::net::ServerConnection& server, std::uint32_t selector, const std::uint8_t* data,
                               std::size_t size)
{
    std::vector<std::int32_t> opcodes;
    for (std::int32_t opcode = 0; opcode < kor::net::kServerMessageCount; ++opcode)
        if (server.HasHandler(opcode))
            opcodes.push_back(opcode);
    if (opcodes.empty())
        return;
    const std::int32_t opcode = opcodes[selector % opcodes.size()];
    const std::int32_t sizeKind = kor::net::FindServerMessage(opcode)->sizeKind;
    std::vector<std::uint8_t> payload(data, data + size);
    const std::size_t limit = sizeKind >= 0 ? static_cast<std::size_t>(sizeKind) : sizeKind == -1 ? 255u : 65535u;
    if (sizeKind >= 0 || payload.size() > limit)
        payload.resize(limit);
    kor::net::Buffer buffer(payload.size() + 1);
    buffer.Assign(payload);
    server.RunHandler(opcode, buffer, nullptr);
    if (buffer.Position() > payload.size())
        std::abort();
}
