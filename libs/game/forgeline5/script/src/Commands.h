/*
 * Declares the handlers of script commands as free functions with one common signature, so that a
 * table can hold them side by side. A handler gets everything through the client and the script
 * state: operands, stacks and locals are read from the state, results are left there, and the
 * returned ScriptError says whether the script goes on. The declarations fall into two groups, the
 * core instructions and a set of small handlers named mostly by their effect on the stacks.
 */
#pragma once

#include "game/forgeline5/script/CommandTable.h"

// The handlers the command list names; private to the command table.
namespace kor::game::commands {

// One macro keeps every signature equal. A definition with other parameters would compile as a
// separate overload and leave the declared handler undefined at link time. The macro is undefined
// again at the end, so including files don't see it.
#define KOR_DECLARE_COMMAND(name) const ScriptError& name(Client& client, ScriptState& state);

// Every command whose issue has not landed: fails the script.
KOR_DECLARE_COMMAND(NotBuilt)

namespace instructions {
// A handler added here needs its definition in this same nested namespace.
KOR_DECLARE_COMMAND(PushVar)
KOR_DECLARE_COMMAND(PopVar)
KOR_DECLARE_COMMAND(PushVarbit)
KOR_DECLARE_COMMAND(PopVarbit)
KOR_DECLARE_COMMAND(PushConstantString)
KOR_DECLARE_COMMAND(PushConstantInt)
KOR_DECLARE_COMMAND(PushConstantLong)
KOR_DECLARE_COMMAND(Branch)
KOR_DECLARE_COMMAND(BranchNot)
KOR_DECLARE_COMMAND(BranchEquals)
KOR_DECLARE_COMMAND(BranchLessThan)
KOR_DECLARE_COMMAND(BranchGreaterThan)
KOR_DECLARE_COMMAND(BranchLessThanOrEquals)
KOR_DECLARE_COMMAND(BranchGreaterThanOrEquals)
KOR_DECLARE_COMMAND(BranchIfTrue)
KOR_DECLARE_COMMAND(BranchIfFalse)
KOR_DECLARE_COMMAND(LongBranchNot)
KOR_DECLARE_COMMAND(LongBranchEquals)
KOR_DECLARE_COMMAND(LongBranchLessThan)
KOR_DECLARE_COMMAND(LongBranchGreaterThan)
KOR_DECLARE_COMMAND(LongBranchLessThanOrEquals)
KOR_DECLARE_COMMAND(LongBranchGreaterThanOrEquals)
KOR_DECLARE_COMMAND(Switch)
KOR_DECLARE_COMMAND(GosubWithParams)
KOR_DECLARE_COMMAND(Return)
KOR_DECLARE_COMMAND(PushIntLocal)
KOR_DECLARE_COMMAND(PopIntLocal)
KOR_DECLARE_COMMAND(PushStringLocal)
KOR_DECLARE_COMMAND(PopStringLocal)
KOR_DECLARE_COMMAND(PushLongLocal)
KOR_DECLARE_COMMAND(PopLongLocal)
KOR_DECLARE_COMMAND(JoinString)
KOR_DECLARE_COMMAND(PopStringDiscard)
KOR_DECLARE_COMMAND(PopLongDiscard)
KOR_DECLARE_COMMAND(DefineArray)
KOR_DECLARE_COMMAND(PushArrayInt)
KOR_DECLARE_COMMAND(PopArrayInt)
KOR_DECLARE_COMMAND(PushArrayIntLeaveIndexOnStack)
KOR_DECLARE_COMMAND(PushArrayIntAndIndex)
KOR_DECLARE_COMMAND(PopArrayIntLeaveValueOnStack)
KOR_DECLARE_COMMAND(PushInstructionCount)
KOR_DECLARE_COMMAND(PushVarViaReference)
}  // namespace instructions

namespace shared {
KOR_DECLARE_COMMAND(PushZero)
KOR_DECLARE_COMMAND(DiscardInt)
KOR_DECLARE_COMMAND(DoNothing)
KOR_DECLARE_COMMAND(PushOne)
KOR_DECLARE_COMMAND(PushMinusOne)
KOR_DECLARE_COMMAND(ReplaceIntByThree)
KOR_DECLARE_COMMAND(DiscardStringValue)
KOR_DECLARE_COMMAND(ReplaceIntByMinusOne)
KOR_DECLARE_COMMAND(DiscardTwoInts)
KOR_DECLARE_COMMAND(DiscardIntPushEmptyString)
KOR_DECLARE_COMMAND(DiscardThreeInts)
KOR_DECLARE_COMMAND(ReplaceIntByZero)
KOR_DECLARE_COMMAND(DiscardTwoIntsPushZero)
KOR_DECLARE_COMMAND(DiscardTwoIntsPushMinusOneFiveTimes)
KOR_DECLARE_COMMAND(DiscardStringEntryPushMinusOne)
KOR_DECLARE_COMMAND(NoHandlerStatus)
}  // namespace shared

#undef KOR_DECLARE_COMMAND

}  // namespace kor::game::commands
