#pragma once

#include "content/kx5/LoadResult.h"
#include "core/SharedPtr.h"
#include "game/forgeline5/config/Definition.h"
#include "game/forgeline5/config/ModelBuilding.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kor::config {

class EffectAnimType;
struct GameplayDefaults;

// The player's palette choices for a model build, with the palettes of defaults file 3.
struct AppearanceColours {
    const GameplayDefaults* defaults = nullptr;
    std::span<const std::uint8_t> colourChoices;
    std::span<const std::uint8_t> materialChoices;
};

// The slot map of a u16 mask: as long as the highest set bit + 1 (0 for no bit); entry j is -1
// for a clear bit, else the number of set bits below j.
std::vector<std::int32_t> SlotMapOfMask(std::uint16_t mask);

// One selectable body part of a player's appearance (config type 3, archive 2): its models, head
// models and colour and texture replacements.
class BodyKitType : public Definition {
public:
    static constexpr std::uint8_t kModelLevel = 2;

    BodyKitType(DefinitionList* owner, std::int32_t id) : Definition(owner, id) {}
    // Opcodes 1 body part, 2 models, 3 hidden, 40/41 replacements, 44/45 slot maps, 60-64 head
    // models; others carry nothing.
    const LoadResult& Decode(io::ByteReader& reader, std::uint8_t opcode) override;

    // Starts (once) the build of the kit's body model into the slot: lightness is the caller's
    // parameter, colours the appearance's palette choices (none: no palettes). Failed when a model
    // record does not exist; an empty model list builds an empty model.
    const LoadResult& BuildModel(const ModelBuildContext& context, util::AsyncModel& slot, std::int32_t parameter,
                                 const AppearanceColours* colours) const;
    // The same for the head models; Ready with nothing built when every head model is -1.
    const LoadResult& BuildHeadModel(const ModelBuildContext& context, util::AsyncModel& slot,
                                     std::int32_t parameter, const AppearanceColours* colours) const;

    std::int32_t bodyPart = -1;
    std::vector<std::int32_t> models;
    std::array<std::int32_t, 5> headModels{-1, -1, -1, -1, -1};
    std::vector<std::uint16_t> recolourFrom;
    std::vector<std::uint16_t> recolourTo;
    std::vector<std::uint16_t> retextureFrom;
    std::vector<std::uint16_t> retextureTo;
    std::vector<std::int32_t> recolourSlots;
    std::vector<std::int32_t> retextureSlots;
    bool hidden = false;

private:
    const LoadResult& BuildKitModel(const ModelBuildContext& context, util::AsyncModel& slot, std::span<const std::int32_t> ids,
                            bool head, std::int32_t parameter, const AppearanceColours* colours) const;
};

// The model an effect animation shows, built at once on the main thread and kept in its list's
// model cache by the effect's id: the cached model (Ready), or an empty handle with status Pending
// while the renderer or the record is not ready, Failed when the record does not exist.
shared_ptr<graphics::AssetModel> BuildEffectModel(const EffectAnimType& effect, const ModelBuildContext& context,
                                                  const LoadResult*& status);

}  // namespace kor::config
