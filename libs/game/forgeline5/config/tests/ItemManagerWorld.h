#pragma once

#include "game/forgeline5/config/ItemType.h"
#include "game/forgeline5/config/tests/OwnTypesFixture.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace kor::config::testing {

// A definition manager loaded over the small world with parameter types 0 (restricted), 1 (open),
// 2 (restricted), 3 (a record cut short: never loads) and 4 (restricted), no others; the items given (archive 19, group 0, file = id) and a gameplay
// defaults record given (archive 28, file 3).
class ItemManagerFixture : public owntypes::OwnTypesFixture {
protected:
    DefinitionManager& LoadWith(std::vector<owntypes::Bytes> items, owntypes::Bytes gameplayDefaults = {0})
    {
        owntypes::OwnTypesContent served;
        served.configGroups[11] = {owntypes::Bytes{0}, owntypes::Bytes{4, 0}, owntypes::Bytes{0}, owntypes::Bytes{2},
                                   owntypes::Bytes{0}};
        Serve(served);
        content::testing::ArchiveBuilder itemArchive(19);
        itemArchive.AddGroup(owntypes::MakeGroup(0, std::move(items)));
        content.AddArchive(itemArchive.Build());
        // The world's defaults files, file 3 as given.
        content::testing::ArchiveBuilder defaults(28);
        defaults.AddGroup(owntypes::MakeGroup(1, {owntypes::Bytes{1, 0x01, 0x02, 10, 0x00, 0x07, 0}}));
        defaults.AddGroup(owntypes::MakeGroup(3, {std::move(gameplayDefaults)}));
        defaults.AddGroup(owntypes::MakeGroup(4, {owntypes::Bytes{1, 0x00, 0x00, 0x01, 0x00, 0}}));
        defaults.AddGroup(owntypes::MakeGroup(6, {owntypes::Bytes{1, 2, 0, 2, 0}}));
        defaults.AddGroup(owntypes::MakeGroup(7, {owntypes::Bytes{12, 0, 0, 0, 4, 0}}));
        defaults.AddGroup(owntypes::MakeGroup(9, {owntypes::Bytes{1, 1, 0, 0, 99, 3, 99, 0, 0}}));
        defaults.AddGroup(owntypes::MakeGroup(10, {owntypes::Bytes{4, 7, 0}}));
        defaults.AddGroup(owntypes::MakeGroup(12, {owntypes::Bytes{1, 0x7F, 0xFF, 0x00, 0x05, 0}}));
        content.AddArchive(defaults.Build());
        return Load();
    }

    ItemTypeList* Items() const { return dynamic_cast<ItemTypeList*>(manager->GetList(10)); }
};

}  // namespace kor::config::testing
