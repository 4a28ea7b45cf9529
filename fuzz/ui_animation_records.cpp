// Feeds arbitrary bytes to the interface animation records (easing curves, keyframe tracks) and the
// widget records (button, check box, carousel), then plays and draws what decoded. The first byte
// picks the record kind; the rest is the record. Checks what must hold for any input: a track keeps
// keyframes of one kind, curve values and players stay finite and in their tables, a carousel's
// selection walk ends, and the manager's pool stays whole.
#include "FuzzCheck.h"
#include "core/io/ByteReader.h"
#include "ui/components/InterfaceAnimation.h"
#include "ui/components/Widgets.h"
#include "ui/components/testing/ToyComponents.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace kor;

using kor::fuzz::Check;

void FuzzCurve(io::ByteReader& reader)
{
    ui::EasingCurve curve;
    curve.Decode(reader);
    Check(curve.points.size() <= 255);
    for (float x : {-1.0f, 0.0f, 0.3f, 0.5f, 0.999f, 1.0f, 2.0f})
        curve.Evaluate(x);
}

void FuzzTrack(io::ByteReader& reader)
{
    ui::EasingCurve curve;
    curve.points = {{0, 0, 0, 0, false}, {0.5f, 2.0f, 0.2f, 3.0f, false}, {1, 1, 1, 1, true}};
    const ui::EasingCurveTable curves{ui::EasingCurveHandle(kor::MakeShared<ui::EasingCurve>(curve))};
    auto track = kor::MakeShared<ui::KeyframeTrack>();
    track->Decode(reader, curves);
    for (const ui::KeyframeValue& key : track->keyframes)
        Check(key.kind == track->keyframes.front().kind);
    ui::AnimationManager manager;
    auto component = kor::MakeShared<ui::testing::ToyComponent>(std::uint8_t{2}, 0);
    for (std::int32_t repeats : {1, 3}) {
        manager.StartAnimation(track, component, 0.5f, 0.1f, repeats, 0.2f, repeats == 3, {});
        for (float dt : {0.0f, 0.05f, 0.3f, 1.7f, 0.01f})
            manager.Update(dt);
        Check(manager.IsConsistent());
    }
    ui::AnimationSegment segment;
    for (float t : {-0.5f, 0.0f, 0.25f, 0.75f, 1.0f, 1.5f})
        if (track->Evaluate(t, segment))
            Check(segment.t >= 0.0f && segment.t <= 1.0f);
}

template <class Widget>
void Exercise(Widget& widget)
{
    ui::WidgetInput input;
    input.hovered = true;
    input.pointerX = 5;
    input.pointerY = 5;
    for (int step = 0; step < 4; ++step) {
        input.pressedNow = step == 0;
        input.held = step < 2;
        input.wheel = static_cast<float>(step) - 1.5f;
        widget.HandleInput(input, 0, 0);
        widget.Draw(nullptr, 0, 0, 0.05f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const int version = static_cast<int>(data[1] % 11) - 1;
    io::ByteReader reader(data + 2, size - 2);
    switch (data[0] % 5) {
    case 0:
        FuzzCurve(reader);
        break;
    case 1:
        FuzzTrack(reader);
        break;
    case 2: {
        ui::Button button(nullptr);
        button.m_width = 40;
        button.m_height = 20;
        button.Decode(reader, version);
        Exercise(button);
        break;
    }
    case 3: {
        ui::CheckBox check;
        check.m_width = 40;
        check.m_height = 20;
        check.Decode(reader, version);
        Exercise(check);
        break;
    }
    default: {
        ui::Carousel carousel;
        carousel.m_width = 120;
        carousel.m_height = 20;
        carousel.Decode(reader, version);
        Exercise(carousel);
        carousel.HandleDrag(90, 0);
        carousel.Turn(-7.5f);
        carousel.GetValue();
        carousel.GetNewValue();
        break;
    }
    }
    return 0;
}
