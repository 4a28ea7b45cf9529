// The input walk: once a tick the pointer, the keyboard and the pad go through the mounted interface
// trees in draw order and become hover, press, wheel, key and pad hooks in the hook-request queues.
// Hooks run at once inside the walk (hook 38 of an option key or a replayed choice, hook 41 of a
// mount the walk closes) may change any list: before such a hook runs, every level copies the rest of
// its list with strong handles (SnapshotWalk) and walks on in the copy.
#include "ui/InterfaceManager.h"

#include "ui/ChangeHooks.h"
#include "ui/components/AnimationBinding.h"
#include "ui/components/Component.h"
#include "ui/components/HookProperties.h"
#include "ui/components/Interface.h"
#include "ui/components/LayerBase.h"
#include "ui/components/MiniMapView.h"
#include "ui/components/PagedCarousel.h"
#include "ui/components/WorldMapViews.h"
#include "ui/src/WalkFacts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kor::ui {
namespace {

constexpr std::uint8_t kHoverBit = 0x08;
constexpr std::uint8_t kPressBit = 0x10;
constexpr std::uint8_t kWalkTypeLine = 0;
constexpr std::uint8_t kWalkTypeLayer = 19;
constexpr std::uint8_t kWalkTypePagedLayer = 22;
constexpr std::uint8_t kWalkTypeGroupBox = 23;
constexpr std::int32_t kDeveloperContentKind = 1405;
constexpr std::int32_t kPadAxisDeadZone = 6553;
constexpr std::uint32_t kDropTargetBit = 1u << 21;
// How many entries ahead of the walked one the walk fetches the component's lines.
constexpr std::size_t kWalkPrefetchAhead = 4;

constexpr bool IsPlainType(std::uint8_t type) { return type <= 4 || type == kWalkTypeLayer; }

std::int32_t WrapAdd(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// The unclipped absolute rectangle of a component of type: a line has one pixel more each way.
WalkClip AbsoluteRect(const Component& component, std::uint8_t type, std::int32_t originX, std::int32_t originY)
{
    const std::int32_t extra = type == kWalkTypeLine ? 1 : 0;
    WalkClip rect;
    rect.left = WrapAdd(originX, component.m_layoutX);
    rect.top = WrapAdd(originY, component.m_layoutY);
    rect.right = WrapAdd(WrapAdd(rect.left, component.m_width), extra);
    rect.bottom = WrapAdd(WrapAdd(rect.top, component.m_height), extra);
    return rect;
}

WalkClip Clipped(const WalkClip& rect, const WalkClip& clip)
{
    return {std::max(rect.left, clip.left), std::max(rect.top, clip.top), std::min(rect.right, clip.right),
            std::min(rect.bottom, clip.bottom)};
}

bool IsVisible(const WalkClip& rect) { return rect.left < rect.right && rect.top < rect.bottom; }

bool IsInside(const WalkClip& rect, float x, float y)
{
    return x >= static_cast<float>(rect.left) && y >= static_cast<float>(rect.top) &&
           x < static_cast<float>(rect.right) && y < static_cast<float>(rect.bottom);
}

std::int32_t WalkMarginByte(std::uint32_t margins, int side) { return static_cast<std::int32_t>(margins >> (side * 8) & 0xff); }

// The four content margins of container as the walk offsets its children: a group box and a paged
// layer take their defaults for unset (255) bytes, every other 255 counts as 0. top includes a group
// box's title bands.
ContentMargins WalkMargins(const LayerBase& container)
{
    std::uint32_t margins = container.GetContentMargins(0);
    const std::uint8_t type = container.m_walkType;
    std::int32_t header = 0;
    if (type == kWalkTypeGroupBox || type == kWalkTypePagedLayer) {
        const ContainerLayoutDefaults defaults = container.GetLayoutDefaults();
        for (int side = 0; side < 4; ++side) {
            if (WalkMarginByte(margins, side) == 255)
                margins = (margins & ~(0xffu << (side * 8))) |
                          (static_cast<std::uint32_t>(WalkMarginByte(defaults.defaultMargins, side)) << (side * 8));
        }
        if (type == kWalkTypeGroupBox)
            header = WrapAdd(defaults.titleBand1, defaults.titleBand2);
    }
    const auto byte = [&](int side) {
        const std::int32_t value = WalkMarginByte(margins, side);
        return value == 255 ? 0 : value;
    };
    return {byte(0), WrapAdd(byte(1), header), byte(2), byte(3)};
}

// The fields of a component the walk reads: from its flags to the end of its layout (walk facts,
// hook record, events and option keys between them), one or two cache lines. Its class is asked
// only for containers, widgets and steps of their own.
void PrefetchWalkedLines(const Component* component)
{
    if (!component)
        return;
    __builtin_prefetch(&component->m_flags);
    __builtin_prefetch(&component->m_height);
}

// The event mask the walk tests: while no override exists it is the component's own, read without
// a look-up.
std::uint32_t WalkEventMask(const InterfaceManager& manager, const ComponentEventTable& overrides,
                            const Component& component)
{
    return overrides.Size() == 0 ? component.m_events
                                 : static_cast<std::uint32_t>(manager.FindComponentEvents(component).mask);
}

bool IsMouseTransparent(const Component& component) { return (component.m_flags & Component::kFlagPassThrough) != 0; }

// The width of a paged carousel's end bands (its fades and buttons), where the carousel itself takes
// the pointer and its pages are not walked.
std::int32_t CarouselEndBand(const PagedCarousel& carousel)
{
    return std::max<std::int32_t>(carousel.m_fadeSize, std::int32_t{carousel.m_buttonWidth} + carousel.m_buttonOffset);
}

// How many neighbour pages on each side of the active one take input: the whole part of the side
// visibility, none for an unsound value. Beyond 256 it makes no difference: no page is walked twice.
std::size_t CarouselSideReach(const PagedCarousel& carousel)
{
    const float visibility = carousel.m_sideVisibility;
    if (!std::isfinite(visibility) || visibility < 1.0f)
        return 0;
    return static_cast<std::size_t>(std::min(std::floor(visibility), 256.0f));
}

// TakesPart, here so that the walk's loops have it inline.
inline bool EntryTakesPart(const InterfaceManager& manager, const ComponentEventTable& overrides,
                           const InputStateSide* input, const ChildEntry& entry, const Component* dragLayer)
{
    if (entry.hidden != 0 || !entry.component)
        return false;
    Component& component = *entry.component;
    if ((WalkFacts(component) & Component::kWalkDeveloperView) && !(input && input->IsDeveloperDisplay()))
        return false;
    return component.m_hooks || component.IsEnabled() || component.IsContainerBase() || &component == dragLayer ||
           WalkEventMask(manager, overrides, component) != 0;
}

}  // namespace

[[gnu::noinline]] void LearnWalkFacts(Component& component)
{
    std::uint8_t facts = Component::kWalkKnown;
    if (component.GetContentType() == kDeveloperContentKind)
        facts |= Component::kWalkDeveloperView;
    if (InterfaceManager::ReportsWidgetEvents(component))
        facts |= Component::kWalkWidgetEvents;
    component.m_walkType = component.GetType();
    component.m_walkFacts |= facts;  // beside what the base walk step has set
}

bool InterfaceManager::TakesPart(const ChildEntry& entry, const Component* dragLayer) const
{
    return EntryTakesPart(*this, m_componentEvents, m_inputState, entry, dragLayer);
}

void InterfaceManager::SnapshotWalk()
{
    for (std::size_t depth = 0; depth < m_walkDepth; ++depth) {
        WalkLevel& level = m_walkLevels[depth];
        if (level.copied)
            continue;
        level.copy.assign(level.list->begin() + static_cast<std::ptrdiff_t>(level.index), level.list->end());
        level.index = 0;
        level.copied = true;
    }
}

void InterfaceManager::RunHookAtOnce(HookRequest& request, std::int32_t budget)
{
    if (m_walkDepth != 0)
        SnapshotWalk();
    m_hooks.RunHookRequest(request, budget);
}

bool InterfaceManager::MenuBlocksWalk() const { return m_miniMenu && m_miniMenu->IsOpen() && !m_miniMenu->IsScripted(); }

void InterfaceManager::ProcessInput(bool lastTickOfFrame)
{
    if (!m_rootInterface) {
        m_syntheticPress = false;
        return;
    }
    float x = m_pointerSample.x;
    float y = m_pointerSample.y;
    if (m_syntheticPress) {
        x = m_syntheticPressPosition[0];
        y = m_syntheticPressPosition[1];
    }
    if (!m_dragComponent.Expired() && m_dragInWindow) {
        m_dragBounds[0] = 0;
        m_dragBounds[1] = 0;
        m_dragBounds[2] = m_windowWidth;
        m_dragBounds[3] = m_windowHeight;
    }
    m_dropTarget = {};
    m_dragComponentSeen = false;
    m_dragLayerSeen = m_dragInWindow;

    if (m_declinedKeyFrames == 0) {
        m_declinedKey.keyCode = -1;
        m_declinedKey.character = -1;
    } else if (m_declinedKey.keyCode == -1 || (m_inputState && m_inputState->IsKeyHeld(m_declinedKey.keyCode))) {
        --m_declinedKeyFrames;
    } else {
        m_declinedKeyFrames = 0;
    }
    DeliverFocusedKeys();
    // The focused target lives in its component, held through the walk.
    TextInputTarget* const focus = m_keyboardFocus.Get();
    const kor::shared_ptr<Component> focusOwner = focus ? focus->GetOwner() : kor::shared_ptr<Component>{};

    m_walkTouchPoint = m_inputState ? m_inputState->GetSingleTouchPoint() : std::nullopt;
    const WalkClip window{0, 0, m_windowWidth, m_windowHeight};
    const kor::shared_ptr<Interface> root = m_rootInterface;
    m_mouseOver = {};
    if (focus && focus->ContainsPoint(TruncToInt32(x), TruncToInt32(y)))
        m_mouseOver = focus->GetOwner();
    else
        FindMouseOver(TopLevelList(*root), 0, 0, window, x, y);
    WalkComponents(root, TopLevelList(*root), 0, 0, window, x, y, focus, lastTickOfFrame, false);

    if (m_pressOutsideFocus && !m_focusTaken)
        ClearKeyboardFocus();
    if (TextInputTarget* still = m_keyboardFocus.Get()) {
        const kor::shared_ptr<Component> stillOwner = still->GetOwner();
        const bool covered = m_miniMenu && m_miniMenu->IsOpen() &&
                             m_miniMenu->Covers(m_frameContext.pointerX, m_frameContext.pointerY);
        still->UpdatePopup(MakeWidgetPointer(m_frameContext, m_frameContext.pointerPressed, m_frameContext.leftHeld, false),
                           !covered);
    }
    m_pressOutsideFocus = false;
    m_focusTaken = false;
    m_syntheticPress = false;
}

void InterfaceManager::DeliverFocusedKeys()
{
    TextInputTarget* focus = m_keyboardFocus.Get();
    if (!focus || !focus->CapturesKeyboard())
        return;
    kor::shared_ptr<Component> owner = focus->GetOwner();  // held while its target handles keys
    std::size_t keys = 0;
    std::size_t characters = 0;
    while (focus && (keys < m_keyEvents.size() || characters < m_charEvents.size())) {
        // A character goes first only when its stamp is strictly smaller.
        const bool takeCharacter = characters < m_charEvents.size() &&
                                   (keys >= m_keyEvents.size() || m_charEvents[characters].time < m_keyEvents[keys].time);
        const InterfaceKeyEvent event = takeCharacter ? m_charEvents[characters++] : m_keyEvents[keys++];
        const TextInputTarget* before = focus;
        if (!focus->HandleKey(event.virtualKey, event.character, static_cast<std::int32_t>(event.modifiers))) {
            m_declinedKey = event;
            m_declinedKeyFrames = 50;
            break;
        }
        if (m_keyboardFocus.Get() != before) {
            focus = m_keyboardFocus.Get();
            owner = focus ? focus->GetOwner() : kor::shared_ptr<Component>{};
            if (focus && !focus->CapturesKeyboard())
                break;
        }
    }
    m_keyEvents.erase(m_keyEvents.begin(), m_keyEvents.begin() + static_cast<std::ptrdiff_t>(keys));
    m_charEvents.erase(m_charEvents.begin(), m_charEvents.begin() + static_cast<std::ptrdiff_t>(characters));
}

bool InterfaceManager::FindMouseOver(const std::vector<ChildEntry>& list, std::int32_t originX, std::int32_t originY,
                                     const WalkClip& clip, float x, float y)
{
    const kor::shared_ptr<Component> dragLayer = m_dragLayer.Lock();
    // Nothing runs in this search, so the list stays as it is.
    for (std::size_t i = list.size(); i-- > 0;) {
        const ChildEntry& entry = list[i];
        if (!EntryTakesPart(*this, m_componentEvents, m_inputState, entry, dragLayer.Get()))
            continue;
        Component& component = *entry.component;
        const std::uint8_t type = component.m_walkType;
        const WalkClip rect = AbsoluteRect(component, type, originX, originY);
        const WalkClip clipped = Clipped(rect, clip);
        if (!(IsVisible(clipped) || component.m_opKeys) || !IsInside(clipped, x, y))
            continue;
        if (component.IsContainerBase()) {
            const auto& container = static_cast<const LayerBase&>(component);
            // A paged carousel adds no content margins; its end bands keep the pointer to itself, and
            // with side pages showing every page's children are searched.
            const auto* carousel = type == PagedCarousel::kTypeCode
                                       ? static_cast<const PagedCarousel*>(&component)
                                       : nullptr;
            const ContentMargins margins = carousel ? ContentMargins{} : WalkMargins(container);
            const std::int32_t childX = WrapAdd(WrapAdd(rect.left, -container.GetScrollX()), margins.left);
            const std::int32_t childY = WrapAdd(WrapAdd(rect.top, -container.GetScrollY()), margins.top);
            const std::vector<ChildEntry>* dynamicList = &container.GetEffectiveDynamicOrder();
            const std::vector<ChildEntry>* staticList = &container.GetEffectiveStaticOrder();
            bool searchInside = true;
            if (carousel) {
                const std::int64_t band = CarouselEndBand(*carousel);
                const auto left = static_cast<double>(std::int64_t{childX} + band);
                const auto right = static_cast<double>(std::int64_t{childX} + carousel->m_width - band);
                searchInside = static_cast<double>(x) > left && static_cast<double>(x) < right;
                if (carousel->m_sideVisibility != 0) {
                    dynamicList = &container.GetDynamicChildren();
                    staticList = &container.GetStaticChildren();
                }
            }
            if (searchInside && component.m_subIndex == 0xffff) {
                const kor::shared_ptr<SubInterfaceMount>& mount = FindMount(component.GetPackedId());
                if (mount && mount->m_state == SubInterfaceMount::kStateOpen) {
                    const kor::shared_ptr<Interface> mounted = m_interfaceList.GetInterface(mount->m_interfaceId, false);
                    if (mounted && FindMouseOver(TopLevelList(*mounted), childX, childY, clipped, x, y))
                        return true;
                }
            }
            if (searchInside && (FindMouseOver(*dynamicList, childX, childY, clipped, x, y) ||
                                 FindMouseOver(*staticList, childX, childY, clipped, x, y)))
                return true;
        }
        if (!IsMouseTransparent(component)) {
            m_mouseOver = entry.component;
            return true;
        }
    }
    return false;
}

void InterfaceManager::WalkComponents(const kor::shared_ptr<Interface>& owner, const std::vector<ChildEntry>& list,
                                      std::int32_t originX, std::int32_t originY, const WalkClip& clip, float x,
                                      float y, TextInputTarget* focus, bool lastTick, bool occluded)
{
    const kor::shared_ptr<Component> dragLayer = m_dragLayer.Lock();
    // The caller holds the focused target's component through the walk.
    const Component* const focusComponent = focus ? focus->GetOwner().Get() : nullptr;
    if (m_walkDepth >= m_walkLevels.size())
        m_walkLevels.emplace_back();
    WalkLevel& level = m_walkLevels[m_walkDepth];
    level.list = &list;
    level.index = 0;
    level.copied = false;
    ++m_walkDepth;
    // The first entries have no earlier step to fetch them: their lines are asked for together.
    for (std::size_t i = 0; i < kWalkPrefetchAhead && i < list.size(); ++i)
        PrefetchWalkedLines(list[i].component.Get());
    // The entry being walked: in the list, or in the level's copy once a hook ran.
    const auto current = [&level]() -> const ChildEntry& {
        return level.copied ? level.copy[level.index] : (*level.list)[level.index];
    };
    for (; level.index < (level.copied ? level.copy.size() : level.list->size()); ++level.index) {
        // The components lie apart in memory: the lines the walk reads of the one after next are
        // fetched while this one is walked, and the hook record of the next one.
        const std::vector<ChildEntry>& walkedList = level.copied ? level.copy : *level.list;
        const std::size_t index = level.index;
        if (index + kWalkPrefetchAhead < walkedList.size())
            PrefetchWalkedLines(walkedList[index + kWalkPrefetchAhead].component.Get());
        if (index + 1 < walkedList.size()) {
            if (const Component* next = walkedList[index + 1].component.Get(); next && next->m_hooks)
                __builtin_prefetch(next->m_hooks.get());
        }
        // The entry stays where it is until a step runs a hook; from then on it is current().
        const ChildEntry& entry = walkedList[index];
        if (!EntryTakesPart(*this, m_componentEvents, m_inputState, entry, dragLayer.Get()))
            continue;
        // c stays alive through a snapshot (the copy holds it); its handle is fetched again after
        // every step that may run a hook.
        Component& c = *entry.component;
        const std::uint8_t type = c.m_walkType;
        const bool plain = IsPlainType(type);
        const WalkClip rect = AbsoluteRect(c, type, originX, originY);
        const WalkClip clipped = Clipped(rect, clip);
        if (!m_dragComponent.Expired() && m_dragComponent.Lock().Get() == &c) {
            m_dragComponentSeen = true;
            m_dragOrigin[0] = static_cast<float>(rect.left);
            m_dragOrigin[1] = static_cast<float>(rect.top);
        }
        if (!c.m_opKeys && !IsVisible(clipped))
            continue;
        // Hover, press, option keys, drag start, drop target, drag layer and the widgets' overrides
        // (the steps up to UpdateInput) change nothing for a component under neither the pointer nor
        // a press, without option keys and not the drag layer, while no touch begins and, for a
        // widget, nothing is dragged, drag-scrolled or pinched: most components of a tick.
        float pressX = 0.0f;
        float pressY = 0.0f;
        const bool havePress = PressPosition(pressX, pressY);
        const bool underPointer = !occluded && IsInside(clipped, x, y);
        const bool underPress = havePress && IsInside(clipped, pressX, pressY);
        const bool quiet = !underPointer && !underPress && !c.m_opKeys && dragLayer.Get() != &c && !m_walkTouchPoint &&
                           m_touchCount <= m_previousTouchCount &&
                           (plain || (m_dragComponent.Expired() && m_scrollDrag.component.Expired() &&
                                      !m_gesture.xActive && !m_gesture.yActive));
        bool hovered = false;
        bool wheelPass = false;
        bool pressed = false;
        bool held = false;
        if (!quiet) {
            const bool focusElsewhere = focus && focusComponent != &c;

            // Hover.
            bool hitDuringScroll = false;
            if (underPointer) {
                hovered = true;
                [&] {
                    if (focusElsewhere) {
                        wheelPass = focus->PassesWheel();
                        if (focus->ContainsPoint(TruncToInt32(x), TruncToInt32(y))) {
                            hovered = false;
                            return;
                        }
                    }
                    if (!plain) {
                        if ((m_miniMenu && m_miniMenu->IsOpen() && m_miniMenu->Covers(x, y)) ||
                            m_mouseOver.Lock().Get() != &c) {
                            hovered = false;
                            return;
                        }
                        if (c.FitsContent() && !HasHook(c, 9))
                            wheelPass = true;
                    }
                    if (!IsMouseTransparent(c)) {
                        // What lies below loses this tick's mouse hooks.
                        for (HookRequest& request : m_hookRequests) {
                            if (request.m_eventFlag && !request.m_skip) {
                                request.m_skip = true;
                                if (request.m_component)
                                    request.m_component->m_flags &= static_cast<std::uint8_t>(~kHoverBit);
                            }
                        }
                        if (!m_dragComponent.Expired() && m_dragFrames == 0)
                            ClearDragRecord();
                        if (!m_scrollDrag.component.Expired()) {
                            if (plain || c.HasHookGroupA()) {
                                if (m_scrollDrag.elapsed == 0)
                                    m_scrollDrag.Reset();
                            } else {
                                hovered = false;
                                hitDuringScroll = true;
                            }
                        }
                        // The maps lose the pointer to whatever lies above them. Only the world map's
                        // hovered flag: its drag state and pending click carry the view's own input from
                        // one tick to the next, and its parents are hit before it every tick.
                        if (m_worldMap)
                            m_worldMap->GetHolder().hovered = false;
                        if (m_miniMap) {
                            ClientMiniMap& miniMap = m_miniMap->GetClientMiniMap();
                            miniMap.zoom = miniMap.previousZoom;
                        }
                        if (m_miniMenu && (!m_miniMenu->IsOpen() || m_miniMenu->IsScripted()))
                            m_miniMenu->Clear();
                    }
                    if (!m_targeting) {
                        if (c.m_cursor != 0xffff)
                            m_cursor = c.m_cursor;
                        else if (!IsMouseTransparent(c))
                            m_cursor = -1;
                    }
                    if (m_miniMenu && (!m_miniMenu->IsOpen() || m_miniMenu->IsScripted()) && !owner->m_scriptFlag &&
                        (plain || c.IsEnabled()))
                        m_miniMenu->AddComponentEntries(current().component);
                }();
            }

            // Press.
            bool focusClaims = false;
            if (underPress) {
                const std::int32_t button = m_syntheticPress ? 0 : m_pointerSample.button;
                if (button == 2) {
                    m_rightPressed = true;
                    m_scrollDrag.Reset();
                    m_gesture.Reset();
                } else if (button == 0) {
                    pressed = hovered || plain;
                    if (focusElsewhere) {
                        focusClaims = focus->ContainsPoint(TruncToInt32(pressX), TruncToInt32(pressY));
                        if (focusClaims)
                            pressed = false;
                        m_pressOutsideFocus = m_pressOutsideFocus || pressed;
                        // A press away from a waiting input field sends its value at once.
                        const kor::shared_ptr<Component> focusOwner = focus->GetOwner();
                        if (m_pressOutsideFocus && focusOwner && focusOwner->GetType() == 11) {
                            for (PendingSubmit& record : m_pendingSubmits) {
                                if (record.field.Lock() == focusOwner)
                                    SubmitInput(record);
                            }
                        }
                    }
                    m_rightPressed = false;
                }
            }

            if (c.m_opKeys && !(m_inputState && m_inputState->IsConsoleOpen()) && !(focus && focus->CapturesKeyboard()))
                CheckOptionKeys(kor::shared_ptr<Component>(current().component));

            // Drag and drag-scroll start, or the gesture's component.
            const bool gestureActive = m_gesture.xActive || m_gesture.yActive;
            const bool scrollEngaged = m_scrollDrag.engagedX || m_scrollDrag.engagedY;
            const bool dragMoving = m_dragging && !m_dragComponent.Expired();
            if (!m_rightPressed && !m_syntheticPress && !gestureActive && !scrollEngaged && !dragMoving) {
                const std::optional<std::array<float, 2>>& touch = m_walkTouchPoint;
                const bool touchInside = touch && IsInside(clipped, (*touch)[0], (*touch)[1]);
                if (touch && focusElsewhere && focus->ContainsPoint(TruncToInt32((*touch)[0]), TruncToInt32((*touch)[1])))
                    focusClaims = true;
                kor::shared_ptr<Component> target;
                if (focusClaims)
                    target = focus->GetOwner();
                else if (pressed || m_touchCount > m_previousTouchCount)
                    target = current().component;
                if (target && target->HasHookGroupB() && m_gesture.start.a.id != TouchGesture::kNoTouch &&
                    m_gesture.start.b.id != TouchGesture::kNoTouch) {
                    if (m_gesture.component.Expired())
                        m_gesture.component = target;
                } else if (pressed || touchInside || focusClaims) {
                    std::int32_t startX = TruncToInt32(touchInside ? (*touch)[0] : pressX);
                    std::int32_t startY = TruncToInt32(touchInside ? (*touch)[1] : pressY);
                    if (!(focusClaims && focus->ToPopupCoords(startX, startY))) {
                        startX = WrapAdd(startX, -rect.left);
                        startY = WrapAdd(startY, -rect.top);
                    }
                    StartScrollDrag(target, startX, startY);
                    StartDrag(target, startX, startY, owner);
                }
            }

            // Drop target and drag bounds.
            const kor::shared_ptr<Component> dragged =
                m_dragComponent.Expired() ? kor::shared_ptr<Component>{} : m_dragComponent.Lock();
            if (hovered && dragged && dragged.Get() != &c) {
                if (!IsMouseTransparent(c))
                    m_dropTarget = {};
                if (WalkEventMask(*this, m_componentEvents, c) & kDropTargetBit)
                    m_dropTarget = current().component;
            }
            if (dragLayer.Get() == &c) {
                m_dragLayerSeen = true;
                m_dragBounds[0] = rect.left;
                m_dragBounds[1] = rect.top;
                m_dragBounds[2] = WrapAdd(rect.right, -rect.left);
                m_dragBounds[3] = WrapAdd(rect.bottom, -rect.top);
            }

            held = hovered && (m_syntheticPress || m_frameContext.leftHeld || m_touchCount > 0);
            if (!plain && !m_scrollDrag.component.Expired()) {
                const kor::shared_ptr<Component> tracked = m_scrollDrag.component.Lock();
                if (tracked && (m_scrollDrag.engagedX || m_scrollDrag.engagedY)) {
                    pressed = false;
                    if (tracked.Get() != &c)
                        hovered = held = false;
                } else if (tracked && (tracked.Get() == &c || hitDuringScroll)) {
                    hovered = true;
                }
            }
            if (!plain) {
                if (m_dragging && dragged)
                    hovered = dragged.Get() == &c;
                if (m_gesture.xActive || m_gesture.yActive)
                    hovered = m_gesture.component.Lock().Get() == &c;
            }
        }

        if (!(c.m_walkFacts & Component::kWalkNoInputStep))
            c.UpdateInput(m_frameContext, rect.left, rect.top, pressed, held, hovered, lastTick);
        if (c.m_hooks) {
            RaiseComponentHooks(current().component, rect.left, rect.top, pressed, held, hovered);
        } else {
            c.m_flags = static_cast<std::uint8_t>((c.m_flags & ~(kHoverBit | kPressBit)) | (hovered ? kHoverBit : 0) |
                                                  (pressed ? kPressBit : 0));
            if ((c.m_walkFacts & Component::kWalkWidgetEvents) &&
                (WalkEventMask(*this, m_componentEvents, c) & (1u << 24)))
                DispatchWidgetEvents(kor::shared_ptr<Component>(current().component));
        }

        // The wheel over a component that passes it on climbs to the first opaque ancestor.
        if (wheelPass && m_frameContext.wheelSteps != 0) {
            const std::uint64_t key = PackComponentKey(c.GetPackedId(), c.m_subIndex);
            for (kor::shared_ptr<Component> climb = c.m_parent.Lock(); climb; climb = climb->m_parent.Lock()) {
                if (HookRequest* request =
                        QueueHookRequestWithComponents(m_hookRequests, 9, climb, 0, m_frameContext.wheelSteps))
                    request->m_requestValue = key;
                if (!IsMouseTransparent(*climb))
                    break;
            }
        }

        if (c.IsContainerBase()) {
            const auto& container = static_cast<const LayerBase&>(c);
            std::int32_t childX = WrapAdd(rect.left, -container.GetScrollX());
            std::int32_t childY = WrapAdd(rect.top, -container.GetScrollY());
            WalkClip childClip = clipped;
            if (type == kWalkTypeLayer) {
                const std::uint32_t margins = container.GetContentMargins(0);
                const std::int32_t left = WalkMarginByte(margins, 0);
                const std::int32_t top = WalkMarginByte(margins, 1);
                childX = WrapAdd(childX, left == 255 ? 0 : left);
                childY = WrapAdd(childY, top == 255 ? 0 : top);
            } else if (type == kWalkTypeGroupBox || type == kWalkTypePagedLayer) {
                const ContentMargins margins = WalkMargins(container);
                childX = WrapAdd(childX, margins.left);
                childY = WrapAdd(childY, margins.top);
                childClip.left = WrapAdd(childClip.left, margins.left);
                childClip.top = WrapAdd(childClip.top, margins.top);
                childClip.right = WrapAdd(childClip.right, -margins.right);
                childClip.bottom = WrapAdd(childClip.bottom, -margins.bottom);
            }
            WalkContainer(owner, current().component, childX, childY, childClip, x, y, focus, lastTick);
        }
    }
    level.copy.clear();
    --m_walkDepth;
}

void InterfaceManager::WalkContainer(const kor::shared_ptr<Interface>& owner,
                                     const kor::shared_ptr<Component>& walked, std::int32_t originX,
                                     std::int32_t originY, const WalkClip& clip, float x, float y,
                                     TextInputTarget* focus, bool lastTick)
{
    // walked may sit in a list a hook changes, so it is read once, here. The container itself
    // outlives this call: it is the entry being walked one level up, held by that level's list or,
    // once a hook ran, by the level's copy (SnapshotWalk), which lasts until that level ends.
    Component& container = *walked;
    auto& layer = static_cast<LayerBase&>(container);
    if (container.m_walkType == PagedCarousel::kTypeCode)
        WalkCarouselPages(owner, static_cast<PagedCarousel&>(layer), originX, originY, clip, x, y, focus, lastTick);
    else {
        WalkComponents(owner, layer.GetEffectiveStaticOrder(), originX, originY, clip, x, y, focus, lastTick, false);
        WalkComponents(owner, layer.GetEffectiveDynamicOrder(), originX, originY, clip, x, y, focus, lastTick, false);
    }
    if (container.m_subIndex == 0xffff) {
        const kor::shared_ptr<SubInterfaceMount> mount = FindMount(container.GetPackedId());
        if (mount && mount->m_state == SubInterfaceMount::kStateOpen) {
            // A mount whose interface is not loaded is neither asked nor closed.
            if (const kor::shared_ptr<Interface> mounted = m_interfaceList.GetInterface(mount->m_interfaceId, false)) {
                if (!mount->UpdateSubject())
                    CloseSubInterface(mount, true, false);
                else
                    WalkComponents(mounted, TopLevelList(*mounted), originX, originY, clip, x, y, focus, lastTick,
                                   false);
            }
        }
    }
    if (layer.Relayout(false)) {
        // Laying out queues hooks and runs none.
        for (const std::vector<ChildEntry>* order : {&layer.GetEffectiveStaticOrder(), &layer.GetEffectiveDynamicOrder()}) {
            for (const ChildEntry& child : *order) {
                if (child.component && child.component->IsContainerBase())
                    LayoutComponent(child.component, false, false);
            }
        }
    }
}

void InterfaceManager::WalkCarouselPages(const kor::shared_ptr<Interface>& owner, PagedCarousel& carousel,
                                         std::int32_t originX, std::int32_t originY, const WalkClip& clip, float x,
                                         float y, TextInputTarget* focus, bool lastTick)
{
    // The pages lie under the fades and buttons only between the end bands, and are covered while
    // the strip slides or the pointer rests on a button.
    const bool occluded = carousel.IsLoading();
    const std::int32_t band = CarouselEndBand(carousel);
    WalkClip pageClip = clip;
    pageClip.left = WrapAdd(clip.left, band);
    pageClip.right = WrapAdd(clip.right, -band);
    const std::size_t count = carousel.GetPageCount();
    if (count == 0) {
        WalkComponents(owner, carousel.GetEffectiveStaticOrder(), originX, originY, pageClip, x, y, focus, lastTick,
                       occluded);
        WalkComponents(owner, carousel.GetEffectiveDynamicOrder(), originX, originY, pageClip, x, y, focus, lastTick,
                       occluded);
        return;
    }
    const std::size_t reach = carousel.m_sideInput ? CarouselSideReach(carousel) : 0;
    const std::size_t active = carousel.m_activePage;
    // From reach pages before the active one to reach pages after it, each page once. A hook run at
    // once may change the pages: each list is looked up again just before it is walked.
    const std::size_t first = (active % count + count - reach % count) % count;
    for (std::size_t step = 0; step <= 2 * reach; ++step) {
        const std::size_t page = (first + step) % count;
        if (step != 0 && page == first)
            break;
        if (const Page* p = carousel.GetPage(page))
            WalkComponents(owner, p->staticChildren, originX, originY, pageClip, x, y, focus, lastTick, occluded);
        if (const Page* p = carousel.GetPage(page))
            WalkComponents(owner, p->dynamicChildren, originX, originY, pageClip, x, y, focus, lastTick, occluded);
    }
}

bool InterfaceManager::PressPosition(float& x, float& y) const
{
    if (m_syntheticPress) {
        x = m_syntheticPressPosition[0];
        y = m_syntheticPressPosition[1];
        return true;
    }
    if (!m_pointerSample.fromEvent)
        return false;
    x = m_pointerSample.x;
    y = m_pointerSample.y;
    return true;
}

void InterfaceManager::RaiseComponentHooks(const kor::shared_ptr<Component>& walked, std::int32_t absX,
                                           std::int32_t absY, bool pressed, bool held, bool hovered)
{
    // A choice waiting for this component's click is replayed by its widget events, running hook
    // 38 at once, which may change the list walked lies in: the handle is held then. Without a
    // waiting choice nothing here runs a hook, and the walk's handle stays where it is.
    kor::shared_ptr<Component> kept;
    if (!m_deferredOptions.empty())
        kept = walked;
    const kor::shared_ptr<Component>& component = kept ? kept : walked;
    Component& c = *component;
    const std::int32_t steps = m_frameContext.wheelSteps;
    if (hovered && steps != 0 && c.m_hooks->m_table.HasBit(9))
        QueueHookRequestWithComponents(m_hookRequests, 9, component, 0, steps);
    if (!m_dragComponent.Expired()) {
        pressed = held = false;
    } else if (MenuBlocksWalk()) {
        pressed = held = hovered = false;
    }
    const bool low = c.m_hooks->HasLowHooks();
    if (low) {
        const auto mouseAt = [&](std::vector<HookRequest>& queue, std::uint8_t hook, std::int32_t x, std::int32_t y) {
            QueueHookRequestWithComponents(queue, hook, component, x, y);
        };
        // Most ticks raise none of these hooks: the pointer is made relative only for one.
        const auto mouse = [&](std::vector<HookRequest>& queue, std::uint8_t hook) {
            mouseAt(queue, hook, TruncToInt32(m_frameContext.pointerX - static_cast<float>(absX)),
                    TruncToInt32(m_frameContext.pointerY - static_cast<float>(absY)));
        };
        if (pressed && !(c.m_flags & kPressBit)) {
            c.m_flags |= kPressBit;
            float pressX = m_frameContext.pointerX;
            float pressY = m_frameContext.pointerY;
            PressPosition(pressX, pressY);
            mouseAt(m_hookRequests, 0, TruncToInt32(pressX - static_cast<float>(absX)),
                    TruncToInt32(pressY - static_cast<float>(absY)));
        }
        if ((c.m_flags & kPressBit) && held)
            mouse(m_hookRequests, 1);
        if ((c.m_flags & kPressBit) || held) {
            if (held) {
                mouse(m_hookRequests, 3);
            } else {
                c.m_flags &= static_cast<std::uint8_t>(~kPressBit);
                mouse(m_hookRequestsSecond, 2);
            }
        }
        if (!(c.m_flags & kHoverBit) && hovered) {
            c.m_flags |= kHoverBit;
            if (m_hoverHooksEnabled)
                mouse(m_hookRequests, 4);
        }
        if ((c.m_flags & kHoverBit) && hovered && m_hoverHooksEnabled)
            mouse(m_hookRequests, 5);
        if ((c.m_flags & kHoverBit) && !hovered) {
            c.m_flags &= static_cast<std::uint8_t>(~kHoverBit);
            mouse(m_hookRequestsSecond, 6);
        }
    } else {
        c.m_flags = static_cast<std::uint8_t>((c.m_flags & ~(kHoverBit | kPressBit)) | (hovered ? kHoverBit : 0) |
                                              (pressed || held ? kPressBit : 0));
    }
    if (c.m_walkFacts & Component::kWalkWidgetEvents)
        DispatchWidgetEvents(component);
    const HookTable& table = c.m_hooks->m_table;
    if (table.HasBit(37))
        QueueHookRequest(m_hookRequestsFirst, 37, component);
    if (m_changes && c.m_hooks)
        RaiseChangeHooks(component, *m_changes, m_hookRequests);
    if (!low || !c.m_hooks)
        return;
    if (!m_keyEvents.empty() || !m_charEvents.empty()) {
        const TextInputTarget* focus = m_keyboardFocus.Get();
        if (focus && focus->CapturesKeyboard())
            return;
    }
    if (table.HasBit(10) && (!m_keyEvents.empty() || !m_charEvents.empty())) {
        std::size_t keys = 0;
        std::size_t characters = 0;
        while (keys < m_keyEvents.size() || characters < m_charEvents.size()) {
            const bool takeCharacter = characters < m_charEvents.size() &&
                                       (keys >= m_keyEvents.size() || m_charEvents[characters].time < m_keyEvents[keys].time);
            const InterfaceKeyEvent& event = takeCharacter ? m_charEvents[characters++] : m_keyEvents[keys++];
            QueueMouseHookRequest(m_hookRequests, 10, component, event.keyCode, event.character);
        }
    }
    if (!(table.GetMask() & (1u << 11 | 1u << 13 | 1u << 14)) || (m_inputState && m_inputState->ArePadHooksBlocked()))
        return;
    for (const PadSnapshot::ButtonEvent& event : m_pad.events)
        QueueKeyHookRequest(m_hookRequests, 11, component, event.state, event.button);
    for (std::size_t axis = 0; axis < m_pad.axes.size(); ++axis) {
        if (std::abs(static_cast<std::int32_t>(m_pad.axes[axis])) > kPadAxisDeadZone)
            QueueKeyHookRequest(m_hookRequests, 13, component, m_pad.axes[axis], static_cast<std::int32_t>(axis));
    }
    for (std::size_t trigger = 0; trigger < m_pad.triggers.size(); ++trigger) {
        if (m_pad.triggers[trigger] != 0)
            QueueKeyHookRequest(m_hookRequests, 14, component, m_pad.triggers[trigger],
                                static_cast<std::int32_t>(trigger));
    }
    if (m_pad.connected) {
        for (std::int32_t button = 0; button < 16; ++button) {
            if (m_pad.buttonsDown >> button & 1)
                QueueKeyHookRequest(m_hookRequests, 14, component, 0, button);
        }
    }
}

void InterfaceManager::SetKeyboardFocus(TextInputTarget& target)
{
    if (m_keyboardFocus.Get() != &target)
        ClearKeyboardFocus();
    m_keyboardFocus.Set(target);
    m_focusTaken = m_keyboardFocus.Get() == &target;
}

void InterfaceManager::ClearKeyboardFocus()
{
    m_pressOutsideFocus = false;
    m_keyboardFocus.Clear();
}

void InterfaceManager::SetWidgetServices(WidgetFontSource fonts, hal::Clipboard* clipboard)
{
    m_widgetFonts = std::move(fonts);
    m_clipboard = clipboard;
}

kor::shared_ptr<const graphics::FontMetrics> InterfaceManager::GetFont(std::int32_t fontId)
{
    return m_widgetFonts ? m_widgetFonts(fontId) : kor::shared_ptr<const graphics::FontMetrics>{};
}

}  // namespace kor::ui
