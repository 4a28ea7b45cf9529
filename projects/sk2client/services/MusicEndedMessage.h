#pragma once

#include <array>
#include <cstdint>

namespace kor {

class ShellHost;

// Client message 67: a music track stopped (a script or the server stopped it, it ended audibly)
// or silenced music may play again; the server's scripts choose what plays next.
inline constexpr std::int32_t kMusicEndedMessage = 67;

// The message's body: the track id, most significant byte first.
std::array<std::uint8_t, 4> MusicEndedBody(std::int32_t trackId);

// Queues message 67 on the active connection (the lobby one in the lobby states, else the game
// one, else the fallback); nothing without one. The audio manager's music-end listener, so main
// thread only.
void SendMusicEnded(ShellHost& host, std::int32_t trackId);

}  // namespace kor
