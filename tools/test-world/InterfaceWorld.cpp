#include "test-world/InterfaceWorld.h"

#include "ui/components/testing/ComponentRecordWriter.h"
#include "ui/components/testing/ValueWidgetRecords.h"
#include "ui/components/testing/WidgetFakes.h"

namespace kor::testworld {
namespace {

using ui::testing::ComponentRecord;

constexpr std::uint8_t kLayer = 0;
constexpr std::uint8_t kRectangle = 3;
constexpr std::uint8_t kText = 4;
constexpr std::uint8_t kButton = 10;
constexpr std::uint8_t kCheckBox = 12;
constexpr std::uint8_t kSlider = 14;
constexpr std::uint8_t kCarousel = 20;
constexpr std::uint8_t kRadioGroup = 22;
constexpr std::uint8_t kRadialOverlay = 24;

// Layer payload (version 9): scroll width and height, then the margins left, top, right, bottom.
std::vector<std::uint8_t> LayerBytes(std::uint16_t scrollWidth, std::uint16_t scrollHeight, std::uint8_t left,
                                     std::uint8_t top, std::uint8_t right, std::uint8_t bottom)
{
    return {static_cast<std::uint8_t>(scrollWidth >> 8), static_cast<std::uint8_t>(scrollWidth),
            static_cast<std::uint8_t>(scrollHeight >> 8), static_cast<std::uint8_t>(scrollHeight),
            left, top, right, bottom};
}

struct Geometry {
    std::uint8_t widthMode, heightMode, xMode, yMode;
    std::uint16_t width, height;
    std::int16_t x, y;
};

ComponentRecord Record(std::uint8_t type, std::uint16_t parent, const Geometry& g, std::vector<std::uint8_t> payload,
                       const char* name = "")
{
    ComponentRecord record;
    record.typeByte = type;
    record.parentIndex = parent;
    record.widthMode = g.widthMode;
    record.heightMode = g.heightMode;
    record.xMode = g.xMode;
    record.yMode = g.yMode;
    record.widthValue = g.width;
    record.heightValue = g.height;
    record.x = g.x;
    record.y = g.y;
    record.classData = std::move(payload);
    record.optionName = name;
    return record;
}

// Text and rectangle classes carry payloads of their own; the records keep a short stand-in.
std::vector<std::uint8_t> Opaque() { return {0, 0, 0}; }

content::testing::GroupSpec Interface(std::uint32_t id, const std::vector<ComponentRecord>& records)
{
    content::testing::GroupSpec group;
    group.id = id;
    for (const ComponentRecord& record : records)
        group.files.push_back(ui::testing::WriteComponentRecord(record));
    return group;
}

}  // namespace

content::testing::SyntheticArchive MakeInterfaceArchive()
{
    const std::uint16_t none = 0xffff;
    std::vector<ComponentRecord> login = {
        // 0: the whole window, margins 8 all round.
        Record(kLayer, none, {1, 1, 0, 0, 0, 0, 0, 0}, LayerBytes(0, 0, 8, 8, 8, 8), "Login"),
        // 1: a centred panel at half the width and 60 % of the height, scrolled content 1000 high.
        Record(kLayer, 0, {2, 2, 1, 1, 8192, 9830, 0, 0}, LayerBytes(0, 1000, 12, 40, 12, 12)),
        // 2: a column 16 px from the panel's far edge, proportional from the top.
        Record(kLayer, 1, {0, 1, 2, 3, 240, 80, 16, 1638}, LayerBytes(0, 0, 255, 255, 255, 255)),
        // 3 and 4: a title text and a rule under it.
        Record(kText, 1, {1, 0, 0, 0, 0, 24, 0, 0}, Opaque(), "Title"),
        Record(kRectangle, 1, {1, 0, 0, 0, 0, 2, 0, 30}, Opaque()),
        // 5: an input row inside the column, proportionally centred.
        Record(kLayer, 2, {1, 0, 4, 4, 20, 32, 8192, 4096}, LayerBytes(0, 0, 4, 4, 4, 4)),
        // 6: a text inside the row, from the far edge proportionally.
        Record(kText, 5, {2, 2, 5, 5, 12000, 16384, 0, 0}, Opaque(), "Name"),
        // 7: a badge sized by aspect, 16:9 over a height of 90.
        Record(kRectangle, 0, {4, 0, 2, 2, 0, 90, 24, 24}, Opaque()),
        // 8: a root text at the top left.
        Record(kText, none, {0, 0, 0, 0, 320, 20, 4, 4}, Opaque(), "Version"),
        // 9 to 11: a button, a check box and a carousel in the panel, under the title.
        Record(kButton, 1, {0, 0, 1, 0, 160, 32, 0, 60},
               ui::testing::WriteButtonRecord({.colour = 0x3060a0, .sprite = {.spriteId = 0}, .label = {.text = "Play"}}),
               "Play"),
        Record(kCheckBox, 1, {0, 0, 1, 0, 160, 20, 0, 100},
               ui::testing::WriteCheckBoxRecord({.ticked = 1, .label = {.text = "Remember me"}})),
        Record(kCarousel, 1, {0, 0, 1, 0, 200, 32, 0, 130},
               ui::testing::WriteCarouselRecord({.texts = {"English", "Deutsch", "Francais"}, .ids = {0, 1, 2}})),
        // 12: a radial overlay over the button (idle until a script starts it); 13: a slider 0..100 in
        // steps of 10, printed at scale 10; 14: three radio options in two columns.
        Record(kRadialOverlay, 1, {0, 0, 1, 0, 160, 32, 0, 60},
               ui::testing::WriteRadialOverlayRecord({.transparency = 128, .colour = 0, .mask = {.spriteId = 0}})),
        Record(kSlider, 1, {0, 0, 1, 0, 220, 55, 0, 170},
               ui::testing::WriteSliderRecord({.value = 50,
                                               .scale = 10,
                                               .tick = 10,
                                               .track = {.spriteId = 0},
                                               .notch = {.spriteId = 0},
                                               .thumb = {.spriteId = 0}})),
        Record(kRadioGroup, 1, {0, 0, 1, 0, 220, 60, 0, 230},
               ui::testing::WriteRadioGroupRecord({.options = {{"Low", 0}, {"Medium", 1}, {"High", 2}},
                                                   .selectedIndex = 1,
                                                   .buttonSprite = {.spriteId = 0}})),
    };
    login[7].aspectWidth = 16;
    login[7].aspectHeight = 9;
    const std::vector<ComponentRecord> lobby = {
        Record(kLayer, none, {1, 1, 0, 0, 0, 0, 0, 0}, LayerBytes(0, 0, 0, 0, 0, 0), "Lobby"),
        Record(kLayer, 0, {2, 1, 1, 0, 12000, 100, 0, 50}, LayerBytes(0, 0, 10, 10, 10, 10)),
        Record(kText, 1, {1, 0, 0, 0, 0, 20, 0, 0}, Opaque()),
    };
    content::testing::ArchiveBuilder archive(3);
    archive.Revision(1);
    archive.AddGroup(Interface(kLobbyInterface, lobby));
    archive.AddGroup(Interface(kLoginInterface, login));
    return archive.Build();
}

}  // namespace kor::testworld
