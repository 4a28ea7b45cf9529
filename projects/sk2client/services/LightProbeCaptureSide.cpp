/*
 * Captures the light around a map square into cube faces, turns it into irradiance coefficients,
 * and keeps what the probe display draws. A capture runs in order: AllocateTarget, then for each
 * face OverrideCaptureFeatures, RenderCubeFace, CopyFace and RestoreFeatures, then RequestReadBack
 * and repeated ReadBackLighting until it is no longer in flight. Drawing comes back through
 * DrawView, which sends probe faces to the renderer's probe target. m_progress follows each target
 * id through these calls, while the last position, fog and sky brightness are passed on through
 * members. A successful read-back also feeds the display probes, which PrepareDisplay hands out as
 * render objects.
 */
#include "sk2client/services/LightProbeCaptureSide.h"

#include "core/log/Logger.h"
#include "game/forgeline5/world/World.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/FeatureEffects.h"
#include "graphics/shaders/effects/IrradianceSH.h"
#include "graphics/view/LightProbeCaptures.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/SkyBox.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "sk2client/services/LightProbeDisplayMode.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <string>

namespace kor {
namespace {

constexpr auto kIrradianceFeature = static_cast<std::uint32_t>(graphics::Feature::IRRADIANCE_LIGHTING);
// Fine units per map square.
constexpr float kProbeSquareSize = 32768.0f;
constexpr std::uint32_t kProbeTexture2D = 0x0DE1;  // GL_TEXTURE_2D

// Null when there is no renderer or no effect set; callers test for it, as the effect may be
// missing while a capture is being set up or undone.
graphics::IrradianceSHEffect* ProbeIrradianceEffect(graphics::Renderer* renderer)
{
    if (!renderer || !renderer->effects)
        return nullptr;
    return graphics::FindEffect<graphics::IrradianceSHEffect>(*renderer->effects, kIrradianceFeature);
}

std::string ProbeDcText(const graphics::SH9& red, const graphics::SH9& green, const graphics::SH9& blue)
{
    char text[96];
    std::snprintf(text, sizeof(text), "%.4f %.4f %.4f", static_cast<double>(red[0]), static_cast<double>(green[0]),
                  static_cast<double>(blue[0]));
    return text;
}

// The DC terms of a capture that saw nothing but the clear colour: each channel's byte over 256
// times 4 pi times the constant basis function.
std::string FogAloneDcText(const math::Vector4& fog)
{
    // The channel is rounded to a byte first, as an 8-bit target stores it. A channel of 0.5 gives
    // 127.5, rounded to 128, so 128 / 256 * 12.566371 * 0.2820948 = 1.7725; a full channel gives
    // 3.5311, since 255 is divided by 256.
    const auto dc = [](float channel) {
        const float byte = std::round(std::clamp(channel, 0.0f, 1.0f) * 255.0f);
        return static_cast<double>(byte / 256.0f * 12.566371f * 0.2820948f);
    };
    char text[96];
    std::snprintf(text, sizeof(text), "%.4f %.4f %.4f", dc(fog.x), dc(fog.y), dc(fog.z));
    return text;
}

std::string BrightnessText(float brightness)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", static_cast<double>(brightness));
    return text;
}

}  // namespace

ProgramLightProbes::ProgramLightProbes() = default;
ProgramLightProbes::~ProgramLightProbes() = default;

ProgramLightProbes& GetProgramLightProbes()
{
    // Built at the first call and kept until the program ends, so the display mode functions and
    // the capture code share one state.
    static ProgramLightProbes probes;
    return probes;
}

void SetLightProbeDisplayMode(std::int32_t mode) { GetProgramLightProbes().SetDisplayMode(mode); }

std::int32_t GetLightProbeDisplayMode() { return GetProgramLightProbes().GetDisplayMode(); }

// Drops the target pool together with its per-target records, since ids mean nothing without their
// pool. Render objects given out by PrepareDisplay live inside m_displayProbes, so a list filled
// before this call must not be used after it.
void ProgramLightProbes::DropCaptures()
{
    m_captures.reset();
    m_capturesRenderer = nullptr;
    m_progress.clear();
    m_displayProbes.clear();
}

void ProgramLightProbes::SetDisplayMode(std::int32_t mode)
{
    // Anything but 1 or 2 means off: a mode of 3 is stored as 0.
    mode = mode == 1 || mode == 2 ? mode : 0;
    if (mode == m_displayMode)
        return;
    core::Logger::Get().Write("light probes: display mode " + std::to_string(mode), kCaptureLogLevel);
    m_displayMode = mode;
    // Kept capture pictures are used in mode 1 alone, so other modes release them. The instance
    // holds a plain pointer to the target and must be cleared along with it. The probes themselves
    // stay, with their positions.
    if (mode != 1) {
        for (auto& [key, probe] : m_displayProbes) {
            probe.capture.Reset();
            probe.instance.captureTarget = nullptr;
        }
    }
    // KeepDisplayProbe copies pictures only while mode 1 is set, so probes captured earlier have
    // none; queueing them again lets new captures fill them in.
    if (mode == 1 && m_holder != nullptr)
        if (game::World* world = m_holder->GetCurrentWorld())
            world->RequeueLightProbes();
}

void ProgramLightProbes::PrepareDisplay(graphics::Renderer& renderer, game::World& world, std::uint64_t nowMs,
                                        std::vector<graphics::RenderObject*>& out)
{
    out.clear();
    if (renderer.lightProbes == nullptr)
        return;
    // Hands the other overload a lookup that samples a square's lighting at nowMs and answers
    // false where the slot holds no square. The lookup refers to the world by reference and is
    // used only within this call.
    PrepareDisplay(*renderer.lightProbes,
                   [&world, nowMs](std::int32_t x, std::int32_t z, game::SquareIrradiance& lighting) {
                       const game::SquareSlot& slot = world.GetSquareSlot(x, z);
                       if (!slot.square)
                           return false;
                       lighting = slot.square->GetLighting().Sample(nowMs);
                       return true;
                   },
                   out);
}

void ProgramLightProbes::PrepareDisplay(graphics::LightProbes& display, const SquareLighting& lighting,
                                        std::vector<graphics::RenderObject*>& out)
{
    out.clear();
    // Written before the early return, so the display also learns that the mode went to 0.
    display.m_displayMode = m_displayMode;
    if (m_displayMode == 0)
        return;
    for (auto& [key, probe] : m_displayProbes) {
        game::SquareIrradiance square;
        // The key holds x in its low byte and z above it, as KeepDisplayProbe packs it: 1283 is 5
        // * 256 + 3, so x 3 and z 5. A probe whose square has no lighting is skipped this time but
        // kept for later.
        if (!lighting(static_cast<std::int32_t>(key & 0xFF), static_cast<std::int32_t>(key >> 8), square))
            continue;
        for (std::size_t row = 0; row < graphics::IrradianceSH::kTerms; ++row)
            probe.instance.lighting.coefficients[row] = {square.rows[row][0], square.rows[row][1],
                                                         square.rows[row][2], square.rows[row][3]};
        // Copies are strips of six faces side by side, so the height, not the width, is the size
        // of one face.
        if (probe.capture && !probe.capture->GetColourTextures().empty() && probe.capture->GetColourTextures()[0])
            display.m_captureSize = static_cast<std::uint32_t>(probe.capture->GetColourTextures()[0]->GetDesc().height);
        out.push_back(&probe.instance);
    }
}

// Records a probe for the display, one per map square; a later capture of the same square replaces
// the position and picture. In mode 1 it also copies the latest capture's pixels into a target
// owned by the probe, as the shared capture buffer is not the probe's own.
void ProgramLightProbes::KeepDisplayProbe(const math::Vector3& position)
{
    // Clamping to 0..255 keeps x within the key's low byte. A position of x 100000, z 170000 gives
    // 3.05 and 5.19, cut to 3 and 5, hence key 1283.
    const auto x = static_cast<std::uint32_t>(std::clamp(position.x / kProbeSquareSize, 0.0f, 255.0f));
    const auto z = static_cast<std::uint32_t>(std::clamp(position.z / kProbeSquareSize, 0.0f, 255.0f));
    DisplayProbe& probe = m_displayProbes[(z << 8) | x];
    probe.instance.position = position;
    // The position is stored before this return, which is enough for the modes that show no
    // picture.
    if (m_displayMode != 1 || !m_captures || render::RenderDevice::Get() == nullptr)
        return;
    const std::vector<std::uint8_t>& pixels = m_captures->GetLastCapture();
    const std::uint32_t face = m_captures->GetFaceSize();
    // Six square faces at four bytes a pixel must be present before the upload reads them: faces
    // of 64 need 64 * 64 * 6 * 4 = 98304 bytes.
    if (face == 0 || pixels.size() < std::size_t{face} * face * 6 * 4)
        return;
    // The target is made once and reused by later captures of the square. If it cannot be
    // initialised, probe.capture stays empty and the next capture tries again.
    if (!probe.capture) {
        render::TextureDesc colour;
        colour.width = face * 6;
        colour.height = face;
        colour.format = render::TextureFormat_RGBA8;
        colour.mipLevels = 1;
        render::TextureDesc none;
        auto target = kor::MakeShared<render::RenderTarget_OGL>();
        if (!target->Initialise("LightProbeKept", kProbeTexture2D, &colour, 1, none,
                                render::RenderTargetFlag_Synchronous))
            return;
        probe.capture = std::move(target);
    }
    const render::AttachmentList& colours = probe.capture->GetColourTextures();
    if (colours.empty() || colours[0] == nullptr)
        return;
    colours[0]->UpdateRegion(0, 0, 0, 0, static_cast<std::int32_t>(face * 6), static_cast<std::int32_t>(face), 1,
                             render::TextureFormat_RGBA8, pixels.data());
    // A plain pointer: probe.capture owns the target, so whoever resets the one must clear the
    // other.
    probe.instance.captureTarget = probe.capture.Get();
}

bool ProgramLightProbes::IsLightProbeFeatureOn() const
{
    graphics::Renderer* renderer = Renderer();
    return renderer && renderer->effects && renderer->effects->GetEnabled().Test(kIrradianceFeature) &&
           CaptureTarget() != nullptr;
}

bool ProgramLightProbes::DrawView(game::World& world, const game::WorldViewRequest& request)
{
    // Face code 0 is the ordinary view and takes the main drawer; the other codes are cube faces.
    if (request.faceCode == 0)
        return m_mainDrawer && m_mainDrawer(world, request);
    // The holder's cube capture names its own cube target (the drawer turns upright faces into it);
    // probe faces go to the renderer's, drawn by upright face cameras (the read-back turns their
    // rows into the cube layout).
    if (request.target != nullptr)
        return m_drawer && m_drawer(world, request, *request.target);
    render::RenderTarget_OGL* target = CaptureTarget();
    // The request is copied because its view matrix is replaced by one made from the eye and face
    // code; the caller's request stays as it was. A face code that gives no matrix draws nothing.
    game::WorldViewRequest upright = request;
    if (!target || !m_drawer || !graphics::ProbeFaceViewMatrix(upright.view, request.eye, request.faceCode))
        return false;
    // Remembered for CopyFace, which files it with the target for the comparison in the log.
    m_lastFog = world.GetFogColour();
    return m_drawer(world, upright, *target);
}

render::RenderTarget_OGL* ProgramLightProbes::CaptureTarget() const
{
    graphics::Renderer* renderer = Renderer();
    render::RenderTarget_OGL* target = renderer ? renderer->m_lightProbe.Get() : nullptr;
    // A target without a first colour texture counts as none, so callers may use that texture
    // without testing it again.
    if (!target || target->GetColourTextures().empty() || !target->GetColourTextures()[0])
        return nullptr;
    return target;
}

bool ProgramLightProbes::IsCaptureBlocked() const
{
    return CaptureTarget() == nullptr || !m_drawer || !m_holder || render::RenderDevice::Get() == nullptr;
}

std::int32_t ProgramLightProbes::AllocateTarget()
{
    graphics::Renderer* renderer = Renderer();
    render::RenderTarget_OGL* target = CaptureTarget();
    if (!target)
        return kNoTarget;
    // The pool belongs to one renderer and is rebuilt when another takes its place. Ids from the
    // old pool are void then, so their records go too.
    if (!m_captures || m_capturesRenderer != renderer) {
        const render::TextureDesc& desc = target->GetColourTextures()[0]->GetDesc();
        // The smaller side is taken so that a square face fits: a 384 by 64 target gives faces of
        // 64.
        m_captures = std::make_unique<graphics::LightProbeCaptures>(
            static_cast<std::uint32_t>(std::min(desc.width, desc.height)));
        m_capturesRenderer = renderer;
        m_progress.clear();
    }
    const std::int32_t id = m_captures->Allocate();
    // Ids can be given out again after a release, so each allocation starts from an empty record.
    if (id != kNoTarget)
        m_progress[id] = {};
    return id;
}

std::int32_t ProgramLightProbes::GetFreeTargetCount() const
{
    // Before the first allocation there is no pool, and its full capacity is reported; answering 0
    // would keep a caller that checks first from ever creating it.
    return static_cast<std::int32_t>(m_captures ? m_captures->GetFreeCount()
                                                : graphics::LightProbeCaptures::kCapacity);
}

void ProgramLightProbes::ReleaseTarget(std::int32_t target)
{
    if (m_captures)
        m_captures->Release(target);
    m_progress.erase(target);
}

std::int32_t ProgramLightProbes::GetFaceSize(std::int32_t) const
{
    return m_captures ? static_cast<std::int32_t>(m_captures->GetFaceSize()) : 0;
}

void ProgramLightProbes::OverrideCaptureFeatures()
{
    graphics::Renderer* renderer = Renderer();
    graphics::IrradianceSHEffect* irradiance = ProbeIrradianceEffect(renderer);
    // A second call before RestoreFeatures must do nothing, or the neutral coefficients would be
    // saved over the real ones.
    if (!irradiance || m_overridden)
        return;
    // The capture's feature set for this face: no fades, irradiance soft-disabled and the lowest
    // model detail (the features no program is chosen by: no program is built again).
    using graphics::Feature;
    m_faceFeatures = std::make_unique<graphics::FeatureOverrides>(
        *renderer->effects, std::map<std::uint32_t, bool>{{static_cast<std::uint32_t>(Feature::TRANSITIONS), false},
                                                          {static_cast<std::uint32_t>(Feature::SOFT_DISABLE_IRRADIANCE), true},
                                                          {static_cast<std::uint32_t>(Feature::MODEL_LOD), true},
                                                          {static_cast<std::uint32_t>(Feature::FORCE_LOW_MODEL_LOD), true}});
    // Saved before the neutral set replaces them; RestoreFeatures puts these values back. The
    // neutral set and the own-lighting switch keep existing probe light out of the new capture.
    m_savedIrradiance = irradiance->m_coefficients.coefficients;
    irradiance->SetCoefficients(graphics::IrradianceSH::Neutral());
    irradiance->m_ownLightingOff = true;
    m_overridden = true;
}

void ProgramLightProbes::RestoreFeatures()
{
    graphics::IrradianceSHEffect* irradiance = ProbeIrradianceEffect(Renderer());
    if (!m_overridden)
        return;
    // The flag and the feature overrides are cleared even if the irradiance effect is gone by now;
    // only the coefficients need the effect to be put back.
    m_overridden = false;
    m_faceFeatures.reset();
    if (!irradiance)
        return;
    irradiance->m_ownLightingOff = false;
    graphics::IrradianceSH saved;
    saved.coefficients = m_savedIrradiance;
    irradiance->SetCoefficients(saved);
}

void ProgramLightProbes::SetSkyBrightness(float brightness)
{
    // Stored even without a sky box, because CopyFace files the value with the target.
    m_skyBrightness = brightness;
    graphics::Renderer* renderer = Renderer();
    if (renderer && renderer->skyBox)
        renderer->skyBox->GetCachedResource(-1)->m_brightnessOffset = brightness;
}

bool ProgramLightProbes::RenderCubeFace(const game::CubeFaceRequest& request)
{
    if (!m_holder)
        return false;
    // Set before drawing, since CopyFace takes the position from here and is not given one itself.
    // It must therefore follow the face it belongs to, before another position is rendered.
    m_lastPosition = request.position;
    // The frame step's faces while the world loads (view kind 0, render flag 4 clear) are told once.
    if (request.viewKind == 0 && (request.drawFlags & 4u) == 0 && !m_loadingFacesLogged) {
        m_loadingFacesLogged = true;
        core::Logger::Get().Write("light probes: faces captured while the world loads", kCaptureLogLevel);
    }
    // True when at least one face was drawn; zero or a negative answer counts as failure.
    return m_holder->RenderCubeFaces(request.position, request.nearPlane, request.farPlane, request.viewport,
                                     request.viewValue, request.passKind, request.viewKind,
                                     static_cast<std::int32_t>(request.faceCode), request.faceCount,
                                     request.faceFlags != 0, request.drawFlags) > 0;
}

void ProgramLightProbes::CopyFace(std::int32_t target, std::int32_t slot, std::int32_t)
{
    render::RenderDevice* device = render::RenderDevice::Get();
    render::RenderContext* context = device ? device->GetContext() : nullptr;
    // The slot indexes the table of cube face targets and later shifts a bit, so it is bounded on
    // both sides first.
    if (!m_captures || !context || slot < 0 || slot >= static_cast<std::int32_t>(graphics::kCubeCaptureFaceTargets.size()))
        return;
    // Only a face that was really copied is recorded; a failed copy leaves its bit clear, so the
    // log shows how many faces arrived.
    if (m_captures->CopyFace(*context, target, CaptureTarget(),
                             graphics::kCubeCaptureFaceTargets[static_cast<std::size_t>(slot)])) {
        Progress& progress = m_progress[target];
        progress.position = m_lastPosition;
        progress.fog = m_lastFog;
        progress.skyBrightness = m_skyBrightness;
        // One bit per slot: slots 0 to 5 together give 63, and copying a slot twice still counts
        // once.
        progress.slots |= 1u << static_cast<std::uint32_t>(slot);
    }
}

void ProgramLightProbes::RequestReadBack(std::int32_t target)
{
    if (!m_captures)
        return;
    m_captures->Request(target);
    Progress& progress = m_progress[target];
    // The finished set is moved aside and the running one emptied, so faces copied for the next
    // round do not mix with those being read back. The poll count starts over for the same reason.
    progress.requestedSlots = progress.slots;
    progress.slots = 0;
    progress.polls = 0;
}

// Polled until the answer is no longer InFlight. The caller's lighting is written only on success,
// so the square's earlier values survive a failure or a wait.
game::LightProbeCapture::ReadBack ProgramLightProbes::ReadBackLighting(std::int32_t target,
                                                                       game::SquareIrradiance& lighting)
{
    if (!m_captures)
        return ReadBack::Failed;
    graphics::SH9 red{}, green{}, blue{};
    const graphics::ProbeReadBack result = m_captures->ReadBack(target, red, green, blue);
    Progress& progress = m_progress[target];
    // Counted before the result is looked at, so a read-back that is ready at the first poll is
    // logged as 1.
    ++progress.polls;
    if (result == graphics::ProbeReadBack::InFlight)
        return ReadBack::InFlight;
    const std::string square = std::to_string(static_cast<std::int32_t>(progress.position.x / kProbeSquareSize)) +
                               ", " + std::to_string(static_cast<std::int32_t>(progress.position.z / kProbeSquareSize));
    if (result == graphics::ProbeReadBack::Failed) {
        // The bit count of the requested slots is the number of faces: 31, with five bits set,
        // logs 5.
        core::Logger::Get().Write("light probe of square " + square + ": capture failed after " +
                                      std::to_string(std::popcount(progress.requestedSlots)) + " faces",
                                  kCaptureLogLevel);
        return ReadBack::Failed;
    }
    graphics::IrradianceSH packed;
    // Packs the three channels' coefficients into the row layout that squares store; the factors
    // of 1 leave the channels unscaled.
    graphics::IrradianceSH::PackCoefficients(packed, red, green, blue, 1.0f, 1.0f, 1.0f);
    for (std::size_t row = 0; row < graphics::IrradianceSH::kTerms; ++row) {
        const math::Vector4& value = packed.coefficients[row];
        lighting.rows[row][0] = value.x;
        lighting.rows[row][1] = value.y;
        lighting.rows[row][2] = value.z;
        lighting.rows[row][3] = value.w;
    }
    core::Logger::Get().Write("light probe of square " + square + ": " +
                                  std::to_string(std::popcount(progress.requestedSlots)) +
                                  " faces, read back after " + std::to_string(progress.polls) + " frames, DC " +
                                  ProbeDcText(red, green, blue) + "; the fog colour alone gives " +
                                  FogAloneDcText(progress.fog) + "; sky brightened by " +
                                  BrightnessText(progress.skyBrightness),
                              kCaptureLogLevel);
    // Must come after the successful read-back and before another one, because the pixels it keeps
    // are the pool's last capture.
    KeepDisplayProbe(progress.position);
    return ReadBack::Success;
}

}  // namespace kor
