// The loopback game peer as a program: listens on 127.0.0.1, prints its port, sends each client
// that connects the messages 0..214 once (payloads of their fixed size, or 3 bytes), then prints
// every client message it decodes until the client leaves.
#include "game-peer/GamePeer.h"

#include <cstdio>
#include <chrono>
#include <thread>

int main()
{
    kor::peer::GamePeer peer;
    if (peer.GetPort() == 0) {
        std::fprintf(stderr, "game-peer: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("game-peer: listening on 127.0.0.1:%u\n", peer.GetPort());
    std::fflush(stdout);
    std::vector<kor::peer::ServerFrame> frames;
    for (std::int32_t opcode = 0; opcode < 215; ++opcode) {
        const std::int32_t kind = kor::peer::ServerSizeKind(opcode);
        frames.push_back({opcode, std::vector<std::uint8_t>(kind >= 0 ? static_cast<std::size_t>(kind) : 3, 0)});
    }
    while (!peer.IsClientConnected())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    peer.SendFrames(frames);
    std::size_t printed = 0;
    while (peer.IsClientConnected()) {
        const auto decoded = peer.GetFrames();
        for (; printed < decoded.size(); ++printed)
            std::printf("client message %d, %zu bytes\n", decoded[printed].opcode, decoded[printed].body.size());
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}
