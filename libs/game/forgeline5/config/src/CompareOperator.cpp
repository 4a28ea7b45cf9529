#include "game/forgeline5/config/CompareOperator.h"

#include <memory>
#include <vector>

namespace kor::config {

namespace {
std::vector<std::unique_ptr<CompareOperator>> g_compareOperators;
}  // namespace

const CompareOperator* CompareOperator::ById(std::int32_t id)
{
    for (const auto& entry : g_compareOperators)
        if (entry->GetId() == id)
            return entry.get();
    return nullptr;
}

void MakeCompareOperators()
{
    if (!g_compareOperators.empty())
        return;
    for (std::int32_t id = 1; id <= 5; ++id)
        g_compareOperators.push_back(std::make_unique<CompareOperator>(id));
}

void FreeCompareOperators() { g_compareOperators.clear(); }

}  // namespace kor::config
