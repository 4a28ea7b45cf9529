#pragma once

#include "game/forgeline5/config/CompareOperator.h"
#include "game/forgeline5/config/ScriptVarType.h"
#include "game/forgeline5/config/ValueTypeHandler.h"

#include <gtest/gtest.h>

namespace kor::config::testing {

// The process-wide value handlers, script variable types and comparison operators for one test.
class ValueTablesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeValueTypeHandlers();
        MakeScriptVarTypes();
        MakeCompareOperators();
    }
    void TearDown() override
    {
        FreeCompareOperators();
        FreeScriptVarTypes();
        FreeValueTypeHandlers();
    }

    // Script variable types used by the tests: 0 int (code 'i'), 36 string (code 's'), 49 long.
    static constexpr std::int32_t kIntType = 0;
    static constexpr std::int32_t kStringType = 36;
    static constexpr std::int32_t kLongType = 49;
};

}  // namespace kor::config::testing
