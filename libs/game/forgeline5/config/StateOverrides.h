#pragma once

#include "core/io/ByteReader.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kor::config {

class DefinitionSource;
class VariableProvider;

// The value of a state or transform variable: the varbit's when varbit is not -1, else the value of
// variable domain 0's variable varp when varp is not -1 (a value that is not an integer reads -1);
// nothing with neither. Definitions not loaded are answered as the provider answers for none.
std::optional<std::int32_t> ReadStateVariable(std::int32_t varbit, std::int32_t varp, const VariableProvider& provider,
                                              DefinitionSource& source);

// The variable-state block of NPC and scenery definitions: a variable, a default value and five
// lists of overrides that apply while the variable's value lies in an entry's range (ends included).
struct StateOverrides {
    struct BodyModel {
        std::int32_t low, high, slot, model;
        float offsetX, offsetY, offsetZ;
    };
    struct HeadModel {
        std::int32_t low, high, slot, model;
    };
    struct Replacement {
        std::int32_t low, high, slot, from, to;
    };
    struct Tint {
        std::int32_t low, high;
        std::uint8_t hue, saturation, lightness, weight;
    };

    std::int32_t defaultValue = 0;
    std::int32_t varp = -1;
    std::int32_t varbit = -1;
    std::vector<BodyModel> bodyModelOverrides;
    std::vector<HeadModel> headModelOverrides;
    std::vector<Replacement> retextureOverrides;
    std::vector<Replacement> recolourOverrides;
    std::vector<Tint> tintOverrides;

    // Reads the block (layout in the source). A list whose flag is clear is left as it was; a list
    // that is read replaces the earlier one. Without keepBodyModels list 1 is read and dropped.
    void Decode(io::ByteReader& reader, bool keepBodyModels = true);

    // The state value for model building: the default without a provider or variable, or when no
    // entry of any list holds the variable's value.
    std::int32_t CurrentValue(const VariableProvider* provider, DefinitionSource& source) const;

    // Whether the value moved into another entry of some list since lastValue; out gets the value
    // (the default without a provider or variable).
    bool HasStateChanged(const VariableProvider* provider, DefinitionSource& source, std::int32_t lastValue,
                         std::int32_t& out) const;

    bool HasVariable() const { return varbit != -1 || varp != -1; }
};

}  // namespace kor::config
