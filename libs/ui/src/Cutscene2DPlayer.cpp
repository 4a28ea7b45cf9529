/*
 * Turns a cutscene definition into image and sound nodes with time windows, loads and frees them
 * as time moves, and holds the clock while something needed is not ready. Play and Preload build
 * the nodes through Schedule; after that Update drives everything: it advances the time, calls
 * StepResources, then asks IsReady, and an unready answer starts buffering. Time advances only if
 * MarkDrawn was called since the previous Update, so drawing and updating must alternate. The
 * arrays in m_watched and the entries of m_layerImages mirror m_images by index and raw pointer,
 * so a change to nodes or sprites has to be followed by RefreshImageViews.
 */
#include "ui/Cutscene2DPlayer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kor::ui {

namespace {

constexpr float kFarBefore = -500000.0f;
constexpr float kFarAfter = 500000.0f;

// trunc(seconds x 1000) as an integer; what no integer holds (NaN, infinities, huge values) is
// clamped rather than converted.
std::int32_t CutsceneMillis(float seconds)
{
    // Worked out in double, so the product is not rounded to float before the cut: 1.2345 s gives
    // 1234, and negative times go towards zero.
    const double ms = std::trunc(static_cast<double>(seconds) * 1000.0);
    // Tested before the clamp, which would hand a NaN through to the integer conversion.
    if (std::isnan(ms))
        return 0;
    return static_cast<std::int32_t>(std::clamp(ms, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                                static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

// Keeps nodes sorted by id, with equal ids side by side in the order they were added. An insertion
// shifts the nodes behind it, so indices taken earlier no longer hold.
template <class Node>
void InsertById(std::vector<Node>& nodes, Node node, std::int32_t Node::*id)
{
    auto at = std::upper_bound(nodes.begin(), nodes.end(), node.*id,
                               [id](std::int32_t key, const Node& n) { return key < n.*id; });
    nodes.insert(at, std::move(node));
}

// Both ends are inclusive: a window that ends exactly at `from` still meets the range.
bool WindowMeets(float start, float end, float from, float to) { return start <= to && end >= from; }

}  // namespace

// Appends one scene to whatever is scheduled already, so it is called once per scene, in scene
// order.
void Cutscene2DPlayback::BuildSchedule(const Cutscene2DScene& scene)
{
    // Offsets into m_layerImages, with a leading 0: scenes of 3 and 2 layers give 0, 3, 5, and
    // scene i owns the entries from offset i up to offset i + 1.
    if (m_sceneLayers.empty())
        m_sceneLayers.push_back(0);
    // Layers that never become visible get an entry too, which keeps positions here equal to
    // positions in scene.layers.
    for (const Cutscene2DLayer& layer : scene.layers)
        m_layerImages.push_back({layer.imageId, kNoNode});
    m_sceneLayers.push_back(static_cast<std::uint32_t>(m_layerImages.size()));
    for (const Cutscene2DLayer& layer : scene.layers) {
        const auto& keys = layer.alpha.keys;
        std::size_t count = keys.size();
        std::size_t last = count;
        // Finds the last key with a visible alpha; `last` stays at `count` if there is none.
        for (std::size_t i = count; i-- > 0;) {
            if (keys[i].value > 0.0f) {
                last = i;
                break;
            }
        }
        // A layer that is never visible gets no node, so it causes no loading and cannot delay
        // playback.
        if (last == count)
            continue;
        std::size_t first = last;
        for (std::size_t i = 0; i < last; ++i) {
            if (keys[i].value > 0.0f) {
                first = i;
                break;
            }
        }
        // The window reaches out to the keys on either side of the visible ones, as the fades run
        // there. Alphas 0, 1, 1, 0 at times 0, 1, 3, 4 give first = 1 and last = 2, hence a window
        // from 0 to 4. A dip to 0 in between does not split it.
        const float before = first == 0 ? kFarBefore : keys[first - 1].time;
        const float after = last + 1 == count ? kFarAfter : keys[last + 1].time;
        ImageNode node;
        node.imageId = layer.imageId;
        // Key times count from the start of the scene, node times from the start of the cutscene;
        // the result is clipped to the scene.
        node.start = std::max(scene.start, scene.start + before);
        node.end = std::min(scene.end, scene.start + after);
        InsertById(m_images, std::move(node), &ImageNode::imageId);
    }
    // Sounds have no keys, so their window is the whole scene.
    for (const Cutscene2DSound& sound : scene.sounds) {
        SoundNode node;
        node.soundId = sound.soundId;
        node.start = scene.start;
        node.end = scene.end;
        InsertById(m_sounds, std::move(node), &SoundNode::soundId);
    }
    // Has to follow the insertions, because the index stores node positions. Clearing m_imagesHeld
    // at the end makes the next step visit the new nodes.
    IndexImages();
    // Nodes moved: what drawing found belongs to other nodes now.
    m_watched.drawnStamp.assign(m_images.size(), 0);
    RefreshImageViews();
    m_imagesHeld = false;
}

void Cutscene2DPlayback::RefreshImageViews()
{
    for (LayerImage& layer : m_layerImages) {
        layer.holder = FindHolder(layer.imageId);
        layer.image = layer.holder == kNoNode ? nullptr : m_images[layer.holder].sprite.get();
    }
    // Drawing's stamps stay: the steps that change a node's sprite clear its stamp themselves.
    m_watched.start.clear();
    m_watched.end.clear();
    m_watched.state.clear();
    m_watched.sprite.clear();
    for (const ImageNode& node : m_images) {
        m_watched.start.push_back(node.start);
        m_watched.end.push_back(node.end);
        // A failure outranks a pending fetch: readiness skips ignored nodes, whereas a queued one
        // blocks it.
        m_watched.state.push_back(node.failed ? WatchedImages::kIgnored
                                  : node.queued ? WatchedImages::kQueued
                                                : WatchedImages::kNeeded);
        m_watched.sprite.push_back(node.sprite.get());
    }
}

// Builds an open-addressing table from image id to node. A slot holds the node's index plus 1, so
// 0 can mean empty. The size is a power of two, at least 8 and at least twice the node count (5
// nodes give 16), which makes the mask work and leaves free slots to end each probe.
void Cutscene2DPlayback::IndexImages()
{
    std::size_t size = 8;
    while (size < 2 * m_images.size())
        size *= 2;
    m_imageIndex.assign(size, 0);
    const std::size_t mask = size - 1;
    for (std::size_t i = 0; i < m_images.size(); ++i) {
        // Only the first node of a run of equal ids is entered; the others follow it directly in
        // m_images.
        if (i > 0 && m_images[i - 1].imageId == m_images[i].imageId)
            continue;
        std::size_t slot = HashImageId(m_images[i].imageId) & mask;
        while (m_imageIndex[slot] != 0)
            slot = (slot + 1) & mask;
        m_imageIndex[slot] = static_cast<std::uint32_t>(i + 1);
    }
}

// Gives up sprites whose window has passed, fetches those needed between `to` and `horizon`, and
// prefetches the rest until prefetching is complete. It also records whether all nodes were
// settled, which lets StepResources skip this pass.
void Cutscene2DPlayback::StepImages(Cutscene2DServices& services, float from, float to, float horizon,
                                    bool& queuedAny)
{
    // Stays true only if each node already had its sprite or had failed when visited. A node
    // fetched or dropped in this pass makes the next step look again. heldUntil is the earliest
    // end among the sprites kept.
    bool held = true;
    float heldUntil = std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < m_images.size(); ++i) {
        ImageNode& node = m_images[i];
        if (node.sprite) {
            // Compared with the old time, not the new one. In a step from 4.9 to 5.1 a node ending
            // at 5.0 keeps its sprite and loses it on the following step.
            if (from > node.end) {
                node.sprite.reset();
                m_watched.drawnStamp[i] = 0;
                held = false;
            } else {
                heldUntil = std::min(heldUntil, node.end);
            }
            continue;
        }
        if (node.failed)
            continue;
        held = false;
        if (WindowMeets(node.start, node.end, to, horizon)) {
            // Without a sprite the node is asked for again on each step while its window meets the
            // range, unless it fails.
            node.sprite = services.GetImage(node.imageId);
            m_watched.drawnStamp[i] = 0;
            node.queued = false;
            // An absent group never arrives: the image counts as failed rather than holding the
            // cutscene for ever.
            if ((!node.sprite || !node.sprite->IsPlaced()) && services.PrefetchImage(node.imageId) == Cutscene2DFetch::Failed)
                node.failed = true;
        } else if (!prefetchComplete) {
            const Cutscene2DFetch fetch = services.PrefetchImage(node.imageId);
            node.queued = fetch == Cutscene2DFetch::Queued;
            node.failed = fetch == Cutscene2DFetch::Failed;
            queuedAny |= node.queued;
        }
    }
    m_imagesHeld = held;
    m_imagesHeldUntil = heldUntil;
    RefreshImageViews();
}

void Cutscene2DPlayback::StepResources(Cutscene2DServices& services, float from, float to)
{
    // What was drawn since the last step is what the readiness test after this one may trust.
    m_stepStamp = m_drawStamp;
    // Wraps to 1 and not to 0, because 0 marks a node that was not drawn.
    m_drawStamp = m_drawStamp == std::numeric_limits<std::uint32_t>::max() ? 1 : m_drawStamp + 1;
    // Asked again on each step until a text source comes back; -1 means the cutscene has no
    // subtitle texts.
    if (enumerationId != -1 && !m_textSource)
        m_textSource = services.GetSubtitleTexts(enumerationId);
    const float horizon = to + kLookAhead;
    bool queuedAny = false;
    // With every image held, a step that lets none go changes nothing in them.
    if (!(m_imagesHeld && from <= m_imagesHeldUntil))
        StepImages(services, from, to, horizon, queuedAny);
    for (SoundNode& node : m_sounds) {
        if (node.voice) {
            // The voice is released before its pointer is dropped, again measured against the old
            // time.
            if (from > node.end) {
                node.voice->Release();
                node.voice.reset();
            }
            continue;
        }
        if (node.failed)
            continue;
        if (WindowMeets(node.start, node.end, to, horizon)) {
            node.voice = services.PlaySound(node.soundId);
            node.queued = false;
            // With audio off, or the sound's group absent, it cannot play and must not hold the
            // cutscene back; otherwise it is asked for again on the next step.
            if (!node.voice &&
                (!services.IsAudioRunning() || services.PrefetchSound(node.soundId) == Cutscene2DFetch::Failed))
                node.failed = true;
        } else if (!prefetchComplete) {
            const Cutscene2DFetch fetch = services.PrefetchSound(node.soundId);
            node.queued = fetch == Cutscene2DFetch::Queued;
            node.failed = fetch == Cutscene2DFetch::Failed;
            queuedAny |= node.queued;
        }
    }
    // The first step that leaves nothing queued ends prefetching; later steps fetch only what
    // enters the look-ahead range.
    if (!queuedAny)
        prefetchComplete = true;
}

// A quick test that may err only towards false: true means no image is queued and each one needed
// at t was drawn since the last step. False sends IsReady on to its slower check.
bool Cutscene2DPlayback::ImagesDrawnReady(float t) const
{
    const std::uint32_t drawnSince = m_stepStamp;
    // With 0 as the stamp to compare, nodes cleared to 0 would pass as drawn.
    if (drawnSince == 0)
        return false;
    // Without branches, so that the compiler takes several nodes at once.
    const float* start = m_watched.start.data();
    const float* end = m_watched.end.data();
    const std::uint32_t* state = m_watched.state.data();
    const std::uint32_t* stamp = m_watched.drawnStamp.data();
    std::uint32_t unsure = 0;
    for (std::size_t i = 0; i < m_watched.state.size(); ++i) {
        // Single `&` on purpose, as `&&` would bring the branches back. The window includes both
        // ends.
        const std::uint32_t needed = (start[i] <= t) & (t <= end[i]) & (state[i] == WatchedImages::kNeeded);
        unsure |= (state[i] == WatchedImages::kQueued) | (needed & (stamp[i] != drawnSince));
    }
    return unsure == 0;
}

// Tells whether time t can be shown: images first, then sounds. Failed nodes never hold it back.
bool Cutscene2DPlayback::IsReady(float t) const
{
    // Usually every image needed now was just drawn with its texture. Otherwise each sprite is
    // asked once, however many nodes hold it (nodes of one id sit together), unless drawing has
    // just found it with its texture.
    if (!ImagesDrawnReady(t)) {
        const std::uint32_t drawnSince = m_stepStamp;
        const Cutscene2DImage* asked = nullptr;
        for (std::size_t i = 0; i < m_watched.state.size(); ++i) {
            if (m_watched.state[i] != WatchedImages::kNeeded) {
                // Comes before the window test, so an image still queued for a much later scene
                // blocks readiness as well.
                if (m_watched.state[i] == WatchedImages::kQueued)
                    return false;
                continue;
            }
            if (!(m_watched.start[i] <= t && t <= m_watched.end[i]))
                continue;
            const Cutscene2DImage* sprite = m_watched.sprite[i];
            if (!sprite)
                return false;
            if (sprite == asked)
                continue;
            // A current stamp spares the call to IsPlaced.
            if (!(drawnSince != 0 && m_watched.drawnStamp[i] == drawnSince) && !sprite->IsPlaced())
                return false;
            asked = sprite;
        }
    }
    for (const SoundNode& node : m_sounds) {
        if (node.failed)
            continue;
        if (node.queued)
            return false;
        // Only a missing or still loading voice blocks; any other state, such as a sound that has
        // finished, counts as ready.
        if (node.start <= t && t <= node.end && (!node.voice || node.voice->GetState() == Cutscene2DVoice::kLoading))
            return false;
    }
    return true;
}

void Cutscene2DPlayback::SetSoundsPaused(bool paused)
{
    for (SoundNode& node : m_sounds) {
        if (node.voice)
            node.voice->SetPaused(paused);
    }
}

// Prepares for a new run from time 0. Sprites of nodes that start before kLookAhead stay, since
// the first step would ask for them at once. Voices all go, so that sounds begin anew. Failed
// marks and prefetchComplete are kept.
void Cutscene2DPlayback::ReleaseForRestart()
{
    for (ImageNode& node : m_images) {
        if (node.start >= kLookAhead)
            node.sprite.reset();
    }
    std::fill(m_watched.drawnStamp.begin(), m_watched.drawnStamp.end(), 0u);
    RefreshImageViews();
    // Some sprites may be gone, so the shortcut in StepResources must not skip the next pass.
    m_imagesHeld = false;
    for (SoundNode& node : m_sounds) {
        if (node.voice) {
            node.voice->Release();
            node.voice.reset();
        }
    }
}

// Returns to the state BuildSchedule expects for a first scene. Voices are released before their
// nodes go, and m_watched is emptied along with the images its raw pointers refer to.
void Cutscene2DPlayback::Clear()
{
    for (SoundNode& node : m_sounds) {
        if (node.voice)
            node.voice->Release();
    }
    m_sounds.clear();
    m_images.clear();
    m_imageIndex.clear();
    m_layerImages.clear();
    m_sceneLayers.clear();
    m_watched = {};
    m_stepStamp = 0;
    m_imagesHeld = false;
    m_textSource.reset();
    enumerationId = -1;
    prefetchComplete = false;
}

Cutscene2DPlayer::Cutscene2DPlayer(Cutscene2DServices& services) : m_services(services) {}

Cutscene2DPlayer::~Cutscene2DPlayer()
{
    // Both callbacks go without being called: no hook, no message for a cutscene cut off at exit.
    m_layerCallback = nullptr;
    m_serverCallback = nullptr;
    m_playback.Clear();
    m_preloads.clear();
}

// Only adds nodes, so the playback must be empty beforehand.
void Cutscene2DPlayer::Schedule(Cutscene2DPlayback& playback, const Cutscene2DDefinition& definition)
{
    playback.enumerationId =
        definition.subtitleEnumeration == Cutscene2DDefinition::kNoEnumeration ? -1 : definition.subtitleEnumeration;
    for (const Cutscene2DScene& scene : definition.scenes)
        playback.BuildSchedule(scene);
}

// Starts a cutscene, or restarts it if the id is the current one. While a server-controlled
// cutscene runs, a request that is not server-controlled is refused with false.
bool Cutscene2DPlayer::Play(std::uint32_t id, bool serverControlled)
{
    if (m_currentId != -1 && m_serverControlled && !serverControlled)
        return false;
    // Compared in 64 bits: as 32-bit unsigned values, an id of 4294967295 would equal the -1 that
    // means nothing is playing.
    if (static_cast<std::int64_t>(id) != m_currentId) {
        // Comes before the lookup, so the running cutscene ends even if the new id has no
        // definition. It also empties m_playback for Schedule.
        Stop(kReplaced);
        const Cutscene2DDefinition* definition = m_definitions.Find(id);
        if (!definition)
            return false;
        auto preload = std::find_if(m_preloads.begin(), m_preloads.end(), [id](const PreloadEntry& e) { return e.id == id; });
        if (preload != m_preloads.end()) {
            // Takes over the preloaded nodes with what they have already loaded, so neither
            // scheduling nor a first step is needed here.
            m_playback = std::move(preload->playback);
            m_preloads.erase(preload);
        } else {
            Schedule(m_playback, *definition);
            m_playback.StepResources(m_services, 0.0f, 0.0f);
        }
        m_currentId = static_cast<std::int32_t>(id);
        m_serverControlled = serverControlled;
    } else {
        Restart();
    }
    return true;
}

void Cutscene2DPlayer::Restart()
{
    if (m_currentId == -1)
        return;
    m_playback.ReleaseForRestart();
    // Clears pause and buffering along with the drawn flag, so time stays at 0 until the first
    // picture has been drawn.
    m_flags = 0;
    m_time = 0.0f;
    m_frozenTime = 0.0f;
    m_visible = false;
}

void Cutscene2DPlayer::Stop(std::uint32_t reason)
{
    if (m_currentId == -1)
        return;
    // Id and control are copied first because the state is reset before the callbacks run. A
    // callback therefore finds no cutscene playing, and the second one still receives the right
    // id.
    const auto id = static_cast<std::uint32_t>(m_currentId);
    const bool wasServer = m_serverControlled;
    m_playback.Clear();
    m_flags = 0;
    m_time = 0.0f;
    m_frozenTime = 0.0f;
    m_serverControlled = false;
    m_visible = false;
    m_currentId = -1;
    if (m_layerCallback)
        m_layerCallback(id, reason);
    if (wasServer && m_serverCallback)
        m_serverCallback(id, reason);
}

void Cutscene2DPlayer::Update(float frameSeconds)
{
    for (PreloadEntry& entry : m_preloads) {
        // A preload is stepped at time 0 until it is ready, then kept for kPreloadFrames updates
        // and dropped unless Play has taken it.
        if (entry.countdown == kPreloadLoading) {
            entry.playback.StepResources(m_services, 0.0f, 0.0f);
            if (entry.playback.IsReady(0.0f))
                entry.countdown = kPreloadFrames;
        } else {
            --entry.countdown;
        }
    }
    std::erase_if(m_preloads, [](const PreloadEntry& e) { return e.countdown == 0; });

    if (m_currentId == -1)
        return;
    // Looked up again each frame: a definition decoded anew while playing replaces the old one.
    const Cutscene2DDefinition* definition = m_definitions.Find(static_cast<std::uint32_t>(m_currentId));
    float old;
    // While frozen, m_time does not move, and resources are judged from the time at which the
    // picture stopped.
    if (m_flags & (kFlagPaused | kFlagBuffering)) {
        old = m_frozenTime;
    } else {
        old = m_time;
        if (m_flags & kFlagDrawn) {
            // A frame time of NaN or infinity counts as 0, as it would otherwise spoil m_time for
            // good.
            m_time = old + (std::isfinite(frameSeconds) ? frameSeconds : 0.0f);
            const float duration = definition ? definition->GetDuration() : 0.0f;
            // Compared in whole milliseconds: with a duration of 2.0 s, 1.9996 s gives 1999 and
            // plays on. Without a definition the duration is 0, which ends the cutscene.
            if (CutsceneMillis(m_time) >= CutsceneMillis(duration)) {
                Stop(kEnded);
                return;
            }
        }
    }
    // Must come before IsReady, which relies on the stamps and sprites this step leaves behind.
    m_playback.StepResources(m_services, old, m_time);
    if (m_playback.IsReady(m_time)) {
        m_visible = true;
        if (m_flags & kFlagBuffering) {
            m_flags &= static_cast<std::uint8_t>(~kFlagBuffering);
            // The end of buffering does not lift a pause set in the meantime.
            m_playback.SetSoundsPaused((m_flags & kFlagPaused) != 0);
        }
    } else if (!(m_flags & kFlagBuffering)) {
        // m_time has already moved on, while the frozen time stays at the last good one: going
        // from 5.00 to 5.05 with an image missing freezes 5.00 and waits for 5.05 to become ready.
        // Under a pause the frozen time is already set.
        if (!(m_flags & kFlagPaused))
            m_frozenTime = old;
        m_flags |= kFlagBuffering;
        m_playback.SetSoundsPaused(true);
    }
    // Drawing has to set this again before the next Update, or time stands still.
    m_flags &= static_cast<std::uint8_t>(~kFlagDrawn);
}

void Cutscene2DPlayer::SetPaused(bool paused)
{
    if (m_currentId == -1)
        return;
    // Pause and buffering share one frozen time, so only the first of them to begin may set it.
    if (!(m_flags & (kFlagPaused | kFlagBuffering)))
        m_frozenTime = m_time;
    if (paused)
        m_flags |= kFlagPaused;
    else
        m_flags &= static_cast<std::uint8_t>(~kFlagPaused);
    // Sounds resume only once neither reason to hold them is left.
    m_playback.SetSoundsPaused((m_flags & (kFlagPaused | kFlagBuffering)) != 0);
}

void Cutscene2DPlayer::Preload(std::uint32_t id)
{
    if (static_cast<std::int64_t>(id) == m_currentId)
        return;
    const Cutscene2DDefinition* definition = m_definitions.Find(id);
    if (!definition)
        return;
    // m_preloads stays sorted by id with one entry for each; loading itself happens in Update.
    auto at = std::lower_bound(m_preloads.begin(), m_preloads.end(), id,
                               [](const PreloadEntry& e, std::uint32_t key) { return e.id < key; });
    if (at == m_preloads.end() || at->id != id) {
        at = m_preloads.insert(at, PreloadEntry{});
        at->id = id;
    }
    // An entry that has finished loading only has its waiting time renewed.
    if (at->countdown != kPreloadLoading) {
        at->countdown = kPreloadFrames;
    } else if (at->playback.GetImages().empty() && at->playback.GetSounds().empty()) {
        // Sounds count too: a cutscene without images would otherwise gain its sounds again on
        // every Preload.
        Schedule(at->playback, *definition);
    }
}

// Yields nothing if no cutscene plays, the parameter is unknown or the scene does not exist.
// `scene` matters only for the per-scene parameters.
std::optional<std::int32_t> Cutscene2DPlayer::GetPlaybackParam(std::uint32_t param, std::uint8_t scene) const
{
    if (m_currentId == -1)
        return std::nullopt;
    const Cutscene2DDefinition* definition = m_definitions.Find(static_cast<std::uint32_t>(m_currentId));
    switch (param) {
    case kPaused:
        return IsPaused() ? 1 : 0;
    case kTimeMs:
        return CutsceneMillis(GetShownTime());
    case kDurationMs:
        return CutsceneMillis(definition ? definition->GetDuration() : 0.0f);
    default:
        break;
    }
    if (param > kSceneEndMs || !definition || scene >= definition->scenes.size())
        return std::nullopt;
    const Cutscene2DScene& s = definition->scenes[scene];
    // Subtracted before the cut to milliseconds, so the length can differ by 1 from end minus
    // start: 1.0006 to 2.0004 gives 999, though the two ends read 1000 and 2000.
    if (param == kSceneLengthMs)
        return CutsceneMillis(s.end - s.start);
    return CutsceneMillis(param == kSceneStartMs ? s.start : s.end);
}

std::int32_t Cutscene2DPlayer::FindScene(std::string_view name) const
{
    if (m_currentId == -1)
        return -1;
    const Cutscene2DDefinition* definition = m_definitions.Find(static_cast<std::uint32_t>(m_currentId));
    return definition ? definition->FindScene(name) : -1;
}

// Keeps m_style sorted by key with one value per key; a repeated key overwrites.
void Cutscene2DPlayer::SetSubtitleStyle(std::uint8_t key, std::int32_t value)
{
    auto at = std::lower_bound(m_style.begin(), m_style.end(), key,
                               [](const auto& entry, std::uint8_t k) { return entry.first < k; });
    if (at != m_style.end() && at->first == key)
        at->second = value;
    else
        m_style.insert(at, {key, value});
}

const Cutscene2DDefinition* Cutscene2DPlayer::GetDrawnDefinition() const
{
    if (m_currentId == -1 || !m_visible)
        return nullptr;
    return m_definitions.Find(static_cast<std::uint32_t>(m_currentId));
}

// The low byte travels shifted by 128, modulo 256: high 1 and low 130 give 256 + 2 = 258, and a
// low byte of 5 wraps round to 133.
std::uint32_t Cutscene2DPlayer::DecodePlayMessage(std::uint8_t high, std::uint8_t lowPlus128)
{
    return static_cast<std::uint32_t>(high) * 256u + ((lowPlus128 - 128u) & 255u);
}

// Sends the reason, then the id in the same shifted form, low byte first: 258 becomes 130 and 1.
// Only the low 16 bits of the id fit.
std::array<std::uint8_t, 3> Cutscene2DPlayer::EncodeFinishedMessage(std::uint32_t id, std::uint32_t reason)
{
    return {static_cast<std::uint8_t>(reason), static_cast<std::uint8_t>((id + 128u) & 255u),
            static_cast<std::uint8_t>((id >> 8) & 255u)};
}

}  // namespace kor::ui
