#pragma once

#include "core/ObjectPool.h"
#include "ui/components/Component.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/Visuals.h"

#include <cstdint>
#include <vector>

namespace kor::ui {

// A mask sprite over a button or icon that is hidden in a clockwise sweep from twelve o'clock as its
// value runs from the start to the end time (a cooldown). Times are seconds; the script commands
// give milliseconds. Input passes to the parent.
class RadialProgressOverlay final : public Component {
public:
    // m_overlayFlags bits.
    static constexpr std::uint8_t kAutoTimer = 1 << 0;
    static constexpr std::uint8_t kReverse = 1 << 1;
    static constexpr std::uint8_t kMirrorHorizontal = 1 << 2;
    static constexpr std::uint8_t kMirrorVertical = 1 << 3;

    static constexpr std::uint8_t kTypeCode = 6;

    RadialProgressOverlay();

    std::uint8_t GetType() const override { return kTypeCode; }
    // Steps the automatic timer by seconds, then draws the part of the mask still shown.
    void Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds) override;
    // Transparency, colour and the mask sprite.
    void Decode(io::ByteReader& reader, int version) override;
    void ApplyStyle(const Stylesheet& sheet) override;
    SlicedSprite* GetSpritePart(std::int32_t part) override { return part == 0 ? &m_mask : nullptr; }

    // 1 when start and end are equal, else (current - start) / (end - start), always within 0..1.
    float GetProgress() const;

    // What the script commands call (milliseconds). Start runs the timer from 0 to duration, the
    // start time kept; a negative duration is refused. Set needs end >= start. SetValue needs
    // start <= value <= end and raises the change only for a new value.
    bool Start(std::int32_t durationMs, std::int32_t flags);
    bool Set(std::int32_t startMs, std::int32_t endMs, std::int32_t flags);
    bool SetValue(std::int32_t valueMs);
    std::int32_t GetValueMs() const;
    std::int32_t GetStartMs() const;
    std::int32_t GetEndMs() const;
    std::int32_t GetProgress10000() const;

    SlicedSprite m_mask;
    float m_currentTime = 0;
    float m_startTime = 0;
    float m_endTime = 0;
    bool m_valueChanged = false;  // cleared by the interface manager when it reports the change
    std::uint8_t m_overlayFlags = 0;
    // The partial sweep's four vertices {x, y, u, v}: pixels, texture coordinates in 12.20 fixed point.
    std::vector<std::int32_t> m_sweepVertices;

private:
    void BuildSweepVertices(std::int32_t cx, std::int32_t cy, std::int32_t hw, std::int32_t hh, float tcu, float tcv,
                            float thw, float thh, int octant, float fraction);
};

kor::shared_ptr<Component> CreateRadialProgressOverlay(const ComponentEnvironment& environment);
// Registers the creator for type byte 24.
void RegisterRadialProgressOverlayClass();

}  // namespace kor::ui

KOR_OBJECT_POOL_TRAITS(kor::ui::RadialProgressOverlay, 32, true);
