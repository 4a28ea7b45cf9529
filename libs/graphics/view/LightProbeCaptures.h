#pragma once

#include "core/SharedPtr.h"
#include "core/math/Matrix.h"
#include "core/math/Vector.h"
#include "graphics/view/SkyBoxUtilities.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kor::render {
class GpuReadback;
class RenderContext;
class RenderTarget_OGL;
struct ReadbackMapping;
}  // namespace kor::render

namespace kor::graphics {

// The place of a cube face (its GL face code 0x8515-0x851A) in a capture's 6N x N image: the slot
// ProjectCubeToSH9 reads it from (kCubeCaptureFaceTargets); -1 for any other code.
std::int32_t CaptureFaceSlot(std::uint32_t faceCode);

// The camera a probe face is drawn with: at eye, looking along the face's axis, upright in the
// engine's own handedness, so that the scene keeps its winding (GL's cube-face cameras mirror the
// picture, and the scene's culling then drops every front face). Its picture is the face of GL's
// cube layout turned upside down; the read-back turns the rows back. Face codes 0x8515-0x851A;
// false for any other code (out untouched).
bool ProbeFaceViewMatrix(math::Matrix4& out, const math::Vector3& eye, std::uint32_t faceCode);

// Draws one face of a cube target (face codes 0x8515-0x851A): draw renders the scene through the
// face's upright camera (ProbeFaceViewMatrix at eye) into face, a 2-D target of the cube's face
// size, and that picture goes into the cube face with its rows turned over, the cube layout. False,
// the cube untouched, for another face code, a cube target without a cube-map colour attachment,
// a face target of another size, or a draw that fails.
using UprightFaceDraw = std::function<bool(const math::Matrix4& view, render::RenderTarget_OGL& face)>;
bool DrawCubeTargetFace(render::RenderContext& context, render::RenderTarget_OGL& cube,
                        render::RenderTarget_OGL& face, const math::Vector3& eye, std::uint32_t faceCode,
                        const UprightFaceDraw& draw);

// What a probe read-back gives.
enum class ProbeReadBack : std::int32_t { Success = 0, InFlight = 1, Failed = 2 };

// Copies a mapped 6N x N RGBA8 capture into packed (rows 6N x 4 bytes apart), row by row when the
// mapping's row pitch differs or turnRows asks for the rows in reverse order (faces drawn upright,
// ProbeFaceViewMatrix). Failed when the mapping has no data, a row pitch below a packed row, or
// fewer bytes than N rows at its pitch; Failed as well when every byte is 0 (an empty capture).
ProbeReadBack CopyProbeMapping(const render::ReadbackMapping& mapping, std::uint32_t faceSize,
                               std::vector<std::uint8_t>& packed, bool turnRows = false);

// Reads a probe's read-back: InFlight while its slot is pending, else maps it, copies the capture
// (CopyProbeMapping, rows turned back into the cube layout) and unmaps; on Success the six faces
// point into packed in slot order.
ProbeReadBack ReadBackLightProbe(render::GpuReadback& readback, std::uint32_t faceSize,
                                 std::vector<std::uint8_t>& packed, std::array<CubeFaceImage, 6>& faces);

// The light-probe captures in progress: a pool of read-backs of six N x N faces side by side (RGBA8),
// each face copied from the renderer's capture target into its slot, requested once all six are
// in, read back and projected onto nine spherical-harmonic coefficients per channel. Ids are small
// integers; -1 is none. Main thread, with the device's context current.
class LightProbeCaptures {
public:
    static constexpr std::size_t kCapacity = 9;

    explicit LightProbeCaptures(std::uint32_t faceSize, std::size_t capacity = kCapacity);
    ~LightProbeCaptures();
    LightProbeCaptures(const LightProbeCaptures&) = delete;
    LightProbeCaptures& operator=(const LightProbeCaptures&) = delete;

    std::uint32_t GetFaceSize() const { return m_faceSize; }
    // A free read-back (made on first use); -1 when all are taken or one cannot be made.
    std::int32_t Allocate();
    void Release(std::int32_t id);
    std::size_t GetFreeCount() const;

    // Copies the N x N corner of the capture target, drawn by the face's ProbeFaceViewMatrix camera,
    // into the face's slot; false for a bad id, face code or target.
    bool CopyFace(render::RenderContext& context, std::int32_t id, render::RenderTarget_OGL* capture,
                  std::uint32_t faceCode);
    // Drops the read-back's fences and requests its copy.
    void Request(std::int32_t id);
    // Presented frame: the read-backs count down.
    void OnFramePresented();
    // The capture projected onto nine coefficients per channel on Success.
    ProbeReadBack ReadBack(std::int32_t id, SH9& red, SH9& green, SH9& blue);
    // The six faces of the last successful read-back side by side (rows 6N x 4 bytes apart).
    const std::vector<std::uint8_t>& GetLastCapture() const { return m_packed; }

private:
    struct Entry {
        std::unique_ptr<render::GpuReadback> readback;
        bool inUse = false;
    };
    render::GpuReadback* Find(std::int32_t id) const;

    std::uint32_t m_faceSize;
    std::vector<Entry> m_entries;
    std::vector<std::uint8_t> m_packed;
};

}  // namespace kor::graphics
