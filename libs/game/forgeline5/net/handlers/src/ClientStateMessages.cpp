/*
 * Registers handlers that decode small server messages on session values, menu options, the
 * countdown, the walk destination and account replies, and hand the results to one sink. A handler
 * reads its payload in wire order, returns false if the buffer failed, and after that checks
 * whether the values apply before it touches the sink. A complete message that does not apply,
 * such as a session value without a session, is dropped with true, so false stands for a payload
 * that ran out. The sink and the stats values are held by raw pointer and have to outlive the
 * registered handlers.
 */
#include "game/forgeline5/net/handlers/ClientStateMessages.h"

#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/FieldReader.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/HandlerFields.h"
#include "game/forgeline5/net/src/NetLog.h"

#include "core/hash/Crc32.h"

#include <array>
#include <string>

namespace kor::net {
namespace {

constexpr std::int32_t kPlayerOptionSlots = 8;

// A cursor id: 0xFFFF means none.
std::int32_t CursorOf(std::uint32_t wire)
{
    // The signed result leaves room for -1 beside the ids 0 to 65534, so callers can test for
    // "none" without knowing the wire marker.
    return wire == 0xFFFF ? -1 : static_cast<std::int32_t>(wire);
}

std::int32_t SignExtend24(std::uint32_t value)
{
    // The unsigned shift moves bit 23 into the sign bit, and the signed shift back copies it down:
    // 0xFFFFFF becomes -1, while 0x7FFFFF stays 8388607.
    return static_cast<std::int32_t>(value << 8) >> 8;
}

// Status filters of the account replies: the listed values pass, anything else is the generic
// failure 3.
std::int32_t FilterFirst(std::int32_t v)
{
    // The value 3 is both a listed reply and the fallback, so a caller cannot tell the two apart:
    // 3 and 7 both give 3.
    return v == 2 || v == 3 || v == 20 || v == 21 ? v : 3;
}
std::int32_t FilterSecond(std::int32_t v)
{
    return v >= 2 && v <= 8 ? v : 3;
}
std::int32_t FilterThird(std::int32_t v)
{
    // The gaps matter here: 34 and 38 pass, but 35 to 37 turn into 3, as do 11 to 19.
    const bool listed = (v >= 2 && v <= 10) || v == 20 || v == 21 || (v >= 30 && v <= 34) || v == 38;
    return listed ? v : 3;
}
std::int32_t FilterFourth(std::int32_t v)
{
    // This is the narrowest range of the four: 5 passes FilterSecond and FilterThird but becomes 3
    // here.
    return v >= 2 && v <= 4 ? v : 3;
}

}  // namespace

void RegisterPlayerStateHandlers(ServerConnection& server, ClientStateSink& sink, ClientStateValues& values)
{
    using handlers::Attach;
    ClientStateSink* out = &sink;
    ClientStateValues* held = &values;

    // The stats record's two values; their watchers read change marker 2.
    auto stat = [out, held](std::int32_t ClientStateValues::*field, auto read) {
        // The member pointer picks which stats value this handler writes, so both messages share
        // one body. It is stored after the failure check, which keeps the old value when the
        // payload is short.
        return [out, held, field, read](Buffer& b) {
            const std::int32_t value = read(b);
            if (b.HasFailed())
                return false;
            held->*field = value;
            out->MarkStatsChanged();
            return true;
        };
    };
    // The braces refuse a narrowing conversion, so the read's type has to fit in 32 signed bits
    // for this to compile.
    Attach(server, 6, stat(&ClientStateValues::statsShort, [](Buffer& b) { return std::int32_t{b.ReadInt16()}; }));
    Attach(server, 69, stat(&ClientStateValues::statsByte, [](Buffer& b) { return std::int32_t{b.ReadUInt8()}; }));
    // Account-session values: written only while there is a session.
    auto session = [out](std::int32_t opcode, SessionValue which, auto read) {
        // The opcode is captured just for the log line. It has to match the number given to
        // Attach, since nothing ties the two together.
        return [out, opcode, which, read](Buffer& b) {
            const std::int32_t value = read(b);
            if (b.HasFailed())
                return false;
            // The optional is tested for presence and not for its value, so a session whose stored
            // value is 0 is still updated.
            if (out->GetSessionValue(which))
                out->SetSessionValue(which, value);
            else
                NetLogLine(kLogInfo, "server message %d: no account session, ignored", opcode);
            return true;
        };
    };
    Attach(server, 97, session(97, SessionValue::LobbyValue9, [](Buffer& b) {
        return static_cast<std::int32_t>(b.ReadUInt32());
    }));
    Attach(server, 141, session(141, SessionValue::NpcOptionMode, [](Buffer& b) {
        return static_cast<std::int32_t>(b.ReadUInt8());
    }));
    Attach(server, 146, session(146, SessionValue::PlayerOptionMode, [](Buffer& b) {
        return static_cast<std::int32_t>(ReadByteAs(b, ByteForm::Add128));
    }));
    Attach(server, 213, session(213, SessionValue::PackedLocation, [](Buffer& b) {
        return static_cast<std::int32_t>(b.ReadUInt24());
    }));
    Attach(server, 199, [out](Buffer& b) {
        // Unlike the 24-bit value of message 213, which stays in 0 to 16777215, this one can be
        // negative.
        const std::int32_t value = SignExtend24(b.ReadUInt24());
        // Just the byte 1 sets the flag; 2 or 255 count as false, unlike the nonzero test in
        // message 17.
        const bool flag = b.ReadUInt8() == 1;
        if (b.HasFailed())
            return false;
        // One lookup decides for both values, so the number and its flag are either both written
        // or both left alone.
        if (!out->GetSessionValue(SessionValue::AccountValue3)) {
            NetLogLine(kLogInfo, "server message 199: no account session, ignored");
            return true;
        }
        out->SetSessionValue(SessionValue::AccountValue3, value);
        out->SetSessionValue(SessionValue::AccountFlag1, flag ? 1 : 0);
        return true;
    });

    // The uid counts only when its check value is the CRC-32 of its bytes: a corrupted or forged
    // one must not replace the stored uid.
    Attach(server, 90, [out](Buffer& b) {
        std::array<std::uint8_t, kUidSize> uid{};
        for (auto& byte : uid)
            byte = b.ReadUInt8();
        // The check value follows the uid on the wire and is not part of the bytes that are
        // summed.
        const std::uint32_t check = b.ReadUInt32();
        if (b.HasFailed())
            return false;
        if (hash::Crc32(uid) != check) {
            NetLogLine(kLogWarning, "server message 90: uid check value does not match, ignored");
            // A mismatch still returns true: the payload was read to its end, and false is kept
            // for reads that ran out.
            return true;
        }
        out->SetUid(uid);
        return true;
    });

    // The string lives in the closure and is overwritten by the next message 17. The view given to
    // the sink points into it, so a sink that keeps the text needs its own copy.
    Attach(server, 17, [out, text = std::string()](Buffer& b) mutable {
        const bool top = b.ReadUInt8() != 0;
        b.ReadStringInto(text);
        const std::int32_t slot = b.ReadUInt8();
        const std::int32_t cursor = CursorOf(ReadOrdered(b, kBigEndian16Add));
        if (b.HasFailed())
            return false;
        // Slots count from 1 on the wire, so 0 is rejected as well as 9 and above. The check waits
        // until all fields are read.
        if (slot < 1 || slot > kPlayerOptionSlots) {
            NetLogLine(kLogWarning, "server message 17: player option slot %d out of range, ignored", slot);
            return true;
        }
        // The literal text "null" is how the server clears an option, and it reaches the sink as
        // an empty view. The flag is passed inverted: a nonzero first byte arrives as false.
        out->SetPlayerOption(slot, text == "null" ? std::string_view() : std::string_view(text), cursor, !top);
        return true;
    });
}

void RegisterGameFlowHandlers(ServerConnection& server, ClientStateSink& sink)
{
    using handlers::Attach;
    ClientStateSink* out = &sink;

    Attach(server, 44, [out](Buffer& b) {
        const std::int32_t n = b.ReadUInt16();
        if (b.HasFailed())
            return false;
        // The scale depends on the main state when the message arrives. For n = 100 the countdown
        // is 250 in the lobby and 3000 elsewhere. Multiplying before dividing keeps the half: n =
        // 3 gives 75 / 10 = 7, where n * (25 / 10) would give 6. The largest n, 65535, stays well
        // inside 32 bits.
        out->SetCountdown(out->GetMainState() == kLobbyMainState ? n * 25 / 10 : n * 30);
        out->MarkStatsChanged();
        return true;
    });
    // A compared session value: its trigger runs only when the value really changes.
    auto compared = [out](std::int32_t opcode, FieldOrder order, SessionValue which, std::int32_t trigger) {
        return [out, opcode, order, which, trigger](Buffer& b) {
            const auto value = static_cast<std::int32_t>(ReadOrdered(b, order));
            if (b.HasFailed())
                return false;
            const std::optional<std::int32_t> current = out->GetSessionValue(which);
            if (!current) {
                NetLogLine(kLogInfo, "server message %d: no account session, ignored", opcode);
                return true;
            }
            // The value is stored before the trigger runs, so whatever the trigger reads from the
            // session is already new. A repeated value does neither.
            if (*current != value) {
                out->SetSessionValue(which, value);
                out->RunTrigger(trigger);
            }
            return true;
        };
    };
    // The walk option: text and cursor, the cursor alone, or nothing (the language's text, no
    // cursor). A single byte fits none of these and changes nothing.
    Attach(server, 93, [out, text = std::string()](Buffer& b) mutable {
        // The length alone selects the form, so it has to be taken before any read moves the
        // position.
        const std::size_t size = b.Remaining();
        if (size == 0) {
            out->SetWalkOption(std::nullopt, -1);
            return true;
        }
        if (size == 1) {
            NetLogLine(kLogWarning, "server message 93: a single byte is no walk option, ignored");
            b.Skip(1);
            return true;
        }
        // Two bytes are exactly the cursor; from three on, the text comes first and the cursor
        // follows it.
        const bool withText = size > 2;
        if (withText)
            b.ReadStringInto(text);
        const std::int32_t cursor = CursorOf(b.ReadUInt16());
        if (b.HasFailed())
            return false;
        out->SetWalkOption(withText ? std::optional<std::string_view>(text) : std::nullopt, cursor);
        return true;
    });
    // The server's walk destination: offsets from the region's base tile, scaled to fine units;
    // a first x offset of 1 means no first position, and the second pair's marker -1 keeps its
    // offsets as they came.
    Attach(server, 63, [out](Buffer& b) {
        // The fields of the two pairs are interleaved on the wire and use different byte forms, so
        // these reads cannot be reordered or grouped by pair.
        const std::int32_t secondZ = ReadByteAs(b, ByteForm::Add128);
        const auto value = static_cast<std::int32_t>(b.ReadUInt32());
        const std::int32_t firstX = ReadByteAs(b, ByteForm::Negated);
        const std::int32_t secondX = ReadByteAs(b, ByteForm::Negated);
        const std::int32_t byteValue = b.ReadUInt8();
        // The cast to a signed byte is what lets a decoded 255 compare equal to -1 below.
        const std::int32_t marker = static_cast<std::int8_t>(ReadByteAs(b, ByteForm::Negated));
        const std::int32_t firstZ = ReadByteAs(b, ByteForm::Sub128);
        if (b.HasFailed())
            return false;
        const std::optional<std::array<std::int32_t, 2>> base = out->GetSceneBase();
        if (!base) {
            NetLogLine(kLogInfo, "server message 63: no scene, ignored");
            return true;
        }
        constexpr std::int32_t kFinePerTile = 512;
        DestinationUpdate update;
        // With a first x of 1, the first pair keeps the defaults of DestinationUpdate, and the
        // first z that was read is dropped.
        if (firstX != 1) {
            // With a base tile of 3200 and an offset of 10 the result is 3210 * 512 = 1643520. No
            // half tile is added, so this is the tile's corner and not its centre.
            update.firstX = ((*base)[0] + firstX) * kFinePerTile;
            update.firstZ = ((*base)[1] + firstZ) * kFinePerTile;
        }
        update.marker = marker;
        update.value = value;
        update.secondX = marker == -1 ? secondX : ((*base)[0] + secondX) * kFinePerTile;
        update.secondZ = marker == -1 ? secondZ : ((*base)[1] + secondZ) * kFinePerTile;
        update.byteValue = byteValue;
        out->QueueDestination(update);
        return true;
    });
    Attach(server, 134, compared(134, kOrderA, SessionValue::LobbyValue7, 21));
    Attach(server, 208, compared(208, kOrderB, SessionValue::LobbyValue6, 19));
}

void RegisterClientControlHandlers(ServerConnection& server, ClientStateSink& sink)
{
    using handlers::Attach;
    ClientStateSink* out = &sink;
    Attach(server, 133, [out](Buffer& b) {
        const bool flag = b.ReadUInt8() == 1;
        if (b.HasFailed())
            return false;
        out->SetMenuFlag(flag);
        out->Acknowledge();
        return true;
    });
    Attach(server, 55, [out](Buffer& b) {
        const std::int32_t state = b.ReadUInt8();
        if (b.HasFailed())
            return false;
        // One byte carries two facts: 0 to 2 give that state with true, 3 to 5 give the same
        // states with false. So 4 becomes state 1 and false.
        out->SetMiniMapState(state % 3, state < 3);
        return true;
    });
    Attach(server, 176, [out](Buffer& b) {
        const std::int32_t value = b.ReadUInt8();
        if (b.HasFailed())
            return false;
        out->SetSceneOptionValue(value);
        out->Acknowledge();
        return true;
    });
}

void RegisterAccountHandlers(ServerConnection& server, ClientStateSink& sink)
{
    using handlers::Attach;
    ClientStateSink* out = &sink;
    // The four status messages differ just in their filter, passed as a plain function pointer.
    // The opcode goes along to the sink, which can so tell the replies apart.
    auto status = [out](std::int32_t opcode, std::int32_t (*filter)(std::int32_t)) {
        return [out, opcode, filter](Buffer& b) {
            const std::int32_t value = b.ReadUInt8();
            if (b.HasFailed())
                return false;
            out->SetAccountReply(opcode, filter(value), {});
            return true;
        };
    };
    Attach(server, 184, status(184, FilterFirst));
    Attach(server, 194, status(194, FilterSecond));
    Attach(server, 200, status(200, FilterThird));
    Attach(server, 205, status(205, FilterFourth));
    Attach(server, 135, [out, text = std::string()](Buffer& b) mutable {
        b.ReadStringInto(text);
        if (b.HasFailed())
            return false;
        // Message 135 has no status byte, so 2 is supplied here, a value that all four filters
        // would let through. The text is the closure's string and changes with the next message.
        out->SetAccountReply(135, 2, text);
        return true;
    });
}

}  // namespace kor::net
