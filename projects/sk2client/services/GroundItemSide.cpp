#include "sk2client/services/GroundItemSide.h"

#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/ItemType.h"
#include "sk2client/services/ConfigTypes.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"

namespace kor {

namespace {


}  // namespace

game::GroundItemInfo ClientGroundItemEnvironment::GetItem(std::int32_t itemId)
{
    auto* definitions = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
    config::DefinitionManager* manager = definitions ? definitions->GetManager() : nullptr;
    if (!manager || manager->GetState() != config::DefinitionManager::kLoaded)
        return {};
    auto* items = dynamic_cast<config::ItemTypeList*>(manager->GetList(kItemConfigType));
    if (!items)
        return {};
    const LoadResult* status = nullptr;
    const shared_ptr<config::ItemType>& item = items->Get(itemId, &status);
    if (!item || !status || !status->IsReady())
        return {};
    return {true, item->value, item->stackMode, item->scatterOnGround != 0};
}

}  // namespace kor
