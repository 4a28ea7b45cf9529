#include "game/forgeline5/script/tests/RandomScripts.h"

namespace kor::game::testing {
namespace {

class RandomScriptsTest : public ScriptTestBench {};

// The short run; the stress binary runs 10^6.
TEST_F(RandomScriptsTest, RandomAndMutatedScriptsNeverLeaveTheState)
{
    runner.SetErrorSink([](std::string_view, const core::CallStackBlock*, std::uint32_t) {});
    std::uint32_t ran = 0;
    RunRandomScripts(scriptBytes, cache, runner, context, definitions, 3000, 1234, ran);
    EXPECT_GT(ran, 1000u);  // most files decode, so the runs reach the instructions
}

}  // namespace
}  // namespace kor::game::testing
