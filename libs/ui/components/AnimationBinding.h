#pragma once

#include <cstdint>
#include <functional>

namespace kor::ui {

class Component;

// A keyframe value of an interface animation, by kind: 0 byte, 1 packed 0xRRGGBB, 2 integer,
// 3 float, 4 float pair, 5 integer pair, 6 colour as three signed 16-bit channels.
struct AnimationValue {
    enum Kind : std::uint8_t { kByte, kPacked, kInt, kFloat, kFloatPair, kIntPair, kColour, kNone = 255 };

    Kind kind = kNone;
    std::int32_t i[3] = {0, 0, 0};  // byte, packed, integer, integer pair, colour channels
    float f[2] = {0.0f, 0.0f};      // float, float pair

    static AnimationValue Byte(std::uint8_t v) { return {kByte, {v, 0, 0}, {}}; }
    static AnimationValue Packed(std::uint32_t v) { return {kPacked, {static_cast<std::int32_t>(v), 0, 0}, {}}; }
    static AnimationValue Int(std::int32_t v) { return {kInt, {v, 0, 0}, {}}; }
    static AnimationValue Float(float v) { return {kFloat, {}, {v, 0.0f}}; }
    static AnimationValue FloatPair(float x, float y) { return {kFloatPair, {}, {x, y}}; }
    static AnimationValue IntPair(std::int32_t x, std::int32_t y) { return {kIntPair, {x, y, 0}, {}}; }
    static AnimationValue Colour(std::int16_t r, std::int16_t g, std::int16_t b) { return {kColour, {r, g, b}, {}}; }
};

// One frame of a track: the values it lies between and the interpolation factor.
struct AnimationSegment {
    AnimationValue from;
    AnimationValue to;
    float t = 0.0f;
};

// The field of a component a track writes.
struct AnimatedProperty {
    void* address = nullptr;
    bool isByte = false;
};

using PropertyApplier = void (*)(AnimatedProperty& property, float t, AnimationValue& state,
                                 const AnimationValue& from, const AnimationValue& to, std::int32_t mode);

// How one animation track drives one property of a component: filled by BindAnimationTarget. Each
// frame the custom applier runs when there is one; otherwise the property applier, then the change
// callback. The binding refers to the component's fields: its owner drops it with the component.
//
// A component's own pair and colour targets and its content-changed notice are held as a field
// applier and a notice flag on the bound component instead of function objects: they run the same
// appliers in the same order, but a frame then makes no call through a function object.
//
// What a frame runs is resolved once, when the binding is made or changed (the bind methods and
// setters are the only writers of what it depends on), into one small kind: a frame is then one
// switch on it, the target mode folded in, with no call unless a function object, an applier of
// another kind or the component's notice is due. The notice follows a step that changed the field.
class AnimationBinding {
public:
    static constexpr std::int32_t kModeRelative = 1;
    static constexpr std::int32_t kModeScale = 2;

    struct Track {
        std::int32_t target = 0;
        std::int32_t mode = 0;
    };

    // The custom appliers of the component's own fields (AnimateSizeAbsolute and the rest).
    enum class FieldApplier : std::uint8_t {
        None,
        SizeAbsolute,
        SizeScale,
        SizeRelative,
        PositionAbsolute,
        PositionScale,
        PositionRelative,
        ColourAbsolute,
        ColourScale,
        ColourRelative,
    };

    // What one frame runs. The field appliers keep FieldApplier's order after OtherApplier; the
    // four property appliers come once per mode (Set stands for every mode but ADD and MULTIPLY).
    enum class Frame : std::uint8_t {
        None,             // nothing bound, or a property the applier cannot write
        FunctionObjects,  // a custom applier, or a property applier followed by a change callback
        OtherApplier,     // a property applier other than the four below, then the notice if any
        SizeAbsolute,
        SizeScale,
        SizeRelative,
        PositionAbsolute,
        PositionScale,
        PositionRelative,
        ColourAbsolute,
        ColourScale,
        ColourRelative,
        IntFromIntSet,
        IntFromIntAdd,
        IntFromIntScale,
        IntFromFloatSet,
        IntFromFloatAdd,
        IntFromFloatScale,
        ByteFromIntSet,
        ByteFromIntAdd,
        ByteFromIntScale,
        ByteFromFloatSet,
        ByteFromFloatAdd,
        ByteFromFloatScale,
    };
    using CustomApplier = std::function<void(AnimationBinding&, const AnimationSegment&)>;

    // The integer targets' shared path: state, property and applier for the 32-bit field at address.
    void BindIntProperty(std::int32_t* address, std::function<void()> callback);
    // As above; the change callback is the component's OnContentChanged (NotifyContentChanged).
    void BindIntPropertyNotifying(std::int32_t* address, Component& component);
    // Makes applier write property each frame (the state is the caller's to set).
    void BindProperty(AnimatedProperty property, PropertyApplier applier);
    // Makes applier, on component's fields, the custom applier.
    void BindFieldApplier(Component& component, FieldApplier applier);
    // The custom applier gets the binding it belongs to (its state), so a moved binding stays whole.
    // An empty one leaves the field applier, if any, in charge.
    void SetCustomApplier(CustomApplier applier);
    void SetChangeCallback(std::function<void()> callback);
    // One frame.
    void Apply(const AnimationSegment& segment);
    void Apply(const AnimationValue& from, const AnimationValue& to, float t);
    bool HasCustomApplier() const { return (m_functionObjects & kCustomApplier) || m_fieldApplier != FieldApplier::None; }
    bool HasChangeCallback() const { return (m_functionObjects & kChangeCallback) != 0; }
    // Whether a frame calls a function object (a custom applier or a change callback is set).
    bool CallsFunctionObjects() const { return m_functionObjects != 0; }

    Frame GetFrame() const { return m_frame; }
    FieldApplier GetFieldApplier() const { return m_fieldApplier; }
    PropertyApplier GetPropertyApplier() const { return m_propertyApplier; }
    const AnimatedProperty& GetProperty() const { return m_property; }
    // The component of the field applier and of the notice.
    Component* GetComponent() const { return m_component; }
    // The change callback is the component's OnContentChanged().
    bool NotifiesComponent() const { return m_notifiesComponent; }

    // What a frame reads, first. The track is set before binding: the frame is resolved by its mode.
    Track track;

private:
    static constexpr std::uint8_t kCustomApplier = 1;
    static constexpr std::uint8_t kChangeCallback = 2;

    // Sets m_frame from what the binding holds; every writer of those members calls it.
    void Resolve();
    // A frame of the FunctionObjects or OtherApplier kind: the calls in the order of the general
    // case (custom applier; else property applier, then the notice or the change callback).
    void ApplyThroughCalls(const AnimationValue& from, const AnimationValue& to, float t);

    Frame m_frame = Frame::None;
    FieldApplier m_fieldApplier = FieldApplier::None;
    bool m_notifiesComponent = false;
    std::uint8_t m_functionObjects = 0;  // which function objects are set (the setters keep it)
    Component* m_component = nullptr;
    AnimatedProperty m_property;

public:
    // The base value the appliers keep (BindAnimationTarget sets it with the property).
    AnimationValue state;

private:
    PropertyApplier m_propertyApplier = nullptr;
    std::function<void()> m_changeCallback;
    CustomApplier m_customApplier;
};

// Float to 32-bit integer towards zero; NaN gives 0, values beyond the range the nearest end.
std::int32_t TruncToInt32(float value);

void AnimateIntFromFloat(AnimatedProperty& property, float t, AnimationValue& state, const AnimationValue& from,
                         const AnimationValue& to, std::int32_t mode);
void AnimateIntFromInt(AnimatedProperty& property, float t, AnimationValue& state, const AnimationValue& from,
                       const AnimationValue& to, std::int32_t mode);
void AnimateByteFromFloat(AnimatedProperty& property, float t, AnimationValue& state, const AnimationValue& from,
                          const AnimationValue& to, std::int32_t mode);
void AnimateByteFromInt(AnimatedProperty& property, float t, AnimationValue& state, const AnimationValue& from,
                        const AnimationValue& to, std::int32_t mode);

void AnimateSizeAbsolute(Component& component, const AnimationSegment& segment);
void AnimateSizeScale(Component& component, AnimationBinding& binding, const AnimationSegment& segment);
void AnimateSizeRelative(Component& component, AnimationBinding& binding, const AnimationSegment& segment);
void AnimatePositionAbsolute(Component& component, const AnimationSegment& segment);
void AnimatePositionScale(Component& component, AnimationBinding& binding, const AnimationSegment& segment);
void AnimatePositionRelative(Component& component, AnimationBinding& binding, const AnimationSegment& segment);
void AnimateColourAbsolute(Component& component, const AnimationSegment& segment);
void AnimateColourScale(Component& component, AnimationBinding& binding, const AnimationSegment& segment);
void AnimateColourRelative(Component& component, AnimationBinding& binding, const AnimationSegment& segment);
// Each channel of colour moved by delta (r, g, b), kept to 0..255.
std::uint32_t BlendColourRelative(std::uint32_t colour, const std::int32_t delta[3]);
// Each channel of base scaled by factor (r, g, b), kept to 0..255.
std::uint32_t BlendColourScale(std::uint32_t base, const float factor[3]);
void NotifyContentChanged(Component& component);

}  // namespace kor::ui
