/*
 * Decodes the messages that set variables and passes them to the sink, or keeps them in the state
 * object. Variables kept by the server count an update before each change; the local player's
 * variables and stats do not. The same kind of value comes in several messages that differ in
 * width, byte order and whether the id or the value is first, so each handler's reads must keep
 * their order. Typed values are stored in the state's map before the sink hears of them. The
 * closures hold plain pointers, so sink and state must outlive them.
 */
#include "game/forgeline5/net/handlers/VariableMessages.h"

#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/FieldReader.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/HandlerFields.h"
#include "game/forgeline5/net/src/NetLog.h"

#include <string>

namespace kor::net {

void AttachVariableHandlers(ServerConnection& server, VariableMessageSink& sink, VariableMessageState& state)
{
    using handlers::Attach;
    VariableMessageSink* out = &sink;
    VariableMessageState* held = &state;

    // Server-kept variables: counted.
    auto serverVar = [out](std::int32_t id, Variant value) {
        out->CountUpdate();
        out->SetServerVar(id, value);
    };
    Attach(server, 24, [serverVar](Buffer& b) {
        const std::int32_t value = ReadMinus128(b);
        const auto id = static_cast<std::int32_t>(ReadOrdered(b, kBigEndian16Add));
        // The call is skipped when a read failed; otherwise the comma makes the result true. The
        // later one-line handlers work the same way.
        return !b.HasFailed() && (serverVar(id, Variant(value)), true);
    });
    Attach(server, 71, [serverVar](Buffer& b) {
        const auto id = static_cast<std::int32_t>(ReadOrdered(b, kLittleEndian16Add));
        const auto value = static_cast<std::int32_t>(ReadOrdered(b, kOrderB));
        return !b.HasFailed() && (serverVar(id, Variant(value)), true);
    });
    Attach(server, 193, [serverVar](Buffer& b) {
        const auto id = static_cast<std::int32_t>(ReadOrdered(b, kLittleEndian16));
        // The 64-bit form: the value is kept as a 64-bit integer all the way into the Variant.
        const auto value = static_cast<std::int64_t>(ReadOrdered64(b, kOrderB));
        return !b.HasFailed() && (serverVar(id, Variant(value)), true);
    });
    Attach(server, 96, [out](Buffer& b) {
        // A signed byte, so this short form covers -128 to 127; message 23 carries the full 32
        // bits.
        const std::int32_t value = b.ReadInt8();
        const auto id = static_cast<std::int32_t>(ReadOrdered(b, kBigEndian16Add));
        if (b.HasFailed())
            return false;
        out->CountUpdate();
        out->SetServerVarbit(id, value);
        return true;
    });
    Attach(server, 23, [out](Buffer& b) {
        const auto id = static_cast<std::int32_t>(b.ReadUInt16());
        const std::int32_t value = b.ReadInt32();
        if (b.HasFailed())
            return false;
        out->CountUpdate();
        out->SetServerVarbit(id, value);
        return true;
    });
    Attach(server, 39, [out, text = std::string()](Buffer& b) mutable {
        const auto id = static_cast<std::int32_t>(ReadOrdered(b, kBigEndian16Add));
        // The string stays in the closure, so its storage can be reused by the next message; each
        // read replaces the text.
        b.ReadStringInto(text);
        if (b.HasFailed())
            return false;
        out->CountUpdate();
        out->SetServerVarString(id, text);
        return true;
    });
    Attach(server, 57, [out, text = std::string()](Buffer& b) mutable {
        // Here the text is ahead of the id, the reverse of message 39.
        b.ReadStringInto(text);
        const auto id = static_cast<std::int32_t>(b.ReadUInt16());
        if (b.HasFailed())
            return false;
        out->CountUpdate();
        out->SetServerVarString(id, text);
        return true;
    });

    // The local player's variables: not counted.
    Attach(server, 88, [out](Buffer& b) {
        const auto id = static_cast<std::int32_t>(ReadOrdered(b, kLittleEndian16Add));
        const std::int32_t value = ReadMinus128(b);
        return !b.HasFailed() && (out->SetPlayerVar(id, Variant(value)), true);
    });
    Attach(server, 98, [out](Buffer& b) {
        const auto value = static_cast<std::int32_t>(ReadOrdered(b, kOrderB));
        const auto id = static_cast<std::int32_t>(ReadOrdered(b, kLittleEndian16Add));
        return !b.HasFailed() && (out->SetPlayerVar(id, Variant(value)), true);
    });
    Attach(server, 198, [out](Buffer& b) {
        const auto id = static_cast<std::int32_t>(ReadOrdered(b, kLittleEndian16Add));
        const auto value = static_cast<std::int64_t>(ReadOrdered64(b, kOrderB));
        return !b.HasFailed() && (out->SetPlayerVar(id, Variant(value)), true);
    });
    Attach(server, 50, [out](Buffer& b) {
        const std::int32_t value = ReadByteAs(b, ByteForm::Add128);
        const auto id = static_cast<std::int32_t>(ReadOrdered(b, kLittleEndian16Add));
        return !b.HasFailed() && (out->SetPlayerVarbit(id, value), true);
    });
    Attach(server, 18, [out](Buffer& b) {
        // Carries the same varbit change as message 50, but with a 32-bit value in place of one
        // byte.
        const auto id = static_cast<std::int32_t>(b.ReadUInt16());
        const auto value = static_cast<std::int32_t>(ReadOrdered(b, kOrderA));
        return !b.HasFailed() && (out->SetPlayerVarbit(id, value), true);
    });
    Attach(server, 9, [out](Buffer&) {
        out->ClearPlayerVars();
        return true;
    });

    // The typed variable map.
    Attach(server, 85, [held](Buffer&) {
        // Creates the map, or replaces one already there with an empty one, so values stored
        // earlier are lost.
        held->typedVars.emplace();
        return true;
    });
    Attach(server, 105, [held](Buffer&) {
        // Removes the map itself instead of emptying it; the next typed value makes a new one.
        held->typedVars.reset();
        return true;
    });
    server.AttachHandler(22, [out, held, value = VarValue()](Buffer& b, std::int32_t&, crypto::Isaac*) mutable {
        // A value may arrive before message 85 has created the map. This runs before the read, so
        // even a dropped message leaves an empty map behind.
        if (!held->typedVars)
            held->typedVars.emplace();
        // The callback gives the type for the id just read, and that type decides how many bytes
        // the value takes.
        ReadValue(value, b, [out](std::int32_t id) { return out->GetTypedVarType(id); });
        if (b.HasFailed()) {
            // Without a definition the value's width is unknown: nothing after the id can be read.
            NetLogLine(kLogWarning, "server message 22: typed variable %d without a definition or cut short, dropped",
                            value.id);
            return HandlerResult::Malformed;
        }
        (*held->typedVars)[value.id] = std::move(value.value);
        // Called after the store, so the sink can already find the new value in the map. The value
        // has been moved out by now; only the id may still be used.
        out->OnTypedVarChanged(value.id);
        return HandlerResult::Done;
    });

    Attach(server, 51, [out](Buffer& b) {
        const std::int32_t index = ReadByteAs(b, ByteForm::Negated);
        const std::int32_t current = ReadByteAs(b, ByteForm::Sub128);
        // Stays unsigned, so amounts above 2147483647 do not turn negative.
        const std::uint32_t experience = ReadOrdered(b, kOrderB);
        return !b.HasFailed() && (out->SetPlayerStat(index, experience, current), true);
    });
    Attach(server, 131, [held](Buffer&) {
        // Clears the list only once all of it has been read: 5 read of 5 clears it, 3 read of 5
        // keeps it, and an empty list is left alone. The read count is reset along with it, as an
        // old count of 5 would make a new list of 4 look already read.
        if (!held->serverValues.empty() && held->serverValuesRead >= held->serverValues.size()) {
            held->serverValues.clear();
            held->serverValuesRead = 0;
        }
        return true;
    });
}

}  // namespace kor::net
