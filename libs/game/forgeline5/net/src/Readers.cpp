/*
 * Decodes typed variable values from a message buffer and, separately, turns game text into UTF-8
 * in which angle brackets cannot be taken for markup.
 */
#include "game/forgeline5/net/Readers.h"

#include "game/forgeline5/net/Buffer.h"

#include "core/text/Cp1252.h"
#include "game/forgeline5/config/ValueTypeHandler.h"

namespace kor::net {

void ReadValue(VarValue& out, Buffer& buffer, const VarTypeLookup& lookup)
{
    out.id = buffer.ReadUInt16();
    // Cleared before anything can fail, so a failed read never leaves the previous value behind.
    out.value = Variant();
    if (buffer.HasFailed())
        return;
    const config::ValueTypeHandler* type = lookup ? lookup(out.id) : nullptr;
    if (!type) {
        // Without a type the length of the value is unknown, so the rest of the buffer can't be
        // read either. An empty lookup ends here too.
        buffer.MarkFailed();
        return;
    }
    out.value = type->Read(buffer);
}

}  // namespace kor::net

namespace kor::text {

// Appends to out without clearing it.
void EscapeMarkup(std::string& out, std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        // A run of plain ASCII (no NUL, no angle bracket) is its own UTF-8: appended whole.
        std::size_t end = at;
        while (end < text.size()) {
            const auto byte = static_cast<std::uint8_t>(text[end]);
            if (byte == 0 || byte >= 0x80 || byte == '<' || byte == '>')
                break;
            ++end;
        }
        if (end != at) {
            out.append(text.data() + at, end - at);
            at = end;
            continue;
        }
        // The loop relies on this call to move the position on.
        const std::uint32_t codePoint = NextCodePointLenient(text, at);
        if (codePoint == '<')
            out += "<lt>";
        else if (codePoint == '>')
            out += "<gt>";
        else
            AppendUtf8(codePoint, out);
    }
}

}  // namespace kor::text
