/*
 * Attaches two groups of handlers, one for scripts, console lines and debug windows, one for links
 * and command matches. Most read their fields into strings kept in the closure, check the failure
 * flag, then call the sink. Link texts are masked, so they need the key stream passed to the
 * handler and must be read in wire order to stay in step with it. The closures hold a plain
 * pointer to the sink, and the echo handler a reference to the server, so both must outlive them.
 */
#include "game/forgeline5/net/handlers/ScriptConsoleMessages.h"

#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/FieldReader.h"
#include "game/forgeline5/net/MessageTables.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/HandlerFields.h"
#include "game/forgeline5/net/src/NetLog.h"

#include "core/crypto/Isaac.h"
#include "core/text/String.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace kor::net {
namespace {

// The largest rate that fits the single byte of the echo reply.
constexpr std::int32_t kFrameRateCap = 255;
constexpr std::string_view kFilterTitle = "DBFilter Debug: ";

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    // Compares no more than the prefix's length, so whatever follows it in the text does not
    // matter.
    return text::CompareNoCase(text, prefix, prefix.size()) == 0;
}

// The value of one signature letter: "s" a text, "l" a 64-bit integer, anything else 32-bit.
Variant ReadArgument(Buffer& b, char letter, std::string& text)
{
    if (letter == 's') {
        b.ReadStringInto(text);
        return Variant(std::string_view(text));
    }
    if (letter == 'l')
        return Variant(b.ReadInt64());
    // Unknown letters land here too and use up four bytes, which keeps the arguments after them
    // aligned.
    return Variant(b.ReadInt32());
}

// Opens a link once the key stream read it; a connection without one yet cannot have sent it.
void OpenLink(ScriptConsoleSink& sink, std::int32_t opcode, std::string_view url)
{
    if (IsWebAddress(url))
        sink.OpenUrl(url);
    else
        NetLogLine(kLogWarning, "server message %d: link without an http or https address, ignored", opcode);
}

HandlerResult NoKeyStream(Buffer& b, std::int32_t opcode)
{
    NetLogLine(kLogWarning, "server message %d: link before the key stream, dropped", opcode);
    // Uses up the masked bytes unread; the result is Done, so an early link does not count as a
    // malformed message.
    b.Skip(b.Remaining());
    return HandlerResult::Done;
}

// Reads at most limit masked bytes, never past the payload's end.
void ReadLinkText(Buffer& b, std::string& out, std::size_t limit, crypto::Isaac& keys)
{
    out.clear();
    // A limit of 50 with 20 bytes left reads 20.
    const std::size_t bounded = std::min(limit, b.Remaining());
    b.ReadMaskedString(out, static_cast<std::int32_t>(bounded), keys);
}

// The result is a view into the caller's text and is valid only as long as that text is.
std::string_view TrimmedRight(std::string_view text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

bool IsWebAddress(std::string_view text)
{
    return StartsWithNoCase(text, "http://") || StartsWithNoCase(text, "https://");
}

void RegisterScriptConsoleHandlers(ServerConnection& server, ScriptConsoleSink& sink)
{
    using handlers::Attach;
    ScriptConsoleSink* out = &sink;

    // The arguments travel last letter first; every letter takes at least one byte, so the
    // signature's length is bounded by the payload.
    Attach(server, 7, [out, signature = std::string(), text = std::string()](Buffer& b) mutable {
        b.ReadStringInto(signature);
        std::vector<Variant> arguments(signature.size());
        // The test runs before the decrement, so the signature "sl" reads the integer at index 1,
        // then the text at index 0, and the arguments still end up in signature order. A failed
        // read ends the loop.
        for (std::size_t i = signature.size(); i-- > 0 && !b.HasFailed();)
            arguments[i] = ReadArgument(b, signature[i], text);
        const std::int32_t scriptId = b.ReadInt32();
        if (b.HasFailed())
            return false;
        // Reached only once the script id has been read too, so a cut-short message is neither
        // acknowledged nor run.
        out->Acknowledge();
        out->RunScript(scriptId, std::move(arguments));
        return true;
    });
    Attach(server, 140, [out, line = std::string()](Buffer& b) mutable {
        b.ReadStringInto(line);
        if (b.HasFailed())
            return false;
        out->RunServerLine(line);
        return true;
    });
    Attach(server, 166, [out](Buffer& b) {
        const std::int32_t action = b.ReadUInt16();
        if (b.HasFailed())
            return false;
        out->RunConsoleAction(action);
        return true;
    });
    Attach(server, 191, [out, subject = std::string()](Buffer& b) mutable {
        b.ReadUInt8();
        // The string survives from the previous message; without this, a message that carries no
        // subject would show the earlier one.
        subject.clear();
        // Zero means a subject text follows; any other value leaves the title with an empty
        // subject.
        if (b.ReadUInt8() == 0)
            b.ReadStringInto(subject);
        if (b.HasFailed())
            return false;
        // Taken before the skip, which moves the position. It points into the payload, so the sink
        // may use it only while the payload's bytes last.
        const std::span<const std::uint8_t> filter(b.Data() + b.Position(), b.Remaining());
        b.Skip(b.Remaining());
        out->OpenFilterWindow(std::string(kFilterTitle) + subject, filter);
        return true;
    });
    // The reply goes out on the active connection (the lobby's in the lobby states, else the game
    // connection); with neither connected nothing is sent.
    Attach(server, 139, [out, &server](Buffer& b) {
        const std::uint32_t a = b.ReadUInt32();
        const std::uint32_t c = b.ReadUInt32();
        if (b.HasFailed())
            return false;
        // The sum wraps in the byte: a rate of 60 is sent as 188, a rate of 200 as 72 (328 - 256).
        // The clamp comes first, so rates above 255 count as 255.
        const auto rate = static_cast<std::uint8_t>(std::clamp(out->GetFrameRate(), 0, kFrameRateCap) + 128);
        // The two numbers go back in different byte orders: 0x11223344 leaves as 22 11 44 33 when
        // it is the first, and as 33 44 11 22 when it is the second.
        const std::array<std::uint8_t, 9> body = {
            static_cast<std::uint8_t>(a >> 16), static_cast<std::uint8_t>(a >> 24), static_cast<std::uint8_t>(a),
            static_cast<std::uint8_t>(a >> 8),  rate,
            static_cast<std::uint8_t>(c >> 8),  static_cast<std::uint8_t>(c),       static_cast<std::uint8_t>(c >> 24),
            static_cast<std::uint8_t>(c >> 16),
        };
        // A reply that cannot be sent is only logged; the message still counts as handled.
        if (!server.Send(GetClientMessage(kEchoReplyMessage), body))
            NetLogLine(kLogInfo, "server message 139: no connection for the echo reply");
        return true;
    });
    Attach(server, 163, [](Buffer& b) {
        // The values are read past and not kept; a zero or negative count skips no entries, and
        // the trailing four bytes are read either way.
        const std::int32_t count = b.ReadInt32();
        if (count > 0)
            b.Skip(static_cast<std::size_t>(count) * 4);
        b.ReadUInt32();
        return !b.HasFailed();
    });
    server.AttachHandler(177, [](Buffer&, std::int32_t&, crypto::Isaac*) { return HandlerResult::Done; });
}

void RegisterWebLinkHandlers(ServerConnection& server, ScriptConsoleSink& sink)
{
    ScriptConsoleSink* out = &sink;

    server.AttachHandler(127, [out, first = std::string(), second = std::string()](
                                  Buffer& b, std::int32_t&, crypto::Isaac* keys) mutable {
        if (!keys)
            return NoKeyStream(b, 127);
        const std::size_t size = b.Remaining();
        const std::uint8_t mode = b.ReadUInt8();
        if (b.HasFailed())
            return handlers::Finish(b, 127);
        // The mode byte was read, so size is at least 1 and the subtraction cannot wrap.
        ReadLinkText(b, first, size - 1, *keys);
        if (mode != 1) {
            OpenLink(*out, 127, first);
            return HandlerResult::Done;
        }
        // The second text's limit leaves out the first text's UTF-8 length; the payload's end
        // bounds it as well.
        const std::size_t used = first.size();
        // With a size of 30 and a first text of 20 bytes, the limit is 9. The comparison guards
        // the unsigned subtraction: a first text of 29 bytes or more gives 0 instead of a huge
        // limit.
        ReadLinkText(b, second, size - 1 > used ? size - 1 - used : 0, *keys);
        OpenLink(*out, 127, second.empty() ? first : second);
        return HandlerResult::Done;
    });
    server.AttachHandler(149, [out, url = std::string()](Buffer& b, std::int32_t&, crypto::Isaac* keys) mutable {
        if (!keys)
            return NoKeyStream(b, 149);
        ReadLinkText(b, url, b.Remaining(), *keys);
        OpenLink(*out, 149, url);
        return HandlerResult::Done;
    });
    handlers::Attach(server, 168, [out, text = std::string(), prefix = std::string()](Buffer& b) mutable {
        b.ReadStringInto(text);
        b.ReadStringInto(prefix);
        // Only handed on for display; the loop below runs on the listed count.
        const std::int32_t total = b.ReadInt32();
        const std::int32_t listed = b.ReadUInt16();
        if (b.HasFailed())
            return false;
        // Puts one space between prefix and entry: "give" and "coins" become "give coins". An
        // empty prefix stays empty, so the entries stand alone.
        if (!prefix.empty() && prefix.back() != ' ')
            prefix.push_back(' ');
        std::vector<std::string> entries;
        for (std::int32_t i = 0; i < listed; ++i) {
            b.ReadStringInto(text);
            if (b.HasFailed())
                return false;
            // An empty entry ends the list early, whatever the listed count says; the entries so
            // far are still printed.
            if (text.empty())
                break;
            entries.push_back(prefix + text);
        }
        // Trimmed because the prefix now ends in a space, and the lookup takes the bare command.
        const bool flagged = !prefix.empty() && out->IsFlaggedCommand(TrimmedRight(prefix));
        out->PrintMatches(prefix, flagged, total, entries);
        return true;
    });
    // One stateless closure serves both opcodes below.
    auto drop = [](Buffer& b, std::int32_t&, crypto::Isaac*) {
        b.Skip(b.Remaining());
        return HandlerResult::Done;
    };
    server.AttachHandler(91, drop);
    server.AttachHandler(182, drop);
}

}  // namespace kor::net
