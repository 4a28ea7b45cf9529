/*
 * Runs policies 1, 2 and 3 through a table of id kinds, before and after loading, and checks the
 * status, the handle and the number of decodes and group requests each lookup costs. IdOf turns a
 * row's kind into an id of the toy content, and each row runs on a new ToyFixture, once with a
 * status pointer and once without. Each run calls Get twice for the same id: the first answer is
 * judged against the row, the second shows whether the result was kept. The exact counts rely on
 * ToyDefinition's static counters starting from zero for each fixture.
 */
#include "game/forgeline5/config/tests/ToyFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kor::LoadResult;
using kor::config::EmptyDefinitionHandle;
using kor::config::toy::ToyDefinition;
using kor::config::toy::ToyFixture;
using ToyHandle = kor::shared_ptr<ToyDefinition>;

enum class IdKind { Present, MissingFile, PendingDecode, MinusOne, OtherNegative, OutOfRange };

// The ids are tied to the fixture's content: 4 has no file, and 1000 lies far past the nine slots
// (0 to 8) that policy 3 preloads.
std::int32_t IdOf(IdKind kind)
{
    switch (kind) {
    case IdKind::Present:
        return 0;
    case IdKind::MissingFile:
        return 4;
    case IdKind::PendingDecode:
        return 2;
    case IdKind::MinusOne:
        return -1;
    case IdKind::OtherNegative:
        return -5;
    case IdKind::OutOfRange:
        return 1000;
    }
    return 0;
}

// Status and filled are separate expectations, because Ready does not imply a definition: a
// missing file under loaded policy 3 is Ready with an empty handle.
struct LookupCase {
    IdKind kind;
    std::int32_t policy;
    bool loaded;
    const char* status;  // "Ready", "Pending" or "Failed"
    bool filled;         // the handle holds a definition
};

// The lookup table of the three policies before and after loading.
const LookupCase kLookupCases[] = {
    // Policy 1 has no loading phase: "loaded" only means LoadStep ran first.
    {IdKind::Present, 1, false, "Ready", true},
    {IdKind::MissingFile, 1, false, "Ready", true},
    {IdKind::PendingDecode, 1, false, "Pending", false},
    {IdKind::MinusOne, 1, false, "Ready", true},
    {IdKind::OtherNegative, 1, false, "Failed", false},
    {IdKind::OutOfRange, 1, false, "Ready", true},
    {IdKind::Present, 1, true, "Ready", true},
    {IdKind::MinusOne, 1, true, "Ready", true},
    // Policy 2: Pending with the empty handle until loaded.
    {IdKind::Present, 2, false, "Pending", false},
    {IdKind::MinusOne, 2, false, "Pending", false},
    {IdKind::OutOfRange, 2, false, "Pending", false},
    {IdKind::Present, 2, true, "Ready", true},
    {IdKind::MissingFile, 2, true, "Failed", false},
    {IdKind::PendingDecode, 2, true, "Pending", false},
    {IdKind::MinusOne, 2, true, "Ready", true},
    {IdKind::OtherNegative, 2, true, "Failed", false},
    {IdKind::OutOfRange, 2, true, "Failed", false},
    // Policy 3: Pending with the empty handle before; after, Ready with the slot (empty when absent);
    // an id outside the array Failed (negative ones also before).
    {IdKind::Present, 3, false, "Pending", false},
    {IdKind::MinusOne, 3, false, "Failed", false},
    {IdKind::OtherNegative, 3, false, "Failed", false},
    {IdKind::OutOfRange, 3, false, "Pending", false},
    {IdKind::Present, 3, true, "Ready", true},
    {IdKind::MissingFile, 3, true, "Ready", false},
    {IdKind::MinusOne, 3, true, "Failed", false},
    {IdKind::OtherNegative, 3, true, "Failed", false},
    {IdKind::OutOfRange, 3, true, "Failed", false},
};

TEST(DefinitionPolicyLookupTest, TableOfIdsPoliciesAndStatusPointers)
{
    for (const LookupCase& c : kLookupCases) {
        for (bool withStatus : {true, false}) {
            const std::int32_t id = IdOf(c.kind);
            SCOPED_TRACE("policy " + std::to_string(c.policy) + " id " + std::to_string(id) +
                         (c.loaded ? " loaded" : " not loaded") + (withStatus ? " with status" : " without status"));
            // A new fixture for each run keeps a definition cached by an earlier run from
            // answering this one.
            ToyFixture fixture(c.policy);
            if (c.loaded) {
                ASSERT_GT(fixture.Load(), 0);
            }
            // Armed after Load so that loading cannot use it up. One pending decode covers the
            // first Get only, so the second Get succeeds.
            if (c.kind == IdKind::PendingDecode)
                ToyDefinition::s_pendingDecodes = 1;
            // Forgets the requests made while loading, so the counts below belong to Get alone.
            fixture.content.ClearRequests();
            const LoadResult* status = nullptr;
            // Bound as a reference because the address itself is checked below: an answer without
            // a definition must be the shared empty handle, not just an empty one.
            const ToyHandle& firstReference = fixture.Policy().Get(id, withStatus ? &status : nullptr);
            // Policy 3 answers ids 0 to 8 with its own slot once loaded. Id 4 therefore gives an
            // empty handle at a different address, while -1 and 1000 still give the shared one.
            const bool inPreloadedArray = c.policy == 3 && c.loaded && id >= 0 && id < 9;
            if (!c.filled && !inPreloadedArray) {
                EXPECT_EQ(&firstReference, &EmptyDefinitionHandle<ToyDefinition>());
            }
            // The copy keeps the definition alive through the second Get and the Clear below,
            // whatever happens to the handle behind the reference.
            const ToyHandle first = firstReference;
            if (withStatus) {
                ASSERT_NE(status, nullptr);
                EXPECT_STREQ(status->GetName(), c.status);
            } else {
                EXPECT_EQ(status, nullptr);
            }
            EXPECT_EQ(static_cast<bool>(first), c.filled);
            if (first) {
                EXPECT_EQ(first->GetId(), id);
            }

            const int decodesAfterFirst = ToyDefinition::s_decodes;
            const std::size_t requestsAfterFirst = fixture.content.CountRequests("GetGroup");
            // The second call passes a status pointer in both variants, so the checks below can
            // read second even when the first call had none.
            const LoadResult* second = nullptr;
            const ToyHandle again = fixture.Policy().Get(id, &second);

            if (std::string(c.status) == "Ready" && c.filled) {
                // Decoded (at most) once and kept: the same object, no second decode or request.
                EXPECT_EQ(again.Get(), first.Get());
                EXPECT_EQ(ToyDefinition::s_decodes, decodesAfterFirst);
                EXPECT_EQ(fixture.content.CountRequests("GetGroup"), requestsAfterFirst);
            }
            if (c.kind == IdKind::Present && c.filled) {
                EXPECT_EQ(first->a, 42);
                EXPECT_EQ(first->postDecodes, 1);
                EXPECT_EQ(ToyDefinition::s_decodes, c.policy == 3 ? 7 : 1);  // policy 3 decoded every file
            }
            // A missing file still costs one group request, and the default definition goes
            // through the post-decode step once like a decoded one.
            if (c.kind == IdKind::MissingFile && c.policy == 1) {
                EXPECT_FALSE(first->decoded);  // a default definition
                EXPECT_EQ(first->postDecodes, 1);
                EXPECT_EQ(requestsAfterFirst, 1u);
            }
            if (c.kind == IdKind::PendingDecode && c.loaded && c.policy == 2) {
                // Nothing was stored: the next call decodes again (now Ready).
                EXPECT_TRUE(second->IsReady());
                EXPECT_EQ(ToyDefinition::s_decodes, decodesAfterFirst + 1);
            }
            // The pending attempt counts as a decode too: one pending plus one successful makes 2.
            if (c.kind == IdKind::PendingDecode && c.policy == 1) {
                EXPECT_TRUE(second->IsReady());
                EXPECT_EQ(ToyDefinition::s_decodes, 2);
            }
            if (c.kind == IdKind::MinusOne && c.filled) {
                EXPECT_FALSE(first->decoded);
            }
            // The definition for -1 survives clearing the list. Since first still holds the old
            // object, a rebuilt one would have another address and raise s_made to 2.
            if (c.kind == IdKind::MinusOne && c.policy == 2 && c.loaded) {
                fixture.list->Clear();
                EXPECT_EQ(fixture.Policy().Get(-1).Get(), first.Get());
                EXPECT_EQ(ToyDefinition::s_made, 1);
            }
            // Two failed lookups must not create a definition, not even a default one.
            if (c.kind == IdKind::MissingFile && c.policy == 2) {
                EXPECT_TRUE(second->IsFailed());
                EXPECT_EQ(ToyDefinition::s_made, 0);
            }
        }
    }
}

}  // namespace
