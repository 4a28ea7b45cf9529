#include "test-world/InterfaceWorld.h"

#include "test-world/AnimationWorld.h"

#include "test-world/ItemWorld.h"
#include "test-world/LoginScripts.h"
#include "test-world/SpriteWorld.h"

#include "ui/components/testing/AnimationRecords.h"
#include "ui/components/testing/ComponentRecordWriter.h"
#include "ui/components/testing/PagedRecords.h"
#include "ui/components/testing/ValueWidgetRecords.h"
#include "ui/components/testing/WidgetFakes.h"
#include "ui/components/testing/WidgetPayloads.h"

#include <algorithm>
#include <iterator>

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
constexpr std::uint8_t kPagedLayer = 18;
constexpr std::uint8_t kPageHeader = 19;
constexpr std::uint8_t kPagedCarousel = 21;
constexpr std::uint8_t kRadioGroup = 22;
constexpr std::uint8_t kRadialOverlay = 24;
constexpr std::uint8_t kInput = 13;
constexpr std::uint8_t kList = 16;
constexpr std::uint8_t kCombo = 17;
constexpr std::uint8_t kGraphic = 5;
constexpr std::uint8_t kPanel = 11;
constexpr std::uint8_t kGrid = 15;
constexpr std::uint8_t kGroupBox = 23;
constexpr std::uint8_t kCutsceneLayer = 27;
constexpr std::uint8_t kCardView = 26;
constexpr std::uint8_t kModel = 6;
constexpr int kPayloadVersion = 9;
// The record's hook events: pressed, pointer entering and leaving, option chosen, interface opened.
constexpr std::uint8_t kPressHookEvent = 0;
constexpr std::uint8_t kEnterHookEvent = 4;
constexpr std::uint8_t kLeaveHookEvent = 6;
constexpr std::uint8_t kOptionHookEvent = 38;
constexpr std::uint8_t kLoadHookEvent = 36;
// Event mask bits: option 1 offered, dragged within the window.
constexpr std::uint32_t kFirstOptionEvent = 1u << 1;
constexpr std::uint32_t kDragInWindowEvent = 1u << 23;
// Drawn above everything while dragged.
constexpr std::uint8_t kDragDrawnOnTop = 2;
// Header flag: the component takes the pointer itself (without it the pointer passes on to its parent).
constexpr std::uint8_t kTakesPointer = 0x02;
// The widget types the user works with the pointer.
constexpr std::uint8_t kPointerWidgets[] = {kButton, kCheckBox, kInput, kSlider, kList, kCombo, kPagedLayer,
                                            kPageHeader, kCarousel, kPagedCarousel, kRadioGroup};
// The hook a click on a button raises.
constexpr std::uint8_t kClickHookEvent = 50;
constexpr std::uint8_t kRangeHookEvent = 52;
// The hook argument that takes the event's first value (a slider's committed value).
constexpr std::int32_t kEventFirstValue = static_cast<std::int32_t>(0x80000001u);
// The text subclass that shows the menu's mouse-over text.
constexpr std::uint16_t kMouseOverContentKind = 1406;

// Texts in the world's font (font 0), centred.
ui::testing::LabelRecord WorldFont()
{
    ui::testing::LabelRecord label;
    label.fontId = 0;
    return label;
}

// The world's frame sprite (sprite 0), sliced one pixel in from each side.
ui::testing::SpritePayload FrameSprite()
{
    return {.spriteId = 0, .edges = {1, 1, 1, 1}, .tint = 0xffffff};
}

std::vector<std::uint8_t> FieldBytes(std::uint8_t filter, std::uint8_t visibility, std::uint16_t maxLength,
                                     const char* placeholder)
{
    ui::testing::InputPayload field;
    field.filterMode = filter;
    field.visibilityMode = visibility;
    field.maxLength = maxLength;
    field.textStyle.text = placeholder;
    field.background = FrameSprite();
    return ui::testing::WritePayload(field, kPayloadVersion);
}

std::vector<std::uint8_t> ListBytes(std::uint8_t dropDownRows, std::uint8_t limit, int count, const char* stem)
{
    ui::testing::ListPayload list;
    list.dropDownRows = dropDownRows;
    list.selectionLimit = limit;
    list.entryHeight = 16;
    list.header = list.body = FrameSprite();
    for (int i = 0; i < count; ++i) {
        list.texts.push_back(std::string(stem) + " " + std::to_string(i + 1));
        list.keys.push_back(i);
    }
    return ui::testing::WritePayload(list, kPayloadVersion);
}

std::vector<std::uint8_t> ComboBytes()
{
    ui::testing::ComboPayload combo;
    combo.entryHeight = 16;
    combo.texts = {"Lisbon", "Oslo", "Berlin", "Madrid", "Paris", "Rome", "Vienna", "Prague", "Dublin", "Athens",
                   "Warsaw", "Bern"};
    for (std::size_t i = 0; i < combo.texts.size(); ++i)
        combo.keys.push_back(static_cast<std::int32_t>(100 + i));
    combo.selected = 0;
    combo.header = combo.body = FrameSprite();
    return ui::testing::WritePayload(combo, kPayloadVersion);
}

// Layer payload (version 9): scroll width and height, then the margins left, top, right, bottom.
std::vector<std::uint8_t> LayerBytes(std::uint16_t scrollWidth, std::uint16_t scrollHeight, std::uint8_t left,
                                     std::uint8_t top, std::uint8_t right, std::uint8_t bottom)
{
    return {static_cast<std::uint8_t>(scrollWidth >> 8), static_cast<std::uint8_t>(scrollWidth),
            static_cast<std::uint8_t>(scrollHeight >> 8), static_cast<std::uint8_t>(scrollHeight),
            left, top, right, bottom};
}

// Card view payload (version 9): active, the available fonts (the world's font), no feed address of
// its own (the load script gives it), hide mode 0, no server targets.
std::vector<std::uint8_t> CardViewBytes() { return {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }

// Model payload: no model (the load script gives one), no placement, no animation.
std::vector<std::uint8_t> NoModelBytes() { return {0x7F, 0xFF, 0, 0x7F, 0xFF}; }
// The same playing a sequence (below 0x8000) on the model it is given.
std::vector<std::uint8_t> AnimatedModelBytes(std::int32_t sequence)
{
    return {0x7F, 0xFF, 0, static_cast<std::uint8_t>(sequence >> 8), static_cast<std::uint8_t>(sequence)};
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
    if (std::find(std::begin(kPointerWidgets), std::end(kPointerWidgets), type) != std::end(kPointerWidgets))
        record.flags |= kTakesPointer;
    return record;
}

// Rectangle payload: colour 0xRRGGBB, filled, transparency.
std::vector<std::uint8_t> RectangleBytes(std::uint32_t colour, bool filled, std::uint8_t transparency = 0)
{
    return {0, static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
            static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(filled ? 1 : 0), transparency};
}

// Text payload (a text style at version 9): font 0, the definition flag, the text, line height 0,
// alignments, no shadow, the colour, no transparency and no line limit.
std::vector<std::uint8_t> TextBytes(const char* text, std::uint32_t colour, std::uint8_t alignHorizontal = 0,
                                    std::uint8_t alignVertical = 0)
{
    std::vector<std::uint8_t> bytes = {0, 0, 0};
    for (const char* c = text; *c; ++c)
        bytes.push_back(static_cast<std::uint8_t>(*c));
    bytes.push_back(0);
    const std::uint8_t rest[] = {0, alignHorizontal, alignVertical, 0, 0, static_cast<std::uint8_t>(colour >> 16),
                                 static_cast<std::uint8_t>(colour >> 8), static_cast<std::uint8_t>(colour), 0, 0};
    bytes.insert(bytes.end(), std::begin(rest), std::end(rest));
    return bytes;
}

// A sprite record (version 9) of the frame sprite: the angle (65536 a turn), tiling, no
// transparency, outline, shadow, flip or mirror, white, sliced one pixel in when asked.
void PutFrameSprite(std::vector<std::uint8_t>& out, std::uint16_t angle, bool tiled, bool sliced)
{
    ui::testing::PutBigEndian(out, 0, 4);  // sprite 0
    ui::testing::PutBigEndian(out, angle, 2);
    out.push_back(tiled ? 1 : 0);
    out.insert(out.end(), {0, 0});  // transparency, outline
    ui::testing::PutBigEndian(out, 0, 4);        // shadow
    out.insert(out.end(), {0, 0});  // flip, mirror
    ui::testing::PutBigEndian(out, 0xffffff, 4);
    out.push_back(0);  // not from the definition
    const std::uint8_t edge = sliced ? 1 : 0;
    out.insert(out.end(), {edge, edge, edge, edge});
}

std::vector<std::uint8_t> GraphicBytes(std::uint16_t angle, bool tiled)
{
    std::vector<std::uint8_t> bytes;
    PutFrameSprite(bytes, angle, tiled, false);
    return bytes;
}

// Panel payload: no scroll size, vertical, no spacing of its own (the stylesheet gives it).
std::vector<std::uint8_t> PanelBytes() { return {0, 0, 0, 0, 1, 0}; }

// Grid payload: no scroll size, no spacing of its own, 2 x 2 counted cells.
std::vector<std::uint8_t> GridBytes() { return {0, 0, 0, 0, 0, 0, 2, 0, 2, 0}; }

// Group box payload: takes input, a 120 x 24 header at the left, margins from the content frame,
// opaque white, the header text, and the frame sprite as header and content backgrounds.
std::vector<std::uint8_t> GroupBoxBytes(const char* header)
{
    std::vector<std::uint8_t> bytes = {0, 0, 0, 0, 1, 120, 24, 0, 0, 0, 255, 255, 255, 255, 0};
    ui::testing::PutBigEndian(bytes, 0xffffff, 4);
    const std::vector<std::uint8_t> text = TextBytes(header, 0xffffff, 1, 1);
    bytes.insert(bytes.end(), text.begin(), text.end());
    PutFrameSprite(bytes, 0, false, true);
    PutFrameSprite(bytes, 0, false, true);
    return bytes;
}

// A hook running the paint script with colour on component (two int arguments).
ui::testing::HookSpec Paint(std::uint32_t colour, std::uint16_t component, std::uint32_t interfaceId = kLoginInterface)
{
    ui::testing::HookSpec hook;
    hook.scriptId = kPaintScript;
    for (const std::uint32_t value : {colour, interfaceId << 16 | component}) {
        ui::testing::HookArgumentSpec argument;
        argument.value = static_cast<std::int32_t>(value);
        hook.arguments.push_back(argument);
    }
    return hook;
}

// The pointer's playground (InterfaceWorld.h), appended from index kPadComponent on.
void AddPlayground(std::vector<ComponentRecord>& login)
{
    const std::uint16_t none = 0xffff;
    login.push_back(Record(kRectangle, none, {0, 0, 0, 0, kPadWidth, kPadHeight, kPadX, kPadY},
                           RectangleBytes(kPadColour, true), "Pad"));
    ComponentRecord& pad = login.back();
    pad.cursor = kPointerCursorId;
    pad.hooks[kEnterHookEvent] = Paint(kPadHoverColour, kPadComponent);
    pad.hooks[kLeaveHookEvent] = Paint(kPadColour, kPadComponent);
    pad.hooks[kPressHookEvent] = Paint(kPadPressedColour, kPadComponent);

    login.push_back(Record(kRectangle, none, {0, 0, 0, 0, kDraggableWidth, kDraggableHeight, kDraggableX, kDraggableY},
                           RectangleBytes(kDraggableColour, true), "Draggable"));
    login.back().events = kDragInWindowEvent;
    login.back().dragDeadZone = kDragDeadZone;
    login.back().dragRenderMode = kDragDrawnOnTop;

    login.push_back(Record(kLayer, none, {0, 0, 0, 0, kScrollerWidth, kScrollerHeight, kScrollerX, kScrollerY},
                           LayerBytes(0, 0, 0, 0, 0, 0), "Scroller"));
    login.push_back(Record(kLayer, kScrollerComponent, {1, 0, 0, 0, 0, kScrollContentHeight, 0, 0},
                           LayerBytes(0, 0, 0, 0, 0, 0)));
    for (std::size_t band = 0; band < std::size(kScrollBandColours); ++band)
        login.push_back(Record(kRectangle, kScrollContentComponent,
                               {1, 0, 0, 0, 0, kScrollerHeight, 0, static_cast<std::int16_t>(band * kScrollerHeight)},
                               RectangleBytes(kScrollBandColours[band], true)));

    login.push_back(Record(kButton, none, {0, 0, 0, 0, 160, 32, kPaintButtonX, kPaintButtonY},
                           ui::testing::WriteButtonRecord(
                               {.colour = 0x406080, .sprite = {.spriteId = 0}, .label = {.fontId = 0, .text = "Paint (P)"}}),
                           "Paint"));
    ComponentRecord& button = login.back();
    button.options = {"Paint"};
    button.events = kFirstOptionEvent;
    button.optionKeys = {ui::testing::MakeOptionKey(0, 0, kPaintKey, 0)};
    button.hooks[kOptionHookEvent] = Paint(kPaintedColour, kSwatchComponent);
    button.hooks[kClickHookEvent] = Paint(kPaintedColour, kSwatchComponent);

    login.push_back(Record(kRectangle, none, {0, 0, 0, 0, 40, 32, kSwatchX, kSwatchY},
                           RectangleBytes(kSwatchColour, true), "Swatch"));

    const struct {
        std::int16_t x, y;
        const char* label;
        std::int32_t script;
    } sounds[] = {{kSoundButtonX, kSoundButtonY, "Sound", kSoundScript},
                  {kJingleButtonX, kJingleButtonY, "Jingle", kJingleScript}};
    for (const auto& sound : sounds) {
        login.push_back(Record(kButton, none, {0, 0, 0, 0, 88, 32, sound.x, sound.y},
                               ui::testing::WriteButtonRecord(
                                   {.colour = 0x608040, .sprite = {.spriteId = 0}, .label = {.fontId = 0, .text = sound.label}}),
                               sound.label));
        ui::testing::HookSpec hook;
        hook.scriptId = sound.script;
        login.back().hooks[kClickHookEvent] = hook;
    }
    login.push_back(Record(kText, none, {0, 0, 0, 0, 280, 20, kStatusLabelX, kStatusLabelY},
                           TextBytes("", 0x90d0a0), "Status"));

    login.push_back(Record(kGraphic, none,
                           {0, 0, 0, 0, kItemGraphicSize, kItemGraphicSize, kItemGraphicX, kItemGraphicY},
                           GraphicBytes(0, false), kWorldItemName));
    login.back().options = {kItemOption};
    login.back().events = kFirstOptionEvent;
    login.push_back(Record(kText, none, {0, 0, 0, 0, kMouseOverWidth, 20, kMouseOverX, kMouseOverY},
                           TextBytes("", kMouseOverColour), "Mouse-over"));
    login.back().contentKind = kMouseOverContentKind;
    login.push_back(Record(kText, none, {0, 0, 0, 0, kDefinitionLabelWidth, 20, kDefinitionLabelsX, kSearchLabelY},
                           TextBytes("", 0xc0d0f0), "Search"));
    login.push_back(Record(kText, none, {0, 0, 0, 0, kDefinitionLabelWidth, 20, kDefinitionLabelsX, kQuestLabelY},
                           TextBytes("", 0xc0d0f0), "Quest"));
}

content::testing::GroupSpec Interface(std::uint32_t id, const std::vector<ComponentRecord>& records)
{
    content::testing::GroupSpec group;
    group.id = id;
    for (const ComponentRecord& record : records)
        group.files.push_back(ui::testing::WriteComponentRecord(record));
    return group;
}

std::vector<ComponentRecord> LoginRecords()
{
    const std::uint16_t none = 0xffff;
    std::vector<ComponentRecord> login = {
        // 0: a backdrop over the whole window, drawn first.
        Record(kRectangle, none, {1, 1, 0, 0, 0, 0, 0, 0}, RectangleBytes(0x182838, true), "Backdrop"),
        // 1: the whole window, margins 8 all round.
        Record(kLayer, none, {1, 1, 0, 0, 0, 0, 0, 0}, LayerBytes(0, 0, 8, 8, 8, 8), "Login"),
        // 2: a centred panel at half the width and 60 % of the height, scrolled content 1000 high.
        Record(kLayer, 1, {2, 2, 1, 1, 8192, 9830, 0, 0}, LayerBytes(0, 1000, 12, 40, 12, 12)),
        // 3: a column 16 px from the panel's far edge, proportional from the top.
        Record(kLayer, 2, {0, 1, 2, 3, 240, 80, 16, 1638}, LayerBytes(0, 0, 255, 255, 255, 255)),
        // 4 and 5: a title text and a rule under it.
        Record(kText, 2, {1, 0, 0, 0, 0, 24, 0, 0}, TextBytes("Welcome", 0xffffff, 1, 1), "Title"),
        Record(kRectangle, 2, {1, 0, 0, 0, 0, 2, 0, 30}, RectangleBytes(0xc8a040, true)),
        // 6: an input row inside the column, proportionally centred.
        Record(kLayer, 3, {1, 0, 4, 4, 20, 32, 8192, 4096}, LayerBytes(0, 0, 4, 4, 4, 4)),
        // 7: a text inside the row, from the far edge proportionally.
        Record(kText, 6, {2, 2, 5, 5, 12000, 16384, 0, 0}, TextBytes("Name", 0xe0e0e0), "Name"),
        // 8: a badge sized by aspect, 16:9 over a height of 90, outlined.
        Record(kRectangle, 1, {4, 0, 2, 2, 0, 90, 24, 24}, RectangleBytes(0x40c0ff, false)),
        // 9: a root text at the top left.
        Record(kText, none, {0, 0, 0, 0, 320, 20, 4, 4}, TextBytes("Version 1", 0xa0a0a0), "Version"),
        // 10 to 12: a button, a check box and a carousel in the panel, under the title.
        Record(kButton, 2, {0, 0, 1, 0, 160, 32, 0, 60},
               ui::testing::WriteButtonRecord({.colour = 0x3060a0, .sprite = {.spriteId = 0}, .label = {.fontId = 0, .text = "Play"}}),
               "Play"),
        Record(kCheckBox, 2, {0, 0, 1, 0, 160, 20, 0, 100},
               ui::testing::WriteCheckBoxRecord(
                   {.ticked = 1, .sprite = {.spriteId = 0}, .label = {.fontId = 0, .text = "Remember me"}})),
        Record(kCarousel, 2, {0, 0, 1, 0, 200, 32, 0, 130},
               ui::testing::WriteCarouselRecord({.texts = {"English", "Deutsch", "Francais"},
                                                 .ids = {0, 1, 2},
                                                 .label = WorldFont(),
                                                 .arrow = {.spriteId = 0}})),
        // 13 to 15: name, password (masked, at most 20) and numeric (K / M suffixes) fields in the panel.
        Record(kInput, 2, {0, 0, 0, 0, 220, 24, 0, 170}, FieldBytes(0, 0, 0, "Name"), "NameField"),
        Record(kInput, 2, {0, 0, 0, 0, 220, 24, 0, 202}, FieldBytes(0, 1, 20, "Password"), "PasswordField"),
        Record(kInput, 2, {0, 0, 0, 0, 120, 24, 0, 234}, FieldBytes(3, 0, 12, "Amount"), "AmountField"),
        // 16: a plain list taller than its box, so it scrolls.
        Record(kList, 2, {0, 0, 0, 0, 220, 80, 0, 266}, ListBytes(0, 2, 12, "World"), "Worlds"),
        // 17: a drop-down list near the bottom of the window: it opens upward.
        Record(kList, 1, {0, 0, 0, 2, 180, 22, 24, 12}, ListBytes(8, 1, 10, "Region"), "Regions"),
        // 18: a combo box of a dozen entries.
        Record(kCombo, 2, {0, 0, 0, 0, 220, 22, 0, 354}, ComboBytes(), "City"),
        // 19: a radial overlay over the button (idle until a script starts it); 20: a slider 0..100 in
        // steps of 10, printed at scale 10; 21: three radio options in two columns.
        Record(kRadialOverlay, 2, {0, 0, 1, 0, 160, 32, 0, 60},
               ui::testing::WriteRadialOverlayRecord({.transparency = 128, .colour = 0, .mask = {.spriteId = 0}})),
        Record(kSlider, 2, {0, 0, 1, 0, 220, 55, 0, 400},
               ui::testing::WriteSliderRecord({.value = 50,
                                               .scale = 10,
                                               .tick = 10,
                                               .text = WorldFont(),
                                               .track = {.spriteId = 0},
                                               .notch = {.spriteId = 0},
                                               .thumb = {.spriteId = 0}})),
        Record(kRadioGroup, 2, {0, 0, 1, 0, 220, 60, 0, 460},
               ui::testing::WriteRadioGroupRecord({.options = {{"Low", 0}, {"Medium", 1}, {"High", 2}},
                                                   .selectedIndex = 1,
                                                   .text = WorldFont(),
                                                   .buttonSprite = {.spriteId = 0}})),
        // 22 and 23: the load script's marker (moved, coloured, given a pointer-enter hook) and the
        // notice it hides 50 ticks later.
        Record(kRectangle, none, {0, 0, 0, 0, 40, 40, 24, 300}, RectangleBytes(0x101010, true), "Marker"),
        Record(kRectangle, none, {0, 0, 0, 0, 40, 40, kMarkerX, kMarkerY + 100}, RectangleBytes(kNoticeColour, true),
               "Notice"),
        // 24 (kPagedLayerComponent): a paged layer of three pages (two label tabs, an icon tab; the
        // load script disables the second) under 25, its header; 26 to 28: a text on each page.
        Record(kPagedLayer, 2, {0, 0, 1, 0, 220, 100, 0, 550},
               ui::testing::WritePagedLayerRecord({.labels = {"General", "Audio", ""}, .iconIds = {-1, -1, 1}})),
        Record(kPageHeader, 2, {0, 0, 1, 0, 220, 24, 0, 522},
               ui::testing::WritePageHeaderRecord({.tabSize = 70,
                                                   .tabSpacing = 4,
                                                   .linkedIndex = 24,
                                                   .tabSprite = {.spriteId = 0},
                                                   .text = {.fontId = 0}})),
        Record(kText, 24, {1, 0, 0, 0, 0, 20, 0, 8}, TextBytes("General settings", 0xffffff)),
        Record(kText, 24, {1, 0, 0, 0, 0, 20, 0, 8}, TextBytes("Audio settings", 0xffffff)),
        Record(kText, 24, {1, 0, 0, 0, 0, 20, 0, 8}, TextBytes("Icon page", 0xffffff)),
        // 29: a paged carousel of five pages, 30 to 34: a text on each.
        Record(kPagedCarousel, 2, {0, 0, 1, 0, 220, 80, 0, 660},
               ui::testing::WritePagedCarouselRecord({.fadeSize = 20,
                                                      .buttonWidth = 20,
                                                      .buttonHeight = 20,
                                                      .buttonOffset = 4,
                                                      .buttonSprite = {.spriteId = 0}})),
    };
    for (std::uint8_t page = 0; page < 3; ++page)
        login[26 + page].auxByte = page;
    // The header the load script makes for the paged layer takes the layer's stylesheet.
    login[kPagedLayerComponent].stylesheet = kPageHeaderStylesheet;
    for (std::uint8_t page = 0; page < 5; ++page) {
        const std::string text = "Page " + std::to_string(page + 1);
        login.push_back(Record(kText, 29, {1, 1, 0, 0, 0, 0, 0, 0}, TextBytes(text.c_str(), 0xffffff, 1, 1)));
        login.back().auxByte = page;
    }
    // Then a group box at the top right holding a panel of three bands, a 2 x 2 grid
    // (two rectangles, a tiled and a rotated graphic) and a wrapped text; panel and grid take their
    // spacing from stylesheet 1 (the grid's its own, the panel's from its parent 3).
    const auto box = static_cast<std::uint16_t>(login.size());
    login.push_back(Record(kGroupBox, 1, {0, 0, 2, 0, kOptionsBoxWidth, kOptionsBoxHeight, 16, 16},
                           GroupBoxBytes("Options"), "Options"));
    login.push_back(Record(kPanel, box, {1, 0, 0, 0, 0, kBandPanelHeight, 0, 0}, PanelBytes()));
    login.back().stylesheet = kArrangerStylesheet;
    for (const std::uint32_t colour : kBandColours)
        login.push_back(Record(kRectangle, static_cast<std::uint16_t>(box + 1), {1, 2, 0, 0, 0, 16384, 0, 0},
                               RectangleBytes(colour, true)));
    const auto grid = static_cast<std::uint16_t>(login.size());
    login.push_back(Record(kGrid, box, {1, 0, 0, 0, 0, kGridHeight, 0, kBandPanelHeight + 10}, GridBytes()));
    login.back().stylesheet = kArrangerStylesheet;
    for (const std::uint32_t colour : kCellColours)
        login.push_back(Record(kRectangle, grid, {1, 1, 0, 0, 0, 0, 0, 0}, RectangleBytes(colour, true)));
    login.push_back(Record(kGraphic, grid, {1, 1, 0, 0, 0, 0, 0, 0}, GraphicBytes(0, true)));
    login.push_back(Record(kGraphic, grid, {0, 0, 0, 0, 24, 24, 8, 8}, GraphicBytes(8192, false)));
    login.push_back(Record(kText, box, {1, 0, 0, 0, 0, 40, 0, kBandPanelHeight + kGridHeight + 16},
                           TextBytes("Texts wider than their box go on over the next lines", 0xe0e0e0)));
    // Last, a cutscene layer at the bottom left, above the drop-down list: idle until a cutscene is
    // played (by the server or a script).
    login.push_back(Record(kCutsceneLayer, 1, {0, 0, 0, 2, kCutsceneLayerWidth, kCutsceneLayerHeight, 24, 48},
                           LayerBytes(0, 0, 0, 0, 0, 0), "Cutscene"));
    // The window-wide layer shows the world's cursor where nothing above it asks for another.
    login[1].cursor = kCursorId;
    login[8].aspectWidth = 16;
    login[8].aspectHeight = 9;
    // The badge offers options 1 to 3 to the menu (event bits 1 to 3); its definition names two, the
    // load script three.
    login[8].optionName = "Badge";
    login[8].options = {kBadgeOptions[0], kBadgeOptions[1]};
    login[8].events = 0xe;
    // The backdrop carries the interface's load hook.
    login[0].hooks[kLoadHookEvent] = {kLoginLoadScript, {}};
    AddPlayground(login);
    // Last, the frame the world map is mounted in.
    login.push_back(Record(kLayer, none, {0, 0, 0, 0, kMapFrameWidth, kMapFrameHeight, kMapFrameX, kMapFrameY},
                           LayerBytes(0, 0, 0, 0, 0, 0), "Map frame"));
    return login;
}

}  // namespace

std::vector<std::vector<std::uint8_t>> MakeLoginInterfaceRecords()
{
    std::vector<std::vector<std::uint8_t>> files;
    for (const ComponentRecord& record : LoginRecords())
        files.push_back(ui::testing::WriteComponentRecord(record));
    return files;
}

std::vector<std::vector<std::uint8_t>> MakeWorldMapInterfaceRecords()
{
    const std::uint16_t none = 0xffff;
    std::vector<ComponentRecord> worldMap = {
        Record(kLayer, none, {0, 0, 0, 0, kMapFrameWidth, kMapFrameHeight, 0, 0}, LayerBytes(0, 0, 0, 0, 0, 0),
               "World map"),
        Record(kLayer, 0, {0, 0, 0, 0, kWorldMapViewWidth, kWorldMapViewHeight, kWorldMapViewX, kWorldMapViewY},
               LayerBytes(0, 0, 0, 0, 0, 0), "Map"),
        Record(kText, 0, {0, 0, 0, 0, kMapFrameWidth - 20, 20, 10, kMapFrameHeight - 26}, TextBytes("", 0xffffff),
               "Map label"),
        Record(kSlider, 0, {0, 0, 0, 0, kMapFrameWidth - 20, 40, 10, kMapFrameHeight - 68},
               ui::testing::WriteSliderRecord({.minimum = kWorldMapZoomMinimum,
                                               .maximum = kWorldMapZoomMaximum,
                                               .value = kWorldMapZoom,
                                               .tick = kWorldMapZoomStep,
                                               .trackOffsetY = 4,
                                               .text = WorldFont(),
                                               .track = {.spriteId = 0},
                                               .notch = {.spriteId = 0},
                                               .thumb = {.spriteId = 0}}),
               "Zoom"),
    };
    worldMap[kWorldMapViewComponent].contentKind = kWorldMapViewKind;
    ui::testing::HookSpec zoom;
    zoom.scriptId = kWorldMapZoomScript;
    ui::testing::HookArgumentSpec value;
    value.value = kEventFirstValue;
    zoom.arguments.push_back(value);
    worldMap[kWorldMapZoomSliderComponent].hooks[kRangeHookEvent] = zoom;
    std::vector<std::vector<std::uint8_t>> files;
    for (const ComponentRecord& record : worldMap)
        files.push_back(ui::testing::WriteComponentRecord(record));
    return files;
}

std::vector<std::vector<std::uint8_t>> MakeWorldPanelInterfaceRecords()
{
    const std::uint16_t none = 0xffff;
    std::vector<ComponentRecord> panel = {
        Record(kLayer, none, {0, 0, 0, 0, kWorldPanelWidth, kWorldPanelHeight, 0, 0}, LayerBytes(0, 0, 0, 0, 0, 0),
               "World panel"),
        Record(kText, 0, {0, 0, 0, 0, kWorldPanelWidth, 20, 0, 0}, TextBytes("Group", 0xffffff), "Group"),
        Record(kText, 0, {0, 0, 0, 0, kWorldPanelWidth, 20, 0, 24}, TextBytes("", 0xe0e0a0), "NPC"),
        Record(kButton, 0, {0, 0, 0, 0, 140, 28, 0, 52},
               ui::testing::WriteButtonRecord(
                   {.colour = 0x506030, .sprite = {.spriteId = 0}, .label = {.fontId = 0, .text = "Change look"}}),
               "Design"),
    };
    panel[kWorldGroupComponent].hooks[kLoadHookEvent] = {kWorldPanelScript, {}};
    panel[0].hooks[kLoadHookEvent] = {kWorldStatusScript, {}};
    panel[kWorldDesignComponent].hooks[kClickHookEvent] = {kWorldDesignScript, {}};
    panel[kWorldDesignComponent].hooks[kLoadHookEvent] = {kWorldMapFollowScript, {}};
    std::vector<std::vector<std::uint8_t>> files;
    for (const ComponentRecord& record : panel)
        files.push_back(ui::testing::WriteComponentRecord(record));
    return files;
}

content::testing::SyntheticArchive MakeInterfaceArchive()
{
    const std::uint16_t none = 0xffff;
    std::vector<ComponentRecord> lobby = {
        Record(kLayer, none, {1, 1, 0, 0, 0, 0, 0, 0}, LayerBytes(0, 0, 0, 0, 0, 0), "Lobby"),
        Record(kLayer, 0, {2, 1, 1, 0, 12000, 100, 0, 50}, LayerBytes(0, 0, 10, 10, 10, 10)),
        Record(kText, 1, {1, 0, 0, 0, 0, 20, 0, 0}, TextBytes("Worlds", 0xffffff)),
        Record(kText, 1, {1, 0, 0, 0, 0, 20, 0, 24}, TextBytes("", 0xffffff)),
        Record(kRectangle, 1, {0, 0, 0, 0, 40, 40, 0, 48}, RectangleBytes(kLobbySwatchColour, true), "Swatch"),
        Record(kCutsceneLayer, 0, {0, 0, 0, 2, kCutsceneLayerWidth, kCutsceneLayerHeight, 24, 48},
               LayerBytes(0, 0, 0, 0, 0, 0), "Cutscene"),
        Record(kText, 1, {1, 0, 0, 0, 0, 20, 0, 96}, TextBytes("Friends", 0xffffff), "Friends"),
        Record(kText, 1, {1, 0, 0, 0, 0, 20, 0, 120}, TextBytes(kLobbyChatLine, 0xc0c0c0), "Chat line"),
        Record(kText, 1, {1, 0, 0, 0, 0, 20, 0, 144}, TextBytes("", 0xffffff), "Player"),
        Record(kButton, 1, {0, 0, 0, 0, 120, 28, 0, 168},
               ui::testing::WriteButtonRecord(
                   {.colour = 0x305080, .sprite = {.spriteId = 0}, .label = {.fontId = 0, .text = "Website"}}),
               "Website"),
        Record(kCardView, 0,
               {0, 0, 2, 0, kLobbyCardWidth, kLobbyCardHeight, kLobbyCardInset, kLobbyCardInset},
               CardViewBytes(), "Cards"),
        Record(kModel, 1, {0, 0, 0, 0, 48, 96, 160, 48}, AnimatedModelBytes(kWalkSequence), "NPC"),
        Record(kModel, 1, {0, 0, 0, 0, 48, 48, 216, 48}, NoModelBytes(), "NPC head"),
        Record(kLayer, 0,
               {0, 0, 2, 2, kLobbyGameViewWidth, kLobbyGameViewHeight, kLobbyGameViewInsetX, kLobbyGameViewInsetY},
               LayerBytes(0, 0, 0, 0, 0, 0), "Game view"),
        Record(kLayer, 0, {0, 0, 0, 2, kLobbyMiniMapSide, kLobbyMiniMapSide, kLobbyMiniMapInsetX, kLobbyMiniMapInsetY},
               LayerBytes(0, 0, 0, 0, 0, 0), "Minimap"),
        Record(kLayer, 0, {0, 0, 2, 0, kWorldPanelWidth, kWorldPanelHeight, kLobbyCardInset, kWorldPanelY},
               LayerBytes(0, 0, 0, 0, 0, 0), "World frame"),
        Record(kButton, 1, {0, 0, 0, 0, kLobbyPlayWidth, kLobbyPlayHeight, kLobbyPlayX, 168},
               ui::testing::WriteButtonRecord(
                   {.colour = 0x308050, .sprite = {.spriteId = 0}, .label = {.fontId = 0, .text = "Play"}}),
               "Play"),
        Record(kLayer, 0, {1, 1, 0, 0, 0, 0, 0, 0}, LayerBytes(0, 0, 0, 0, 0, 0), "NPC tags"),
        Record(kLayer, 0, {0, 0, 0, 0, kMapFrameWidth, kMapFrameHeight, 0, kLobbyMapFrameY},
               LayerBytes(0, 0, 0, 0, 0, 0), "Map frame"),
        Record(kText, 0, {0, 0, 0, 0, kNpcTagWidth, kNpcTagHeight, 0, 0}, TextBytes("", 0x80ff80), "Examine"),
    };
    lobby[kLobbyGameViewComponent].contentKind = kGameViewKind;
    lobby[kLobbyMiniMapComponent].contentKind = kMiniMapKind;
    // The friends line writes itself when the lobby opens and again every kLobbyFriendsRefreshTicks
    // (the list arrives after the lobby); the chat line speaks once the lobby opens.
    lobby[kLobbyFriendsComponent].hooks[kLoadHookEvent] = {kLobbyFriendsScript, {}};
    lobby[kLobbyChatComponent].hooks[kLoadHookEvent] = {kLobbyChatScript, {}};
    lobby[kLobbyPlayerComponent].hooks[kLoadHookEvent] = {kLobbyPlayerScript, {}};
    lobby[kLobbyLinkComponent].hooks[kClickHookEvent] = {kLobbyLinkScript, {}};
    lobby[kLobbyPlayComponent].hooks[kClickHookEvent] = {kLobbyPlayScript, {}};
    lobby[kLobbyCardComponent].hooks[kLoadHookEvent] = {kLobbyCardScript, {}};
    lobby[kLobbyNpcBodyComponent].hooks[kLoadHookEvent] = {kLobbyNpcScript, {}};
    lobby[kLobbyMapFrameComponent].hooks[kLoadHookEvent] = {kLobbyMapScript, {}};
    // The swatch's change hook on the server-kept variables, watching the lobby's variable: the
    // paint script with the painted colour on the swatch.
    constexpr std::uint8_t kServerVarChangeHook = 21;
    ComponentRecord& swatch = lobby[kLobbySwatchComponent];
    swatch.hooks[kServerVarChangeHook] = Paint(kLobbySwatchPainted, kLobbySwatchComponent, kLobbyInterface);
    swatch.watched[kServerVarChangeHook - 18] = {static_cast<std::int32_t>(kLobbyWatchedVariable)};
    const std::vector<ComponentRecord> panel = {
        Record(kRectangle, none, {0, 0, 0, 0, 120, 40, 60, 48}, RectangleBytes(kLobbyPanelColour, true), "Panel"),
    };
    std::vector<ComponentRecord> worldView = {
        Record(kLayer, none, {1, 1, 0, 0, 0, 0, 0, 0}, LayerBytes(0, 0, 0, 0, 0, 0), "World"),
        Record(kLayer, 0, {1, 1, 0, 0, 0, 0, 0, 0}, LayerBytes(0, 0, 0, 0, 0, 0), "Game view"),
        Record(kLayer, 0, {1, 1, 0, 0, 0, 0, 0, 0}, LayerBytes(0, 0, 0, 0, 0, 0), "NPC tags"),
        Record(kText, 0, {0, 0, 0, 0, 400, 20, 16, 16}, TextBytes("", 0xffffff), "Pile"),
        Record(kButton, 0, {0, 0, 0, 0, 120, 28, 16, 40},
               ui::testing::WriteButtonRecord(
                   {.colour = 0x305080, .sprite = {.spriteId = 0}, .label = {.fontId = 0, .text = "Take"}}),
               "Take"),
    };
    worldView[kWorldGameViewComponent].contentKind = kGameViewKind;
    worldView[kWorldTakeButton].hooks[kClickHookEvent] = {kPileTakeScript, {}};
    const std::vector<ComponentRecord> npcTag = {
        Record(kText, none, {0, 0, 0, 0, kNpcTagWidth, kNpcTagHeight, 0, 0}, TextBytes("", kNpcTagColour), "NPC tag"),
    };
    content::testing::ArchiveBuilder archive(3);
    archive.Revision(1);
    content::testing::GroupSpec worldMap;
    worldMap.id = kWorldMapInterface;
    worldMap.files = MakeWorldMapInterfaceRecords();
    archive.AddGroup(std::move(worldMap));
    archive.AddGroup(Interface(kLobbyInterface, lobby));
    archive.AddGroup(Interface(kLobbyPanelInterface, panel));
    content::testing::GroupSpec worldPanel;
    worldPanel.id = kWorldPanelInterface;
    worldPanel.files = MakeWorldPanelInterfaceRecords();
    archive.AddGroup(std::move(worldPanel));
    archive.AddGroup(Interface(kNpcTagInterface, npcTag));
    archive.AddGroup(Interface(kWorldViewInterface, worldView));
    content::testing::GroupSpec login;
    login.id = kLoginInterface;
    login.files = MakeLoginInterfaceRecords();
    archive.AddGroup(std::move(login));
    return archive.Build();
}

}  // namespace kor::testworld
