/*
 * Composes two cutscene definitions in memory, writes each in its file form and packs them as two
 * groups of one synthetic archive. The layers get their curves from one helper, so they share
 * fade, turn and drift and differ in image, place and duration.
 */
#include "test-world/CutsceneWorld.h"

#include "ui/Cutscene2DDefinition.h"
#include "ui/testing/Cutscene2DWriter.h"

#include <utility>

namespace kor::testworld {
namespace {

using ui::testing::MakeCurve;

// fadeOut is the layer's whole duration and must be above 1, or the alpha keys at 0.5 and fadeOut
// - 0.5 meet or run backwards. With 4 the layer is at full alpha from 0.5 to 3.5 and drifts 200 in
// x over the 4 seconds.
ui::Cutscene2DLayer Layer(std::int32_t image, float x, float y, float fadeOut)
{
    ui::Cutscene2DLayer layer;
    layer.imageId = image;
    layer.width = 640;
    layer.height = 360;
    layer.alpha = MakeCurve<ui::ScalarCurve>({{0.0f, 0.0f}, {0.5f, 1.0f}, {fadeOut - 0.5f, 1.0f}, {fadeOut, 0.0f}});
    layer.rotation = MakeCurve<ui::ScalarCurve>({{0.0f, 0.0f}, {fadeOut, 15.0f}});
    layer.position = MakeCurve<ui::Vec2Curve>({{0.0f, x, y}, {fadeOut, x + 200.0f, y}});
    layer.scale = MakeCurve<ui::Vec2Curve>({{0.0f, 1.0f, 1.0f}});
    return layer;
}

ui::Cutscene2DDefinition WorldCutscene()
{
    ui::Cutscene2DDefinition definition;
    definition.subtitleEnumeration = kWorldCutsceneSubtitles;
    ui::Cutscene2DScene& opening = definition.scenes.emplace_back();
    opening.name = "Opening";
    opening.end = 4.0f;
    opening.layers.push_back(Layer(0, 600.0f, 400.0f, 4.0f));
    opening.layers.push_back(Layer(1, 1200.0f, 700.0f, 4.0f));
    opening.sounds.push_back({"Theme", 0});
    opening.subtitles.push_back({"Line1", 1, 0.5f, 2.5f});
    ui::Cutscene2DScene& closing = definition.scenes.emplace_back();
    closing.name = "Closing";
    closing.start = 3.0f;
    closing.end = 8.0f;
    // The 5 is the scene's length, 8 - 3, not its end time; the subtitle's 4 to 7, by contrast,
    // lie within 3 to 8.
    closing.layers.push_back(Layer(1, 960.0f, 540.0f, 5.0f));
    closing.subtitles.push_back({"Line2", 2, 4.0f, 7.0f});
    return definition;
}

content::testing::GroupSpec Group(std::uint32_t id, std::vector<std::uint8_t> file)
{
    content::testing::GroupSpec spec;
    spec.id = id;
    spec.version = 1;
    spec.files.push_back(std::move(file));
    return spec;
}

}  // namespace

content::testing::SyntheticArchive MakeCutsceneArchive()
{
    content::testing::ArchiveBuilder archive(66);
    archive.Revision(1);
    archive.AddGroup(Group(kWorldCutscene, ui::testing::WriteCutscene2DFile(WorldCutscene())));
    ui::Cutscene2DDefinition later;
    later.scenes.emplace_back().end = 1.0f;
    archive.AddGroup(Group(kLaterFormCutscene, ui::testing::WriteCutscene2DFile(later, 2)));
    return archive.Build();
}

}  // namespace kor::testworld
