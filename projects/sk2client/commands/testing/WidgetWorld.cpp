/*
 * Puts what the widget command tests act on into a command fixture and takes it out again at the
 * end. Enumerations are written as record bytes and run through the real decoder, so the commands
 * meet decoded definitions. The WidgetWorld constructor adds the enumerations, swaps in the real
 * component creators and installs three components in place of toys; its destructor hands the
 * earlier creators back. PrepareSweep is meant to run before each row and rebuilds what earlier
 * rows may have altered. The fixture is held by reference and must outlive these objects.
 */
#include "sk2client/commands/testing/WidgetWorld.h"

#include "core/io/ByteReader.h"
#include "game/forgeline5/config/EnumType.h"
#include "game/forgeline5/config/ScriptVarType.h"
#include "game/forgeline5/config/ValueTypeHandler.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/Interface.h"
#include "ui/components/LayerBase.h"
#include "ui/components/PagedCarousel.h"
#include "ui/components/Widgets.h"

#include <algorithm>
#include <vector>

namespace kor::opcode::testing {
namespace {

// The enumeration of id an enumeration record decodes to.
shared_ptr<config::EnumType> DecodeEnumeration(std::int32_t id, const std::vector<std::uint8_t>& record)
{
    auto made = MakeShared<config::EnumType>(nullptr, id);
    io::ByteReader reader(record);
    made->DecodeAll(reader);
    return made;
}

// The top args.size() ints below the id of the id form (at the top otherwise), bottom first.
void SetArgs(StackImage& in, std::string_view form, std::initializer_list<std::int32_t> args)
{
    // The stack is overwritten in place and does not grow, so it must already hold the arguments
    // (and the id). With seven ints, form "if" and six arguments, end is 6: slots 0 to 5 are
    // filled and the id in slot 6 stays.
    const std::size_t end = in.ints.size() - (form == "if" ? 1 : 0);
    std::size_t at = end - args.size();
    for (std::int32_t value : args)
        in.ints[at++] = value;
}

}  // namespace

ScriptVarTables::ScriptVarTables()
{
    // The tables are shared by the whole process. Only the object that found them missing makes
    // them, so a nested one neither builds them twice nor frees them early.
    if (config::ScriptVarType::CountById() == 0) {
        config::MakeValueTypeHandlers();
        config::MakeScriptVarTypes();
        m_made = true;
    }
}

ScriptVarTables::~ScriptVarTables()
{
    // Freed in the reverse order of their making, and only by the maker.
    if (m_made) {
        config::FreeScriptVarTypes();
        config::FreeValueTypeHandlers();
    }
}

FixtureEnumerations::FixtureEnumerations(CommandFixture& fixture) : m_fixture(fixture)
{
    // The lookup captures this object, which is why the destructor has to clear it. An unknown id
    // gives an empty pointer.
    m_fixture.m_sides.enumeration = [this](std::int32_t id) {
        const auto found = m_enums.find(id);
        return found == m_enums.end() ? shared_ptr<config::EnumType>() : found->second;
    };
}

FixtureEnumerations::~FixtureEnumerations() { m_fixture.m_sides.enumeration = nullptr; }

// Builds the record as a run of opcode bytes, each followed by its data: 1 and the input type, 2
// and the output type, the entries, 3 and a default text when there is one, and 0 as the end. Then
// it decodes the bytes and stores the result.
void FixtureEnumerations::Add(std::int32_t id, char input, char output, const std::vector<EnumEntry>& entries,
                              bool dense, std::string_view defaultText)
{
    const bool strings = output == 's';
    std::vector<std::uint8_t> bytes{1, static_cast<std::uint8_t>(input), 2, static_cast<std::uint8_t>(output)};
    // High byte first: 0x0102 becomes 01 02.
    const auto u16 = [&](std::uint32_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        bytes.push_back(static_cast<std::uint8_t>(v));
    };
    // Goes through unsigned, so a negative value keeps its bit pattern: -1 becomes four ff bytes.
    const auto i32 = [&](std::int32_t v) {
        u16(static_cast<std::uint32_t>(v) >> 16);
        u16(static_cast<std::uint32_t>(v) & 0xffff);
    };
    // The entries' opcode: 5 sparse texts, 6 sparse ints, 7 dense texts, 8 dense ints.
    bytes.push_back(static_cast<std::uint8_t>(dense ? (strings ? 7 : 8) : (strings ? 5 : 6)));
    if (dense) {
        std::int32_t size = 0;
        // A dense record gives its array size before its entry count. The size is one past the
        // highest key: keys 0, 2 and 5 give size 6 with 3 entries, leaving gaps at 1, 3 and 4.
        for (const EnumEntry& entry : entries)
            size = std::max(size, entry.key + 1);
        u16(static_cast<std::uint32_t>(size));
    }
    u16(static_cast<std::uint32_t>(entries.size()));
    for (const EnumEntry& entry : entries) {
        // Dense keys take two bytes, sparse ones four, so a dense key has to fit in 16 bits.
        if (dense)
            u16(static_cast<std::uint32_t>(entry.key));
        else
            i32(entry.key);
        if (strings) {
            // Texts end at a zero byte, so they can't contain one.
            bytes.insert(bytes.end(), entry.text.begin(), entry.text.end());
            bytes.push_back(0);
        } else {
            i32(entry.value);
        }
    }
    if (!defaultText.empty()) {
        bytes.push_back(3);
        bytes.insert(bytes.end(), defaultText.begin(), defaultText.end());
        bytes.push_back(0);
    }
    bytes.push_back(0);
    // Adding an id again replaces the earlier enumeration.
    m_enums[id] = DecodeEnumeration(id, bytes);
}

WidgetWorld::WidgetWorld(CommandFixture& fixture) : m_fixture(fixture), m_enums(fixture)
{
    m_enums.Add(kLabels, 'i', 's', {{0, "Zero"}, {2, "Two"}, {5, "Five"}}, true);
    m_enums.Add(kIcons, 'i', 'd', {{40, "", 940}, {1, "", 901}}, false);
    m_enums.Add(kNumbers, 'i', 'i', {{1, "", 5}}, false);
    const std::pair<std::uint8_t, ui::ComponentCreator> classes[] = {
        {18, &ui::CreatePagedLayer}, {19, &ui::CreatePagedLayerHeader}, {20, &ui::CreateCarousel},
        {21, &ui::CreatePagedCarousel}};
    // Registering returns the creator that was there before; it is kept so that the destructor can
    // restore it.
    for (const auto& [typeByte, creator] : classes)
        m_previousCreators[typeByte] = ui::RegisterComponentClass(typeByte, creator);
    m_pagedLayer = m_fixture.Install(MakeShared<ui::PagedLayer>(nullptr));
    m_pagedCarousel = m_fixture.Install(MakeShared<ui::PagedCarousel>(nullptr));
    m_carousel = m_fixture.Install(MakeShared<ui::Carousel>());
    ResetPages(*m_pagedLayer, 3, 0);
    ResetPages(*m_pagedCarousel, 3, 0);
}

WidgetWorld::~WidgetWorld()
{
    for (const auto& [typeByte, creator] : m_previousCreators)
        ui::RegisterComponentClass(typeByte, creator);
}

void WidgetWorld::ResetPages(ui::PagedLayer& layer, std::uint8_t staticPages, std::uint8_t dynamicPages)
{
    // The page list and the static count are set together before the layer is told of the change;
    // the dynamic pages are added last, on top of the static ones.
    layer.m_pages.assign(staticPages, ui::Page());
    layer.m_staticPageCount = staticPages;
    layer.m_activePage = 0;
    layer.PageCountChanged();
    layer.SetDynamicPageCount(dynamicPages);
}

shared_ptr<ui::Component> WidgetWorld::MakeDynamicPair()
{
    const shared_ptr<ui::Component> root = m_fixture.ComponentAt(CommandFixture::kMounted, 0);
    auto& rootLayer = static_cast<ui::LayerBase&>(*root);
    // Clearing first keeps repeated calls from piling up containers: the root is left with one
    // dynamic child, at index 0, and that child with one of its own, also at index 0.
    rootLayer.ClearDynamicChildren();
    shared_ptr<ui::Component> container = ui::CreateLayer(ui::ComponentEnvironment{});
    container->AttachToParent(root, 100);
    rootLayer.AddDynamicChild({0, container}, true);
    shared_ptr<ui::Component> child = MakeShared<MarginToy>(1, 0);
    child->AttachToParent(container, 101);
    static_cast<ui::LayerBase&>(*container).AddDynamicChild({0, child}, true);
    return child;
}

void WidgetWorld::PrepareSweep(std::string_view family, std::string_view name, std::uint16_t opcode,
                               std::string_view form, StackImage& in)
{
    const std::int32_t rootId = ui::PackComponentId(CommandFixture::kMounted, 0);
    // Names the component the way the form expects it: its id on top of the stack, or the first
    // active slot.
    const auto target = [&](const shared_ptr<ui::Component>& component) {
        if (form == "if")
            in.ints.back() = CommandFixture::IdOf(*component);
        else
            m_fixture.SetActive(0, component);
    };
    if (family == "component/DynamicComponents") {
        // Made anew for each row of the family, since a row may delete or move dynamic children.
        const shared_ptr<ui::Component> child = MakeDynamicPair();
        // Each case fills in the arguments that opcode pops, bottom first. Index 0 under the root
        // is the container just made; rows not listed keep their neutral zeros.
        switch (opcode) {
        case 1734: SetArgs(in, form, {rootId, 0, 5}); break;
        case 1273: SetArgs(in, form, {3, 0, 1, 0, 100, rootId}); break;
        case 965: case 973: case 1033: case 403: case 1300: m_fixture.SetActive(0, child); break;
        case 923: SetArgs(in, form, {0, rootId}); break;
        case 858: SetArgs(in, form, {0, 0, rootId}); break;
        case 1499: SetArgs(in, form, {rootId, 0, 0}); break;
        case 1: SetArgs(in, form, {rootId}); break;
        default: break;
        }
    } else if (family == "component/PagedLayersPageHeaders") {
        ResetPages(*m_pagedLayer, 3, 0);
        target(m_pagedLayer);
        if (opcode == 561 || opcode == 157)
            SetArgs(in, form, {kIcons});
        else if (opcode == 885 || opcode == 209)
            SetArgs(in, form, {kLabels});
    } else if (family == "component/PagedCarouselsCarousels") {
        if (name.starts_with("cc_if_pagedcarousel")) {
            ResetPages(*m_pagedCarousel, 3, 0);
            target(m_pagedCarousel);
            return;
        }
        // The adding rows start from an empty carousel; the others get a text entry at 0 and an
        // icon entry at 1, so that index 0 exists for them.
        m_carousel->ClearEntries();
        if (!name.starts_with("cc_if_carousel_add")) {
            m_carousel->AddTextEntry(0, "first");
            m_carousel->AddIconEntry(1, 77);
        }
        target(m_carousel);
        if (opcode == 508 || opcode == 180)
            SetArgs(in, form, {kLabels});
        else if (opcode == 888 || opcode == 78)
            SetArgs(in, form, {kIcons});
    } else if (family == "component/InterfaceDebugCommands" && opcode == 961) {
        SetArgs(in, form, {CommandFixture::kMounted});
    }
}

}  // namespace kor::opcode::testing
