#pragma once

#include "core/SharedPtr.h"
#include "ui/components/ComponentData.h"
#include "ui/components/ComponentEnums.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kor::io {
class ByteReader;
}
namespace kor::game {
class HookProperties;
}

namespace kor::ui {

class AnimationBinding;
struct FrameContext;
class Stylesheet;
class ValueControl;
struct DrawContext;
struct OpKeyBindings;
struct SlicedSprite;
struct TextStyle;

// Packed component id: interface id << 16 | component index; -1 names no component (also every id
// whose index is 0xffff).
inline std::int32_t PackComponentId(std::uint16_t interfaceId, std::uint16_t componentIndex)
{
    if (componentIndex == 0xffff)
        return -1;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(interfaceId) << 16 | componentIndex);
}

// The 64-bit key of a static or dynamic component: packed id in the low half, sub-index + 1 in the
// high half (0 for a static component).
inline std::uint64_t PackComponentKey(std::int32_t packedId, std::uint16_t subIndex)
{
    const std::uint64_t high = subIndex == 0xffff ? 0 : std::uint64_t{subIndex} + 1;
    return high << 32 | static_cast<std::uint32_t>(packedId);
}

// Base of every widget of an interface. Owned through kor::shared_ptr by its interface and by its
// containers' child lists; links to other components are weak. Created, changed and drawn on the main
// thread only.
//
// The virtual operations stand in a fixed slot order (0 to 32) that containers continue; the slot
// numbers are given beside them.
class Component {
public:
    // Bits of m_flags.
    static constexpr std::uint8_t kFlagActive = 0x01;            // takes part in input
    static constexpr std::uint8_t kFlagHidden = 0x02;            // hidden flag of the definition
    static constexpr std::uint8_t kFlagPassThrough = 0x04;       // mouse input passes to the parent
    static constexpr std::uint8_t kFlagInteraction = 0x08;       // set by the interface manager
    static constexpr std::uint8_t kFlagInputWalk = 0x10;         // set by a script command
    static constexpr std::uint8_t kFlagInputSuppressed = 0x20;   // not enabled whatever bit 0 says

    // Event-mask bits that make the component a target of use-on actions (bits 11 to 17).
    static constexpr std::uint32_t kTargetEventMask = 0x3f800;

    // Bits of m_walkFacts. Known: a walk (input or drawing) has asked the component for its type
    // code (then in m_walkType), whether its content is the developer view and whether it reports
    // widget events. The last two bits are set by the base walk step (UpdateInput): it was entered,
    // and the class has no step of its own.
    static constexpr std::uint8_t kWalkKnown = 0x01;
    static constexpr std::uint8_t kWalkDeveloperView = 0x02;
    static constexpr std::uint8_t kWalkWidgetEvents = 0x04;
    static constexpr std::uint8_t kWalkBaseStepEntered = 0x08;
    static constexpr std::uint8_t kWalkNoInputStep = 0x10;

    Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    // Slot 0.
    virtual ~Component();
    // Slot 1: the class's type code (0 to 23).
    virtual std::uint8_t GetType() const = 0;
    // Slot 2: 0, or a special view's content kind (1337 to 1409).
    virtual std::int32_t GetContentType() const { return 0; }
    // Slot 3: the content fits without scrolling, so the wheel over the widget goes on to its
    // ancestors (the input walk asks widgets without hook 9).
    virtual bool FitsContent() const { return true; }
    // Slot 4: sets or clears flag bit 0.
    virtual void SetActive(bool active);
    // Slot 5: sets or clears flag bit 5.
    virtual void SetInputSuppressed(bool suppressed);
    // Slot 6: once per tick during the interface manager's walk. Reached through the base's walk
    // step, the base's empty one tells the walk that this class has no step of its own.
    virtual void UpdateInput()
    {
        if (m_walkFacts & kWalkBaseStepEntered)
            m_walkFacts |= kWalkNoInputStep;
    }
    // The input walk's step for this component at (x, y) with the tick's pointer state; the base
    // runs the plain step. An override that calls this base form should do nothing after it: a
    // class that keeps both base forms is no longer called once the walk knows.
    virtual void UpdateInput(const FrameContext&, std::int32_t /*x*/, std::int32_t /*y*/, bool /*pressed*/,
                             bool /*held*/, bool /*hovered*/, bool /*lastTick*/)
    {
        m_walkFacts |= kWalkBaseStepEntered;
        UpdateInput();
    }
    // Slot 7: draws at (x, y) with the 2-D drawing state of the frame; seconds: elapsed frame time.
    virtual void Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds) = 0;
    // Slot 8: in place of Draw for a component that is clipped away, so it keeps loading.
    virtual void RequestResources() {}
    // Slot 9: reads the class's own part of the definition record; a record that runs out leaves
    // the reader failed.
    virtual void Decode(io::ByteReader& reader, int version) = 0;
    // Slot 10: a relayout is due.
    virtual void MarkLayoutDirty() {}
    // Slot 11.
    virtual bool AreResourcesReady() const { return true; }
    // Slot 12.
    virtual bool IsLoading() const { return false; }
    // Slot 13.
    virtual bool IsContainer() const { return false; }
    // IsContainer without the call: true exactly for the classes built on the container base.
    bool IsContainerBase() const { return (m_containerFacts & kContainerBase) != 0; }
    // What the layout pass asks of a container before it reads the container's own fields (bits
    // of m_containerFacts): it is one (kContainerBase), its content is laid out as a layer's
    // (kPlainLayout, LayerBase::HasPlainLayout) and a child list of it may hold an entry
    // (kMayHoldChildren: set by every way a list is given an entry, never cleared).
    static constexpr std::uint8_t kContainerBase = 0x01;
    static constexpr std::uint8_t kPlainLayout = 0x02;
    static constexpr std::uint8_t kMayHoldChildren = 0x04;
    std::uint8_t GetContainerFacts() const { return m_containerFacts; }
    // Slots 14 and 15.
    virtual std::int32_t GetWidth() const { return m_width; }
    virtual std::int32_t GetHeight() const { return m_height; }
    // Slots 16 to 18: four 8-bit margins of margin set index packed into 32 bits, the left one low.
    virtual void SetContentMargins(std::int32_t index, std::uint32_t packed);
    virtual std::uint32_t GetContentMargins(std::int32_t index) const;
    virtual bool HasContentMargins(std::int32_t index) const;
    // Slot 19: binds an animation track to a property; false when nothing was bound.
    virtual bool BindAnimationTarget(AnimationBinding& binding);
    // Slots 20 and 21: the component of the same interface this one links to once built.
    virtual std::int32_t GetLinkedComponentIndex() const { return -1; }
    virtual bool LinkComponent(const kor::shared_ptr<Component>& component);
    // Slots 22 to 25.
    virtual std::int32_t GetGraphicId() const { return -1; }
    virtual void SetGraphicId(std::int32_t id);
    virtual std::int64_t GetGraphicSource() const { return 0; }
    virtual void SetGraphicSource(std::int64_t source);
    // Slots 26 to 28: whether the hook record holds a hook of group B (48, 47, 49), A (45, 44, 46)
    // or C (7, 8); false without a hook record.
    virtual bool HasHookGroupB() const;
    virtual bool HasHookGroupA() const;
    virtual bool HasHookGroupC() const;
    // Slot 29: a drag by (dx, dy); true when handled.
    virtual bool HandleDrag(std::int32_t dx, std::int32_t dy);
    // The end of a drag-scroll over the component (start point, travel, elapsed milliseconds); true
    // when the component handled it (no hook 46, no tap).
    virtual bool OnScrollRelease(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int64_t) { return false; }
    // Slot 30: the component's own control, or the shared control of kind None.
    virtual ValueControl* GetValueControl();
    // Slot 31: calls slot 10; containers redirect it.
    virtual void OnContentChanged() { MarkLayoutDirty(); }
    // Slot 32: reads the class's style keys.
    virtual void ApplyStyle(const Stylesheet& stylesheet);
    // The sprite record of a sprite-part number (0: the main sprite; parts 1 to 17 belong to one
    // class each) and the text record of a text-part number (only 0 exists); null where this class
    // has no such part. Scripts read and change a component's look through them.
    virtual SlicedSprite* GetSpritePart(std::int32_t /*part*/) { return nullptr; }
    virtual TextStyle* GetTextPart(std::int32_t /*part*/) { return nullptr; }

    // Enabled: flag bit 0 set and bit 5 clear.
    bool IsEnabled() const { return (m_flags & (kFlagActive | kFlagInputSuppressed)) == kFlagActive; }
    std::int32_t GetPackedId() const { return PackComponentId(m_interfaceId, m_componentIndex); }
    // The index within the interface; -1 for none.
    std::int32_t GetIndex() const { return m_componentIndex == 0xffff ? -1 : std::int32_t{m_componentIndex}; }

    // Calls the parent's slot 10 while the parent is alive; nothing otherwise.
    void MarkParentLayoutDirty();

    // Resolves m_width and m_height against the parent's box (size modes, then the aspect modes,
    // then the margins when m_subtractParentMargins is set); true when either changed. A mode outside
    // its table is reported once per component and resolves as mode 0; an aspect value of 0 gives 0.
    bool ResolveSize(std::int32_t parentWidth, std::int32_t parentHeight, const ContentMargins& margins);
    // Resolves m_layoutX and m_layoutY from the position modes against the parent's box, with the
    // resolved size; a mode outside its table as in ResolveSize. The caller adds margins.
    void ResolvePosition(std::int32_t parentWidth, std::int32_t parentHeight);
    // The position in anchor form from the resolved size (the panel and grid cells place with it).
    Anchor GetAnchor() const;

    // Gives a new dynamic component its identity under parent: the parent's interface and index,
    // the sub-index, the parent link and the owner (the parent when it is static, else its owner).
    void AttachToParent(const kor::shared_ptr<Component>& parent, std::uint16_t subIndex);

    // Layout setters: a changed value first tells the parent (and, for the size fields, this
    // component's slot 10), then is stored.
    void SetX(std::int32_t value) { Notify(m_x, value, false); }
    void SetY(std::int32_t value) { Notify(m_y, value, false); }
    void SetXMode(std::uint8_t value) { Notify(m_xMode, value, false); }
    void SetYMode(std::uint8_t value) { Notify(m_yMode, value, false); }
    void SetWidthValue(std::int32_t value) { Notify(m_widthValue, value, true); }
    void SetHeightValue(std::int32_t value) { Notify(m_heightValue, value, true); }
    void SetWidthMode(std::uint8_t value) { Notify(m_widthMode, value, true); }
    void SetHeightMode(std::uint8_t value) { Notify(m_heightMode, value, true); }
    void SetAspectWidth(std::int32_t value) { Notify(m_aspectWidth, value, true); }
    void SetAspectHeight(std::int32_t value) { Notify(m_aspectHeight, value, true); }

    // Fields, in declaration order, with the defaults of a fresh component.
    std::uint16_t m_interfaceId = 0xffff;
    std::uint16_t m_componentIndex = 0xffff;
    std::uint16_t m_subIndex = 0xffff;     // 0 to 64255 for a dynamic component
    std::uint16_t m_parentIndex = 0xffff;  // 0xffff: a root of its interface
    kor::weak_ptr<Component> m_parent;
    std::uint8_t m_auxByte = 0;
    std::uint8_t m_flags = 0;
    std::uint8_t m_xMode = 0;
    std::uint8_t m_yMode = 0;
    std::uint8_t m_widthMode = 0;
    std::uint8_t m_heightMode = 0;
    bool m_subtractParentMargins = false;

private:
    // Set by the container base alone (its IsContainer is final): lookups by sub-index test
    // kContainerBase on every find without the call, the layout pass the other bits.
    std::uint8_t m_containerFacts = 0;
    friend class LayerBase;

public:
    // What the input walk asks of every component each tick, answered once since no answer changes
    // for an object: with them, a plain component without a step of its own is walked without a
    // call, reading only the fields from its flags to its layout.
    std::uint8_t m_walkType = 0;
    std::uint8_t m_walkFacts = 0;
    // The definition's cursor, then target mode from this component (0xffff none): the cursor of
    // the use-on entries offered while it runs and the cursor of the entry that starts it (with
    // m_targetPointerCursor below). They fill the room before the next pointer.
    std::uint16_t m_cursor = 0xffff;
    std::uint16_t m_targetValue = 0xffff;
    std::uint16_t m_targetCursor = 0xffff;
    // The layout pass reads of every component the modes and flags above, the hooks and the
    // resolved layout with its inputs below: from m_auxByte to m_heightValue they lie on one cache
    // line of a layer's pooled slot (the aspect values are read for aspect modes only). The input
    // walk reads the flags, the walk facts, the hooks, m_layoutX to m_height, m_events, m_targetParam
    // and m_opKeys.
    std::unique_ptr<game::HookProperties> m_hooks;
    std::int32_t m_layoutX = 0;
    std::int32_t m_layoutY = 0;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::int32_t m_x = 0;
    std::int32_t m_y = 0;
    std::int32_t m_widthValue = 0;
    std::int32_t m_heightValue = 0;
    std::uint32_t m_events = 0;
    std::int32_t m_targetParam = -1;
    std::unique_ptr<OpKeyBindings> m_opKeys;
    std::int32_t m_aspectWidth = 1;
    std::int32_t m_aspectHeight = 1;
    std::uint32_t m_colour = 0xffffff;
    std::uint8_t m_alpha = 255;
    // Bit 0: a size mode outside its table was reported; bit 1: a position mode.
    std::uint8_t m_reportedModes = 0;
    std::int16_t m_stylesheetId = -1;
    ComponentData m_data;
    // The pointer's cursor while target mode from this component runs (0xffff none).
    std::uint16_t m_targetPointerCursor = 0xffff;
    std::uint8_t m_dragRenderMode = 0;
    std::uint8_t m_dragDeadZone = 0;
    std::uint8_t m_dragDeadTime = 0;
    // Directions a drag-scroll may move: bit 0 +x, 1 -x, 2 +y, 3 -y.
    std::uint8_t m_scrollDragAxes = 0;
    // Two-finger pinches: bit 0 horizontal, bit 1 vertical; pixels per pinch step.
    // Drag-scroll: travel before each axis engages (pixels), friction percent, stop speed 10^-e.
    std::uint8_t m_scrollDragThresholdY = 0;
    std::uint8_t m_scrollDragThresholdX = 0;
    std::uint8_t m_scrollDragFriction = 0;
    std::uint8_t m_scrollDragStopExponent = 0;
    std::uint8_t m_gestureFlags = 0;
    std::uint8_t m_pinchStep = 0;
    std::uint8_t m_inputParam2 = 0;
    std::uint8_t m_auxState = 255;
    std::uint16_t m_inputParam1 = 8;
    std::uint32_t m_inputParam0 = 0;
    kor::weak_ptr<Component> m_owner;  // a dynamic component's static ancestor
    kor::weak_ptr<Component> m_dragLayer;
    std::unique_ptr<ComponentParams> m_params;
    SparseText m_auxText;

private:
    template <class T>
    void Notify(T& field, T value, bool relayout)
    {
        if (field == value)
            return;
        if (m_parent.GetControlBlock())  // a component being built has no parent yet
            MarkParentLayoutDirty();
        if (relayout)
            MarkLayoutDirty();
        field = value;
    }
};

// Inline: the layout pass runs these for every component.
inline bool Component::ResolveSize(std::int32_t parentWidth, std::int32_t parentHeight, const ContentMargins& margins)
{
    const std::int32_t oldWidth = m_width;
    const std::int32_t oldHeight = m_height;
    // Both modes within 0 to 2 (nearly every component) pass on one test.
    if ((m_widthMode > m_heightMode ? m_widthMode : m_heightMode) > 2 &&
        !(IsSizeModeKnown(m_widthMode) && IsSizeModeKnown(m_heightMode)) && !(m_reportedModes & 1)) [[unlikely]] {
        m_reportedModes |= 1;
        ReportModeOutsideTable(kSizeModeReportLine);
    }
    m_width = SizeForMode(m_widthMode, m_widthValue, parentWidth);
    m_height = SizeForMode(m_heightMode, m_heightValue, parentHeight);
    if (m_widthMode == 4)
        m_width = ScaleAspect(m_height, m_aspectWidth, m_aspectHeight);
    if (m_heightMode == 4)
        m_height = ScaleAspect(m_width, m_aspectHeight, m_aspectWidth);
    if (m_subtractParentMargins) {
        m_width = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_width) -
                                            static_cast<std::uint32_t>(margins.right + margins.left));
        m_height = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_height) -
                                             static_cast<std::uint32_t>(margins.bottom + margins.top));
    }
    return m_width != oldWidth || m_height != oldHeight;
}

inline void Component::ResolvePosition(std::int32_t parentWidth, std::int32_t parentHeight)
{
    if (!IsPositionModeKnown(m_xMode > m_yMode ? m_xMode : m_yMode) && !(m_reportedModes & 2)) [[unlikely]] {
        m_reportedModes |= 2;
        ReportModeOutsideTable(kPositionModeReportLine);
    }
    m_layoutX = PositionForMode(m_xMode, m_x, m_width, parentWidth);
    m_layoutY = PositionForMode(m_yMode, m_y, m_height, parentHeight);
}

}  // namespace kor::ui
