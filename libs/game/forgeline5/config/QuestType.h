#pragma once

#include "game/forgeline5/config/Definition.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kor::config {

class DefinitionSource;
class VariableProvider;

// A tile coordinate of a quest (level -1 for none).
struct QuestTile {
    std::int32_t level = -1;
    std::int32_t x = 0;
    std::int32_t z = 0;
    // -1 gives level -1, x 0, z 0; else level = bits 28-29, x = bits 14-27, z = bits 0-13.
    static QuestTile Unpack(std::int32_t packed);
};

// One skill of the player as the requirement check sees it: its stored level, and its live level
// when that is valid.
struct QuestSkill {
    std::int32_t level = 0;
    std::int32_t liveLevel = 0;
    bool liveValid = false;
};

// Quest definition (config type 35): names, progress variables, points, locations, requirements.
class QuestType : public Definition {
public:
    struct Progress {
        std::int32_t id = 0;
        std::int32_t start = 0;
        std::int32_t end = 0;
    };
    struct Requirement {
        std::int32_t id = 0;
        std::int32_t minimum = 0;
        std::int32_t maximum = 0;
        std::string description;
    };
    struct SkillRequirement {
        std::int32_t skill = 0;
        std::int32_t level = 0;
    };

    QuestType(DefinitionList* owner, std::int32_t id) : Definition(owner, id) {}
    const LoadResult& Decode(io::ByteReader& reader, std::uint8_t opcode) override;
    const LoadResult& DecodeAll(io::ByteReader& reader) override;
    // An empty list name becomes the name.
    void PostDecode() override;

    // Some progress variable (then varbit) at or above its start value.
    bool IsStarted(const VariableProvider& provider, DefinitionSource& source) const;
    // Some progress variable (then varbit) at or above its end value.
    bool IsCompleted(const VariableProvider& provider, DefinitionSource& source) const;
    // Points, skills (the lower live level unless storedOnly), prerequisite quests completed,
    // variables and varbits within their ranges. A skill index outside skills reads level 0.
    bool MeetsRequirements(const VariableProvider& provider, DefinitionSource& source,
                           const std::vector<QuestSkill>& skills, bool storedOnly) const;

    std::string name;
    std::string listName;
    std::vector<Progress> progressVariables;
    std::vector<Progress> progressVarbits;
    std::int32_t settingT = -1;
    std::int32_t settingU = 0;
    std::int32_t settingV = 0;
    bool flagW = false;
    std::int32_t points = 0;
    std::vector<QuestTile> locations;
    QuestTile location;
    std::vector<std::int32_t> prerequisites;
    std::vector<SkillRequirement> skillRequirements;
    std::int32_t requiredPoints = 0;
    std::int32_t settingX = -1;
    std::vector<Requirement> variableRequirements;
    std::vector<Requirement> varbitRequirements;

private:
    bool Reached(const VariableProvider& provider, DefinitionSource& source, bool end) const;
};

}  // namespace kor::config
