/*
 * Decodes item definitions from opcode data and completes those that are built from other items.
 * Decode fills the fields one opcode at a time, and PostDecode then settles a flag that depends on
 * another field. Prepare looks for template ids, fetches the template and the linked item through
 * the list, and has Combine copy the fields of both into the item. Once the merges are done,
 * Prepare strips restricted items down when the list lacks full content. A template or link that
 * is still loading makes the whole step pending, while one that cannot be had is logged once for
 * the item and fails it.
 */
#include "game/forgeline5/config/ItemType.h"

#include "core/log/Logger.h"
#include "game/forgeline5/config/ClientRecords.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/SmallDefinitionTypes.h"

#include <limits>
#include <memory>
#include <string>

namespace kor::config {

namespace {

constexpr ItemOptionWords kItemOptionWords[7] = {
    {"Take", "Examine", "Drop", "Discard", "Combine"},
    {"Nehmen", "Untersuchen", "Fallen lassen", "Ablegen", "Kombinieren"},
    {"Prendre", "Examiner", "Poser", "Jeter", "Combiner"},
    {"Pegar", "Examinar", "Largar", "Descartar", "Combinar"},
    {"", "", "", "", ""},
    {"", "", "", "", ""},
    {"Agarrar", "Examinar", "Dejar", "Descartar", "Combinar"},
};

// A u16 read as the signed 16 bits it stores.
std::int16_t ReadItemI16(io::ByteReader& reader)
{
    return static_cast<std::int16_t>(reader.ReadUInt16());
}

// A u8 count, then that many (from, to) pairs of u16.
void ReadItemPairs(io::ByteReader& reader, std::vector<std::uint16_t>& from, std::vector<std::uint16_t>& to)
{
    const std::uint8_t count = reader.ReadUInt8();
    // Each pair takes four bytes, so a count of 3 needs 12. Checking before the vectors are sized
    // leaves the earlier pairs untouched when the data is too short.
    if (static_cast<std::size_t>(count) * 4 > reader.Remaining()) {
        reader.MarkFailed();
        return;
    }
    from.assign(count, 0);
    to.assign(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        from[i] = reader.ReadUInt16();
        to[i] = reader.ReadUInt16();
    }
}

float ReadOffsetPart(io::ByteReader& reader)
{
    // The signed byte is stored in units of four, which gives offsets from -512 to 508.
    return static_cast<float>(reader.ReadInt8() * 4);
}

// The link's value over its count (-1 for 0xFFFF). A count of 0 divides nothing and keeps the value;
// the one quotient a signed 64-bit value cannot hold (the smallest value over -1) saturates.
std::int64_t DivideByCount(std::int64_t value, std::uint16_t count)
{
    if (count == 0)
        return value;
    // 0xFFFF stands for -1, so the quotient is the negated value. Negating the smallest 64-bit
    // value would overflow, hence the separate case.
    if (count == ItemType::kNone)
        return value == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : -value;
    return value / count;
}

}  // namespace

// An index outside 0 to 6 gets the words of row 0. The reference is to static data, so a list can
// keep its address for its whole life.
const ItemOptionWords& GetItemOptionWords(std::int32_t language)
{
    return kItemOptionWords[language >= 0 && language < 7 ? language : 0];
}

ItemType::ItemType(DefinitionList* owner, std::int32_t id) : Definition(owner, id)
{
    // The list's default options go in before decoding, so an option opcode replaces just its own
    // slot and the others keep their defaults. With an owner of another type the members stay as
    // declared.
    if (const auto* list = dynamic_cast<const ItemTypeList*>(owner)) {
        groundOptions = list->GetDefaultGroundOptions();
        inventoryOptions = list->GetDefaultInventoryOptions();
    }
}

const LoadResult& ItemType::DecodeAll(io::ByteReader& reader)
{
    // Must be set before the opcodes run, because opcode 15 clears it.
    flagF = 1;
    return DecodeOpcodes(*this, reader);
}

// Runs on the finished fields, so a nonzero byteG clears flagF wherever opcode 96 stood in the
// data.
void ItemType::PostDecode()
{
    if (byteG != 0)
        flagF = 0;
}

// Moves tightly packed pairs to the slots named by the set bits of the mask. Mask 0b1011 with
// three pairs gives four slots: the pairs land in 0, 1 and 3, and slot 2 holds 0xFFFF. A mask of 0
// empties both vectors. The pairs must have been read already, so opcodes 40 and 41 have to come
// before 44 and 45 in the data.
void ItemType::SpreadPairs(std::uint16_t mask, std::vector<std::uint16_t>& from, std::vector<std::uint16_t>& to)
{
    // The length is the highest set bit plus one, so there are no slots after the last one in use.
    std::size_t length = 0;
    for (std::size_t bit = 0; bit < 16; ++bit)
        if (mask & (1u << bit))
            length = bit + 1;
    std::vector<std::uint16_t> newFrom(length, 0xFFFF);
    std::vector<std::uint16_t> newTo(length, 0xFFFF);
    std::size_t next = 0;
    for (std::size_t bit = 0; bit < length; ++bit) {
        if (!(mask & (1u << bit)))
            continue;
        // Set bits beyond the pairs read keep 0xFFFF.
        if (next < from.size() && next < to.size()) {
            newFrom[bit] = from[next];
            newTo[bit] = to[next];
        }
        // Counts set bits even when no pair is left, which keeps each pair tied to the order of
        // its bit.
        ++next;
    }
    from = std::move(newFrom);
    to = std::move(newTo);
}

// Applies one opcode to the fields. Fields whose opcode does not occur keep what they had, so the
// values set by the constructor and DecodeAll serve as defaults, and a repeated opcode overwrites
// the earlier value.
const LoadResult& ItemType::Decode(io::ByteReader& reader, std::uint8_t opcode)
{
    switch (opcode) {
    case 1: modelId = ReadSmartId(reader); break;
    case 2: reader.ReadString(name); break;
    case 3: reader.ReadString(textB); break;
    case 4: zoom = reader.ReadUInt16(); break;
    case 5: angleX = ReadItemI16(reader); break;
    case 6: angleY = ReadItemI16(reader); break;
    case 7:
    case 8: {
        std::int32_t offset = reader.ReadUInt16();
        // Unsigned 16-bit values above 32767 are the negative half: 65535 becomes -1 and 32768
        // becomes -32768.
        if (offset > 32767)
            offset -= 65536;
        (opcode == 7 ? offsetX : offsetY) = offset;
        break;
    }
    // stackMode is set to 1 here, to 2 by opcode 165 and to 0 by opcode 178. The last of them in
    // the data decides.
    case 11: stackMode = 1; break;
    // Shares its field with opcode 181, which reads 64 bits for values that do not fit in 32.
    case 12: value = reader.ReadInt32(); break;
    case 13: byteM = reader.ReadUInt8(); break;
    case 14: byteN = reader.ReadUInt8(); break;
    case 15: flagF = 0; break;
    case 16: restricted = 1; break;
    case 23: wornMale.bodyModel0 = ReadSmartId(reader); break;
    case 24: wornMale.bodyModel1 = ReadSmartId(reader); break;
    case 25: wornFemale.bodyModel0 = ReadSmartId(reader); break;
    case 26: wornFemale.bodyModel1 = ReadSmartId(reader); break;
    case 27: byteO = reader.ReadUInt8(); break;
    case 30: case 31: case 32: case 33: case 34:
        reader.ReadString(groundOptions[opcode - 30]);
        break;
    case 35: case 36: case 37: case 38: case 39:
        reader.ReadString(inventoryOptions[opcode - 35]);
        break;
    case 40: ReadItemPairs(reader, recolourFrom, recolourTo); break;
    case 41: ReadItemPairs(reader, retextureFrom, retextureTo); break;
    // A length byte and that many bytes are passed over, so that the next opcode is read from the
    // right place.
    case 42: reader.Skip(reader.ReadUInt8()); break;
    case 43:
        nameColour = reader.ReadUInt32();
        hasNameColour = 1;
        break;
    case 44:
    case 45: {
        const std::uint16_t mask = reader.ReadUInt16();
        // After a failed read the mask means nothing, and spreading by it would destroy the pairs
        // already read.
        if (reader.HasFailed())
            break;
        if (opcode == 44)
            SpreadPairs(mask, recolourFrom, recolourTo);
        else
            SpreadPairs(mask, retextureFrom, retextureTo);
        break;
    }
    case 65: flagE = 1; break;
    case 69: valueH = reader.ReadInt32(); break;
    case 78: wornMale.bodyModel2 = ReadSmartId(reader); break;
    case 79: wornFemale.bodyModel2 = ReadSmartId(reader); break;
    case 90: wornMale.headModel0 = ReadSmartId(reader); break;
    case 91: wornFemale.headModel0 = ReadSmartId(reader); break;
    case 92: wornMale.headModel1 = ReadSmartId(reader); break;
    case 93: wornFemale.headModel1 = ReadSmartId(reader); break;
    case 94: category = reader.ReadUInt16(); break;
    case 95: angleZ = ReadItemI16(reader); break;
    case 96: byteG = reader.ReadUInt8(); break;
    case 97: linkA = reader.ReadUInt16(); break;
    case 98: templateA = reader.ReadUInt16(); break;
    case 100: case 101: case 102: case 103: case 104: case 105: case 106: case 107: case 108: case 109: {
        // The first of these opcodes sizes both vectors to ten slots. Slots without an opcode keep
        // threshold 0, which GetStackVariant reads as unused.
        if (stackVariantIds.empty()) {
            stackVariantIds.assign(10, 0);
            stackVariantThresholds.assign(10, 0);
        }
        stackVariantIds[opcode - 100] = reader.ReadUInt16();
        stackVariantThresholds[opcode - 100] = reader.ReadUInt16();
        break;
    }
    case 110:
    case 111:
    case 112:
        // The first axis to arrive sets all three to 1, so axes without an opcode stay unscaled.
        // The stored unit is 1/128: 128 gives 1.0 and 192 gives 1.5.
        if (!hasScale) {
            scale = {1.0f, 1.0f, 1.0f};
            hasScale = 1;
        }
        scale[opcode - 110] = static_cast<float>(reader.ReadUInt16()) / 128.0f;
        break;
    case 113: ambient = reader.ReadInt8(); break;
    case 114: contrast = static_cast<std::int16_t>(reader.ReadInt8() * 5); break;
    case 115: byteD = reader.ReadUInt8(); break;
    case 121: linkB = reader.ReadUInt16(); break;
    case 122: templateB = reader.ReadUInt16(); break;
    case 125:
    case 126: {
        WornModels& worn = opcode == 125 ? wornMale : wornFemale;
        for (float& part : worn.offset)
            part = ReadOffsetPart(reader);
        break;
    }
    case 131: reader.ReadString(textC); break;
    case 132: {
        const std::uint8_t count = reader.ReadUInt8();
        // Each entry takes two bytes. The check comes before the list is sized, so a count larger
        // than the data fails the read and leaves valueList as it was.
        if (static_cast<std::size_t>(count) * 2 > reader.Remaining()) {
            reader.MarkFailed();
            break;
        }
        valueList.assign(count, 0);
        for (std::int32_t& entry : valueList)
            entry = reader.ReadUInt16();
        break;
    }
    case 134: byteL = reader.ReadUInt8(); break;
    case 139: linkC = reader.ReadUInt16(); break;
    case 140: templateC = reader.ReadUInt16(); break;
    case 142: case 143: case 144: case 145: case 146:
        // Six slots are made but these opcodes reach the first five, so the sixth stays at -1, as
        // does any slot without an opcode.
        if (groundOptionValues.empty())
            groundOptionValues.assign(6, -1);
        groundOptionValues[opcode - 142] = reader.ReadUInt16();
        break;
    case 150: case 151: case 152: case 153: case 154:
        if (inventoryOptionValues.empty())
            inventoryOptionValues.assign(5, -1);
        inventoryOptionValues[opcode - 150] = reader.ReadUInt16();
        break;
    case 156: flagB = 0; break;
    case 157: scatterOnGround = 1; break;
    case 161: linkD = reader.ReadUInt16(); break;
    case 162: templateD = reader.ReadUInt16(); break;
    case 163: countD = reader.ReadUInt16(); break;
    case 164: reader.ReadString(nameD); break;
    case 165: stackMode = 2; break;
    case 167: flagH = 1; break;
    case 168: flagK = 0; break;
    case 178: stackMode = 0; break;
    case 181: value = reader.ReadInt64(); break;
    case 249: DecodeParams(reader); break;
    default: break;
    }
    return DecodedReady();
}

// Overwrites this item with fields from two others. The model and view come from the template, the
// name and restricted from the link, and the rest depends on the mode. Mode 0 makes a stackable
// form, mode 3 makes a part worth a share of the link, and modes 1 and 2 make a worthless copy
// that keeps the link's worn models and options.
void ItemType::Combine(std::int32_t mode, const ItemType& templateItem, const ItemType& link, std::string_view text)
{
    modelId = templateItem.modelId;
    zoom = templateItem.zoom;
    angleX = templateItem.angleX;
    angleY = templateItem.angleY;
    angleZ = templateItem.angleZ;
    offsetX = templateItem.offsetX;
    offsetY = templateItem.offsetY;
    name = link.name;
    restricted = link.restricted;
    // In mode 0 the item looks wholly like its template. In the other modes it has the template's
    // shape in the link's colours.
    const ItemType& colours = mode == 0 ? templateItem : link;
    recolourFrom = colours.recolourFrom;
    recolourTo = colours.recolourTo;
    retextureFrom = colours.retextureFrom;
    retextureTo = colours.retextureTo;

    if (mode == 0) {
        value = link.value;
        stackMode = 1;
        // The link passes its flagF on unless its flagH is set, which forces 0.
        flagF = link.flagH == 0 ? link.flagF : 0;
        return;
    }
    if (mode == 3) {
        name = nameD;
        // A link worth 1000 with a countD of 30 gives 33, as the division drops the remainder. The
        // count is the link's own, not this item's.
        value = DivideByCount(link.value, link.countD);
        stackMode = 1;
        flagE = link.flagE;
        flagF = link.flagF;
        category = templateItem.category;
        groundOptionValues = templateItem.groundOptionValues;
        inventoryOptionValues = templateItem.inventoryOptionValues;
        // The default options filled in by the constructor must go as well, so all slots are
        // cleared before slots 0 and 4 are set.
        for (std::string& option : inventoryOptions)
            option.clear();
        inventoryOptions[0] = GetItemOptionWords(GetLanguageIndex(GetOwner())).combine;
        inventoryOptions[4] = text;
        return;
    }
    value = 0;
    flagF = 0;
    stackMode = link.stackMode;
    byteM = link.byteM;
    byteN = link.byteN;
    byteO = link.byteO;
    wornMale = link.wornMale;
    wornFemale = link.wornFemale;
    category = link.category;
    byteD = link.byteD;
    groundOptions = link.groundOptions;
    inventoryOptions = link.inventoryOptions;
    // Must follow the copy of the link's options, which would otherwise overwrite this slot.
    inventoryOptions[4] = text;
    ParamsSlot() = link.GetParams();
    flagK = 0;
}

// Removes the parameters whose type has its flag set. A type that cannot be had stops the search
// with a Pending answer, but the keys found up to then are still removed, so a repeated call goes
// on with what remains.
const LoadResult& ItemType::StripParams(DefinitionManager* manager)
{
    shared_ptr<ParamMap>& params = ParamsSlot();
    if (!params || params->Size() == 0)
        return LoadResult::Ready();
    DefinitionCachePolicy<ParamType>* types = nullptr;
    if (manager && manager->GetState() == DefinitionManager::kLoaded)
        if (DefinitionList* list = manager->GetList(11))
            types = list->GetPolicyOf<ParamType>();
    // A map shared with another definition (the link's of a merge) is not changed under it.
    const auto own = [&params] {
        if (params.UseCount() > 1)
            params = MakeShared<ParamMap>(*params);
        return params.Get();
    };
    // Keys are gathered first and erased afterwards, since erasing during the loop would change
    // the entries being walked.
    std::vector<std::int32_t> collected;
    const LoadResult* answer = &LoadResult::Ready();
    for (const ParamMap::Entry& entry : params->Entries()) {
        const ParamType* type = types ? types->Get(entry.first).Get() : nullptr;
        if (!type) {
            answer = &LoadResult::Pending();
            break;
        }
        if (type->GetFlag())
            collected.push_back(entry.first);
    }
    if (!collected.empty()) {
        ParamMap* map = own();
        for (std::int32_t key : collected)
            map->Erase(key);
    }
    // The emptied map is dropped only after a complete pass. A Pending answer keeps the handle as
    // it is.
    if (answer->IsReady() && params->Size() == 0)
        params = nullptr;
    return *answer;
}

// Picks the item that stands for a stack of this size. The last slot whose threshold is reached
// wins, not the one with the highest threshold: with 2, 3, 4 and 5, an amount of 4 takes the third
// slot. Amounts up to 1, and stacks below every threshold, give the item itself. Null means that a
// variant was chosen but could not be had, so callers need a fallback.
const ItemType* ItemType::GetStackVariant(std::int64_t amount) const
{
    if (stackVariantIds.empty() || amount <= 1)
        return this;
    std::int32_t candidate = -1;
    for (std::size_t slot = 0; slot < stackVariantIds.size() && slot < stackVariantThresholds.size(); ++slot) {
        const std::int32_t threshold = stackVariantThresholds[slot];
        if (threshold != 0 && amount >= threshold)
            candidate = stackVariantIds[slot];
    }
    if (candidate == -1)
        return this;
    auto* list = dynamic_cast<ItemTypeList*>(GetOwner());
    return list ? list->Get(candidate).Get() : nullptr;
}

ItemTypeList::ItemTypeList(const GameRecord* game, const LanguageRecord* language, Kx5Client& content,
                           const ArchiveDescriptor& archive, const TypeDescriptor& type, const Setup& setup)
    : LargeDefinitionList(game, language, content, archive, type, setup),
      m_words(&GetItemOptionWords(GetLanguageIndex(this))),
      m_models(AddObjectCache(std::make_unique<ModelCache>(kModelCapacity)))
{
    // These become the starting options of each item made for this list, and the options Prepare
    // puts back on restricted items.
    m_groundOptions[2] = m_words->take;
    m_groundOptions[5] = m_words->examine;
    m_inventoryOptions[4] = m_words->drop;
}

const LoadResult& ItemTypeList::Unavailable(const ItemType& item, std::uint16_t missing, const LoadResult& status)
{
    // Still loading: asked again later. Anything else (no such item, a cycle) will not change.
    if (status.IsPending())
        return status;
    // The insert succeeds once for each id, so repeated requests for a broken item write one
    // warning and then just fail.
    if (!m_reported.insert(item.GetId()).second)
        return LoadResult::Failed();
    core::Logger::Get().Write("item " + std::to_string(item.GetId()) + ": template or link " +
                                  std::to_string(missing) + " cannot be had or leads back to the item",
                              kLogWarning);
    return LoadResult::Failed();
}

// Fetches the template first and then the link, and changes the item only when both are at hand,
// so a pending or failed lookup leaves it as it was before this merge.
const LoadResult& ItemTypeList::MergePair(ItemType& item, std::int32_t mode, std::uint16_t templateId,
                                          std::uint16_t linkId, std::string_view text)
{
    const LoadResult* status = nullptr;
    // Copies: a later lookup may move what the policy holds.
    const shared_ptr<ItemType> templateItem = Get(templateId, &status);
    if (!templateItem)
        return Unavailable(item, templateId, *status);
    shared_ptr<ItemType> link;
    if (linkId == ItemType::kNone) {
        // An item with a template but no link is merged with a default item of id -1, built on
        // first need and kept for later merges.
        if (!m_defaultItem)
            m_defaultItem = MakeDefinition<ItemType>(*this, -1);
        link = m_defaultItem;
    } else {
        link = Get(linkId, &status);
        if (!link)
            return Unavailable(item, linkId, *status);
    }
    item.Combine(mode, *templateItem, *link, text);
    return LoadResult::Ready();
}

const LoadResult& ItemTypeList::Prepare(const shared_ptr<ItemType>& handle)
{
    ItemType& item = *handle;
    struct Pair {
        std::uint16_t ItemType::*templateId;
        std::uint16_t ItemType::*linkId;
        std::int32_t mode;
        std::string_view text;
    };
    // The merges run in this order, and each overwrites fields of the one before. The text is the
    // word Combine puts into the last inventory slot; mode 0 returns before using it.
    const Pair pairs[] = {
        {&ItemType::templateA, &ItemType::linkA, 0, {}},
        {&ItemType::templateD, &ItemType::linkD, 3, m_words->drop},
        {&ItemType::templateB, &ItemType::linkB, 1, m_words->discard},
        {&ItemType::templateC, &ItemType::linkC, 2, m_words->discard},
    };
    for (const Pair& pair : pairs) {
        if (item.*pair.templateId == ItemType::kNone)
            continue;
        // A merge that is pending or failed ends the preparation with its status, so the steps
        // below see completed merges.
        const LoadResult& merged = MergePair(item, pair.mode, item.*pair.templateId, item.*pair.linkId, pair.text);
        if (!merged.IsReady())
            return merged;
    }
    // Has to come after the merges, because Combine takes restricted from the link: an item can
    // become restricted through the item it is built from.
    if (HasFullContent() || item.restricted == 0)
        return LoadResult::Ready();
    item.byteD = 0;
    item.groundOptions = m_groundOptions;
    item.inventoryOptions = m_inventoryOptions;
    item.flagE = 0;
    item.valueList.clear();
    item.flagF = 0;
    item.StripParams(GetManager());
    return LoadResult::Ready();
}

}  // namespace kor::config
