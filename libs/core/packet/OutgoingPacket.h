#pragma once

#include "core/ObjectPool.h"
#include "core/SharedPtr.h"
#include "core/packet/Packet.h"

#include <cstddef>
#include <cstdint>

KOR_OBJECT_POOL_TRAITS(kor::net::Packet, 16, true);

namespace kor::net {

// The pool of outgoing packets: blocks of slots, each slot a shared-handle control block and a
// packet, the first block with 16 slots and each new block as big as all others together. A slot
// goes back when the packet's last handle is released (on any thread); the most recently freed
// slot is reused first. The process-wide pool is PacketPool::GetBlockList(); tests may build their own.
using PacketPool = ObjectPool<Packet>;

// The one entry of every sender of client messages.
class OutgoingPacket {
public:
    // Any thread. A packet from the pool with the definition's opcode and the given size kind,
    // the definition recorded and the opcode byte written (position 1): (opcode + the key stream's
    // next value) mod 256 when keys is not null, else the opcode's low byte. keys is the
    // connection's outgoing key stream (anything with Next() giving an integer), used by one
    // thread at a time. Never empty: a full pool grows.
    template <class KeyStream>
    static shared_ptr<Packet> Create(const ClientMessage& definition, std::int32_t sizeKind, KeyStream* keys,
                                     PacketPool& pool = PacketPool::GetBlockList())
    {
        const std::uint32_t key = keys ? static_cast<std::uint32_t>(keys->Next()) : 0;
        return CreateWithKey(pool, definition, sizeKind, key);
    }

    // As above, without a key stream.
    static shared_ptr<Packet> Create(const ClientMessage& definition, std::int32_t sizeKind,
                                     PacketPool& pool = PacketPool::GetBlockList())
    {
        return CreateWithKey(pool, definition, sizeKind, 0);
    }
    static shared_ptr<Packet> Create(const ClientMessage& definition, std::int32_t sizeKind, std::nullptr_t,
                                     PacketPool& pool = PacketPool::GetBlockList())
    {
        return CreateWithKey(pool, definition, sizeKind, 0);
    }

private:
    static shared_ptr<Packet> CreateWithKey(PacketPool& pool, const ClientMessage& definition,
                                            std::int32_t sizeKind, std::uint32_t key);
};

}  // namespace kor::net
