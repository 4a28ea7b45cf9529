// The component factory. Sections: the class table by type byte; the content-kind table; the
// registered creators; CreateComponent.
#include "ui/components/ComponentFactory.h"

#include "heap/Assert.h"
#include "ui/components/Component.h"
#include "ui/components/Layer.h"

#include <utility>

namespace kor::ui {
namespace {

constexpr std::uint8_t kActive = Component::kFlagActive;
constexpr std::uint8_t kPassThrough = Component::kFlagPassThrough;

// Type bytes 0 to 28, with gaps at 1, 2, 7, 8 and 25.
constexpr std::array<ComponentClassInfo, 24> kClasses = {{
    {0, "Layer", 19, 7168, 0},
    {3, "Rectangle", 1, 1024, kPassThrough},
    {4, "Text", 2, 6144, kPassThrough},
    {5, "Graphic", 3, 8192, 0},
    {6, "Model", 4, 16, 0},
    {9, "Line", 0, 64, kPassThrough},
    {10, "Button", 8, 256, kActive},
    {11, "Panel", 20, 128, 0},
    {12, "Check", 9, 128, kActive},
    {13, "Input", 11, 128, 0},
    {14, "Slider", 12, 32, 0},
    {15, "Grid", 21, 32, 0},
    {16, "List", 10, 64, 0},
    {17, "Combo", 13, 16, 0},
    {18, "PagedLayer", 22, 0, 0},
    {19, "PagedLayerHeader", 14, 0, 0},
    {20, "Carousel", 15, 32, 0},
    {21, "PagedCarousel", 16, 0, 0},
    {22, "RadioGroup", 17, 32, kActive},
    {23, "GroupBox", 23, 16, 0},
    {24, "RadialProgressOverlay", 6, 32, 0},
    {26, "CRMView", 18, 0, kActive},
    {27, "CutsceneLayer", 7, 0, 0},
    {28, "ModelGroup", 5, 0, 0},
}};

constexpr std::int32_t kFirstContentKind = 1337;
constexpr std::int32_t kLastContentKind = 1409;
constexpr std::int32_t kWorldMapViewKind = 1400;

constexpr std::array<ContentKindInfo, 10> kContentKinds = {{
    {1337, 0, "GameView", 19, 1337, kActive},
    {1338, 0, "MiniMapView", 19, 1338, 0},
    {1339, 5, "ImageGraphic", 3, 1339, kActive},
    {1400, 0, "WorldMapView", 19, 1400, kActive},
    {1401, 0, "WorldMapOverview", 19, 1401, kActive},
    {1403, 0, "GameView", 19, 1337, kActive},
    {1405, -1, "ContentKindText", 2, 1405, kActive},
    {1406, 4, "MouseOverText", 2, 1406, kActive | kPassThrough},
    {1408, 0, "HueBar", 19, 1408, 0},
    {1409, 0, "ShadeGrid", 19, 1409, 0},
}};

constexpr bool TablesAreSorted()
{
    for (std::size_t i = 1; i < kClasses.size(); ++i) {
        if (kClasses[i - 1].typeByte >= kClasses[i].typeByte)
            return false;
    }
    for (std::size_t i = 1; i < kContentKinds.size(); ++i) {
        if (kContentKinds[i - 1].contentKind >= kContentKinds[i].contentKind)
            return false;
    }
    return true;
}
static_assert(TablesAreSorted(), "class tables must be sorted by their keys");
static_assert(kContentKinds.front().contentKind == kFirstContentKind &&
              kContentKinds.back().contentKind == kLastContentKind);

// Content kinds kFirstContentKind to kLastContentKind, each with one slot of the by-kind tables.
constexpr std::size_t kKindSlots = kLastContentKind - kFirstContentKind + 1;
constexpr bool InKindRange(std::int32_t contentKind)
{
    return contentKind >= kFirstContentKind && contentKind <= kLastContentKind;
}
constexpr std::size_t KindSlot(std::int32_t contentKind)
{
    return static_cast<std::size_t>(contentKind - kFirstContentKind);
}

// Creators by type byte (7 bits) and by content kind - 1337; written at start-up, read afterwards.
// Constant-initialised: every lookup reads the table without a first-use test.
struct Creators {
    std::array<ComponentCreator, 128> byType{};
    std::array<ComponentCreator, kKindSlots> byKind{};
    WorldMapViewHook worldMapView = nullptr;

    constexpr Creators() { byType[0] = &CreateLayer; }
};

constinit Creators g_creators;

// Row of each type byte and content kind (-1 none), so that a lookup is one index.
constexpr auto kRowByType = [] {
    std::array<std::int8_t, 128> rows{};
    rows.fill(-1);
    for (std::size_t i = 0; i < kClasses.size(); ++i)
        rows[kClasses[i].typeByte] = static_cast<std::int8_t>(i);
    return rows;
}();
constexpr auto kRowByKind = [] {
    std::array<std::int8_t, kKindSlots> rows{};
    rows.fill(-1);
    for (std::size_t i = 0; i < kContentKinds.size(); ++i)
        rows[KindSlot(kContentKinds[i].contentKind)] = static_cast<std::int8_t>(i);
    return rows;
}();

const ContentKindInfo* FindKindRow(std::int32_t contentKind)
{
    if (!InKindRange(contentKind))
        return nullptr;
    const std::int8_t row = kRowByKind[KindSlot(contentKind)];
    return row < 0 ? nullptr : &kContentKinds[static_cast<std::size_t>(row)];
}

}  // namespace

std::span<const ComponentClassInfo> ComponentClasses() { return kClasses; }
std::span<const ContentKindInfo> ContentKindClasses() { return kContentKinds; }

const ComponentClassInfo* FindComponentClass(std::uint8_t typeByte)
{
    if (typeByte >= kRowByType.size() || kRowByType[typeByte] < 0)
        return nullptr;
    return &kClasses[static_cast<std::size_t>(kRowByType[typeByte])];
}

const ContentKindInfo* FindContentKindClass(std::int32_t contentKind, std::uint8_t typeByte)
{
    const ContentKindInfo* row = FindKindRow(contentKind);
    if (!row || (row->requiredTypeByte >= 0 && row->requiredTypeByte != typeByte))
        return nullptr;
    return row;
}

std::uint8_t TypeByteToTypeCode(std::uint8_t typeByte)
{
    const ComponentClassInfo* row = FindComponentClass(typeByte);
    return row ? row->typeCode : 0;
}

namespace {

// A registered special view of kind (a row of the content-kind table): its creator's component with
// the row's flags, after the world-map hook for a world-map view.
[[gnu::noinline]] kor::shared_ptr<Component> CreateSpecialView(const ComponentEnvironment& environment,
                                                               const ContentKindInfo& kind, ComponentCreator creator)
{
    kor::shared_ptr<Component> made = creator(environment);
    if (!made)
        return made;
    made->m_flags |= kind.factoryFlags;
    if (kind.contentKind == kWorldMapViewKind && g_creators.worldMapView)
        g_creators.worldMapView(environment, *made);
    return made;
}

}  // namespace

kor::shared_ptr<Component> CreateComponent(const ComponentEnvironment& environment, std::uint8_t typeByte,
                                           std::int32_t contentKind)
{
    typeByte &= 0x7f;
    // A special view that is not registered yet falls back to the class of its type byte. Nearly
    // every record names no content kind: one range test passes it over.
    if (InKindRange(contentKind)) [[unlikely]] {
        if (const ContentKindInfo* kind = FindContentKindClass(contentKind, typeByte)) {
            if (ComponentCreator creator = g_creators.byKind[KindSlot(contentKind)])
                return CreateSpecialView(environment, *kind, creator);
        }
    }
    const ComponentClassInfo* row = FindComponentClass(typeByte);
    const ComponentCreator creator = row ? g_creators.byType[typeByte] : nullptr;
    // Made in place in the caller's handle.
    kor::shared_ptr<Component> made = creator ? creator(environment) : kor::shared_ptr<Component>();
    if (made)
        made->m_flags |= row->factoryFlags;
    return made;
}

ComponentCreator RegisterComponentClass(std::uint8_t typeByte, ComponentCreator creator)
{
    KOR_ASSERT(FindComponentClass(typeByte), "type byte %u names no component class", unsigned{typeByte});
    return std::exchange(g_creators.byType[typeByte], creator);
}

ComponentCreator RegisterContentKindClass(std::int32_t contentKind, ComponentCreator creator)
{
    KOR_ASSERT(FindKindRow(contentKind), "content kind %d names no component class", contentKind);
    return std::exchange(g_creators.byKind[KindSlot(contentKind)], creator);
}

WorldMapViewHook SetWorldMapViewHook(WorldMapViewHook hook) { return std::exchange(g_creators.worldMapView, hook); }

kor::shared_ptr<Component> CreateLayer(const ComponentEnvironment& environment)
{
    return ObjectPool<Layer>::MakeShared(environment.layoutHost);
}

}  // namespace kor::ui
