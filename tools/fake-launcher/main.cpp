// fake-launcher <identifier in hex> [launcher version]
//
// The launcher's side of the launcher pipe: creates "SK2LauncherConnection_<ID>_i"/"_o", answers
// the client's hello (message version 1, the given launcher version, no settings), and prints one
// line per event on standard output:
//   connected
//   frame <opcode> <version> <body in hex>
//   closed
// Lines on standard input send messages: "send <opcode> <version> [<body in hex>]", "raw <payload
// in hex>" (a frame of those bytes as they are), "quit". Ends on "quit" or at the end of standard
// input.
#include "sk2client/testing/FakeLauncher.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::mutex g_outputMutex;

void Print(const std::string& line)
{
    std::lock_guard lock(g_outputMutex);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

bool ParseHex(const std::string& text, std::vector<std::uint8_t>& out)
{
    if (text.size() % 2 != 0)
        return false;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        char* end = nullptr;
        const std::string pair = text.substr(i, 2);
        const long value = std::strtol(pair.c_str(), &end, 16);
        if (*end != '\0')
            return false;
        out.push_back(static_cast<std::uint8_t>(value));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: fake-launcher <identifier in hex> [launcher version]\n");
        return 2;
    }
    const std::uint64_t identifier = std::strtoull(argv[1], nullptr, 16);
    kor::testing::FakeLauncher launcher(identifier);
    kor::testing::FakeLauncher::HelloFields hello;
    if (argc >= 3)
        hello.launcherVersion = static_cast<std::uint16_t>(std::strtoul(argv[2], nullptr, 10));
    launcher.SetHelloReply(1, kor::testing::FakeLauncher::BuildHelloBody(hello));
    launcher.onFrame = [](const kor::testing::FakeLauncher::Frame& frame) {
        Print("frame " + std::to_string(frame.opcode) + " " + std::to_string(frame.version) + " " + Hex(frame.body));
    };
    launcher.Start();
    Print("listening " + launcher.GetName());
    if (launcher.WaitConnected(60000))
        Print("connected");

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "quit")
            break;
        if (command == "send") {
            unsigned opcode = 0, version = 0;
            std::string body;
            words >> opcode >> version >> body;
            std::vector<std::uint8_t> bytes;
            if (!ParseHex(body, bytes) ||
                !launcher.SendMessage(static_cast<std::uint16_t>(opcode), static_cast<std::uint16_t>(version), bytes))
                Print("error send");
        } else if (command == "raw") {
            std::string payload;
            words >> payload;
            std::vector<std::uint8_t> bytes;
            if (!ParseHex(payload, bytes) || !launcher.SendPayload(bytes))
                Print("error raw");
        }
    }
    launcher.Close();
    Print("closed");
    return 0;
}
