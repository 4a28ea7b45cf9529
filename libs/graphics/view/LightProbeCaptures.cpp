/*
 * Turns pictures drawn around a light probe into spherical-harmonic lighting, polling the GPU copy
 * instead of waiting for it. A caller allocates an id, blits the six faces side by side into that
 * id's read-back target, requests the copy, reports presented frames and asks for the result until
 * it is no longer InFlight, then releases the id. Faces are drawn upright, so their rows are
 * turned over once on the way to the cube layout: by the blit for a live cube target, by the CPU
 * copy for a read-back. The ids share one packed buffer, so a new copy replaces the picture before
 * it.
 */
#include "graphics/view/LightProbeCaptures.h"

#include "core/log/Logger.h"
#include "hal/render/RenderContext.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/readback/GpuReadback.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <algorithm>
#include <cstring>

namespace kor::graphics {
namespace {

constexpr std::uint32_t kProbeBytesPerPixel = 4;
constexpr std::uint32_t kProbeColourMask = 0x4000;

// A short mapping is reported once; later ones fail quietly.
void ReportShortProbeMapping(std::uint32_t have, std::uint32_t need)
{
    // The flag lasts for the whole run and is shared by all captures, so polling a bad mapping
    // does not flood the log.
    static bool reported = false;
    if (reported)
        return;
    reported = true;
    core::Logger::Get().Write("light-probe read-back too short: " + std::to_string(have) + " bytes, " +
                                  std::to_string(need) + " needed",
                              kLogWarning);
}

}  // namespace

std::int32_t CaptureFaceSlot(std::uint32_t faceCode)
{
    // The slot is the index in the shared face table, so the copy into the capture and the
    // projection out of it agree on the order.
    for (std::size_t slot = 0; slot < kCubeCaptureFaceTargets.size(); ++slot)
        if (kCubeCaptureFaceTargets[slot] == faceCode)
            return static_cast<std::int32_t>(slot);
    return -1;
}

bool ProbeFaceViewMatrix(math::Matrix4& out, const math::Vector3& eye, std::uint32_t faceCode)
{
    // Per face code - 0x8515: the axis ahead and the way up of the upright picture (the opposite of
    // the direction GL's t coordinate runs on that face).
    struct Face {
        math::Vector3 forward;
        math::Vector3 up;
    };
    static constexpr Face kFaces[6] = {
        {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},  {{-1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
        {{0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, -1.0f}}, {{0.0f, -1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
        {{0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}},  {{0.0f, 0.0f, -1.0f}, {0.0f, 1.0f, 0.0f}},
    };
    // The range test must come before the subtraction, which would otherwise index outside the six
    // entries. For example, 0x8517 gives entry 2, looking along +Y with -Z as up; the Y faces need
    // a Z up because an up parallel to the view axis defines no camera.
    if (faceCode < 0x8515 || faceCode > 0x851A)
        return false;
    const Face& face = kFaces[faceCode - 0x8515];
    math::LookAtMatrix(out, eye, eye + face.forward, face.up, 1.0f);
    return true;
}

bool DrawCubeTargetFace(render::RenderContext& context, render::RenderTarget_OGL& cube,
                        render::RenderTarget_OGL& face, const math::Vector3& eye, std::uint32_t faceCode,
                        const UprightFaceDraw& draw)
{
    constexpr std::uint32_t kCubeMapTarget = 0x8513;  // GL_TEXTURE_CUBE_MAP
    const render::AttachmentList& cubeColours = cube.GetColourTextures();
    const render::AttachmentList& faceColours = face.GetColourTextures();
    // The first colour attachments are read below, so both lists are checked for being empty or
    // holding null first.
    if (cubeColours.empty() || cubeColours[0] == nullptr || cubeColours[0]->GetTarget() != kCubeMapTarget ||
        faceColours.empty() || faceColours[0] == nullptr)
        return false;
    const render::TextureDesc& cubeDesc = cubeColours[0]->GetDesc();
    const render::TextureDesc& faceDesc = faceColours[0]->GetDesc();
    math::Matrix4 view;
    // The order matters: sizes are compared before the scene is drawn, the view is filled before
    // draw receives it, and the cube is not touched until draw has succeeded.
    if (faceDesc.width != cubeDesc.width || faceDesc.height != cubeDesc.height ||
        !ProbeFaceViewMatrix(view, eye, faceCode) || !draw(view, face))
        return false;
    // The upright picture is the cube face upside down: the copy runs its rows the other way (a
    // framebuffer blit into the face attached; an image copy would always land in the first face).
    const std::int32_t source[4] = {0, 0, faceDesc.width, faceDesc.height};
    // Swapped y bounds make the blit flip: with a height of 64, source row 0 lands in row 63.
    const std::int32_t turned[4] = {0, faceDesc.height, faceDesc.width, 0};
    // The face has to be attached before the blit, which writes to whichever face is attached.
    cube.SetCubeFace(faceCode);
    context.BlitRenderTarget(&face, &cube, kProbeColourMask, 0, source, turned);
    return true;
}

ProbeReadBack CopyProbeMapping(const render::ReadbackMapping& mapping, std::uint32_t faceSize,
                               std::vector<std::uint8_t>& packed, bool turnRows)
{
    if (!mapping.data || faceSize == 0)
        return ProbeReadBack::Failed;
    // With N = 16 a packed row is 6 x 16 x 4 = 384 bytes. At a mapped pitch of 512 the mapping
    // must then hold 512 x 15 + 384 = 8064 bytes.
    const std::uint32_t packedPitch = 6 * faceSize * kProbeBytesPerPixel;
    const std::uint32_t pitch = mapping.rowPitch;
    // The last row needs only its packed bytes.
    const std::uint64_t need = std::uint64_t{pitch} * (faceSize - 1) + packedPitch;
    // The pitch test keeps a row copy from running into the next row, the size test from reading
    // past the mapping. Both come before the resize, so a short mapping leaves packed as it was.
    if (pitch < packedPitch || mapping.byteSize < need) {
        ReportShortProbeMapping(mapping.byteSize, static_cast<std::uint32_t>(std::min<std::uint64_t>(need, ~0u)));
        return ProbeReadBack::Failed;
    }
    packed.resize(std::size_t{packedPitch} * faceSize);
    const auto* source = static_cast<const std::uint8_t*>(mapping.data);
    // One block copy is enough when the rows are already tight and keep their order.
    if (pitch == packedPitch && !turnRows) {
        std::memcpy(packed.data(), source, packed.size());
    } else {
        for (std::uint32_t row = 0; row < faceSize; ++row) {
            // With N = 16 and turnRows set, mapped row 0 goes to packed row 15 and row 15 to row
            // 0.
            const std::uint32_t to = turnRows ? faceSize - 1 - row : row;
            std::memcpy(packed.data() + std::size_t{to} * packedPitch, source + std::size_t{row} * pitch, packedPitch);
        }
    }
    if (std::all_of(packed.begin(), packed.end(), [](std::uint8_t byte) { return byte == 0; }))
        return ProbeReadBack::Failed;
    return ProbeReadBack::Success;
}

ProbeReadBack ReadBackLightProbe(render::GpuReadback& readback, std::uint32_t faceSize,
                                 std::vector<std::uint8_t>& packed, std::array<CubeFaceImage, 6>& faces)
{
    // A pending slot returns before anything is mapped, leaving packed and faces unchanged, so the
    // caller can ask again later.
    if (!readback.IsReadSlotReady())
        return ProbeReadBack::InFlight;
    render::ReadbackMapping mapping;
    readback.Map(mapping);
    // The faces were drawn upright (ProbeFaceViewMatrix): their rows go back into the cube layout
    // the projection reads.
    const ProbeReadBack result = CopyProbeMapping(mapping, faceSize, packed, true);
    // Unmapped before the result is looked at, so a failed copy does not leave the slot mapped.
    // The faces point into packed, not into the mapping, and so outlive this call.
    readback.Unmap(mapping);
    if (result != ProbeReadBack::Success)
        return result;
    const std::uint32_t packedPitch = 6 * faceSize * kProbeBytesPerPixel;
    // Each face starts inside the first packed row and steps by the full row: with N = 16, slot 2
    // starts at byte 128 and its next row is 384 bytes further on. The pointers hold until packed
    // is resized or refilled.
    for (std::size_t slot = 0; slot < faces.size(); ++slot)
        faces[slot] = {packed.data() + slot * faceSize * kProbeBytesPerPixel, packedPitch, faceSize, faceSize,
                       render::TextureFormat_RGBA8};
    return ProbeReadBack::Success;
}

LightProbeCaptures::LightProbeCaptures(std::uint32_t faceSize, std::size_t capacity)
    : m_faceSize(faceSize), m_entries(capacity)
{
}

// Defined here because the header only forward-declares GpuReadback, and destroying the entries
// needs its full type.
LightProbeCaptures::~LightProbeCaptures() = default;

std::int32_t LightProbeCaptures::Allocate()
{
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        Entry& entry = m_entries[i];
        if (entry.inUse)
            continue;
        if (!entry.readback) {
            auto readback = std::make_unique<render::GpuReadback>(1, 6 * m_faceSize, m_faceSize,
                                                                  render::TextureFormat_RGBA8);
            // On failure the entry stays free and without a read-back, so a later call tries
            // again.
            if (!readback->CreateTargets(0))
                return -1;
            entry.readback = std::move(readback);
        }
        entry.inUse = true;
        return static_cast<std::int32_t>(i);
    }
    return -1;
}

void LightProbeCaptures::Release(std::int32_t id)
{
    // The read-back stays in the entry for the next Allocate to reuse. An id out of range, -1
    // included, is ignored.
    if (id >= 0 && static_cast<std::size_t>(id) < m_entries.size())
        m_entries[static_cast<std::size_t>(id)].inUse = false;
}

std::size_t LightProbeCaptures::GetFreeCount() const
{
    return static_cast<std::size_t>(
        std::count_if(m_entries.begin(), m_entries.end(), [](const Entry& entry) { return !entry.inUse; }));
}

// The gate for ids: a negative, too large or released id gives null, which the callers turn into a
// failure or no action.
render::GpuReadback* LightProbeCaptures::Find(std::int32_t id) const
{
    if (id < 0 || static_cast<std::size_t>(id) >= m_entries.size())
        return nullptr;
    const Entry& entry = m_entries[static_cast<std::size_t>(id)];
    return entry.inUse ? entry.readback.get() : nullptr;
}

bool LightProbeCaptures::CopyFace(render::RenderContext& context, std::int32_t id, render::RenderTarget_OGL* capture,
                                  std::uint32_t faceCode)
{
    render::GpuReadback* readback = Find(id);
    const std::int32_t slot = CaptureFaceSlot(faceCode);
    if (!readback || slot < 0 || !capture)
        return false;
    kor::shared_ptr<render::RenderTarget_OGL> destination = readback->GetCurrentTarget();
    if (!destination)
        return false;
    const auto size = static_cast<std::int32_t>(m_faceSize);
    const std::int32_t source[4] = {0, 0, size, size};
    // With N = 16, slot 2 covers x from 32 to 48 and y from 0 to 16. The rows are not turned here;
    // ReadBackLightProbe does that.
    const std::int32_t placed[4] = {slot * size, 0, (slot + 1) * size, size};
    context.BlitRenderTarget(capture, destination.Get(), kProbeColourMask, 0, source, placed);
    return true;
}

void LightProbeCaptures::Request(std::int32_t id)
{
    if (render::GpuReadback* readback = Find(id)) {
        readback->DeleteFences();
        readback->Request();
    }
}

void LightProbeCaptures::OnFramePresented()
{
    // Released entries are skipped, though they may still hold a read-back.
    for (Entry& entry : m_entries)
        if (entry.inUse && entry.readback)
            entry.readback->OnFramePresented();
}

ProbeReadBack LightProbeCaptures::ReadBack(std::int32_t id, SH9& red, SH9& green, SH9& blue)
{
    render::GpuReadback* readback = Find(id);
    if (!readback)
        return ProbeReadBack::Failed;
    std::array<CubeFaceImage, 6> faces{};
    const ProbeReadBack result = ReadBackLightProbe(*readback, m_faceSize, m_packed, faces);
    if (result != ProbeReadBack::Success)
        return result;
    // ProjectCubeToSH9 returns 0 for success. The id stays allocated whatever the result, so the
    // caller has to release it.
    return ProjectCubeToSH9(faces, &red, &green, &blue) == 0 ? ProbeReadBack::Success : ProbeReadBack::Failed;
}

}  // namespace kor::graphics
