/*
 * Decodes the server's camera messages and drives the camera through one shared sink. Moves, turns
 * and resets may be refused by the sink; the message is then deferred and counted only once it is
 * taken. The other handlers act at once, and some of them also count an update. Tile offsets are
 * resolved against the region base at the moment the message is handled.
 */
#include "game/forgeline5/net/handlers/CameraMessages.h"

#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/FieldReader.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/HandlerFields.h"
#include "game/forgeline5/net/src/NetLog.h"

namespace kor::net {
namespace {

constexpr std::int32_t kCameraStateOpcode = 0;

// The centre of a tile given as an offset from the region's base tile, in fine units.
std::int32_t CameraTileCentre(std::int32_t base, std::int32_t offset) { return (base + offset) * 512 + 256; }

// A camera aim the owner may not take yet: deferred, else counted.
HandlerResult AimResult(CameraMessageSink& sink, bool taken)
{
    // Returning before the count matters: a deferred message comes back later, and counting
    // refusals would count it more than once.
    if (!taken)
        return HandlerResult::Defer;
    sink.CountUpdate();
    return HandlerResult::Done;
}

}  // namespace

void AttachCameraHandlers(ServerConnection& server, std::shared_ptr<CameraMessageSink> sink)
{
    using handlers::Attach;

    // The sink decodes the body itself, so failure is reported by its return value, and the reset
    // and the change mark run only after a successful decode. This message does not count an
    // update.
    server.AttachHandler(kCameraStateOpcode, [sink](Buffer& b, std::int32_t&, crypto::Isaac*) {
        if (!sink->DecodeCameraState(b)) {
            NetLogLine(kLogWarning, "server message 0: camera state cut short or inconsistent, dropped");
            return HandlerResult::Malformed;
        }
        sink->ResetGameCameraUnlessScripted();
        sink->MarkCameraStateChanged();
        return HandlerResult::Done;
    });
    server.AttachHandler(33, [sink](Buffer& b, std::int32_t&, crypto::Isaac*) {
        // The height travels in steps of 4, so 100 on the wire is 400; the largest is 65535 * 4 =
        // 262140.
        const std::int32_t height = static_cast<std::int32_t>(ReadOrdered(b, kBigEndian16)) * 4;
        const std::int32_t z = ReadByteAs(b, ByteForm::Add128);
        const std::int32_t speed = b.ReadUInt8();
        const std::int32_t acceleration = ReadByteAs(b, ByteForm::Add128);
        const std::int32_t x = ReadByteAs(b, ByteForm::Sub128);
        // Tested before the sink is asked, so a payload that is too short ends here and is not
        // deferred to wait for the camera.
        if (b.HasFailed())
            return handlers::Finish(b, 33);
        // Fetched on each run, so a message that was deferred uses the base of the run that
        // succeeds. With base 3200 and offset 10 the centre is 3210 * 512 + 256 = 1643776.
        const auto [baseX, baseZ] = sink->GetRegionBase();
        return AimResult(*sink, sink->MoveCameraTo(CameraTileCentre(baseX, x), CameraTileCentre(baseZ, z), height, speed, acceleration));
    });
    // Carries the same five values as message 33, but in another order and with other byte forms,
    // so the two readers cannot be merged.
    server.AttachHandler(26, [sink](Buffer& b, std::int32_t&, crypto::Isaac*) {
        const std::int32_t x = ReadByteAs(b, ByteForm::Add128);
        const std::int32_t acceleration = b.ReadUInt8();
        const std::int32_t speed = ReadByteAs(b, ByteForm::Sub128);
        const std::int32_t z = ReadByteAs(b, ByteForm::Negated);
        const std::int32_t height = static_cast<std::int32_t>(ReadOrdered(b, kLittleEndian16Add)) * 4;
        if (b.HasFailed())
            return handlers::Finish(b, 26);
        const auto [baseX, baseZ] = sink->GetRegionBase();
        return AimResult(*sink, sink->TurnCameraTo(CameraTileCentre(baseX, x), CameraTileCentre(baseZ, z), height, speed, acceleration));
    });
    Attach(server, 72, [sink](Buffer& b) {
        const auto pitch = static_cast<std::int32_t>(ReadOrdered(b, kLittleEndian16));
        // Yaw uses a different byte order and form from pitch, although both are 16-bit fields.
        const auto yaw = static_cast<std::int32_t>(ReadOrdered(b, kBigEndian16Add));
        if (b.HasFailed())
            return false;
        sink->SetCameraAngle(pitch, yaw);
        sink->CountUpdate();
        return true;
    });
    Attach(server, 59, [sink](Buffer& b) {
        // Only the value 1 gives true; 0, 2 or 255 all give false. Unlike message 118, no update
        // is counted.
        const std::uint8_t flag = b.ReadUInt8();
        return !b.HasFailed() && (sink->FocusOnLocalPlayer(flag == 1), true);
    });
    server.AttachHandler(118, [sink](Buffer&, std::int32_t&, crypto::Isaac*) {
        // With no payload, the flag comes from the sink's current setting instead of the wire.
        sink->FocusOnLocalPlayer(sink->IsCameraSettingOn());
        sink->CountUpdate();
        return HandlerResult::Done;
    });
    // A reset can be refused like a move or turn, so it goes through the same defer-or-count step.
    server.AttachHandler(109, [sink](Buffer&, std::int32_t&, crypto::Isaac*) {
        return AimResult(*sink, sink->ResetCamera());
    });
    Attach(server, 94, [sink](Buffer& b) {
        const std::int32_t amplitude = ReadByteAs(b, ByteForm::Add128);
        const auto phase = static_cast<std::int32_t>(ReadOrdered(b, kLittleEndian16));
        const std::int32_t jitter = ReadByteAs(b, ByteForm::Negated);
        const std::int32_t speed = ReadByteAs(b, ByteForm::Negated);
        const std::int32_t effect = ReadByteAs(b, ByteForm::Add128);
        if (b.HasFailed())
            return false;
        // The argument order differs from the wire order, which puts the effect last; all five are
        // integers, so a mix-up would compile.
        sink->AddCameraShake(effect, amplitude, speed, phase, jitter);
        sink->CountUpdate();
        return true;
    });
    Attach(server, 61, [sink](Buffer& b) {
        // The tile arrives packed in 32 bits and is passed on as unpacked, without adding the
        // region base as messages 33 and 26 do.
        const game::TilePosition tile = game::TilePosition::Unpack(ReadOrdered(b, kOrderA));
        if (b.HasFailed())
            return false;
        sink->SetViewTile(tile);
        sink->CountUpdate();
        return true;
    });
    // The payload is not read.
    server.AttachHandler(192, [](Buffer&, std::int32_t&, crypto::Isaac*) { return HandlerResult::Done; });
}

}  // namespace kor::net
