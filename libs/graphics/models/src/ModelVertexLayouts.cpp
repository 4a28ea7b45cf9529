/*
 * Builds the attribute lists for billboard and model vertices and hands out shared layouts for
 * them. The Make functions fill a local array and pass it with its length to a new VertexLayout.
 * The Get functions keep the results in function statics, so later calls return a reference to the
 * same pointer.
 */
#include "graphics/models/ModelVertexLayouts.h"

#include "hal/render/vertex/VertexAttribute.h"
#include "hal/render/vertex/VertexLayout.h"

namespace kor::graphics {
namespace {

// Format codes of the layouts (the GL layer's vertex formats).
constexpr std::uint8_t kFloat2 = 1;
constexpr std::uint8_t kFloat4 = 3;
constexpr std::uint8_t kByte4 = 8;
constexpr std::uint8_t kUByte4 = 12;
constexpr std::uint8_t kShort4 = 16;
constexpr std::uint8_t kHalf2 = 21;
// Usages.
constexpr std::uint8_t kUsagePosition = 1;
constexpr std::uint8_t kUsageNormal = 4;
constexpr std::uint8_t kUsageTexCoord = 6;
constexpr std::uint8_t kUsageTangent = 7;
constexpr std::uint8_t kUsageColour = 11;
constexpr std::uint8_t kUsageGeneric = 15;

// Only the position format depends on compressed: kShort4 when true, kFloat4 when false. The other
// four attributes are the same in both variants.
kor::shared_ptr<render::VertexLayout> MakeBillboardLayout(bool compressed)
{
    const VertexAttribute attributes[] = {
        {"aVertexPositionDepthOffset", 0, compressed ? kShort4 : kFloat4, false, kUsagePosition},
        {"aVertexColour", 0, kUByte4, true, kUsageColour},
        {"aBillboardSize", 0, kFloat2, false, kUsageGeneric},
        {"aMaterialSettingsSlotXY_UV", 0, kUByte4, false, kUsageGeneric},
        {"aBone_Label_BillboardLabel_Joint", 0, kUByte4, false, kUsageGeneric},
    };
    return kor::MakeShared<render::VertexLayout>(attributes, std::size(attributes));
}

kor::shared_ptr<render::VertexLayout> MakeModelLayout()
{
    // Position stands alone under 0 in the second column, the six surface attributes share 1 and
    // the two skin attributes share 2.
    const VertexAttribute attributes[] = {
        {"aVertexPosition_BoneLabel", 0, kShort4, false, kUsagePosition},
        {"aTextureUV", 1, kHalf2, false, kUsageTexCoord},
        {"aVertexNormal_BatchFlags", 1, kByte4, true, kUsageNormal},
        {"aVertexTangent", 1, kByte4, true, kUsageTangent},
        {"aVertexColour", 1, kUByte4, true, kUsageColour},
        {"aVertexColourUnwhitenedRGB_TilePositionLevel", 1, kUByte4, true, kUsageColour},
        {"aMaterialSettingsSlotXY_TilePositionXZ", 1, kUByte4, false, kUsageGeneric},
        {"aVertexSkinBones", 2, kUByte4, false, kUsagePosition},
        {"aVertexSkinWeights", 2, kUByte4, true, kUsagePosition},
    };
    return kor::MakeShared<render::VertexLayout>(attributes, std::size(attributes));
}

}  // namespace

const kor::shared_ptr<render::VertexLayout>& GetBillboardVertexLayout(bool compressed)
{
    // The first call builds both variants, whichever one is asked for. Initialisation of function
    // statics is thread-safe in C++, so concurrent first calls still build each layout once.
    static const kor::shared_ptr<render::VertexLayout> full = MakeBillboardLayout(false);
    static const kor::shared_ptr<render::VertexLayout> packed = MakeBillboardLayout(true);
    return compressed ? packed : full;
}

const kor::shared_ptr<render::VertexLayout>& GetModelVertexLayout()
{
    static const kor::shared_ptr<render::VertexLayout> layout = MakeModelLayout();
    return layout;
}

}  // namespace kor::graphics
