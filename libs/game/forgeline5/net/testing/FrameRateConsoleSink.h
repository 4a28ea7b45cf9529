#pragma once

#include "game/forgeline5/net/handlers/ScriptConsoleMessages.h"

#include <string>
#include <vector>

namespace kor::net::testing {

// A script-console sink that reports a frame-rate figure (for the echo's reply) and records the
// console lines, actions and matches the server sends; nothing else of the client is wanted.
class FrameRateConsoleSink final : public ScriptConsoleSink {
public:
    void Acknowledge() override {}
    void RunScript(std::int32_t, std::vector<Variant>) override {}
    void RunServerLine(std::string_view line) override { serverLines.emplace_back(line); }
    void RunConsoleAction(std::int32_t action) override { actions.push_back(action); }
    void OpenFilterWindow(std::string_view, std::span<const std::uint8_t>) override {}
    std::int32_t GetFrameRate() override { return frameRate; }
    void OpenUrl(std::string_view) override {}
    bool IsFlaggedCommand(std::string_view) override { return false; }
    void PrintMatches(std::string_view, bool, std::int32_t, const std::vector<std::string>& entries) override
    {
        matches.push_back(entries);
    }
    std::int32_t frameRate = 0;
    std::vector<std::string> serverLines;
    std::vector<std::int32_t> actions;
    std::vector<std::vector<std::string>> matches;
};

}  // namespace kor::net::testing
