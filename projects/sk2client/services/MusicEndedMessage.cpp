/*
 * Turns a track id into four big-endian bytes and sends them on the shell's active connection.
 */
#include "sk2client/services/MusicEndedMessage.h"

#include "sk2client/services/ScriptCommandWiring.h"

namespace kor {

std::array<std::uint8_t, 4> MusicEndedBody(std::int32_t trackId)
{
    // The shifts work on unsigned bits; id 258 packs as 0, 0, 1, 2.
    const auto bits = static_cast<std::uint32_t>(trackId);
    return {static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16),
            static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
}

void SendMusicEnded(ShellHost& host, std::int32_t trackId)
{
    const std::array<std::uint8_t, 4> body = MusicEndedBody(trackId);
    SendOnActiveConnection(host, kMusicEndedMessage, body);
}

}  // namespace kor
