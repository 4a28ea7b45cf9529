// The local test world as a program: the loopback content server and the configuration service on
// 127.0.0.1 until SIGTERM or SIGINT.
//
//   test-world [--page-port N] [--seed N] [--launcher-args FILE] [--response-delay MS] [--content-closed]
//              [--mint tokens|session]
//
// Prints one line "test-world page=<port> stream=<port> second=<port> http=<port> game=<ports>
// launch-url=<url> region=<region>" once everything listens, then the public half of the content
// signing key and the login key's modulus (its exponent is 65537). --mint adds a last line with
// freshly minted sign-on credentials of the test account for a launcher to hand the client:
// "sign-on tokens <access> <refresh>" or "sign-on session <session id> <character id>" (the
// reader keeps them to itself). The web services and the login server log each call's name and
// status, never a token.
// --launcher-args writes the launcher argument words of the world's parameter table to FILE, each
// ended by a zero byte (values may be empty), before the line is printed. --response-delay holds
// every content answer back that many milliseconds (at most 60,000), so that loading takes a while.
// --content-closed starts no content server: the content ports the table names refuse connections,
// so that a client's start against the world fails at its content host.
#include "content/testing/FakeContentServer.h"
#include "content/testing/SyntheticContent.h"
#include "test-world/TestWorld.h"

#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

bool ParseNumber(const char* text, unsigned long long limit, unsigned long long& out)
{
    char* end = nullptr;
    out = std::strtoull(text, &end, 10);
    return *text >= '0' && *text <= '9' && end && *end == 0 && out <= limit;
}

int Usage()
{
    std::fprintf(stderr, "usage: test-world [--page-port N] [--seed N] [--launcher-args FILE] [--response-delay MS] "
                         "[--content-closed] [--mint tokens|session]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    kor::testworld::TestWorld::Options options;
    std::string argumentsFile;
    std::uint32_t responseDelayMs = 0;
    std::string mint;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        unsigned long long value = 0;
        if (arg == "--content-closed") {
            options.contentClosed = true;
            continue;
        }
        if (i + 1 >= argc)
            return Usage();
        const char* next = argv[++i];
        if (arg == "--page-port" && ParseNumber(next, 65535, value))
            options.pagePort = static_cast<std::uint16_t>(value);
        else if (arg == "--seed" && ParseNumber(next, 0xFFFFFFFFull, value))
            options.contentSeed = static_cast<std::uint32_t>(value);
        else if (arg == "--launcher-args" && *next)
            argumentsFile = next;
        else if (arg == "--response-delay" && ParseNumber(next, 60000, value))
            responseDelayMs = static_cast<std::uint32_t>(value);
        else if (arg == "--mint" && (std::string(next) == "tokens" || std::string(next) == "session"))
            mint = next;
        else
            return Usage();
    }

    // Blocked before any server thread starts, so that every thread inherits the mask and the
    // signals wait for sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    kor::testworld::TestWorld world(options);
    if (!world.IsRunning()) {
        std::fprintf(stderr, "test-world: %s\n", world.GetError().c_str());
        return 1;
    }
    if (responseDelayMs != 0 && !options.contentClosed)
        world.GetContentServer().DelayResponses(responseDelayMs);
    if (!argumentsFile.empty()) {
        std::ofstream out(argumentsFile, std::ios::binary | std::ios::trunc);
        for (const std::string& word : world.GetLauncherArguments())
            out << word << '\0';
        if (!out.flush()) {
            std::fprintf(stderr, "test-world: cannot write %s\n", argumentsFile.c_str());
            return 1;
        }
    }
    const auto& key = kor::content::testing::TestSigningKey::Get();
    std::printf("%s\nkey-exponent %s\nkey-modulus %s\nlogin-modulus %s\n", world.DescribePorts().c_str(),
                key.PublicExponentHex().c_str(), key.ModulusHex().c_str(), kor::testworld::LoginServer::GetModulusHex());
    world.GetWebPeer().SetLogging(true);
    world.GetLoginServer().SetLogging(true);
    if (mint == "tokens") {
        const kor::testworld::WebPeer::Tokens tokens = world.GetWebPeer().MintTokens();
        std::printf("sign-on tokens %s %s\n", tokens.access.c_str(), tokens.refresh.c_str());
    } else if (mint == "session") {
        const kor::testworld::WebPeer::Session session = world.GetWebPeer().MintSession();
        std::printf("sign-on session %s %s\n", session.sessionId.c_str(), session.characterId.c_str());
    }
    std::fflush(stdout);

    int signal = 0;
    while (sigwait(&stopSignals, &signal) != 0) {
    }
    std::fprintf(stderr, "test-world: stopping on signal %d; %llu page request(s) served\n", signal,
                 static_cast<unsigned long long>(world.GetPageServer().GetRequestCount()));
    return 0;
}
