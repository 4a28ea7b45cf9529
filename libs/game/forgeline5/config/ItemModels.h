#pragma once

#include "content/kx5/LoadResult.h"
#include "core/io/ByteReader.h"
#include "game/forgeline5/config/ItemType.h"
#include "game/forgeline5/config/ModelBuilding.h"
#include "game/forgeline5/config/PlayerAppearance.h"

#include <cstdint>
#include <vector>

namespace kor::config {

class ModelCache;
struct AppearanceColours;

// The form an item model is built for. Part of every item cache key: a ground item, a worn body
// part of either body form never hand each other their models.
enum class ItemModelForm : std::uint32_t {
    Own = 0,
    WornMale = 1,
    WornFemale = 2,
};

// The key of an item model: the form in the high 32 bits, the item's id (a stack variant's own id)
// in the low ones.
std::uint64_t ItemModelKey(std::int32_t itemId, ItemModelForm form);

// One player's customisation of a worn item: the worn models of both body forms and the colours and
// textures that replace the item's. Compared in every field.
class WornItemCustomisation final : public ItemCustomisation {
public:
    struct Outcome {
        bool complete = true;      // false: the record was short; the item's values were kept
        bool ignoredSlot = false;  // a colour or texture slot beyond the item's vector was skipped
    };

    // The item's values, then what the bytes change. Which ids follow depends on the item (its
    // second and third body models and second head model). Reads stay inside the buffer; a record
    // that ends early leaves the item's values.
    Outcome Decode(const ItemType& item, io::ByteReader& reader);

    bool Equals(const ItemCustomisation& other) const override;

    WornModels male;
    WornModels female;
    std::vector<std::uint16_t> recolourTo;
    std::vector<std::uint16_t> retextureTo;

private:
    void InitialiseFrom(const ItemType& item);
};

// Who a worn build serves: the player appearance with its worn-item cache and its palettes. Absent
// (null) for an owner that has gone. The owner's cache entries answer only to the owner's tag (the
// identity of the customisation built with, 0 for none): an item worn plain after being worn
// customised (or the reverse) is built again.
struct ItemModelOwner {
    ModelCache* cache = nullptr;
    const AppearanceColours* colours = nullptr;
    std::uint64_t tag = 0;
};

// The ground, interface and icon model of the item (level 4): from the owner's cache when one is
// given, else the item list's. Failed when the item has no model record (also for model id -1).
const LoadResult& BuildItemModel(const ItemType& item, const ModelBuildContext& context, util::AsyncModel& slot,
                                 const ItemModelOwner* owner = nullptr);
// The body models the item puts on a player of the form (level 2, merged further by the
// appearance): from the owner's worn-item cache, else the item list's. Ready with the slot left
// empty when the form wears nothing.
const LoadResult& BuildWornItemModel(const ItemType& item, const ModelBuildContext& context, util::AsyncModel& slot,
                                     bool female, const WornItemCustomisation* customisation, std::int32_t lightness,
                                     const ItemModelOwner* owner);
// The head models worn (level 2, not cached).
const LoadResult& BuildWornItemHeadModel(const ItemType& item, const ModelBuildContext& context,
                                         util::AsyncModel& slot, bool female,
                                         const WornItemCustomisation* customisation, std::int32_t lightness,
                                         const ItemModelOwner* owner);
// The male body models with the item's own colours, for attachments (level 4, not cached).
const LoadResult& BuildPlainWornItemModel(const ItemType& item, const ModelBuildContext& context,
                                          util::AsyncModel& slot);

// The worn models of an item list's items for player appearances. An item the list has not given
// yet (or does not have) keeps the part Pending.
class ItemListWornModels final : public WornItemModels {
public:
    explicit ItemListWornModels(ItemTypeList& items) : m_items(items) {}

    const LoadResult& BuildWornModel(std::int32_t itemId, bool head, const ModelBuildContext& context,
                                     util::AsyncModel& slot, bool female, const ItemCustomisation* customisation,
                                     std::int16_t lightness, const AppearanceColours* colours,
                                     ModelCache& wornItemCache) override;

private:
    ItemTypeList& m_items;
};

}  // namespace kor::config
