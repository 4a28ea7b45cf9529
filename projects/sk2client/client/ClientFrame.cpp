/*
 * Runs the frame as one fixed sequence of calls on ClientFrameSides, each step behind its own Has
 * check, and keeps the loading status line in step with the progress. Update takes a single
 * FrameProgress snapshot after the icon, shader and interface steps; StepStatusTexts turns it into
 * texts before the overlay is drawn, and StepWorld uses it to end loading and prepare the world.
 * StatusMessage is the shared state: main-state changes, the texts and the world step all act on
 * it. m_shaderPreloadPending carries the end of world loading from one frame to the next.
 */
#include "sk2client/client/ClientFrame.h"

#include "core/math/Quaternion.h"
#include "sk2client/services/ItemIconCache.h"
#include "sk2client/services/StatusMessage.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace kor {
namespace {

// By interface language: English, German, French, Brazilian Portuguese, two without texts, Spanish.
using FrameLabels = std::array<const char*, 7>;

// The French text is split in two literals because a hex escape takes every hex digit that follows
// it: the "c" of "chargement" would become part of \xa9. The Portuguese text needs no split, since
// "-" ends the escape.
constexpr FrameLabels kWorldLabels = {
    "Pre-loading world...",
    "Vorbereitung der Umgebung...",
    "Pr\xc3\xa9" "chargement de l'environnement...",
    "Pr\xc3\xa9-carregando mundo...",
    "",
    "",
    "Precargando mundo...",
};
constexpr FrameLabels kShaderLabels = {
    "Pre-loading shaders...",
    "Vorbereitung der Shader...",
    "Pr\xc3\xa9" "chargement des nuanceurs...",
    "Pr\xc3\xa9-carregando sombreadores...",
    "",
    "",
    "Precargando shaders...",
};
constexpr FrameLabels kAutoConfigLabels = {
    "Running Auto-Configuration...",
    "Ausf\xc3\xbchren von Auto-Konfiguration...",
    "Ex\xc3\xa9" "cution Auto-Configuration...",
    "Executando Auto-Configuration...",
    "",
    "",
    "Haciendo Auto-Configuraci\xc3\xb3n...",
};

// A language outside 0 to 6 falls back to English at index 0, so -1 and 7 both do. Languages 4 and
// 5 are in range and therefore give their empty label, not the English one.
const char* FrameLabel(const FrameLabels& labels, std::int32_t language)
{
    const bool known = language >= 0 && static_cast<std::size_t>(language) < labels.size();
    return labels[known ? static_cast<std::size_t>(language) : 0];
}

// Nothing separates label and number: 40 gives "Pre-loading shaders...40%", and just "40%" where
// the label is empty. snprintf bounds the text to the buffer, terminator included.
std::string LabelAndPercent(const FrameLabels& labels, std::int32_t language, std::int32_t percent)
{
    char text[128];
    std::snprintf(text, sizeof(text), "%s%d%%", FrameLabel(labels, language), percent);
    return text;
}

constexpr float kDegreesToRadians = 0.017453292f;

}  // namespace

ClientFrame::ClientFrame(ClientFrameSides& sides, StatusMessage& status, LanguageSource language,
                         NanosecondClock clock)
    : m_sides(sides), m_status(status), m_language(std::move(language)), m_clock(std::move(clock))
{
}

// Unlike the other two texts, this one puts a space on each side of the stage name. A text over
// 191 bytes is cut at its end.
std::string ClientFrame::WorldText(std::int32_t language, const std::string& stage, std::int32_t percent)
{
    char text[192];
    std::snprintf(text, sizeof(text), "%s %s %d%%", FrameLabel(kWorldLabels, language), stage.c_str(), percent);
    return text;
}

std::string ClientFrame::ShaderText(std::int32_t language, std::int32_t percent)
{
    return LabelAndPercent(kShaderLabels, language, percent);
}

std::string ClientFrame::AutoConfigText(std::int32_t language, std::int32_t percent)
{
    return LabelAndPercent(kAutoConfigLabels, language, percent);
}

std::int64_t ClientFrame::MonotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The seconds are widened before the multiplication, so the product is computed in 64 bits
    // whatever the width of time_t. 2 s and 5 ns give 2000000005.
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

bool ClientFrame::IsWorldPending() const { return m_status.IsLoading(); }

void ClientFrame::OnMainStateChange(std::int32_t from, std::int32_t to)
{
    m_status.OnMainStateChanged(from, to, m_language ? m_language() : 0);
}

void ClientFrame::Update(float seconds, std::uint32_t frameCount)
{
    if (m_sides.Has(FrameStep::BeginFrame))
        m_sides.BeginFrame(seconds);
    if (m_sides.Has(FrameStep::DrawStates))
        m_sides.TakeDrawStates();
    if (m_sides.Has(FrameStep::FrameTime))
        m_sides.StoreFrameTime(m_clock ? m_clock() : MonotonicNanoseconds());
    if (m_sides.Has(FrameStep::Particles))
        m_sides.UpdateParticles(seconds);
    if (m_sides.Has(FrameStep::ScreenMode))
        StepScreenMode(frameCount);
    if (m_sides.Has(FrameStep::FreeCamera))
        StepFreeCamera(seconds);
    if (m_sides.Has(FrameStep::Audio))
        m_sides.UpdateAudio(seconds);
    if (m_sides.Has(FrameStep::PostProcess))
        m_sides.UpdatePostProcess();
    if (m_sides.Has(FrameStep::SharedSettings))
        m_sides.LoadSharedSettings();
    if (m_sides.Has(FrameStep::ShaderPreload))
        m_sides.PreloadShaderPrograms();
    if (m_sides.Has(FrameStep::ItemIcons))
        m_sides.StepItemIcons();
    if (m_sides.Has(FrameStep::Players))
        m_sides.UpdatePlayers(frameCount);
    // One check guards all three calls; auto-configuration steps before the interfaces are drawn.
    if (m_sides.Has(FrameStep::Interfaces)) {
        m_sides.StepAutoConfig(seconds);
        m_sides.DrawInterfaces(seconds);
        m_sides.DrawWorldTexts();
    }
    // Read once, so the texts and the world step below judge the same values even if a subsystem
    // moves on in between.
    const FrameProgress progress = m_sides.GetProgress();
    if (m_sides.Has(FrameStep::StatusTexts))
        StepStatusTexts(progress);
    if (m_sides.Has(FrameStep::StatusOverlay))
        m_sides.DrawStatusOverlay();
    if (m_sides.Has(FrameStep::WorldPreparation))
        StepWorld(progress, frameCount);
    if (m_sides.Has(FrameStep::ReturnStates))
        m_sides.ReturnDrawStates();
}

void ClientFrame::StepScreenMode(std::uint32_t frameCount)
{
    // Acts on the first drawn frame only, and only for mode 3. If full screen is refused the
    // option becomes 2, and no later frame tries again from here.
    if (frameCount != 1 || m_sides.GetScreenMode() != 3)
        return;
    if (!m_sides.EnterFullScreen())
        m_sides.SetScreenMode(2);
}

void ClientFrame::StepFreeCamera(float seconds)
{
    render::FreeCameraController* controller = m_sides.PollFreeCamera();
    if (!controller || !controller->camera)
        return;
    render::EulerCamera& camera = *controller->camera;
    camera.Translate(controller->moveRight * seconds, controller->moveUp * seconds, controller->moveForward * seconds);
    // The turn rates are degrees per second and the camera angles radians: a yaw rate of 90 over
    // 0.02 s adds 1.8 degrees, about 0.0314.
    const float turn = seconds * kDegreesToRadians;
    camera.yaw += controller->yaw * turn;
    camera.pitch += controller->pitch * turn;
    camera.roll += controller->roll * turn;
    math::EulerToQuaternion(camera.orientation, camera.yaw, camera.pitch, camera.roll);
    math::Quaternion& q = camera.orientation;
    // Scales the quaternion back to unit length; a zero length is left alone, as dividing by it
    // would fill the orientation with NaN.
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (length > 0.0f)
        q = {q.x / length, q.y / length, q.z / length, q.w / length};
    // The motion has been used up; left in place, it could be applied again on the next frame.
    controller->moveRight = controller->moveUp = controller->moveForward = 0.0f;
    controller->yaw = controller->pitch = controller->roll = 0.0f;
}

void ClientFrame::ShowStatus(bool shown, std::int32_t priority, const std::string& text)
{
    if (shown)
        m_status.SetText(priority, text);
    else
        m_status.ClearText(priority);
}

void ClientFrame::StepStatusTexts(const FrameProgress& progress)
{
    const std::int32_t language = m_language ? m_language() : 0;
    if (progress.worldLoading) {
        m_status.SetText(kWorldPriority, WorldText(language, progress.worldStage, progress.worldPercent));
        // Set on each loading frame and cleared with the request below, so the list is requested
        // once per loading, on the first frame after it, and not at all if no world was loading.
        m_shaderPreloadPending = true;
    } else {
        ShowStatus(false, kWorldPriority, {});
        if (m_shaderPreloadPending) {
            m_sides.RequestShaderPreloadList();
            m_shaderPreloadPending = false;
        }
    }
    ShowStatus(progress.iconsPresent && !progress.iconsComplete, kIconPriority,
               progress.iconsPresent ? ItemIconCache::StatusText(language, progress.iconsPercent) : std::string{});
    // A reported percentage is shown whatever its value, even 100; the counted one disappears once
    // done reaches listed.
    const bool shadersShown = progress.shaderPercent.has_value() ||
                              (progress.shaderPreloadActive && progress.shaderProgramsDone < progress.shaderProgramsListed);
    // Without a reported value, 30 of 120 programs give 25. The division is reached only when done
    // is below listed, so with counts from zero up the divisor is at least 1.
    std::int32_t shaderPercent = 0;
    if (progress.shaderPercent)
        shaderPercent = *progress.shaderPercent;
    else if (shadersShown)
        shaderPercent = progress.shaderProgramsDone * 100 / progress.shaderProgramsListed;
    ShowStatus(shadersShown, kShaderPriority, shadersShown ? ShaderText(language, shaderPercent) : std::string{});
    ShowStatus(progress.autoConfigRunning, kAutoConfigPriority,
               AutoConfigText(language, static_cast<std::int32_t>(std::lround(progress.autoConfigPercent))));
}

void ClientFrame::StepWorld(const FrameProgress& progress, std::uint32_t frameCount)
{
    // Loading ends once the server has sent the world and the world is ready.
    const bool ready = !progress.worldLoading && progress.worldReady;
    // This comes before the instance check, so loading can end without a world instance. Ending it
    // does not stop the preparation below, because ready already holds.
    if (m_status.IsLoading() && m_status.IsWorldReady() && ready)
        m_status.EndLoading();
    if (!m_sides.HasWorldInstance())
        return;
    if (!(ready || m_status.IsLoading()))
        return;
    // Mode 2 is reached only while the status line still says loading: with that flag off and the
    // world not ready, the return above has already been taken.
    const std::int32_t probeMode = progress.worldLoading ? 0 : (progress.worldReady ? 1 : 2);
    m_sides.PrepareWorld(probeMode, frameCount);
}

}  // namespace kor
