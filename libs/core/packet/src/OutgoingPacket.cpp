/*
 * Takes a pooled packet, initialises it and writes its opcode byte.
 */
#include "core/packet/OutgoingPacket.h"

namespace kor::net {

shared_ptr<Packet> OutgoingPacket::CreateWithKey(PacketPool& pool, const ClientMessage& definition,
                                                 std::int32_t sizeKind, std::uint32_t key)
{
    shared_ptr<Packet> packet = pool.Create();
    packet->Init(definition.opcode, sizeKind);
    // Only the address is kept, so the definition must outlive the packet's use of it.
    packet->SetDefinition(&definition);
    // The sum wraps to one byte: opcode 250 with key 10 gives 4.
    packet->Writer().WriteUInt8(static_cast<std::uint8_t>(static_cast<std::uint32_t>(definition.opcode) + key));
    return packet;
}

}  // namespace kor::net
