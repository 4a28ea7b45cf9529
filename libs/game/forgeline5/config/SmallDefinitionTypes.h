#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/config/Definition.h"
#include "game/forgeline5/config/DefinitionLists.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The definition types with small records: parameter types, floor underlays and overlays, effect
// animations, overhead bars and marks, parameter records and animation masks. Opcodes a type does not
// list carry nothing; Decode answers Ready. Main thread.
namespace kor::config {

class RecordCursor;
class ScriptVarType;
class DefinitionSource;
class VariableProvider;

// Colours to replace and their replacements (opcodes 40 and 41): u8 count, then (u16 from, u16 to)
// pairs.
struct RecolourList {
    std::vector<std::uint16_t> from;
    std::vector<std::uint16_t> to;
    void Decode(io::ByteReader& reader);
};

// Where the sprites of overhead bars and marks come from: group id, file 0 of the sprite archive
// (priority 1), decoded as a sprite set whose first image becomes a bordered sprite. Pending and
// Failed give nothing.
class OverheadSpriteSource {
public:
    virtual ~OverheadSpriteSource() = default;
    virtual const LoadResult& Load(std::int32_t spriteId, shared_ptr<CachedObject>& out) = 0;
    // The sprite has its texture and its atlas position.
    virtual bool IsValid(const CachedObject& sprite) const = 0;
};

// The program's sprite source of the mark and bar lists: null until installed, and again once
// its owner goes. Main thread.
OverheadSpriteSource* GetOverheadSpriteSource();
void InstallOverheadSpriteSource(OverheadSpriteSource* source);

// The sprite of an id through a list's sprite cache: a valid cached one (made the most recent), else
// every sprite of the definition (ids) not cached yet is loaded and the id looked up again. A negative
// id, or a sprite not loaded yet, gives the empty handle; what is not Ready leaves the cache as it was.
shared_ptr<CachedObject> GetOverheadSprite(SmallSideCache& cache, OverheadSpriteSource& source, std::int32_t id,
                                           std::span<const std::int32_t> ids);

// Parameter type (config type 11): the kind and defaults of one parameter key.
class ParamType : public Definition {
public:
    ParamType(DefinitionList* owner, std::int32_t id) : Definition(owner, id) {}
    const LoadResult& Decode(io::ByteReader& reader, std::uint8_t opcode) override;
    const LoadResult& DecodeAll(io::ByteReader& reader) override;

    const ScriptVarType* GetValueType() const { return m_valueType; }
    // Parameters of the string type are read as strings, every other one as an integer.
    bool IsStringKind() const;
    std::int32_t GetDefaultInt() const { return m_defaultInt; }
    const std::string& GetDefaultString() const { return m_defaultString; }
    bool GetFlag() const { return m_flag; }

private:
    const ScriptVarType* m_valueType = nullptr;
    std::int32_t m_defaultInt = 0;
    std::string m_defaultString;
    bool m_flag = true;
};

// Floor underlay (config type 1).
class FloorUnderlayType : public Definition {
public:
    FloorUnderlayType(DefinitionList* owner, std::int32_t id) : Definition(owner, id) {}
    const LoadResult& Decode(io::ByteReader& reader, std::uint8_t opcode) override;
    const LoadResult& DecodeAll(io::ByteReader& reader) override;

    std::int32_t colour = 0;
    std::int32_t textureId = -1;
    float scale = 1.0f;
    bool flagA = true;
    bool flagB = true;

private:
    // The data of one opcode, for Decode and DecodeAll.
    void ReadOpcode(RecordCursor& in, std::uint8_t opcode);
};

// Floor overlay (config type 4).
class FloorOverlayType : public Definition {
public:
    FloorOverlayType(DefinitionList* owner, std::int32_t id) : Definition(owner, id) {}
    const LoadResult& Decode(io::ByteReader& reader, std::uint8_t opcode) override;
    const LoadResult& DecodeAll(io::ByteReader& reader) override;

    // 0xRRGGBB to 0xRRGGBBAA through the packed HSL form with its lightness scaled by 74 / 127.
    static std::uint32_t ConvertColour(std::uint32_t rgb);

    std::int32_t colour = 0;
    std::int32_t textureId = -1;
    float scale = 1.0f;
    std::int32_t secondaryColour = 0;
    std::int32_t settingE1 = 8;
    bool flagE = false;
    bool flagF = true;
    bool flagG = true;
    std::int32_t colour3 = 0;
    std::int32_t settingH1 = 64;
    std::int32_t settingH2 = 255;
    std::int32_t settingH3 = 63;
    bool flagH = false;
    std::int32_t settingH4 = 64;
};

// Effect animation (config type 13, archive 21).
class EffectAnimType : public Definition {
public:
    EffectAnimType(DefinitionList* owner, std::int32_t id) : Definition(owner, id) {}
    const LoadResult& Decode(io::ByteReader& reader, std::uint8_t opcode) override;
    const LoadResult& DecodeAll(io::ByteReader& reader) override;

    std::int32_t modelId = 0;
    std::int32_t sequenceId = -1;
    RecolourList recolours;
    RecolourList retextures;
    float horizontalScale = 1.0f;
    float verticalScale = 1.0f;
    float rotation = 0.0f;
    bool flagK = false;
    std::int32_t mode = 0;
    std::int32_t modeValue = 0;
    bool flagV = true;
    std::int16_t lightness = 64;

private:
    // The data of one opcode, for Decode and DecodeAll.
    void ReadOpcode(RecordCursor& in, std::uint8_t opcode);
};

// Overhead bar (config type 72).
class OverheadBarType : public Definition {
public:
    OverheadBarType(DefinitionList* owner, std::int32_t id) : Definition(owner, id) {}
    const LoadResult& Decode(io::ByteReader& reader, std::uint8_t opcode) override;
    const LoadResult& DecodeAll(io::ByteReader& reader) override;
    // Through the owning list's sprite cache (empty without a list): the six pair sprites, then the
    // centre and end sprites are the definition's.
    shared_ptr<CachedObject> GetSprite(OverheadSpriteSource& source, std::int32_t id) const;

    struct SpritePair {
        std::int32_t fill = -1;
        std::int32_t background = -1;
    };

    std::uint8_t settingL = 255;
    std::uint8_t settingM = 255;
    std::uint8_t settingN = 2;
    std::int32_t fadeStart = -1;
    std::int32_t step = 1;
    std::int32_t displayTime = 70;
    SpritePair variants[3];
    bool stretched = false;
    std::int32_t centreSprite = -1;
    std::int32_t endSprite = -1;

private:
    // The data of one opcode, for Decode and DecodeAll.
    void ReadOpcode(RecordCursor& in, std::uint8_t opcode);
};

// Overhead mark (config type 46): a mark with an amount text.
class OverheadMarkType : public Definition {
public:
    OverheadMarkType(DefinitionList* owner, std::int32_t id) : Definition(owner, id) {}
    const LoadResult& Decode(io::ByteReader& reader, std::uint8_t opcode) override;
    const LoadResult& DecodeAll(io::ByteReader& reader) override;

    // The text with every "%1" replaced by amount * multiplier / divisor (64-bit; a divisor of 0
    // shows amount * multiplier).
    std::string FormatAmount(std::int32_t amount) const;
    // The mark to show for the current variable or varbit value: this mark without a transform (or
    // without a provider or source), else the entry of the value (the last entry when the value lies
    // outside); an entry of -1 gives the empty handle.
    shared_ptr<OverheadMarkType> Resolve(const VariableProvider* provider, DefinitionSource* source);
    // As the bar's, with sprites 1 to 4.
    shared_ptr<CachedObject> GetSprite(OverheadSpriteSource& source, std::int32_t id) const;

    bool colourSet = false;
    std::int32_t colour = 0xFFFFFF;
    std::int32_t font = -1;
    std::int32_t settingD1 = 70;
    std::int32_t sprites[4] = {-1, -1, -1, -1};
    std::int32_t settingX1 = 0;
    std::int32_t settingY1 = 0;
    std::int32_t settingF1 = -1;
    std::string text;
    std::int32_t settingP = -1;
    std::int32_t settingQ = 0;
    std::int32_t offsetR = 0;
    std::int32_t offsetS = 0;
    std::int32_t transformVarbit = -1;
    std::int32_t transformVariable = -1;
    std::vector<std::int32_t> transformIds;
    std::int32_t multiplier = 1;
    std::int32_t divisor = 1;

private:
    // The data of one opcode, for Decode and DecodeAll.
    void ReadOpcode(RecordCursor& in, std::uint8_t opcode);
};

// Parameter record (config type 26, archive 22): a parameter map and nothing else.
class ParamRecordType : public Definition {
public:
    ParamRecordType(DefinitionList* owner, std::int32_t id) : Definition(owner, id) {}
    const LoadResult& Decode(io::ByteReader& reader, std::uint8_t opcode) override;
    const LoadResult& DecodeAll(io::ByteReader& reader) override;
};

}  // namespace kor::config

namespace kor::game {

// Which parts of a model a sequence on the second layer moves.
class AnimationMask {
public:
    virtual ~AnimationMask() = default;
    virtual const std::vector<std::uint8_t>& IndexFlags() const = 0;
    virtual const std::vector<float>& BoneWeights() const = 0;
};

}  // namespace kor::game

namespace kor::config {

// Animation mask (config type 77): 800 index flags (opcode 2) and 256 bone weights (opcode 4).
class AnimMaskType : public Definition, public game::AnimationMask {
public:
    static constexpr std::size_t kFlagCount = 800;
    static constexpr std::size_t kWeightCount = 256;

    AnimMaskType(DefinitionList* owner, std::int32_t id) : Definition(owner, id) {}
    const LoadResult& Decode(io::ByteReader& reader, std::uint8_t opcode) override;
    const LoadResult& DecodeAll(io::ByteReader& reader) override;

    const std::vector<std::uint8_t>& IndexFlags() const override { return m_flags; }
    const std::vector<float>& BoneWeights() const override { return m_weights; }
    bool HasData() const { return m_hasData != 0; }

private:
    std::vector<std::uint8_t> m_flags;
    std::vector<float> m_weights;
    std::uint8_t m_hasData = 0;
};

}  // namespace kor::config
