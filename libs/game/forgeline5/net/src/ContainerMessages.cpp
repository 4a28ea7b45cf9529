#include "game/forgeline5/net/Containers.h"

#include "game/forgeline5/net/ChangeTracker.h"
#include "game/forgeline5/net/ServerConnection.h"

namespace kor::game {
namespace {

using net::Buffer;
using net::HandlerResult;

constexpr std::int32_t kContainerContents = 2;
constexpr std::int32_t kContainerDelete = 114;
constexpr std::int32_t kInterfacePreload = 119;
constexpr std::int32_t kContainerUpdate = 121;

constexpr std::uint8_t kKeyFlag = 0x01;
constexpr std::uint8_t kParametersFlag = 0x02;
constexpr std::uint8_t kWideCount = 255;

std::int32_t DefinitionSizeOf(ContainerMessageServices& services, std::int32_t id)
{
    return services.definitionSize ? services.definitionSize(id) : 0;
}

void TellChanged(ContainerMessageServices& services, std::int32_t id, std::uint8_t flags, const Container* container)
{
    if (services.changed)
        services.changed(id, (flags & kKeyFlag) != 0, container);
}

// count byte, or 255 and a 32-bit count.
std::int32_t ReadSlotCount(Buffer& payload)
{
    const std::uint8_t count = payload.ReadUInt8();
    return count == kWideCount ? payload.ReadInt32() : count;
}

// Parameter count byte p, then p of {u16 key, i32 value}; stored only when the read held.
void ReadSlotParameters(Buffer& payload, Container& container, std::int32_t index, std::uint8_t count)
{
    for (std::uint8_t i = 0; i < count; ++i) {
        const std::int32_t key = payload.ReadUInt16();
        const std::int32_t value = payload.ReadInt32();
        if (payload.HasFailed())
            return;
        container.SetParameter(index, key, Variant(value));
    }
}

// Message 2, container contents (two-byte length):
//   u16 container id, u8 flags (bit 0 key flag, bit 1 slots carry parameters), u16 slot count n,
//   n slots of: u16 object + 1 (0 empty), count (byte; 255: a u32 follows), and with bit 1 a
//   parameter count byte p and p of {u16 key, i32 value}.
HandlerResult ContainerContents(ContainerMessageServices& services, Buffer& payload)
{
    const std::int32_t id = payload.ReadUInt16();
    const std::uint8_t flags = payload.ReadUInt8();
    const std::int32_t slotCount = payload.ReadUInt16();
    if (payload.HasFailed())
        return HandlerResult::Malformed;
    Container& container = services.containers->Reset(id, (flags & kKeyFlag) != 0);
    const std::int32_t definitionSize = DefinitionSizeOf(services, id);
    for (std::int32_t i = 0; i < slotCount; ++i) {
        const std::int32_t object = payload.ReadUInt16();
        const std::int32_t count = ReadSlotCount(payload);
        const std::uint8_t parameters = (flags & kParametersFlag) ? payload.ReadUInt8() : 0;
        if (payload.HasFailed())
            break;
        container.SetSlot(i, object - 1, count, parameters > 0, definitionSize);
        ReadSlotParameters(payload, container, i, parameters);
    }
    services.tracker->Push(ChangeTracker::kContainerRing, id);
    TellChanged(services, id, flags, &container);
    return HandlerResult::Done;
}

// Message 121, container update (two-byte length):
//   u16 container id, u8 flags as message 2, then until the payload ends: smart slot index (one
//   byte below 128, else two bytes index + 0x8000), u16 object + 1; when that is not 0 a count as
//   message 2 and with flags bit 1 the parameters; 0 empties the slot and nothing more follows.
HandlerResult ContainerUpdate(ContainerMessageServices& services, Buffer& payload, std::int32_t size)
{
    const std::int32_t id = payload.ReadUInt16();
    const std::uint8_t flags = payload.ReadUInt8();
    if (payload.HasFailed())
        return HandlerResult::Malformed;
    Container& container = services.containers->FindOrInsert(id, (flags & kKeyFlag) != 0);
    const std::int32_t definitionSize = DefinitionSizeOf(services, id);
    while (payload.Position() < static_cast<std::size_t>(size) && !payload.HasFailed()) {
        const std::int32_t index = payload.ReadSmart();
        const std::int32_t object = payload.ReadUInt16();
        std::int32_t count = 0;
        std::uint8_t parameters = 0;
        if (object != 0) {
            count = ReadSlotCount(payload);
            if (flags & kParametersFlag)
                parameters = payload.ReadUInt8();
        }
        // Slots already set stay set when the payload runs out part-way.
        if (payload.HasFailed())
            break;
        container.SetSlot(index, object - 1, count, parameters > 0, definitionSize);
        ReadSlotParameters(payload, container, index, parameters);
    }
    services.tracker->Push(ChangeTracker::kContainerRing, id);
    TellChanged(services, id, flags, &container);
    return HandlerResult::Done;
}

// Message 114, container delete (fixed 3): u16 container id, u8 flags (bit 0 key flag).
HandlerResult ContainerDelete(ContainerMessageServices& services, Buffer& payload)
{
    const std::int32_t id = payload.ReadUInt16();
    const std::uint8_t flags = payload.ReadUInt8();
    if (payload.HasFailed())
        return HandlerResult::Malformed;
    services.containers->Remove(id, (flags & kKeyFlag) != 0);
    services.tracker->Push(ChangeTracker::kContainerRing, id);
    TellChanged(services, id, flags, nullptr);
    return HandlerResult::Done;
}

// Message 119, interface preload (one-byte length): u16 interface id, u16 first component, u16 end
// component (exclusive), then one 3-byte record per component, skipped.
HandlerResult InterfacePreload(ContainerMessageServices& services, Buffer& payload)
{
    constexpr std::int32_t kNone = 0xFFFF;
    const std::int32_t interfaceId = payload.ReadUInt16();
    const std::int32_t first = payload.ReadUInt16();
    const std::int32_t end = payload.ReadUInt16();
    if (payload.HasFailed())
        return HandlerResult::Malformed;
    for (std::int32_t component = first; component < end; ++component) {
        if (!payload.Skip(3))
            break;
        if ((interfaceId != kNone || component != kNone) && services.getInterface)
            services.getInterface(interfaceId);
    }
    if (services.acknowledge)
        services.acknowledge();
    return HandlerResult::Done;
}

}  // namespace

void AttachContainerHandlers(net::ServerConnection& connection, ContainerMessageServices& services)
{
    ContainerMessageServices* s = &services;
    connection.AttachHandler(kContainerContents,
                             [s](Buffer& payload, std::int32_t&, crypto::Isaac*) { return ContainerContents(*s, payload); });
    connection.AttachHandler(kContainerUpdate, [s](Buffer& payload, std::int32_t& size, crypto::Isaac*) {
        return ContainerUpdate(*s, payload, size);
    });
    connection.AttachHandler(kContainerDelete,
                             [s](Buffer& payload, std::int32_t&, crypto::Isaac*) { return ContainerDelete(*s, payload); });
    connection.AttachHandler(kInterfacePreload,
                             [s](Buffer& payload, std::int32_t&, crypto::Isaac*) { return InterfacePreload(*s, payload); });
}

}  // namespace kor::game
