// Panel and grid layout settings, the scrollbars of lists, input fields and combo boxes, an input
// field's key handling, the keyboard focus, a component's wiki link, and the size a list, grid or
// radio group will need before it is built. Sizes and counts wrap as 32-bit ints, as the layout's
// own arithmetic does.
#include "core/math/IntegerBits.h"
#include "sk2client/commands/opcodes/ComponentLookup.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "sk2client/commands/opcodes/TypedComponent.h"
#include "ui/InterfaceManager.h"
#include "ui/components/Arrangers.h"
#include "ui/components/Component.h"
#include "ui/components/Input.h"
#include "ui/components/List.h"
#include "ui/components/Scrollbar.h"
#include "ui/components/StyleKeys.h"
#include "ui/components/StylesheetRegistry.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

// Script commands that read and change settings on live components, and others that work out a
// size from arguments or a stylesheet with no component at all. The component bodies pop their
// arguments, narrow the handle to the class they need, then write fields or push results. The grid
// getters and the Panel and Input accessors are small functions plugged into templates. The
// estimates reduce their margins through MarginSum and end in PushPair, those for grids and radio
// groups by way of PushGridEstimate. The registration function binds all of this to opcodes and
// must run before the table is used.
constexpr const char* kNotGrid = TypedClass<ui::Grid>::kTypeError;
constexpr const char* kNoScrollbars = "%s: attempting to call function on a component without scrollbars";
constexpr const char* kBadStylesheet = "%s: attempting to use an invalid stylesheet (id %d)";

// The sum or difference is formed in 64 bits, where two 32-bit operands cannot overflow, and only
// then cut to its low 32 bits: 2147483647 + 1 becomes -2147483648 instead of undefined signed
// overflow.
constexpr std::int32_t Wrap(std::int64_t value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }
constexpr std::int32_t Add(std::int32_t a, std::int32_t b) { return Wrap(std::int64_t{a} + b); }
constexpr std::int32_t Sub(std::int32_t a, std::int32_t b) { return Wrap(std::int64_t{a} - b); }
constexpr std::int32_t Mul(std::int32_t a, std::int32_t b)
{
    // Unsigned multiplication wraps by definition, so the product keeps its low 32 bits: 65536 *
    // 65536 gives 0, and -3 * 4 still gives -12.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

const ScriptError& PushPair(ScriptState& state, std::int32_t first, std::int32_t second)
{
    // Room for both values is checked before the first push, so the stack never ends up with half
    // a pair.
    if (!HasRoom(state, 2))
        return StackFault();
    PushInt(state, first);
    PushInt(state, second);
    return game::kScriptContinue;
}

ui::Grid* AsGrid(const ComponentHandle& component) { return AsTyped<ui::Grid>(*component); }

const ScriptError& GridSetLayoutParams(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                       ScriptState& state)
{
    // Popped in the reverse of the order GridGetLayoutParams pushes, so its three results can be
    // passed straight back to this command.
    std::int32_t y = 0, x = 0, mode = 0;
    if (!PopInts(state, y, x, mode))
        return StackFault();
    ui::Grid* grid = AsGrid(component);
    if (!grid)
        return game::MakeScriptError(kNotGrid, "cc_if_grid_setlayoutparams");
    // Zero is refused along with negatives, because in counted mode the value becomes the divisor
    // in CellLength.
    if (x <= 0 || y <= 0)
        return game::MakeScriptError(
            "%s: attempting to set an invalid grid layout (%d x %d) - grid cell X and Y values must be > 0",
            "cc_if_grid_setlayoutparams", x, y);
    // Only mode 1 means fixed cell sizes; every other value means counted cells, where X and Y are
    // numbers of cells.
    const bool fixed = mode == 1;
    // Setting the values already held returns early, so a script that repeats the command does not
    // mark the layout dirty each time.
    if (fixed == grid->m_fixedCellSize && x == grid->m_cellsX && y == grid->m_cellsY)
        return game::kScriptContinue;
    grid->m_fixedCellSize = fixed;
    grid->m_cellsX = x;
    grid->m_cellsY = y;
    grid->MarkLayoutDirty();
    return game::kScriptContinue;
}

const ScriptError& GridGetLayoutParams(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                       ScriptState& state)
{
    const ui::Grid* grid = AsGrid(component);
    if (!grid)
        return game::MakeScriptError(kNotGrid, "cc_if_grid_getlayoutparams");
    if (!HasRoom(state, 3))
        return StackFault();
    PushInt(state, grid->m_fixedCellSize ? 1 : 0);
    PushInt(state, grid->m_cellsX);
    PushInt(state, grid->m_cellsY);
    return game::kScriptContinue;
}

// One axis of a grid: its size, scroll size and cell value (X across, Y down).
struct GridAxis {
    std::int32_t size;
    std::int32_t scrollSize;
    // A length when m_fixedCellSize is set and a count otherwise, which is why CellLength and
    // CellCount test that flag in opposite ways.
    std::int32_t cells;
};
GridAxis Across(const ui::Grid& grid) { return {grid.m_width, grid.GetScrollWidth(), grid.m_cellsX}; }
GridAxis Down(const ui::Grid& grid) { return {grid.m_height, grid.GetScrollHeight(), grid.m_cellsY}; }

// The cell length: fixed cells give the value; counted cells share the larger of the size and the
// scroll size, less the spacing. A count of 0 (set by a definition) gives 0.
std::int32_t CellLength(const ui::Grid& grid, const GridAxis& axis)
{
    if (grid.m_fixedCellSize)
        return axis.cells;
    if (axis.cells == 0)
        return 0;
    // A grid 100 wide with a scroll width of 0, 4 columns and a spacing of 4 gives 100 / 4 - 4 =
    // 21. With a scroll width of 200 the cell is 200 / 4 - 4 = 46.
    const std::int32_t length = std::max(axis.size, axis.scrollSize);
    // INT_MIN / -1 wraps as the layout's division would.
    const std::int32_t share = axis.cells == -1 ? Sub(0, length) : length / axis.cells;
    return Sub(share, grid.m_spacing);
}

// The cell count: counted cells give the value; fixed cells fit (length - spacing) / (spacing +
// cell) in single precision, with a small allowance before the floor. A zero divisor gives 0.
std::int32_t CellCount(const ui::Grid& grid, const GridAxis& axis)
{
    if (!grid.m_fixedCellSize)
        return axis.cells;
    // A negative spacing can cancel the cell value, as -20 does with 20, so the sum is what gets
    // tested.
    const std::int32_t divisor = Add(grid.m_spacing, axis.cells);
    if (divisor == 0)
        return 0;
    const std::int32_t room = Sub(std::max(axis.size, axis.scrollSize), grid.m_spacing);
    // With length 100, spacing 4 and cell 20, room is 96 and the divisor 24, so 4.001 floors to 4.
    // A length of 99 gives about 3.959 and floors to 3. The allowance keeps a quotient that rounds
    // to just under a whole number from losing a cell.
    const float count = std::floor(static_cast<float>(room) / static_cast<float>(divisor) + 0.001f);
    return math::TruncateToInt(count);
}

// One body serves four commands: Measure picks length or count and AxisOf picks the axis, both
// fixed at compile time. The error text carries the same command name for all four.
template <std::int32_t (*Measure)(const ui::Grid&, const GridAxis&), GridAxis (*AxisOf)(const ui::Grid&)>
const ScriptError& GridGetter(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    const ui::Grid* grid = AsGrid(component);
    if (!grid)
        return game::MakeScriptError(kNotGrid, "cc_if_grid_get");
    return PushIntResult(state, Measure(*grid, AxisOf(*grid)));
}

// On a component without scrollbars this returns null and points error at the script error;
// otherwise error is left alone. Callers test the returned pointer and dereference error only when
// it is null.
ui::Scrollbar* ScrollbarOf(const ComponentHandle& component, const ScriptError*& error, const char* command)
{
    ui::Scrollbar* bar = GetScrollbarSettings(*component);
    if (!bar)
        error = &game::MakeScriptError(kNoScrollbars, command);
    return bar;
}

const ScriptError& ScrollbarSetupVisuals(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                         ScriptState& state)
{
    // Popped: vertical edge 3, horizontal edge 3, ..., horizontal edge 1, then sprites 3, 2, 1.
    std::int32_t v3 = 0, h3 = 0, v2 = 0, h2 = 0, v1 = 0, h1 = 0, s3 = 0, s2 = 0, s1 = 0;
    if (!PopInts(state, v3, h3, v2, h2, v1, h1, s3, s2, s1))
        return StackFault();
    const ScriptError* error = nullptr;
    ui::Scrollbar* bar = ScrollbarOf(component, error, "cc_if_scrollbar_setupvisuals");
    if (!bar)
        return *error;
    struct Group {
        ui::SlicedSprite& sprite;
        std::int32_t id, horizontal, vertical;
    };
    const Group groups[] = {{bar->background, s1, h1, v1}, {bar->button, s2, h2, v2}, {bar->handle, s3, h3, v3}};
    for (const Group& group : groups) {
        group.sprite.spriteId = group.id;
        // Edges are cut to bytes, so 300 is stored as 44. The horizontal value fills entries 0 and
        // 2 and the vertical one entries 1 and 3, so two numbers cover four edges.
        const auto across = static_cast<std::uint8_t>(group.horizontal);
        const auto down = static_cast<std::uint8_t>(group.vertical);
        group.sprite.edges[0] = across;
        group.sprite.edges[1] = down;
        group.sprite.edges[2] = across;
        group.sprite.edges[3] = down;
        group.sprite.cacheKey = -1;
    }
    return game::kScriptContinue;
}

const ScriptError& ScrollbarSetup(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                  ScriptState& state)
{
    std::int32_t hideWhenFits = 0, buttonSize = 0, thickness = 0;
    if (!PopInts(state, hideWhenFits, buttonSize, thickness))
        return StackFault();
    const ScriptError* error = nullptr;
    ui::Scrollbar* bar = ScrollbarOf(component, error, "cc_if_scrollbar_setup");
    if (!bar)
        return *error;
    // Thickness and button size are cut to a byte: 256 is stored as 0, and ScrollbarGetSetupParams
    // then reports 0.
    bar->width = static_cast<std::uint8_t>(thickness);
    bar->buttonLength = static_cast<std::uint8_t>(buttonSize);
    // Only the hide bit changes, so the shown state set by ScrollbarSetVisible survives. Any value
    // but 1 clears the bit.
    bar->flags = static_cast<std::uint8_t>(hideWhenFits == 1 ? bar->flags | ui::Scrollbar::kHideWhenFits
                                                             : bar->flags & ~ui::Scrollbar::kHideWhenFits);
    return game::kScriptContinue;
}

const ScriptError& ScrollbarGetSetupParams(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                           ScriptState& state)
{
    const ScriptError* error = nullptr;
    const ui::Scrollbar* bar = ScrollbarOf(component, error, "cc_if_scrollbar_getsetupparams");
    if (!bar)
        return *error;
    if (!HasRoom(state, 3))
        return StackFault();
    PushInt(state, bar->width);
    PushInt(state, bar->buttonLength);
    PushInt(state, bar->HidesWhenFits() ? 1 : 0);
    return game::kScriptContinue;
}

const ScriptError& ScrollbarSetVisible(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                       ScriptState& state)
{
    std::int32_t visible = 0;
    if (!PopInt(state, visible))
        return StackFault();
    const ScriptError* error = nullptr;
    ui::Scrollbar* bar = ScrollbarOf(component, error, "cc_if_scrollbar_setvisible");
    if (!bar)
        return *error;
    // Only 1 shows it: 2 and every other value hide.
    bar->flags = static_cast<std::uint8_t>(visible == 1 ? bar->flags | ui::Scrollbar::kShown
                                                        : bar->flags & ~ui::Scrollbar::kShown);
    return game::kScriptContinue;
}

const ScriptError& ScrollbarGetVisible(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                       ScriptState& state)
{
    const ScriptError* error = nullptr;
    const ui::Scrollbar* bar = ScrollbarOf(component, error, "cc_if_scrollbar_getvisible");
    if (!bar)
        return *error;
    return PushIntResult(state, bar->IsShown() ? 1 : 0);
}

// Input fields and lists only: a combo box takes text input too, yet is refused.
const ScriptError& Focus(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    ui::TextInputTarget* target = nullptr;
    if (ui::Input* field = AsTyped<ui::Input>(*component))
        target = field;
    else if (ui::List* list = AsTyped<ui::List>(*component, ui::List::kTypeCode))
        target = list;
    if (!target)
        return game::MakeScriptError("%s: attempting to call function on a non-focusable component - make sure the "
                                     "component is one of: Input, List",
                                     "cc_if_focus");
    // Without an interface manager the command still succeeds and sets no focus.
    if (ui::InterfaceManager* manager = InterfacesOf(state))
        manager->SetKeyboardFocus(*target);
    return game::kScriptContinue;
}

const ScriptError& SetWikiLink(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::string text;
    if (!PopString(state, text))
        return StackFault();
    // The text pair is allocated on first use. Setting an empty text on a component without a pair
    // allocates nothing; on one that has a pair it empties the first text and leaves the second
    // alone.
    auto& texts = component->m_data.m_extraTexts;
    if (!texts) {
        if (text.empty())
            return game::kScriptContinue;
        texts = std::make_unique<std::pair<std::string, std::string>>();
    }
    texts->first = std::move(text);
    return game::kScriptContinue;
}

// A margin byte of an estimate: 255 is unset.
std::int32_t MarginByte(std::int32_t value)
{
    const auto byte = static_cast<std::uint8_t>(value);
    return byte == 255 ? 0 : byte;
}

// The two margins of an axis, added as 8-bit values: 200 and 100 add 44.
std::int32_t MarginSum(std::int32_t first, std::int32_t second)
{
    // An unset side is already 0 here, so 255 and 10 give 10. The bytes are added as ints, so the
    // mask is what does the wrapping.
    return (MarginByte(first) + MarginByte(second)) & 0xff;
}

// Rows of count items in columns: 1 for none, else the single-precision ceiling that keeps an exact
// multiple at count / columns.
std::int32_t RowsFor(std::int32_t count, std::int32_t columns)
{
    if (count == 0)
        return 1;
    // For 6 items in 3 columns, 5.9999 / 3 is just under 2 and rounds up to 2; 7 items give about
    // 2.33 and round up to 3. The columns must not be 0, a case PushGridEstimate turns away before
    // calling.
    return math::TruncateToInt(std::ceil((static_cast<float>(count) - 0.0001f) / static_cast<float>(columns)));
}

// Filled by position in several places, so the member order has to stay left, top, right, bottom.
struct Edges {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Cells of cellWidth x cellHeight in columns with spacing between them, plus the margins; no
// columns give 0 x 0.
const ScriptError& PushGridEstimate(ScriptState& state, std::int32_t cellWidth, std::int32_t cellHeight,
                                    std::int32_t spacing, std::int32_t count, std::int32_t columns,
                                    const Edges& margins)
{
    if (columns == 0)
        return PushPair(state, 0, 0);
    const std::int32_t rows = RowsFor(count, columns);
    // Each column is counted with its spacing and one spacing is then taken off, as none follows
    // the last. Seven cells of 10 x 10 in 3 columns with spacing 2 need 3 rows, so width and
    // height both come to 3 * 12 - 2 = 34 before the margins.
    const std::int32_t width =
        Add(Sub(Mul(columns, Add(cellWidth, spacing)), spacing), MarginSum(margins.left, margins.right));
    const std::int32_t height =
        Add(Sub(Mul(rows, Add(cellHeight, spacing)), spacing), MarginSum(margins.top, margins.bottom));
    return PushPair(state, width, height);
}

const ScriptError& ListEstimateSize(Client&, ScriptState& state)
{
    std::int32_t bottom = 0, right = 0, top = 0, left = 0, entryHeight = 0, count = 0, width = 0;
    if (!PopInts(state, bottom, right, top, left, entryHeight, count, width))
        return StackFault();
    return PushPair(state, Add(width, MarginSum(left, right)), Add(Mul(count, entryHeight), MarginSum(top, bottom)));
}

// The key number of a style key text (the margin groups are read by number).
std::int32_t StyleKeyNumber(std::string_view text)
{
    for (std::int32_t k = 0; k < ui::kStyleKeyCount; ++k)
        if (ui::StyleKeyText(k) == text)
            return k;
    return ui::kStyleKeyCount;
}

// The margin group starting at key text in sheet, unset sides 255.
Edges StyleMargins(const ui::Stylesheet& sheet, std::string_view firstKey)
{
    // Starting from 255 keeps a side the sheet does not set marked as unset, and MarginByte turns
    // that into 0 later.
    std::uint8_t edges[4] = {255, 255, 255, 255};
    ui::GetStylePropertyByIndex(edges, StyleKeyNumber(firstKey), sheet);
    return {edges[0], edges[1], edges[2], edges[3]};
}

const ScriptError& ListEstimateSizeForStyle(Client&, ScriptState& state)
{
    std::int32_t id = 0, count = 0, width = 0;
    if (!PopInts(state, id, count, width))
        return StackFault();
    const ui::Stylesheet* sheet = ui::FindStylesheet(ui::GetStylesheets(), id);
    if (!sheet)
        return game::MakeScriptError(kBadStylesheet, "_list_estimatesizeforstyle", id);
    const ui::StyleLookup entryHeight = sheet->FindProperty(ui::HashStyleKey("list.entryheight"));
    if (!entryHeight || entryHeight.FirstByte() == 0)
        return game::MakeScriptError("%s: stylesheet does not specify a valid entry height (id %d)",
                                     "_list_estimatesizeforstyle", id);
    Edges margins;
    // The body margins count only when the sheet gives the body a sprite; without one the margins
    // keep their zeros.
    if (sheet->FindProperty(ui::HashStyleKey("list.body.sprite")))
        margins = StyleMargins(*sheet, "list.body.margin.horizontal");
    return PushPair(state, Add(width, MarginSum(margins.left, margins.right)),
                    Add(Mul(entryHeight.FirstByte(), count), MarginSum(margins.top, margins.bottom)));
}

const ScriptError& GridEstimateSize(Client&, ScriptState& state)
{
    std::int32_t bottom = 0, right = 0, top = 0, left = 0, columns = 0, count = 0, spacing = 0, cellHeight = 0,
                 cellWidth = 0;
    if (!PopInts(state, bottom, right, top, left, columns, count, spacing, cellHeight, cellWidth))
        return StackFault();
    return PushGridEstimate(state, cellWidth, cellHeight, spacing, count, columns, {left, top, right, bottom});
}

const ScriptError& RadioGroupEstimateSizeForStyle(Client&, ScriptState& state)
{
    std::int32_t id = 0, count = 0, optionHeight = 0, optionWidth = 0;
    if (!PopInts(state, id, count, optionHeight, optionWidth))
        return StackFault();
    const ui::Stylesheet* sheet = ui::FindStylesheet(ui::GetStylesheets(), id);
    if (!sheet)
        return game::MakeScriptError(kBadStylesheet, "_radiogroup_estimatesizeforstyle", id);
    const ui::StyleLookup spacing = sheet->FindProperty(ui::HashStyleKey("radiogroup.spacing"));
    const ui::StyleLookup columns = sheet->FindProperty(ui::HashStyleKey("radiogroup.numcolumns"));
    // A missing property is an error, but a column count of 0 that is present passes this test and
    // ends as 0 x 0 in PushGridEstimate.
    if (!spacing || !columns)
        return game::MakeScriptError("%s: stylesheet (id %d) must specify radiogroup.spacing and "
                                     "radiogroup.numcolumns",
                                     "_radiogroup_estimatesizeforstyle", id);
    return PushGridEstimate(state, optionWidth, optionHeight, spacing.FirstByte(), count, columns.FirstByte(),
                            StyleMargins(*sheet, "radiogroup.content.margin.horizontal"));
}

// These accessors receive the component already narrowed to its class, so they hold no type check
// of their own.
std::int32_t Vertical(const ui::Panel& panel) { return panel.m_isVertical; }
std::int32_t KeyHandlingMode(const ui::Input& field) { return field.m_keyHandlingMode; }
const ScriptError& SetKeyHandlingMode(ui::Input& field, std::int32_t mode)
{
    field.m_keyHandlingMode = mode;
    return game::kScriptContinue;
}

}  // namespace

void RegisterPanelsGridsScrollbarsFocusSizeEstimates(CommandTable& table)
{
    RegisterInPlaceForms<&TypedGetter<ui::Panel, &Vertical>>(table, 1441, 868);
    RegisterInPlaceForms<&GridSetLayoutParams>(table, 758, 1060);
    RegisterInPlaceForms<&GridGetLayoutParams>(table, 616, 784);
    // The length pair is listed Across first and the count pair Down first, so go by the template
    // arguments and not by position when matching opcodes.
    RegisterInPlaceForms<&GridGetter<&CellLength, &Across>>(table, 1651, 386);
    RegisterInPlaceForms<&GridGetter<&CellLength, &Down>>(table, 1836, 1952);
    RegisterInPlaceForms<&GridGetter<&CellCount, &Down>>(table, 1223, 1039);
    RegisterInPlaceForms<&GridGetter<&CellCount, &Across>>(table, 568, 939);
    RegisterInPlaceForms<&ScrollbarSetupVisuals>(table, 1529, 1461);
    RegisterInPlaceForms<&ScrollbarSetup>(table, 1303, 77);
    RegisterInPlaceForms<&ScrollbarGetSetupParams>(table, 1239, 793);
    RegisterInPlaceForms<&ScrollbarSetVisible>(table, 653, 1742);
    RegisterInPlaceForms<&ScrollbarGetVisible>(table, 1979, 887);
    RegisterInPlaceForms<&TypedSetter<ui::Input, &SetKeyHandlingMode>>(table, 775, 629);
    RegisterInPlaceForms<&TypedGetter<ui::Input, &KeyHandlingMode>>(table, 483, 889);
    // The focus may take the keyboard from another field: counted handles.
    Register(table, 1598, &ByIdForm<&Focus>);
    Register(table, 1073, &ActiveForm<&Focus>);
    RegisterInPlaceForms<&SetWikiLink>(table, 966, 2147);
    // The estimates take no component, so each is registered directly under a single opcode
    // instead of in a by-id and an active form.
    Register(table, 130, &ListEstimateSize);
    Register(table, 706, &ListEstimateSizeForStyle);
    Register(table, 1950, &GridEstimateSize);
    Register(table, 900, &RadioGroupEstimateSizeForStyle);
}

}  // namespace kor::opcode
