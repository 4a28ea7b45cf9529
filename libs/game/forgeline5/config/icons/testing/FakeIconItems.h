#pragma once

#include "content/assets/testing/RecordingModel.h"
#include "game/forgeline5/config/icons/ItemIconRenderer.h"

#include <map>
#include <memory>
#include <vector>

namespace kor::testing {

// Items by id; an amount of 100 or more shows the item 1000 ids on (its stack variant). Models are
// recording models at level 5 named "item<id>".
class FakeIconItems final : public config::IconItemSource {
public:
    std::map<std::int32_t, shared_ptr<config::ItemType>> items;
    const LoadResult* buildResult = &LoadResult::Ready();
    std::vector<std::int32_t> builds;
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();

    config::ItemType& Add(std::int32_t id);
    const LoadResult& GetVariant(std::int32_t itemId, std::int64_t amount, const config::ItemType*& variant) override;
    const LoadResult& BuildModel(const config::ItemType& item, util::AsyncModel& slot, bool throughOwner) override;
};

}  // namespace kor::testing
