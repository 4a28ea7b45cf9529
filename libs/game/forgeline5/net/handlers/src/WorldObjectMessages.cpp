/*
 * Decodes server messages that override, scale or fade world objects and forwards the values to a
 * shared sink. Each handler reads its fields in wire order, using the byte order and transform of
 * that message, and tests for a failed read once, after the last field, so a truncated message
 * changes nothing. Message 171 differs: the sink decodes the record itself and reports whether it
 * was complete.
 */
#include "game/forgeline5/net/handlers/WorldObjectMessages.h"

#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/FieldReader.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/HandlerFields.h"
#include "game/forgeline5/net/src/NetLog.h"

namespace kor::net {
namespace {

// The state byte of the visibility and enable overrides: low nibble 15 clears, 1 sets 1, anything
// else sets 0; bit 4 keeps the derived values as they are.
void ApplyState(WorldObjectMessageSink& sink, std::int32_t tag, ObjectOverride which, std::uint8_t state)
{
    // State 0x01 gives value 1 with a last argument of true; 0x1F gives no value with false, since
    // bit 4 is set.
    const std::uint8_t low = state & 15;
    const std::optional<std::uint8_t> value =
        low == 15 ? std::nullopt : std::optional<std::uint8_t>(low == 1 ? 1 : 0);
    sink.SetObjectOverride(tag, which, value, (state & 16) == 0);
}

// 241 clears the override, 255 sets 1 and anything else sets 0. The last argument is fixed at
// false, as ApplyState passes when bit 4 is set.
void ApplyValueByte(WorldObjectMessageSink& sink, std::int32_t tag, ObjectOverride which, std::uint8_t value)
{
    const std::optional<std::uint8_t> set =
        value == 241 ? std::nullopt : std::optional<std::uint8_t>(value == 255 ? 1 : 0);
    sink.SetObjectOverride(tag, which, set, false);
}

// Rounds up, so a partly used tick counts as a whole one: 0 stays 0, and one millisecond more than
// a tick gives 2.
std::int32_t TicksFor(std::uint32_t milliseconds)
{
    return static_cast<std::int32_t>((milliseconds + kClientTickMs - 1) / kClientTickMs);
}

}  // namespace

void AttachWorldObjectHandlers(ServerConnection& server, std::shared_ptr<WorldObjectMessageSink> sink)
{
    using handlers::Attach;

    Attach(server, 203, [sink](Buffer& b) {
        const std::uint8_t state = ReadByteAs(b, ByteForm::Negated);
        const auto tag = static_cast<std::int32_t>(ReadOrdered(b, kBigEndian16Add));
        // Short-circuiting skips the sink after a failed read; the comma operator makes a
        // successful call yield true.
        return !b.HasFailed() && (ApplyState(*sink, tag, ObjectOverride::Visibility, state), true);
    });
    // Same fields as 203 in the opposite order, so the two readers can't be merged.
    Attach(server, 129, [sink](Buffer& b) {
        const auto tag = static_cast<std::int32_t>(ReadOrdered(b, kBigEndian16Add));
        const std::uint8_t state = ReadByteAs(b, ByteForm::Negated);
        return !b.HasFailed() && (ApplyState(*sink, tag, ObjectOverride::Enable, state), true);
    });
    // Builds one reader per override. The returned lambda holds its own copy of the sink pointer,
    // so it outlives this local.
    auto valueOverride = [sink](ObjectOverride which) {
        return [sink, which](Buffer& b) {
            const std::uint8_t value = ReadByteAs(b, ByteForm::Plain);
            const std::int32_t tag = ReadSignedOrdered(b, kBigEndian16);
            return !b.HasFailed() && (ApplyValueByte(*sink, tag, which, value), true);
        };
    };
    Attach(server, 132, valueOverride(ObjectOverride::C));
    Attach(server, 136, valueOverride(ObjectOverride::D));
    Attach(server, 165, [sink](Buffer& b) {
        const auto tag = static_cast<std::int32_t>(ReadOrdered(b, kBigEndian16Add));
        const std::uint32_t value = ReadOrdered(b, kLittleEndian16Add);
        if (b.HasFailed())
            return false;
        // Hundredths: 150 gives 1.5, while 0xFFFF passes an empty value instead of 655.35.
        sink->SetObjectScale(tag, value == 0xFFFF ? std::nullopt : std::optional<float>(static_cast<float>(value) / 100.0f));
        return true;
    });
    Attach(server, 148, [sink](Buffer& b) {
        const auto tag = static_cast<std::int32_t>(ReadOrdered(b, kLittleEndian16Add));
        const auto target = static_cast<std::int32_t>(ReadOrdered(b, kOrderA));
        const std::uint32_t duration = ReadOrdered(b, kBigEndian16);
        return !b.HasFailed() && (sink->FadeObjectValue(tag, target, TicksFor(duration)), true);
    });
    Attach(server, 185, [sink](Buffer& b) {
        const std::uint32_t duration = ReadOrdered(b, kLittleEndian16Add);
        const std::uint8_t raw = ReadByteAs(b, ByteForm::Plain);
        const auto tag = static_cast<std::int32_t>(ReadOrdered(b, kLittleEndian16Add));
        if (b.HasFailed())
            return false;
        // Only 255 is special and means 1.0; other bytes are hundredths, so 50 gives 0.5 and 100
        // also gives 1.0.
        const float target = raw == 255 ? 1.0f : static_cast<float>(raw) / 100.0f;
        sink->FadeObjectFloat(tag, target, TicksFor(duration));
        return true;
    });
    server.AttachHandler(171, [sink](Buffer& b, std::int32_t&, crypto::Isaac*) {
        if (sink->SetEnvironmentOverride(b))
            return HandlerResult::Done;
        NetLogLine(kLogWarning, "server message 171: environment record cut short, dropped");
        return HandlerResult::Malformed;
    });
}

}  // namespace kor::net
