/*
 * Decodes the messages that mount, move and close interfaces under parent components, set the
 * root, and set component events. The five mount messages differ only in wire layout: each has a
 * reader that fills a request, and a common step then checks and mounts it. The other messages are
 * attached directly and act on the sink after one failure check. Messages that change interfaces
 * count an update before the change. The handlers keep a plain pointer or reference to the sink,
 * which must outlive them.
 */
#include "game/forgeline5/net/handlers/SubInterfaceMessages.h"

#include "game/forgeline5/net/FieldReader.h"
#include "game/forgeline5/net/handlers/HandlerFields.h"
#include "game/forgeline5/net/src/NetLog.h"

namespace kor::net {
namespace {

using Sink = SubInterfaceMessageSink;

constexpr std::uint32_t kNoTile = 0xFFFFFFFF;
// Turns tile numbers into the finer units used for ground item positions.
constexpr std::int32_t kFinePerTile = 512;
constexpr std::uint32_t kNoSubIndex = 0xFFFF;

// A packed tile: level in bits 28-29, x in bits 14-27, z in bits 0-13; all ones is none.
void UnpackTile(std::uint32_t packed, MountSubject& subject)
{
    // Tested first, since the masks would otherwise turn all ones into level 3, tile 16383, 16383.
    // Callers tell "none" by level -1, as x and z are 0 and could be a real tile.
    if (packed == kNoTile) {
        subject.level = -1;
        subject.x = 0;
        subject.z = 0;
        return;
    }
    // For example, 320867457 is (1 << 28) + (3200 << 14) + 3201, which gives level 1, x 3200, z
    // 3201. Bits 30 and 31 are ignored.
    subject.level = static_cast<std::int32_t>((packed >> 28) & 3);
    subject.x = static_cast<std::int32_t>((packed >> 14) & 0x3FFF);
    subject.z = static_cast<std::int32_t>(packed & 0x3FFF);
}

// 0xFFFF becomes -1; all smaller values stay as they are.
std::int32_t SubIndex(std::uint32_t wire) { return wire == kNoSubIndex ? -1 : static_cast<std::int32_t>(wire); }

// The common end of the mount messages: wait for a root, give up an unknown interface, else count
// and mount.
HandlerResult Mount(Sink& sink, Buffer& payload, std::int32_t opcode, const MountRequest& request)
{
    // The one failure check for all mount readers, which may therefore read on past the end
    // without testing. It must stay ahead of any use of the request.
    if (payload.HasFailed())
        return handlers::Finish(payload, opcode);
    // Nothing has been counted or mounted yet, so a deferred message leaves the sink's state as it
    // was.
    if (!sink.HasRootInterface())
        return HandlerResult::Defer;
    if (!sink.HasInterface(request.interfaceId)) {
        NetLogLine(kLogWarning, "server message %d: no interface %d to mount, dropped", opcode, request.interfaceId);
        return HandlerResult::Malformed;
    }
    sink.CountUpdate();
    sink.OpenSubInterface(request);
    return HandlerResult::Done;
}

// Binds a layout reader to its opcode; the reader is copied into the closure, so it may be a
// temporary.
template <class Read>
void AttachMount(ServerConnection& server, Sink& sink, std::int32_t opcode, Read read)
{
    server.AttachHandler(opcode, [&sink, opcode, read](Buffer& payload, std::int32_t&, crypto::Isaac*) {
        // Built anew for each message, so fields a reader does not set keep their defaults and
        // nothing carries over from an earlier mount.
        MountRequest request;
        read(payload, request);
        return Mount(sink, payload, opcode, request);
    });
}

}  // namespace

void AttachSubInterfaceHandlers(ServerConnection& server, SubInterfaceMessageSink& sink)
{
    using handlers::Attach;
    Sink* out = &sink;
    const auto i32 = [](std::uint32_t value) { return static_cast<std::int32_t>(value); };

    // In this and the other readers the order of reads and skips is the wire layout: dropping a
    // skip or swapping two reads shifts the fields after it. This one sets no subject.
    AttachMount(server, sink, 8, [i32](Buffer& b, MountRequest& r) {
        r.interfaceId = b.ReadUInt16();
        b.Skip(8);
        r.mountType = ReadByteAs(b, ByteForm::Sub128);
        r.parent = i32(ReadOrdered(b, kOrderA));
        b.Skip(8);
    });
    AttachMount(server, sink, 53, [i32](Buffer& b, MountRequest& r) {
        b.Skip(8);
        r.interfaceId = i32(ReadOrdered(b, kBigEndian16Add));
        r.mountType = b.ReadUInt8();
        r.parent = i32(ReadOrdered(b, kOrderA));
        b.Skip(4);
        r.subject.kind = MountSubject::Kind::Player;
        r.subject.index = i32(ReadOrdered(b, kLittleEndian16));
        b.Skip(4);
    });
    AttachMount(server, sink, 116, [i32](Buffer& b, MountRequest& r) {
        b.Skip(8);
        r.mountType = ReadByteAs(b, ByteForm::Negated);
        b.Skip(4);
        r.interfaceId = i32(ReadOrdered(b, kLittleEndian16Add));
        b.Skip(4);
        r.subject.kind = MountSubject::Kind::Npc;
        r.subject.index = i32(ReadOrdered(b, kLittleEndian16Add));
        r.parent = b.ReadInt32();
    });
    AttachMount(server, sink, 73, [i32](Buffer& b, MountRequest& r) {
        b.Skip(8);
        MountSubject& subject = r.subject;
        subject.kind = MountSubject::Kind::Scenery;
        UnpackTile(ReadOrdered(b, kLittleEndian32), subject);
        r.mountType = ReadByteAs(b, ByteForm::Add128);
        r.interfaceId = i32(ReadOrdered(b, kBigEndian16Add));
        b.Skip(4);
        const std::uint8_t shape = ReadByteAs(b, ByteForm::Add128);
        // Bits 2-6 hold the shape, bits 0-1 the rotation, and bit 7 announces a transform: 0x2B
        // gives shape 10, rotation 3 and no transform.
        subject.shape = (shape >> 2) & 31;
        subject.rotation = shape & 3;
        r.parent = i32(ReadOrdered(b, kOrderB));
        subject.id = i32(ReadOrdered(b, kOrderB));
        b.Skip(4);
        // The message has a fixed size, so an announced transform block has no bytes: the subject
        // keeps the identity transform then.
        if ((shape & 0x80) && !b.HasFailed() && b.Remaining() > 0) {
            ReadTransform(subject.transform, b);
            // The sign changes belong to a transform just read, so they stay inside the branch and
            // leave the default one alone.
            subject.transform.rotation[0] = -subject.transform.rotation[0];
            subject.transform.rotation[2] = -subject.transform.rotation[2];
            subject.transform.translation[1] = -subject.transform.translation[1];
        }
    });
    AttachMount(server, sink, 62, [i32](Buffer& b, MountRequest& r) {
        MountSubject& subject = r.subject;
        subject.kind = MountSubject::Kind::GroundItem;
        r.parent = i32(ReadOrdered(b, kOrderB));
        b.Skip(4);
        subject.id = i32(ReadOrdered(b, kBigEndian16Add));
        b.Skip(4);
        UnpackTile(ReadOrdered(b, kLittleEndian32), subject);
        // Tile 10 becomes 5120. The largest tile, 16383, gives 8388096, well within 32 bits, and
        // "no tile" stays at 0 with level -1.
        subject.x *= kFinePerTile;
        subject.z *= kFinePerTile;
        b.Skip(4);
        r.interfaceId = i32(ReadOrdered(b, kLittleEndian16));
        r.mountType = ReadByteAs(b, ByteForm::Add128);
        b.Skip(4);
    });

    Attach(server, 25, [out, i32](Buffer& b) {
        const std::int32_t parent = i32(ReadOrdered(b, kOrderB));
        if (b.HasFailed())
            return false;
        out->CountUpdate();
        // A parent with nothing mounted is no error: the update is still counted and the target
        // still cleared.
        if (out->IsMounted(parent))
            out->CloseSubInterface(parent, true);
        out->ClearTarget();
        return true;
    });
    Attach(server, 87, [out, i32](Buffer& b) {
        const std::int32_t newParent = b.ReadInt32();
        const std::int32_t oldParent = i32(ReadOrdered(b, kOrderB));
        if (b.HasFailed())
            return false;
        out->CountUpdate();
        // Asked before the close, so the release flag and the move below rest on the same answer.
        // If nothing is under the old parent, the message only closes what is under the new one.
        const bool moving = out->IsMounted(oldParent);
        // What is under the new parent goes; its interface is released only when another takes its
        // place, so a close without a move keeps the interface cached.
        if (out->IsMounted(newParent))
            out->CloseSubInterface(newParent, moving);
        if (moving)
            out->MoveSubInterface(oldParent, newParent);
        return true;
    });
    Attach(server, 74, [out, i32](Buffer& b) {
        const std::int32_t interfaceId = i32(ReadOrdered(b, kLittleEndian16Add));
        // The failure check follows the skip, so these unused bytes are covered by it as well.
        b.Skip(17);
        if (b.HasFailed())
            return false;
        out->CountUpdate();
        out->SetRootInterface(interfaceId);
        return true;
    });
    Attach(server, 21, [out](Buffer&) {
        // The message has no fields and, unlike its neighbours, does not count an update.
        out->RaiseRootRefreshHook();
        return true;
    });
    Attach(server, 29, [out, i32](Buffer& b) {
        const std::int32_t component = i32(ReadOrdered(b, kOrderB));
        const std::int32_t mask = i32(ReadOrdered(b, kOrderA));
        const std::int32_t last = SubIndex(ReadOrdered(b, kBigEndian16Add));
        const std::int32_t first = SubIndex(ReadOrdered(b, kBigEndian16Add));
        if (b.HasFailed())
            return false;
        out->CountUpdate();
        // The range includes both ends. Two wire values of 0xFFFF give -1 to -1, which is applied;
        // first 0 with last 0xFFFF gives 0 to -1, which is counted but sets nothing.
        if (last >= first)
            out->SetComponentEvents(component, first, last, mask, -1, 0);
        return true;
    });
    Attach(server, 115, [out, i32](Buffer& b) {
        const std::int32_t first = SubIndex(ReadOrdered(b, kBigEndian16Add));
        const std::int32_t target = i32(ReadOrdered(b, kBigEndian16Add));
        const std::int32_t component = i32(ReadOrdered(b, kOrderB));
        const std::int32_t last = SubIndex(ReadOrdered(b, kLittleEndian16Add));
        if (b.HasFailed())
            return false;
        out->CountUpdate();
        // Uses the same sink call as message 29, but with a zero mask, the target in place of -1,
        // and 1 as the last argument.
        if (last >= first)
            out->SetComponentEvents(component, first, last, 0, target, 1);
        return true;
    });
}

}  // namespace kor::net
