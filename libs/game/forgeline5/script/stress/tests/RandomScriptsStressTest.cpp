#include "game/forgeline5/script/tests/RandomScripts.h"

namespace kor::game::testing {
namespace {

class RandomScriptsStressTest : public ScriptTestBench {};

TEST_F(RandomScriptsStressTest, AMillionScriptsUnderTheBudget)
{
    runner.SetErrorSink([](std::string_view, const core::CallStackBlock*, std::uint32_t) {});
    std::uint32_t ran = 0;
    RunRandomScripts(scriptBytes, cache, runner, context, definitions, 1000000, 98765, ran);
    EXPECT_GT(ran, 300000u);
}

}  // namespace
}  // namespace kor::game::testing
