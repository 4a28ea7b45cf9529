/*
 * Carries out the calls that the preferences make on their fakes. The effect, post-process,
 * renderer and display fakes first append a line to their call list and then store the new state
 * where there is some, so refused calls are listed too. The effect registry and the render targets
 * add small rules for success and failure, while the audio fake keeps volumes and track numbers
 * instead of lines. CapturedLog works through one process-wide sink, which it switches on when it
 * starts and off when it ends.
 */
#include "sk2client/testing/PreferenceFakes.h"

#include <cstdio>

namespace kor::testing {
namespace {

// %g drops trailing zeros and keeps six significant digits, so 1.0f is logged as "1" and 0.1f as
// "0.1" rather than the longer value the float really holds.
std::string Number(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

std::string Feature(EffectFeature feature) { return std::to_string(static_cast<std::int32_t>(feature)); }

// The capture sink stays registered with the process logger; it records only while a
// CapturedLog lives.
class CaptureSink final : public core::LogSink {
public:
    void Write(const std::string& text, int) override
    {
        // CapturedLog reads and clears the same list that logging threads append to, so the flag
        // and the lines are touched only under this mutex.
        std::lock_guard<std::mutex> lock(mutex);
        if (active)
            lines.push_back(text);
    }

    std::mutex mutex;
    bool active = false;
    std::vector<std::string> lines;
};

CaptureSink& Sink()
{
    // The initialiser runs once, on first use, so the sink is added to the logger once however
    // many captures are made. The logger takes the owning handle; the raw pointer kept here is
    // good only while the logger holds it.
    static CaptureSink* sink = [] {
        auto handle = MakeShared<CaptureSink>();
        CaptureSink* raw = handle.Get();
        core::Logger::Get().AddSink(std::move(handle));
        return raw;
    }();
    return *sink;
}

}  // namespace

void FakeEffectRegistry::SetFeature(EffectFeature feature, bool on)
{
    m_log.push_back((on ? "on " : "off ") + Feature(feature));
    const std::size_t i = Index(feature);
    // Switching off leaves the initialised bit set, so a later switch on skips the cannotEnable
    // test.
    if (!on) {
        enabled[i] = false;
        return;
    }
    // cannotEnable counts only until the first successful enabling. A refused effect logs its "on"
    // line but stays neither enabled nor initialised, and the caller gets no result that says so.
    if (!initialised[i]) {
        if (cannotEnable[i])
            return;
        initialised[i] = true;
    }
    enabled[i] = true;
}

bool FakeEffectRegistry::SetFeatureLevel(EffectFeature feature, std::int32_t level)
{
    m_log.push_back("level " + Feature(feature) + " " + std::to_string(level));
    const std::size_t i = Index(feature);
    // An effect that is not initialised, or already has this level, is left alone and counts as
    // success. Levels start at 0, so level 0 on a newly initialised effect ends here even with
    // refusesLevel set.
    if (!initialised[i] || levels[i] == level)
        return true;
    // Stored before the refusal test: after a refused level 2, GetLevel answers 2, and a second
    // request for 2 returns true at the check above with the feature still off.
    levels[i] = level;
    if (refusesLevel[i]) {
        enabled[i] = false;
        return false;
    }
    return true;
}

bool FakeEffectRegistry::CanEnable(EffectFeature feature)
{
    // The question is logged like a change, so it takes its place in the compared sequence.
    m_log.push_back("can-enable " + Feature(feature));
    return !cannotEnable[Index(feature)];
}

void FakeEffectRegistry::SetViewportMapMode(std::int32_t mode)
{
    m_log.push_back("viewport-map mode " + std::to_string(mode));
    viewportMapMode = mode;
}

void FakePostProcess::SetFxaaEnabled(bool enabled)
{
    m_log.push_back(enabled ? "fxaa on" : "fxaa off");
    fxaaEnabled = enabled;
}

void FakePostProcess::SetFxaaQuality(std::int32_t quality)
{
    m_log.push_back("fxaa quality " + std::to_string(quality));
    fxaaQuality = quality;
}

void FakePostProcess::SetBloomEnabled(bool enabled)
{
    m_log.push_back(enabled ? "bloom on" : "bloom off");
    bloomEnabled = enabled;
}

void FakePostProcess::SetBloomParameters(const std::array<std::int32_t, 5>& parameters)
{
    // Joins the values in array order: {1, 2, 3, 4, 5} gives "bloom parameters 1 2 3 4 5".
    std::string line = "bloom parameters";
    for (std::int32_t p : parameters)
        line += " " + std::to_string(p);
    m_log.push_back(line);
    bloomParameters = parameters;
}

void FakePostProcess::SetDepthOfFieldEnabled(bool enabled)
{
    m_log.push_back(enabled ? "dof on" : "dof off");
    depthOfFieldEnabled = enabled;
}

void FakeOptionRenderer::ReleaseRenderTargets()
{
    calls.push_back("release targets");
    targetSamples = 0;
}

bool FakeOptionRenderer::CreateRenderTargets(std::int32_t samples)
{
    calls.push_back("create targets " + std::to_string(samples));
    // On failure targetSamples keeps its earlier value, which is 0 if the targets were released
    // first. With maxTargetSamples at 4, a request for 8 is logged and returns false.
    if (samples > maxTargetSamples)
        return false;
    targetSamples = samples;
    return true;
}

void FakeOptionRenderer::SetRenderScale(float scale)
{
    calls.push_back("render scale " + Number(scale));
    renderScale = scale;
    // Set even when the scale is the same as before, so it tells that the call was made, not that
    // the value differs.
    renderScaleChanged = true;
}

void FakeOptionRenderer::SetInterfaceScale(std::int32_t percent)
{
    calls.push_back("interface scale " + std::to_string(percent));
    interfaceScale = percent;
}

void FakeOptionRenderer::SetEntityHighlights(bool enabled)
{
    calls.push_back(enabled ? "highlights on" : "highlights off");
    entityHighlights = enabled;
}

void FakeOptionRenderer::SetTexturingValue(std::int32_t value)
{
    calls.push_back("texturing value " + std::to_string(value));
    texturingValue = value;
}

void FakeOptionRenderer::SetAnisotropy(float level)
{
    calls.push_back("anisotropy " + Number(level));
    anisotropy = level;
}

void FakeOptionRenderer::ReleaseTextureAtlases() { calls.push_back("release atlases"); }
void FakeOptionRenderer::RebuildTextureAtlases() { calls.push_back("rebuild atlases"); }

void FakeOptionRenderer::ExpireProgramUseTimes()
{
    calls.push_back("expire programs");
    ++programExpiries;
}

void FakeOptionRenderer::SetTextureQualityMode(std::int32_t mode)
{
    calls.push_back("texture quality " + std::to_string(mode));
    textureQualityMode = mode;
}

void FakeOptionRenderer::SetParticleEmissionScale(float scale)
{
    calls.push_back("particle scale " + Number(scale));
    particleEmissionScale = scale;
}

void FakeOptionRenderer::SetAnimationCacheBudget(std::uint64_t bytes)
{
    calls.push_back("animation budget " + std::to_string(bytes));
    animationCacheBudget = bytes;
}

void FakeOptionRenderer::SetAmbientOcclusionMode(std::int32_t mode)
{
    calls.push_back("ao mode " + std::to_string(mode));
    ambientOcclusionMode = mode;
}

bool FakeOptionDisplay::SetFullscreen(bool value)
{
    calls.push_back(value ? "set fullscreen" : "set windowed");
    // A refused switch leaves the mode as it was, though the attempt is already in the list.
    if (setFullscreenResult)
        fullscreen = value;
    return setFullscreenResult;
}

void FakeOptionDisplay::LeaveFullscreen()
{
    // Unlike SetFullscreen(false) this does not consult setFullscreenResult, and its line differs,
    // so a test can tell the two ways out apart.
    calls.push_back("leave fullscreen");
    fullscreen = false;
}

void FakeOptionDisplay::ResizeBackBuffer() { calls.push_back("resize back buffer"); }

void FakeOptionDisplay::SetRenderViewScale(float scale)
{
    calls.push_back("view scale " + Number(scale));
    renderViewScale = scale;
}

std::uint8_t FakeOptionAudio::GetChannelVolume(std::int32_t channel)
{
    // Channels run from 0 to 5. Any other number answers 0 here and is ignored by
    // SetChannelVolume, so neither indexes outside the array.
    return channel >= 0 && channel < 6 ? volumes[static_cast<std::size_t>(channel)] : 0;
}

void FakeOptionAudio::SetChannelVolume(std::int32_t channel, std::uint8_t volume)
{
    if (channel >= 0 && channel < 6)
        volumes[static_cast<std::size_t>(channel)] = volume;
}

void FakeOptionAudio::StartMusic(std::int32_t track)
{
    // A track that is already playing is replaced without an entry in the stopped list; only
    // StopCurrentMusic writes there.
    started.push_back(track);
    currentTrack = track;
}

void FakeOptionAudio::StopCurrentMusic()
{
    // Recorded before the reset, or the number would be lost. With no music playing, -1 itself is
    // recorded.
    stopped.push_back(currentTrack);
    currentTrack = -1;
}

CapturedLog::CapturedLog()
{
    CaptureSink& sink = Sink();
    std::lock_guard<std::mutex> lock(sink.mutex);
    // Starts each capture empty. A second capture made while another lives would also empty the
    // first one's lines.
    sink.lines.clear();
    sink.active = true;
}

CapturedLog::~CapturedLog()
{
    CaptureSink& sink = Sink();
    std::lock_guard<std::mutex> lock(sink.mutex);
    sink.active = false;
    sink.lines.clear();
}

std::vector<std::string> CapturedLog::Lines() const
{
    CaptureSink& sink = Sink();
    std::lock_guard<std::mutex> lock(sink.mutex);
    // The copy is made under the lock, so the caller can walk it while other threads go on
    // logging.
    return sink.lines;
}

std::size_t CapturedLog::Count(std::initializer_list<const char*> texts) const
{
    std::size_t count = 0;
    // Lines() takes the lock itself, and the mutex is not recursive, so it must not be held here.
    // A line counts once however often the texts occur in it, in any order; an empty list of texts
    // counts every line.
    for (const std::string& line : Lines()) {
        bool all = true;
        for (const char* text : texts)
            all = all && line.find(text) != std::string::npos;
        count += all ? 1 : 0;
    }
    return count;
}

}  // namespace kor::testing
