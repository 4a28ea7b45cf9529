// Serves a synthetic content world over the Kx5 stream protocol and HTTP on 127.0.0.1 until standard
// input closes or the process is interrupted.
//
//   kor_content_server [--stream-port N] [--second-port N] [--http-port N] [--seed N]
//                      [--refuse CODE COUNT] [--bandwidth BYTES_PER_SECOND] [--announce COUNT]
//                      [--delay MS]
//
// Prints the addresses it listens on and the public half of the test signing key, which the client
// must be configured with to accept the master index.
#include "content/testing/FakeContentServer.h"
#include "content/testing/SyntheticContent.h"

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// volatile sig_atomic_t is a type that a signal handler may portably write while the main loop
// reads it.
volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int)
{
    g_stop = 1;
}

// Accepts the text only if strtoull stopped at its end, so "12x" fails. Empty text needs its own
// test, because there the end is also the start. out is written even on failure.
bool ParseNumber(const char* text, unsigned long long& out)
{
    char* end = nullptr;
    out = std::strtoull(text, &end, 10);
    return end && *end == 0 && *text != 0;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: kor_content_server [--stream-port N] [--second-port N] [--http-port N] [--seed N]\n"
                 "                          [--refuse CODE COUNT] [--bandwidth BYTES_PER_SECOND] [--announce COUNT]\n"
                 "                          [--delay MS]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    using kor::content::testing::FakeContentServer;
    FakeContentServer::Options options;
    unsigned long long seed = 1;
    unsigned long long refuseCode = 0;
    unsigned long long refuseCount = 0;
    unsigned long long bandwidth = 0;
    unsigned long long announce = 0;
    unsigned long long delay = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        unsigned long long value = 0;
        // Moves i on to the option's value, so it may run only after the name has matched; the
        // order of the && terms sees to that. "--refuse 5 3" calls it twice. If a value is missing
        // or out of range, no later name matches either and the chain ends in Usage.
        const auto next = [&](unsigned long long& out) { return i + 1 < argc && ParseNumber(argv[++i], out); };
        // The range is tested on the wide value, before the cast: 65537 would otherwise become
        // port 1.
        if (arg == "--stream-port" && next(value) && value <= 65535)
            options.streamPort = static_cast<std::uint16_t>(value);
        else if (arg == "--second-port" && next(value) && value <= 65535)
            options.secondStreamPort = static_cast<std::uint16_t>(value);
        else if (arg == "--http-port" && next(value) && value <= 65535)
            options.httpPort = static_cast<std::uint16_t>(value);
        else if (arg == "--seed" && next(seed))
            continue;
        else if (arg == "--refuse" && next(refuseCode) && refuseCode <= 255 && next(refuseCount))
            continue;
        else if (arg == "--bandwidth" && next(bandwidth))
            continue;
        else if (arg == "--announce" && next(announce) && announce <= 65535)
            continue;
        else if (arg == "--delay" && next(delay) && delay <= 3600000)
            continue;
        else
            return Usage();
    }

    FakeContentServer server(options);
    if (!server.IsListening()) {
        std::fprintf(stderr, "kor_content_server: a port could not be bound on 127.0.0.1\n");
        return 1;
    }
    // Only the low 32 bits of the seed are used, so 4294967297 is passed on as 1.
    server.Serve(kor::content::testing::MakeDefaultWorld(static_cast<std::uint32_t>(seed)));
    server.SetBandwidth(bandwidth);
    server.SetAnnouncedCount(static_cast<std::uint16_t>(announce));
    server.DelayResponses(static_cast<std::uint32_t>(delay));
    // With a count of 0, the default, no refusal is set up, whatever the code.
    if (refuseCount)
        server.RefuseConnections(static_cast<std::uint8_t>(refuseCode), static_cast<std::int32_t>(refuseCount));

    const auto& key = kor::content::testing::TestSigningKey::Get();
    std::printf("stream %s\nsecond %s\nhttp %s\nkey-exponent %s\nkey-modulus %s\n", server.GetStreamAddress().c_str(),
                server.GetSecondStreamAddress().c_str(), server.GetHttpBase().c_str(), key.PublicExponentHex().c_str(),
                key.ModulusHex().c_str());
    // Standard output is usually fully buffered when it goes to a pipe; without the flush a
    // program waiting for the addresses would not see them while the server runs.
    std::fflush(stdout);

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    while (!g_stop) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        // The 200 ms limit bounds how long a signal that arrives just before the poll goes
        // unnoticed. One that arrives during it interrupts the poll, which returns -1, and the
        // loop tests g_stop again.
        if (::poll(&input, 1, 200) > 0) {
            char buffer[256];
            // What is read is thrown away; only the end of input (0) or an error (below 0)
            // matters. A closed pipe also wakes the poll, so the end is noticed here.
            if (::read(STDIN_FILENO, buffer, sizeof(buffer)) <= 0)
                break;
        }
    }
    return 0;
}
