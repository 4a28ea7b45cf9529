/*
 * Serves icon items from a map and hands out recording models, logging each build request so that
 * tests can count them.
 */
#include "game/forgeline5/config/icons/testing/FakeIconItems.h"

#include <string>

namespace kor::testing {

config::ItemType& FakeIconItems::Add(std::int32_t id)
{
    items[id] = kor::MakeShared<config::ItemType>(nullptr, id);
    return *items[id];
}

const LoadResult& FakeIconItems::GetVariant(std::int32_t itemId, std::int64_t amount, const config::ItemType*& variant)
{
    // Item 50 with amount 500 looks up 1050, which the test must have added.
    const std::int32_t id = amount >= 100 ? itemId + 1000 : itemId;
    const auto it = items.find(id);
    variant = it == items.end() ? nullptr : it->second.Get();
    return variant ? LoadResult::Ready() : LoadResult::Failed();
}

const LoadResult& FakeIconItems::BuildModel(const config::ItemType& item, util::AsyncModel& slot, bool)
{
    builds.push_back(item.GetId());
    // A slot that holds a model keeps it, yet the request is still logged.
    if (buildResult->IsReady() && !slot.resource)
        slot.resource = kor::MakeShared<RecordingModel>("item" + std::to_string(item.GetId()), log, 5);
    return *buildResult;
}

}  // namespace kor::testing
