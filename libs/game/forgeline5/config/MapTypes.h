#pragma once

#include "content/kx5/LoadResult.h"
#include "core/SharedPtr.h"
#include "game/forgeline5/config/Definition.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kor::config {

class CachedObject;
class DefinitionSource;
class OverheadSpriteSource;
class VariableProvider;

// The filled polygon of a map element: points in fine units relative to the element, tile bounds,
// colours and the triangle indices (three per triangle) over the points.
struct MapElementPolygon {
    std::vector<std::array<std::int32_t, 2>> points;  // (x, z)
    std::int32_t minTileX = INT32_MAX;
    std::int32_t minTileZ = INT32_MAX;
    std::int32_t maxTileX = INT32_MIN;
    std::int32_t maxTileZ = INT32_MIN;
    std::uint32_t colour = 0;  // RGBA
    std::int32_t byteA = -1;
    std::int32_t byteB = -1;
    std::int32_t byteC = -1;
    std::vector<std::uint32_t> pointColours;
    std::vector<std::int32_t> pointValues;
    std::vector<std::int32_t> triangles;

    // Ear clipping over the points (indices as read). Fewer than three points give none; the
    // clipping stops when no ear is left (collinear or repeated points).
    void Triangulate();
};

// An icon, label and optional polygon of the world map and minimap (config type 36), shown for a
// scenery object or placed by map data; it can change with variables and be hidden by ranges.
class MapElementType : public Definition {
public:
    // A variable with a range; varbit and varp -1 leave it unset.
    struct Condition {
        std::int32_t min = -1;
        std::int32_t max = -1;
        std::int32_t varbit = -1;
        std::int32_t varp = -1;
        bool IsUnset() const { return varbit == -1 && varp == -1; }
    };

    MapElementType(DefinitionList* owner, std::int32_t id) : Definition(owner, id) {}
    const LoadResult& Decode(io::ByteReader& reader, std::uint8_t opcode) override;
    // The polygon's tile bounds over all its points.
    void PostDecode() override;

    // altSprite when useAlt and it is set, else sprite, through the list's sprite cache; empty for
    // -1 or while the sprite is not loaded.
    shared_ptr<CachedObject> GetSprite(OverheadSpriteSource& sprites, bool useAlt) const;
    shared_ptr<CachedObject> GetAuxSprite(OverheadSpriteSource& sprites) const;
    // The element shown now: itself without transforms; the entry of condition A's value, else the
    // first entry that is not -1 (empty for none or while not loaded).
    shared_ptr<MapElementType> ResolveTransform(const VariableProvider* provider, DefinitionSource& source) const;
    // Whether conditions A and B let the element show. Failed without a provider when condition A
    // is set.
    const LoadResult& IsVisible(bool& out, const VariableProvider* provider, DefinitionSource& source) const;

    std::int32_t sprite = -1;
    std::int32_t altSprite = -1;
    std::string text;
    std::uint32_t colourA = 0xFFFFFFFFu;
    std::uint32_t colourB = 0xFFFFFFFFu;
    std::int32_t textSize = 0;
    std::uint32_t colourC = 0;
    std::uint32_t colourD = 0;
    bool flagA = true;
    bool flagB = false;
    bool flagC = true;
    std::vector<std::string> options;
    std::string label;
    std::int32_t spriteC = -1;
    Condition conditionA;
    Condition conditionB;
    std::vector<std::int32_t> transforms;
    std::unique_ptr<MapElementPolygon> polygon;
    std::int32_t offsetX = 0;
    std::int32_t offsetZ = 0;
    bool flagD = true;
    std::int32_t valueA = -1;
    std::int32_t auxSprite = -1;
    std::int32_t byteA = -1;
    std::int32_t byteB = 1;
    std::int32_t byteC = 1;

private:
    MapElementPolygon& Polygon();
};

// The small picture of a scenery object on the world map and minimap (config type 34).
class MapSceneType : public Definition {
public:
    MapSceneType(DefinitionList* owner, std::int32_t id) : Definition(owner, id) {}
    const LoadResult& Decode(io::ByteReader& reader, std::uint8_t opcode) override;
    // The sprite through the list's sprite cache (the source borders the image); empty for -1.
    shared_ptr<CachedObject> GetSprite(OverheadSpriteSource& sprites) const;

    std::int32_t sprite = -1;
    std::int32_t colour = 0;
    bool sizeToFootprint = false;
    bool flag = false;
};

// The parameters a point light takes over when it is made (config type 31). A record holding an
// opcode outside 1 to 13 answers Pending, so that it never loads.
class LightType : public Definition {
public:
    LightType(DefinitionList* owner, std::int32_t id) : Definition(owner, id) {}
    const LoadResult& Decode(io::ByteReader& reader, std::uint8_t opcode) override;

    float fA = 15.0f;
    float fB = 3.5f;
    float fC = 0.0f;
    // The block the light entity copies, in this order.
    std::int32_t phase = 0;
    std::int32_t paramB = 2048;
    std::int32_t paramC = 2048;
    std::uint8_t kind = 0;
    std::uint8_t flag = 0;
    float fD = 0.0f;
    float fE = 0.0f;
    float fF = 0.0f;
    float fG = 1.0f;
    float fH = 0.0f;
};

// An inventory's slot count and its table of 16-bit keys and values (config type 5).
class InventoryType : public Definition {
public:
    InventoryType(DefinitionList* owner, std::int32_t id) : Definition(owner, id) { entries.max_load_factor(1.0f); }
    const LoadResult& Decode(io::ByteReader& reader, std::uint8_t opcode) override;
    // The value of key, 0 when absent.
    std::int32_t GetEntry(std::int32_t key) const
    {
        const auto found = entries.find(key);
        return found != entries.end() ? found->second : 0;
    }

    std::int32_t size = 0;
    std::int32_t entryCount = 0;
    std::unordered_map<std::int32_t, std::int32_t> entries;
};

}  // namespace kor::config
