#pragma once

#include "content/kx5/LoadResult.h"
#include "core/SharedPtr.h"
#include "game/forgeline5/config/Definition.h"
#include "game/forgeline5/config/LargeDefinitionList.h"
#include "game/forgeline5/config/ModelCache.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kor::config {

class DefinitionManager;
class ItemTypeList;

// The models one body form wears for an item: three body models, two head models (-1 none) and an
// offset. Copied whole by the template merge and the appearance customisation.
struct WornModels {
    std::int32_t bodyModel0 = -1;
    std::int32_t bodyModel1 = -1;
    std::int32_t bodyModel2 = -1;
    std::int32_t headModel0 = -1;
    std::int32_t headModel1 = -1;
    std::array<float, 3> offset{0.0f, 0.0f, 0.0f};

    bool operator==(const WornModels&) const = default;
};

// The option words the program carries for items, by language index (0 English, 1 German, 2 French,
// 3 Brazilian Portuguese, 4 and 5 empty, 6 Spanish; any other index reads 0).
struct ItemOptionWords {
    std::string_view take;
    std::string_view examine;
    std::string_view drop;
    std::string_view discard;
    std::string_view combine;
};
const ItemOptionWords& GetItemOptionWords(std::int32_t language);

// One kind of item (config type 10, archive 19, 256 ids a group). Option k (1-based) sits at index
// k - 1; the same for the option values and stack-variant slots. Made by the item list's policy,
// decoded, finished and prepared there on the main thread, then only read.
class ItemType : public Definition {
public:
    static constexpr std::uint16_t kNone = 0xFFFF;

    // The defaults; an item of an item list starts with the list's default options.
    ItemType(DefinitionList* owner, std::int32_t id);

    // One opcode's payload; always Ready (an unknown opcode reads nothing).
    const LoadResult& Decode(io::ByteReader& reader, std::uint8_t opcode) override;
    // flagF set, then the opcode loop.
    const LoadResult& DecodeAll(io::ByteReader& reader) override;
    // A set byteG clears flagF.
    void PostDecode() override;

    // Merges one template pair into this item: mode 0 (A), 3 (D), 1 (B) or 2 (C); text is the option
    // word the mode writes into inventory option 5 (modes 1 to 3).
    void Combine(std::int32_t mode, const ItemType& templateItem, const ItemType& link, std::string_view text);
    // Removes the parameters whose types are restricted. A type not loaded (the manager not loaded or
    // without its parameter-type list, or no such type) stops the walk with Pending after removing
    // the keys collected before it. A map this item shares with another is copied first.
    const LoadResult& StripParams(DefinitionManager* manager);
    // The item shown for a stack of amount: the last variant slot whose threshold the amount reaches,
    // through the owning item list; this item when none does (or amount <= 1); null when the list
    // cannot give the variant.
    const ItemType* GetStackVariant(std::int64_t amount) const;

    std::array<std::string, 6> groundOptions;
    std::array<std::string, 5> inventoryOptions;
    std::string name;
    std::string textB;
    std::string textC;
    std::uint8_t restricted = 0;
    std::vector<std::int32_t> groundOptionValues;
    std::vector<std::int32_t> inventoryOptionValues;
    std::vector<std::int32_t> valueList;
    std::uint8_t stackMode = 0;  // 1 stackable
    std::uint8_t flagB = 1;
    std::uint8_t scatterOnGround = 0;
    std::int64_t value = 1;
    std::vector<std::int32_t> stackVariantIds;
    std::vector<std::int32_t> stackVariantThresholds;
    std::uint8_t byteD = 0;
    std::uint8_t flagE = 0;
    std::int32_t valueH = 100;
    std::uint8_t flagF = 0;
    std::uint8_t byteG = 0;
    std::uint8_t flagH = 0;
    std::uint8_t hasNameColour = 0;
    std::uint32_t nameColour = 0;
    std::uint16_t category = kNone;
    std::uint8_t flagK = 1;
    std::int32_t modelId = -1;
    std::vector<std::uint16_t> recolourFrom;
    std::vector<std::uint16_t> recolourTo;
    std::vector<std::uint16_t> retextureFrom;
    std::vector<std::uint16_t> retextureTo;
    std::int16_t ambient = 0;
    std::int16_t contrast = 0;
    std::uint8_t byteL = 0;
    std::array<float, 3> scale{0.0f, 0.0f, 0.0f};
    std::uint8_t hasScale = 0;
    std::uint16_t zoom = 2000;
    std::int16_t angleX = 0;
    std::int16_t angleY = 0;
    std::int16_t angleZ = 0;
    std::int32_t offsetX = 0;
    std::int32_t offsetY = 0;
    std::uint8_t byteM = 0xFF;
    std::uint8_t byteN = 0xFF;
    std::uint8_t byteO = 0xFF;
    WornModels wornMale;
    WornModels wornFemale;
    std::uint16_t linkA = kNone;
    std::uint16_t templateA = kNone;
    std::uint16_t linkB = kNone;
    std::uint16_t templateB = kNone;
    std::uint16_t linkC = kNone;
    std::uint16_t templateC = kNone;
    std::uint16_t linkD = kNone;
    std::uint16_t templateD = kNone;
    std::uint16_t countD = 0;
    std::string nameD;

private:
    // Opcodes 44 and 45: the pairs spread over the mask's set bits.
    static void SpreadPairs(std::uint16_t mask, std::vector<std::uint16_t>& from, std::vector<std::uint16_t>& to);
};

// The item list (config type 10): the large list over ItemType with the default option words of its
// language and the preparation step (template merges, then, without full content, the stripping
// of restricted items). A template or link that cannot be had, or that leads back to an item under
// preparation, makes the item answer Failed (reported once per item).
class ItemTypeList final : public LargeDefinitionList<ItemType> {
public:
    static constexpr std::int32_t kLruCapacity = 368;
    static constexpr std::int32_t kModelCapacity = 10;

    ItemTypeList(const GameRecord* game, const LanguageRecord* language, Kx5Client& content,
                 const ArchiveDescriptor& archive, const TypeDescriptor& type, const Setup& setup);

    const std::array<std::string, 6>& GetDefaultGroundOptions() const { return m_groundOptions; }
    const std::array<std::string, 5>& GetDefaultInventoryOptions() const { return m_inventoryOptions; }
    const ItemOptionWords& GetWords() const { return *m_words; }
    // The item models built without an owner of their own (cleared and aged with the list).
    ModelCache& GetModels() { return m_models; }

protected:
    const LoadResult& Prepare(const shared_ptr<ItemType>& item) override;

private:
    // The pair's template and link (the default item when the link is none); not Ready: the answer.
    const LoadResult& MergePair(ItemType& item, std::int32_t mode, std::uint16_t templateId, std::uint16_t linkId,
                                std::string_view text);
    // The answer for a template or link the lookup gave no item for: Pending while it loads, else
    // Failed (reported once per item).
    const LoadResult& Unavailable(const ItemType& item, std::uint16_t missing, const LoadResult& status);

    const ItemOptionWords* m_words;
    ModelCache& m_models;
    std::array<std::string, 6> m_groundOptions;
    std::array<std::string, 5> m_inventoryOptions;
    // The link of a pair without one: an item with the defaults.
    shared_ptr<ItemType> m_defaultItem;
    std::unordered_set<std::int32_t> m_reported;
};

}  // namespace kor::config

KOR_LARGE_DEFINITION_POOL(kor::config::ItemType);
