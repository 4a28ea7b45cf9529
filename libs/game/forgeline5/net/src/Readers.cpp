#include "game/forgeline5/net/Readers.h"

#include "game/forgeline5/net/Buffer.h"

#include "core/text/Cp1252.h"
#include "game/forgeline5/config/ValueTypeHandler.h"

namespace kor::net {

void ReadValue(VarValue& out, Buffer& buffer, const VarTypeLookup& lookup)
{
    out.id = buffer.ReadUInt16();
    out.value = Variant();
    if (buffer.HasFailed())
        return;
    const config::ValueTypeHandler* type = lookup ? lookup(out.id) : nullptr;
    if (!type) {
        buffer.MarkFailed();
        return;
    }
    out.value = type->Read(buffer);
}

}  // namespace kor::net

namespace kor::text {

void EscapeMarkup(std::string& out, std::string_view text)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t lead = bytes[i];
        std::uint32_t codePoint = 0;
        if ((lead & 0xE0) == 0xE0) {
            if (i + 2 < size) {
                codePoint = (lead & 0x0Fu) << 12 | (bytes[i + 1] & 0x3Fu) << 6 | (bytes[i + 2] & 0x3Fu);
                i += 3;
            } else {
                ++i;
            }
        } else if ((lead & 0xC0) == 0xC0) {
            if (i + 1 < size) {
                codePoint = (lead & 0x1Fu) << 6 | (bytes[i + 1] & 0x3Fu);
                i += 2;
            } else {
                ++i;
            }
        } else {
            codePoint = lead & 0x7Fu;
            ++i;
        }
        if (codePoint == '<')
            out += "<lt>";
        else if (codePoint == '>')
            out += "<gt>";
        else
            AppendUtf8(codePoint, out);
    }
}

}  // namespace kor::text
