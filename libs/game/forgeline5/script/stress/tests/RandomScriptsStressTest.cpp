/*
 * Runs up to a million random scripts through the shared bench in one call and requires more than
 * three tenths of them to be counted as run.
 */
#include "game/forgeline5/script/tests/RandomScripts.h"

#include <cstdlib>

namespace kor::game::testing {
namespace {

class RandomScriptsStressTest : public ScriptTestBench {};

// A million scripts by default; KOR_SCRIPT_STRESS_COUNT sets fewer (the test script's short run).
std::uint32_t StressScriptCount()
{
    const char* text = std::getenv("KOR_SCRIPT_STRESS_COUNT");
    // Unset, unparsable and zero text all give 0, which falls back to the million, as does a count
    // of a million or more.
    const unsigned long count = text ? std::strtoul(text, nullptr, 10) : 0;
    return count > 0 && count < 1000000 ? static_cast<std::uint32_t>(count) : 1000000u;
}

TEST_F(RandomScriptsStressTest, AMillionScriptsUnderTheBudget)
{
    runner.SetErrorSink([](std::string_view, const core::CallStackBlock*, std::uint32_t) {});
    const std::uint32_t count = StressScriptCount();
    std::uint32_t ran = 0;
    RunRandomScripts(scriptBytes, cache, runner, context, definitions, count, 98765, ran);
    // The division comes first, so a count below 10 asks for just one script.
    EXPECT_GT(ran, count / 10 * 3);
}

}  // namespace
}  // namespace kor::game::testing
