/*
 * Parses the camera's state from a header byte and optional fields. Header bits choose the
 * controller modes, announce a 16-bit flag word with settings and effect changes, and finally
 * announce data for the controllers themselves. One function serves both passes: apply decides
 * whether a value is stored, but must not change how many bytes are read. The fields carry no
 * lengths, so a branch that reads differently in the two passes would misplace whatever follows.
 */
#include <algorithm>
#include <array>

#include "core/io/ByteReader.h"
#include "game/forgeline5/camera/ScriptedCamera.h"
#include "game/forgeline5/camera/src/CameraSupport.h"

// The camera state message. It is read twice: once on a copy of the reader against stand-in
// controllers and a shadow of the effect kinds, which only checks that every field is there and
// consistent, and then for real. A message that fails the first pass changes nothing.
namespace kor::game {

using math::Vector3d;

namespace {

// Both markers have to differ from the effect kinds, which share the array with them.
constexpr std::int16_t kUnknown = -2;  // the shadow defers to the real effect list
constexpr std::int16_t kAbsent = -3;


}  // namespace

bool ScriptedCamera::DecodeState(io::ByteReader& reader)
{
    // Reading through a copy leaves reader at the start of the message for the second pass.
    io::ByteReader probe(reader);
    if (!ReadState(probe, false)) {
        reader.MarkFailed();
        return false;
    }
    return ReadState(reader, true);
}

bool ScriptedCamera::ReadState(io::ByteReader& r, bool apply)
{
    const std::uint8_t header = r.ReadUInt8();
    if (apply)
        m_clientControl = (header & 0x01) != 0;

    // The controllers the data fields will be decoded into.
    std::shared_ptr<LookAtController> lookAtStandIn = m_lookAt ? MakeLookAtController(m_lookAt->GetMode()) : nullptr;
    std::shared_ptr<PositionController> positionStandIn =
        m_position ? MakePositionController(m_position->GetMode()) : nullptr;
    if (header & 0x08) {
        const std::int32_t mode = r.ReadUInt8();
        // The camera starts in mode 1 without controllers: naming that mode makes its controller.
        if (mode != m_lookAtMode || !m_lookAt) {
            if (apply)
                SetLookAtMode(mode, true);
            else if (mode <= 6)
                lookAtStandIn = MakeLookAtController(mode);
        }
    }
    if (header & 0x10) {
        const std::int32_t mode = r.ReadUInt8();
        // Naming the mode already in use keeps the controller and its progress; a new one is made
        // only for another mode or when none exists.
        if (mode != m_positionMode || !m_position) {
            if (apply)
                SetPositionMode(mode, true);
            else if (mode <= 4)
                positionStandIn = MakePositionController(mode);
        }
    }
    if (header & 0x80) {
        const std::uint16_t flags = r.ReadUInt16();
        const auto read3 = [&](Vector3d& field) {
            // The twelve bytes are consumed in both passes; only the assignment depends on apply.
            const Vector3d value = camera_detail::ReadFloatTriple(r);
            if (apply)
                field = value;
        };
        if (flags & 0x0001)
            read3(m_lookAtMaxSpeed);
        if (flags & 0x0002)
            read3(m_positionMaxSpeed);
        if (flags & 0x0004)
            read3(m_lookAtAcceleration);
        if (flags & 0x0008)
            read3(m_positionAcceleration);
        if (flags & 0x0010) {
            const float nearClip = r.ReadFloat();
            // The value is dropped, but its four bytes must be read to reach the next field.
            r.ReadFloat();  // the far clip comes from the options
            if (apply) {
                // A near clip below the default is raised to it, so a message can only push the
                // plane outwards.
                m_nearClip = std::max(static_cast<double>(nearClip), kDefaultNearClip);
                m_farClipStale = true;
            }
        }
        if (flags & 0x0020) {
            const float horizontal = r.ReadFloat();
            const float fov = r.ReadFloat();
            if (apply) {
                m_horizontalFieldOfView = horizontal;
                m_fieldOfView = fov;
            }
        }
        if (flags & 0x0040) {
            const std::int32_t viewByte = r.ReadUInt8();
            if (apply)
                m_viewByte = viewByte;
        }
        // These four bytes are passed over in both passes to keep the later fields in place.
        if (flags & 0x0080)
            r.Skip(4);
        if (flags & 0x0100) {
            const std::uint8_t ground = r.ReadUInt8();
            if (apply) {
                m_groundLookup = (ground & 1) != 0;
                m_keepAboveGround = (ground & 2) != 0;
            }
        }
        if (flags & 0x0200) {
            // An id is one byte, so 256 entries cover the possible ids. The shadow is needed
            // because the checking pass leaves m_effects alone: if a message adds id 5 and then
            // updates it, the second entry must already be read with the fields of the added kind.
            std::array<std::int16_t, 256> shadow;
            shadow.fill(kUnknown);
            const auto kindOf = [&](std::int32_t id) -> std::int32_t {
                if (shadow[id] != kUnknown)
                    return shadow[id];
                // An id this message has not touched yet is looked up in the real list.
                const std::shared_ptr<CameraEffect> effect = m_effects.Find(id);
                return effect ? effect->GetKind() : kAbsent;
            };
            const std::int32_t count = r.ReadUInt8();
            for (std::int32_t i = 0; i < count && !r.HasFailed(); ++i) {
                const std::int32_t operation = r.ReadUInt8();
                const std::int32_t id = r.ReadUInt8();
                if (r.HasFailed())
                    break;
                // A removal has no kind byte or fields. Noting it lets a later entry with the same
                // id be parsed as an addition.
                if (operation == 0) {
                    if (apply)
                        m_effects.Remove(id);
                    shadow[id] = kAbsent;
                    continue;
                }
                const std::int32_t kind = r.ReadInt8();
                const std::int32_t existing = kindOf(id);
                // For an effect that exists, its own kind decides which fields follow; the kind
                // byte just read does not replace it.
                if (existing != kAbsent) {
                    if (apply) {
                        m_effects.Find(id)->Decode(r);
                    } else if (existing == CameraOscillation::kKind) {
                        // The temporary takes the same bytes as the real effect would and is then
                        // thrown away.
                        CameraOscillation(id, 0, 0.0f, 0.0f).Decode(r);
                    } else if (existing == CameraZTilt::kKind) {
                        CameraZTilt(id, 0.0f).Decode(r);
                    }
                    continue;
                }
                if (kind == CameraOscillation::kKind) {
                    const std::int32_t channel = r.ReadUInt8();
                    const float amplitude = r.ReadFloat();
                    const float frequency = r.ReadFloat();
                    // A failed read must not put an effect with partial values into the list.
                    if (apply && !r.HasFailed())
                        m_effects.GetOrAdd(id) = std::make_shared<CameraOscillation>(id, channel, amplitude, frequency);
                    // The kind is noted in both passes, so a second entry for this id counts as an
                    // update.
                    shadow[id] = static_cast<std::int16_t>(kind);
                } else if (kind == CameraZTilt::kKind) {
                    const float angle = r.ReadFloat();
                    if (apply && !r.HasFailed())
                        m_effects.GetOrAdd(id) = std::make_shared<CameraZTilt>(id, angle);
                    shadow[id] = static_cast<std::int16_t>(kind);
                }
            }
        }
        if (flags & 0x0400) {
            const std::int32_t distance = r.ReadUInt16();
            const float factor = r.ReadFloat();
            if (apply) {
                m_speedReferenceDistance = distance;
                m_speedReferenceFactor = factor;
            }
        }
        if (flags & 0x0800) {
            const std::int32_t kind = r.ReadUInt8();
            if (apply)
                m_movementKind = kind;
        }
        // Both stiffness triples come before the two damping values, eight floats in total.
        if (flags & 0x1000) {
            read3(m_lookAtStiffness);
            read3(m_positionStiffness);
            const float lookAtDamping = r.ReadFloat();
            const float positionDamping = r.ReadFloat();
            if (apply) {
                m_lookAtDamping = lookAtDamping;
                m_positionDamping = positionDamping;
            }
        }
        if (flags & 0x2000) {
            const float smoothing = r.ReadFloat();
            if (apply)
                m_lookAtSmoothing = smoothing;
        }
        if (flags & 0x4000) {
            const float smoothing = r.ReadFloat();
            if (apply)
                m_positionSmoothing = smoothing;
        }
    }
    // One clock reading is taken here and passed on as the time of the position data.
    const std::uint64_t now = m_clock.NowMs();
    if ((header & 0x20) && !r.HasFailed()) {
        LookAtController* target = apply ? m_lookAt.get() : lookAtStandIn.get();
        if (target)
            target->Decode(r, apply ? m_resolver : CameraTargetResolver{});
    }
    // The look-at data may have failed just before, so the reader is checked again.
    if ((header & 0x40) && !r.HasFailed()) {
        PositionController* target = apply ? m_position.get() : positionStandIn.get();
        if (target)
            target->Decode(r, apply ? m_resolver : CameraTargetResolver{}, now);
    }
    return !r.HasFailed();
}

}  // namespace kor::game
