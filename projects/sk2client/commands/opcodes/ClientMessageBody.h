#pragma once

#include "core/text/Cp1252.h"
#include "sk2client/commands/opcodes/CommandSides.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kor::opcode {

// The payload of a client message a command builds, sent with its length field in front. Main thread.
class ClientMessageBody {
public:
    void Byte(std::int32_t value) { m_bytes.push_back(static_cast<std::uint8_t>(value)); }
    void Short(std::int32_t value)
    {
        Byte(value >> 8);
        Byte(value);
    }
    // The text in Windows-1252, cut to its first limit bytes, then a zero byte.
    void Text(std::string_view utf8, std::size_t limit = static_cast<std::size_t>(-1))
    {
        std::string bytes;
        text::Utf8ToCp1252(utf8, bytes);
        if (bytes.size() > limit)
            bytes.resize(limit);
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        m_bytes.push_back(0);
    }
    void Bytes(std::span<const std::uint8_t> bytes) { m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end()); }
    std::vector<std::uint8_t>& Raw() { return m_bytes; }

    // Sends the payload behind a length field of lengthBytes (1 or 2; 0: a fixed-size message) on the
    // active connection. A payload the field cannot hold is not sent: a wrapped length would misframe
    // every message after it. False when nothing was sent (also without a connection side).
    bool Send(CommandSides* sides, std::int32_t opcode, std::size_t lengthBytes) const
    {
        if (!sides || !sides->sendMessage)
            return false;
        const std::size_t size = m_bytes.size();
        if (lengthBytes > 0 && size >= (std::size_t{1} << (8 * lengthBytes)))
            return false;
        std::vector<std::uint8_t> framed;
        framed.reserve(lengthBytes + size);
        for (std::size_t i = lengthBytes; i > 0; --i)
            framed.push_back(static_cast<std::uint8_t>(size >> (8 * (i - 1))));
        framed.insert(framed.end(), m_bytes.begin(), m_bytes.end());
        sides->sendMessage(opcode, framed);
        return true;
    }

private:
    std::vector<std::uint8_t> m_bytes;
};

// The sides' connection as a sender of the social holders' messages, which leave their one-byte
// length field to the sender.
inline std::function<bool(std::int32_t, std::span<const std::uint8_t>)> ByteLengthSender(CommandSides* sides)
{
    return [sides](std::int32_t opcode, std::span<const std::uint8_t> payload) {
        ClientMessageBody body;
        body.Bytes(payload);
        return body.Send(sides, opcode, 1);
    };
}

}  // namespace kor::opcode
