#include "sk2client/services/WorldTextsSide.h"

#include "graphics/ui/gui/GuiCanvas.h"
#include "graphics/ui/text/TextRenderer.h"
#include "graphics/ui/text/TextSystem.h"
#include "sk2client/services/ProgramTextSystem.h"
#include "sk2client/services/ShellHost.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace kor {
namespace {

constexpr float kFineUnitsPerTile = 512.0f;
constexpr float kZoneFineUnits = 8.0f * kFineUnitsPerTile;
// The label font until the client-wide defaults name theirs: the program's first font.
constexpr std::int32_t kLabelFontId = 0;

// No scene hands over its world matrices yet: labels are seen from straight above the zone of the
// newest label, which spans the whole view (x to the right, z downwards).
game::WorldMatrices ZoneOverheadView(float originX, float originZ)
{
    game::WorldMatrices m;
    m.view = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -originX, 0, -originZ, 1};
    m.projection = {2.0f / kZoneFineUnits, 0, 0, 0, 0, 0, 0, 0, 0, 2.0f / kZoneFineUnits, 0, 0, -1, -1, 0, 1};
    return m;
}

// The first corner of the zone a fine coordinate lies in.
float ZoneOrigin(float fine) { return std::floor(fine / kZoneFineUnits) * kZoneFineUnits; }

}  // namespace

game::WorldMatrices OverheadViewOfNewestLabel(const game::WorldTextList& list)
{
    game::WorldMatrices view = ZoneOverheadView(0.0f, 0.0f);
    list.ForEach([&view](const game::WorldText& label) { view = ZoneOverheadView(ZoneOrigin(label.x), ZoneOrigin(label.z)); });
    return view;
}

void WorldTextsPart::AddLabel(game::WorldText label)
{
    const std::uint32_t lifetime = label.expiryTick;
    constexpr std::uint32_t kLast = std::numeric_limits<std::uint32_t>::max();
    label.expiryTick = m_tickNumber > kLast - lifetime ? kLast : m_tickNumber + lifetime;
    m_list.Add(std::move(label));
}

void WorldTextsPart::Draw(graphics::GuiCanvas& canvas)
{
    if (m_list.Size() == 0)
        return;
    graphics::TextRenderer renderer(canvas);
    game::WorldTextFrame frame;
    frame.fontId = kLabelFontId;
    frame.font = [](std::int32_t fontId) -> graphics::Font* {
        ProgramFonts* fonts = GetProgramFonts();
        return fonts ? fonts->fonts.GetFont(fontId, {}).Get() : nullptr;
    };
    const game::WorldMatrices view = OverheadViewOfNewestLabel(m_list);
    frame.world = [&view] { return &view; };
    m_list.Draw(renderer, frame);
}

}  // namespace kor
