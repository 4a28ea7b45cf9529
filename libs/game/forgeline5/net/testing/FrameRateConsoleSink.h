#pragma once

#include "game/forgeline5/net/handlers/ScriptConsoleMessages.h"

namespace kor::net::testing {

// A script-console sink that only reports a frame-rate figure: for the echo's reply where nothing
// else of the client is wanted.
class FrameRateConsoleSink final : public ScriptConsoleSink {
public:
    void Acknowledge() override {}
    void RunScript(std::int32_t, std::vector<Variant>) override {}
    void RunServerLine(std::string_view) override {}
    void RunConsoleAction(std::int32_t) override {}
    void OpenFilterWindow(std::string_view, std::span<const std::uint8_t>) override {}
    std::int32_t GetFrameRate() override { return frameRate; }
    void OpenUrl(std::string_view) override {}
    bool IsFlaggedCommand(std::string_view) override { return false; }
    void PrintMatches(std::string_view, bool, std::int32_t, const std::vector<std::string>&) override {}
    std::int32_t frameRate = 0;
};

}  // namespace kor::net::testing
