/*
 * Starts and tracks the building of item models: the item's own model, its worn body and head
 * models, and a plain worn form. The cached builders ask the cache first, and all of them then
 * check the slot, wait for the context, gather the model records, fill a build request and submit
 * the task. A Pending answer means the caller should ask again with the same slot.
 * WornItemCustomisation holds a replacement look read from a stream, which the worn builders use
 * in place of the item's blocks and colours. ItemListWornModels finds the item by id and leads
 * into the same path.
 */
#include "game/forgeline5/config/ItemModels.h"

#include "game/forgeline5/config/BodyKitType.h"
#include "game/forgeline5/config/Definition.h"
#include "game/forgeline5/config/ModelCache.h"

#include <array>
#include <cstdint>

namespace kor::config {
namespace {

constexpr std::uint8_t kOwnModelLevel = 4;
constexpr std::uint8_t kWornModelLevel = 2;
// Added to the item's ambient for its own model only: an ambient of 10 gives a lightness of 74.
// Worn builds add the caller's lightness instead.
constexpr std::int16_t kOwnLightnessBase = 64;

// The cast gives null when the item has no owner or the owner is another kind of list; the build
// then goes ahead without a cache. The cache stays the property of the list.
ModelCache* ItemListCache(const ItemType& item)
{
    auto* list = dynamic_cast<ItemTypeList*>(item.GetOwner());
    return list ? &list->GetModels() : nullptr;
}

// A customisation replaces the whole block, not single ids, which works because InitialiseFrom
// first copies the item's blocks into it. The reference points into the item or the customisation,
// so that object must outlive its use.
const WornModels& ChosenBlock(const ItemType& item, bool female, const WornItemCustomisation* customisation)
{
    if (female)
        return customisation ? customisation->female : item.wornFemale;
    return customisation ? customisation->male : item.wornMale;
}

// The first id goes in unchecked, so callers rule out -1 beforehand. The third counts only if
// there is a second: 10, -1, 30 gives just {10}.
std::vector<std::int32_t> WornBodyIds(const WornModels& block)
{
    std::vector<std::int32_t> ids{block.bodyModel0};
    if (block.bodyModel1 != -1) {
        ids.push_back(block.bodyModel1);
        if (block.bodyModel2 != -1)
            ids.push_back(block.bodyModel2);
    }
    return ids;
}

std::vector<std::int32_t> WornHeadIds(const WornModels& block)
{
    std::vector<std::int32_t> ids{block.headModel0};
    if (block.headModel1 != -1)
        ids.push_back(block.headModel1);
    return ids;
}

// Without an owner, its colours or their defaults, the request keeps the palettes it was made
// with.
void CopyOwnerPalettes(const ItemModelOwner* owner, graphics::ModelBuildRequest& request)
{
    if (owner && owner->colours && owner->colours->defaults)
        CopyPalettes(*owner->colours->defaults, owner->colours->colourChoices, owner->colours->materialChoices,
                     request);
}

// The records of a worn build; null when all are held and the caller goes on to the task.
const LoadResult* GatherWorn(const ModelBuildContext& context, const std::vector<std::int32_t>& ids,
                             std::vector<graphics::ModelRecord>& records)
{
    bool nothing = false;
    const LoadResult& files = GatherModelRecords(*context.content, ids, MissingRecord::Fails, records, nothing);
    return files.IsReady() ? nullptr : &files;
}

// Shared path of the worn body and head builds. Only body models are cached: for a head the cache
// pointer stays null, so both the lookup and the later AddPending are skipped.
const LoadResult& BuildWorn(const ItemType& item, bool head, const ModelBuildContext& context,
                            util::AsyncModel& slot, bool female, const WornItemCustomisation* customisation,
                            std::int32_t lightness, const ItemModelOwner* owner)
{
    ModelCache* cache = nullptr;
    std::uint64_t key = 0;
    std::uint64_t tag = 0;
    if (!head) {
        // The owner's cache comes with the owner's tag, while the item list's cache is used with
        // tag 0. The tag must be the same in Find and AddPending, or the entry would not be found
        // again.
        const bool own = owner && owner->cache;
        cache = own ? owner->cache : ItemListCache(item);
        tag = own ? owner->tag : 0;
        key = ItemModelKey(item.GetId(), female ? ItemModelForm::WornFemale : ItemModelForm::WornMale);
        if (cache && cache->Find(key, slot, tag) == ModelCache::Lookup::Pending)
            return LoadResult::Pending();
    }
    // Comes after the cache lookup, which is handed the same slot, and before the readiness check,
    // so a slot that already has an answer does not wait for the context.
    if (const LoadResult* held = CheckModelSlot(slot))
        return *held;
    if (!IsReadyToBuild(context))
        return LoadResult::Pending();

    const WornModels& block = ChosenBlock(item, female, customisation);
    // Having nothing to wear here is a valid outcome: the answer is Ready, and no task is started.
    if ((head ? block.headModel0 : block.bodyModel0) == -1)
        return LoadResult::Ready();
    const std::vector<std::int32_t> ids = head ? WornHeadIds(block) : WornBodyIds(block);
    std::vector<graphics::ModelRecord> records;
    if (const LoadResult* answer = GatherWorn(context, ids, records))
        return *answer;

    shared_ptr<graphics::ModelBuildTask> task =
        MakeModelBuildTask(context, ids, kDefinitionModelPriority, kWornModelLevel, 1, std::move(records));
    graphics::ModelBuildRequest& request = *task->GetRequestObject();
    // Every part gets the same offset, one copy per model id, so the list has to be as long as
    // ids.
    request.lateOffsets.assign(ids.size(), math::Vector3{block.offset[0], block.offset[1], block.offset[2]});
    // The From lists always come from the item; a customisation can only replace the To lists, and
    // an empty one falls back to the item's.
    request.recolourFrom = item.recolourFrom;
    request.recolourTo =
        customisation && !customisation->recolourTo.empty() ? customisation->recolourTo : item.recolourTo;
    request.retextureFrom = item.retextureFrom;
    request.retextureTo =
        customisation && !customisation->retextureTo.empty() ? customisation->retextureTo : item.retextureTo;
    CopyOwnerPalettes(owner, request);
    // The sum is worked out in 32 bits and then narrowed to 16, so it has to fit: lightness 70
    // with ambient 10 gives 80.
    request.lightness = static_cast<std::int16_t>(lightness + item.ambient);
    request.renderKey = item.GetId();
    // Registered before the task is submitted, so the cache knows of the build from the moment it
    // starts.
    if (cache)
        cache->AddPending(key, task, tag);
    return SubmitModelBuild(context, task, slot);
}

}  // namespace

// The form fills the upper 32 bits and the id the lower: form value 1 with id 500 gives
// 0x1000001F4. The id goes through an unsigned 32-bit cast because a negative one would otherwise
// be sign-extended over the form.
std::uint64_t ItemModelKey(std::int32_t itemId, ItemModelForm form)
{
    return (static_cast<std::uint64_t>(form) << 32) | static_cast<std::uint32_t>(itemId);
}

// Also fixes the length of the To lists, and with it the slot numbers that Decode can store into.
void WornItemCustomisation::InitialiseFrom(const ItemType& item)
{
    male = item.wornMale;
    female = item.wornFemale;
    recolourTo = item.recolourTo;
    retextureTo = item.retextureTo;
}

// Starts from the item's look and overwrites what the flag bits announce: 0x1 body models, 0x2
// head models, 0x4 colours, 0x8 textures. The parts follow in that order, and the item must be the
// one the data was written for, since its blocks decide how many ids are in the stream.
WornItemCustomisation::Outcome WornItemCustomisation::Decode(const ItemType& item, io::ByteReader& reader)
{
    InitialiseFrom(item);
    Outcome outcome;
    const std::uint8_t flags = reader.ReadUInt8();
    if (flags & 0x1) {
        male.bodyModel0 = ReadSmartId(reader);
        female.bodyModel0 = ReadSmartId(reader);
        // The pair is present if either sex has a second model on the item. With -1 for male and
        // 20 for female, both ids are still read, male first.
        if (item.wornMale.bodyModel1 != -1 || item.wornFemale.bodyModel1 != -1) {
            male.bodyModel1 = ReadSmartId(reader);
            female.bodyModel1 = ReadSmartId(reader);
        }
        if (item.wornMale.bodyModel2 != -1 || item.wornFemale.bodyModel2 != -1) {
            male.bodyModel2 = ReadSmartId(reader);
            female.bodyModel2 = ReadSmartId(reader);
        }
    }
    if (flags & 0x2) {
        male.headModel0 = ReadSmartId(reader);
        female.headModel0 = ReadSmartId(reader);
        if (item.wornMale.headModel1 != -1 || item.wornFemale.headModel1 != -1) {
            male.headModel1 = ReadSmartId(reader);
            female.headModel1 = ReadSmartId(reader);
        }
    }
    // A slot number beyond the list changes nothing but is noted in the outcome. Its value has
    // been read by then, so the stream stays in step.
    auto store = [&outcome](std::vector<std::uint16_t>& to, unsigned slotNumber, std::uint16_t value) {
        if (slotNumber < to.size())
            to[slotNumber] = value;
        else
            outcome.ignoredSlot = true;
    };
    if (flags & 0x4) {
        // Four slot numbers of 4 bits each, lowest first, where 15 means no colour follows. For
        // 0xFF20 two colours are read, the first for slot 0 and the second for slot 2.
        const std::uint16_t slots = reader.ReadUInt16();
        for (unsigned shift = 0; shift < 16 && !reader.HasFailed(); shift += 4) {
            const unsigned slotNumber = (slots >> shift) & 0xFu;
            if (slotNumber != 15) {
                const std::uint16_t colour = reader.ReadUInt16();
                if (!reader.HasFailed())
                    store(recolourTo, slotNumber, colour);
            }
        }
    }
    if (flags & 0x8) {
        // The same scheme with two slot numbers in one byte: 0xF1 is followed by one texture, for
        // slot 1.
        const std::uint8_t slots = reader.ReadUInt8();
        for (unsigned shift = 0; shift < 8 && !reader.HasFailed(); shift += 4) {
            const unsigned slotNumber = (slots >> shift) & 0xFu;
            if (slotNumber != 15) {
                const std::uint16_t texture = reader.ReadUInt16();
                if (!reader.HasFailed())
                    store(retextureTo, slotNumber, texture);
            }
        }
    }
    if (reader.HasFailed()) {
        // Undoes all that was stored so far, so a stream that ends early leaves the item's normal
        // look and not a mixture.
        InitialiseFrom(item);
        outcome.complete = false;
    }
    return outcome;
}

// The cast gives null for another kind of customisation, which then counts as unequal.
bool WornItemCustomisation::Equals(const ItemCustomisation& other) const
{
    const auto* that = dynamic_cast<const WornItemCustomisation*>(&other);
    return that && male == that->male && female == that->female && recolourTo == that->recolourTo &&
           retextureTo == that->retextureTo;
}

// Uses the owner's cache if there is one, otherwise the item list's, and passes no tag to either.
// Palettes come from the owner, but no customisation plays a part.
const LoadResult& BuildItemModel(const ItemType& item, const ModelBuildContext& context, util::AsyncModel& slot,
                                 const ItemModelOwner* owner)
{
    ModelCache* cache = owner && owner->cache ? owner->cache : ItemListCache(item);
    const std::uint64_t key = ItemModelKey(item.GetId(), ItemModelForm::Own);
    if (cache && cache->Find(key, slot) == ModelCache::Lookup::Pending)
        return LoadResult::Pending();
    if (const LoadResult* held = CheckModelSlot(slot))
        return *held;
    if (!IsReadyToBuild(context))
        return LoadResult::Pending();
    // Unlike a worn build, where a missing first model is Ready, an item without its own model is
    // a failure.
    if (item.modelId == -1)
        return LoadResult::Failed();

    const std::array<std::int32_t, 1> ids{item.modelId};
    std::vector<graphics::ModelRecord> records;
    bool nothing = false;
    const LoadResult& files = GatherModelRecords(*context.content, ids, MissingRecord::Fails, records, nothing);
    if (!files.IsReady())
        return files;

    shared_ptr<graphics::ModelBuildTask> task =
        MakeModelBuildTask(context, ids, kDefinitionModelPriority, kOwnModelLevel, 1, std::move(records));
    graphics::ModelBuildRequest& request = *task->GetRequestObject();
    // Without a scale of its own the item leaves the request's initial scale in place.
    if (item.hasScale)
        request.scale = math::Vector3{item.scale[0], item.scale[1], item.scale[2]};
    request.recolourFrom = item.recolourFrom;
    request.recolourTo = item.recolourTo;
    request.retextureFrom = item.retextureFrom;
    request.retextureTo = item.retextureTo;
    CopyOwnerPalettes(owner, request);
    request.lightness = static_cast<std::int16_t>(item.ambient + kOwnLightnessBase);
    request.renderKey = item.GetId();
    if (cache)
        cache->AddPending(key, task);
    return SubmitModelBuild(context, task, slot);
}

// May be cached under the sex and the owner's tag, so repeated calls for one look can share a
// build.
const LoadResult& BuildWornItemModel(const ItemType& item, const ModelBuildContext& context, util::AsyncModel& slot,
                                     bool female, const WornItemCustomisation* customisation, std::int32_t lightness,
                                     const ItemModelOwner* owner)
{
    return BuildWorn(item, false, context, slot, female, customisation, lightness, owner);
}

// Never goes through a cache, not even the owner's; the result is held only by the slot.
const LoadResult& BuildWornItemHeadModel(const ItemType& item, const ModelBuildContext& context,
                                         util::AsyncModel& slot, bool female,
                                         const WornItemCustomisation* customisation, std::int32_t lightness,
                                         const ItemModelOwner* owner)
{
    return BuildWorn(item, true, context, slot, female, customisation, lightness, owner);
}

// Builds the male block as the item defines it, with no customisation, palettes or cache, and with
// the item's ambient as the whole lightness. It uses the level of the item's own model, not the
// worn one.
const LoadResult& BuildPlainWornItemModel(const ItemType& item, const ModelBuildContext& context,
                                          util::AsyncModel& slot)
{
    if (const LoadResult* held = CheckModelSlot(slot))
        return *held;
    if (!IsReadyToBuild(context))
        return LoadResult::Pending();
    const WornModels& block = item.wornMale;
    if (block.bodyModel0 == -1)
        return LoadResult::Ready();
    const std::vector<std::int32_t> ids = WornBodyIds(block);
    std::vector<graphics::ModelRecord> records;
    if (const LoadResult* answer = GatherWorn(context, ids, records))
        return *answer;

    shared_ptr<graphics::ModelBuildTask> task =
        MakeModelBuildTask(context, ids, kDefinitionModelPriority, kOwnModelLevel, 1, std::move(records));
    graphics::ModelBuildRequest& request = *task->GetRequestObject();
    request.lateOffsets.assign(ids.size(), math::Vector3{block.offset[0], block.offset[1], block.offset[2]});
    request.recolourFrom = item.recolourFrom;
    request.recolourTo = item.recolourTo;
    request.retextureFrom = item.retextureFrom;
    request.retextureTo = item.retextureTo;
    request.lightness = item.ambient;
    request.renderKey = item.GetId();
    return SubmitModelBuild(context, task, slot);
}

const LoadResult& ItemListWornModels::BuildWornModel(std::int32_t itemId, bool head, const ModelBuildContext& context,
                                                     util::AsyncModel& slot, bool female,
                                                     const ItemCustomisation* customisation, std::int16_t lightness,
                                                     const AppearanceColours* colours, ModelCache& wornItemCache)
{
    // An item that isn't there yet is answered with Pending, so the caller tries again.
    const shared_ptr<ItemType>& item = m_items.Get(itemId);
    if (!item)
        return LoadResult::Pending();
    // Null for no customisation or one of another kind; the item's own look is then built.
    const auto* worn = dynamic_cast<const WornItemCustomisation*>(customisation);
    // The customisations of one look stay alive while its cache entries do (a new look clears the
    // cache), so the record's address tells them apart.
    const ItemModelOwner owner{&wornItemCache, colours, reinterpret_cast<std::uintptr_t>(customisation)};
    return head ? BuildWornItemHeadModel(*item, context, slot, female, worn, lightness, &owner)
                : BuildWornItemModel(*item, context, slot, female, worn, lightness, &owner);
}

}  // namespace kor::config
