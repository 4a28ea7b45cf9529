#pragma once

#include "heap/Assert.h"
#include "ui/Cutscene2DDefinition.h"
#include "ui/Cutscene2DFit.h"
#include "ui/components/Visuals.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace kor::ui {

// A cutscene image held from the sprite cache.
class Cutscene2DImage {
public:
    virtual ~Cutscene2DImage() = default;
    // Whether its pixels are on the texture atlas yet.
    virtual bool IsPlaced() const = 0;
    // The atlas texture and the image's rectangle there (u, v, du, dv); false while it has none, and
    // always while it is not placed.
    virtual bool GetTexture(SpriteTexture& texture, float (&uv)[4]) const = 0;
};

// A cutscene sound instance of the audio manager.
class Cutscene2DVoice {
public:
    enum State : std::int32_t { kLoading = 2, kReady = 3, kPlaying = 4, kStopped = 7 };
    virtual ~Cutscene2DVoice() = default;
    virtual std::int32_t GetState() const = 0;
    // Hands the instance back to the audio manager in the stop state.
    virtual void Release() = 0;
    // Pauses or resumes the mixer voice under the audio manager's voice mutex.
    virtual void SetPaused(bool paused) = 0;
    // Called on every frame its scene is drawn: an instance that waits for no delay or hold and has
    // not started yet starts playing (a ready voice from its start position) and asks to be started.
    virtual void StartWithScene() = 0;
};

// The texts of a cutscene's subtitle enumeration.
class Cutscene2DTextSource {
public:
    virtual ~Cutscene2DTextSource() = default;
    // The text of key: the enumeration's text of that key, else its default text, else empty.
    virtual std::string_view GetText(std::uint32_t key) const = 0;
};

// How a group download request went.
enum class Cutscene2DFetch : std::uint8_t { Present, Queued, Failed };

// The content client, sprite cache and audio manager as the player uses them. Main thread.
class Cutscene2DServices {
public:
    virtual ~Cutscene2DServices() = default;
    // The image's sprite (evicted once unreferenced), or null while not loaded.
    virtual std::shared_ptr<Cutscene2DImage> GetImage(std::int32_t imageId) = 0;
    virtual Cutscene2DFetch PrefetchImage(std::int32_t imageId) = 0;
    // A new non-positional instance of the sound, or null.
    virtual std::shared_ptr<Cutscene2DVoice> PlaySound(std::int32_t soundId) = 0;
    virtual Cutscene2DFetch PrefetchSound(std::int32_t soundId) = 0;
    virtual bool IsAudioRunning() const = 0;
    // The texts of the subtitle enumeration, or null when there are none.
    virtual std::shared_ptr<const Cutscene2DTextSource> GetSubtitleTexts(std::int32_t /*enumerationId*/)
    {
        return nullptr;
    }
};

// The images and sounds one cutscene needs, with the windows of time they are needed in.
class Cutscene2DPlayback {
public:
    static constexpr float kLookAhead = 2.5f;

    struct ImageNode {
        std::int32_t imageId = 0;
        float start = 0.0f;
        float end = 0.0f;
        bool queued = false;
        bool failed = false;  // its group is absent: drawn as the placeholder, never waited for
        std::shared_ptr<Cutscene2DImage> sprite;
    };
    // The image one layer of a scheduled scene draws: its image id, the node holding the first held
    // sprite of that id (kNoNode when none holds one) and that sprite.
    struct LayerImage {
        std::int32_t imageId = 0;
        std::uint32_t holder = 0;
        const Cutscene2DImage* image = nullptr;
    };
    static constexpr std::uint32_t kNoNode = 0xFFFFFFFFu;
    struct SoundNode {
        std::int32_t soundId = 0;
        float start = 0.0f;
        float end = 0.0f;
        bool queued = false;
        bool failed = false;
        std::shared_ptr<Cutscene2DVoice> voice;
    };

    Cutscene2DPlayback() = default;
    Cutscene2DPlayback(const Cutscene2DPlayback&) = delete;
    Cutscene2DPlayback& operator=(const Cutscene2DPlayback&) = delete;
    Cutscene2DPlayback(Cutscene2DPlayback&&) noexcept = default;
    Cutscene2DPlayback& operator=(Cutscene2DPlayback&&) noexcept = default;
    ~Cutscene2DPlayback() { Clear(); }

    // Adds the image windows of the scene's layers and its sounds' windows.
    void BuildSchedule(const Cutscene2DScene& scene);
    // Loads what the span from..to and the look-ahead after it need, drops what lies behind.
    void StepResources(Cutscene2DServices& services, float from, float to);
    bool IsReady(float t) const;
    void SetSoundsPaused(bool paused);
    // Restart from 0: images needed from the look-ahead on and every sound are let go.
    void ReleaseForRestart();
    // Hands back every sound and forgets the schedule.
    void Clear();

    const std::vector<ImageNode>& GetImages() const { return m_images; }
    const std::vector<SoundNode>& GetSounds() const { return m_sounds; }
    // The first held sprite of the image, or null.
    const Cutscene2DImage* FindImage(std::int32_t imageId) const
    {
        const std::uint32_t at = FindHolder(imageId);
        return at == kNoNode ? nullptr : m_images[at].sprite.get();
    }
    // The images of the layers of the scene'th scheduled scene, one per layer in the file's order,
    // or null when that scene was scheduled with another number of layers (a definition decoded
    // again since). An entry whose image id differs from its layer's is stale too: FindImage then.
    const LayerImage* GetSceneLayerImages(std::size_t scene, std::size_t layerCount) const
    {
        if (scene + 1 >= m_sceneLayers.size() || m_sceneLayers[scene + 1] - m_sceneLayers[scene] != layerCount)
            return nullptr;
        return m_layerImages.data() + m_sceneLayers[scene];
    }
    // What drawing found of the sprite of a holder from GetSceneLayerImages (kNoNode: nothing to
    // note): whether it had its texture. The readiness test after the next resource step takes a
    // sprite drawn with its texture as placed instead of asking it again; one that had none is asked.
    void NoteDrawn(std::uint32_t holder, bool hadTexture) const
    {
        if (holder == kNoNode)
            return;
        // The entries are set again whenever the nodes change, so every holder names a node.
        KOR_ASSERT(holder < m_watched.drawnStamp.size(), "cutscene image holder %u of %zu nodes", holder,
                   m_watched.drawnStamp.size());
        m_watched.drawnStamp[holder] = hadTexture ? m_drawStamp : 0;
    }
    // Where the design picture lands in rect, kept while neither changes: the cutscene layer draws
    // into the same rectangle frame after frame.
    const Cutscene2DFit& FitPicture(std::uint16_t designWidth, std::uint16_t designHeight, const PixelRect& rect) const
    {
        if (!m_fitKept || !(m_fitRect == rect) || m_fitDesignWidth != designWidth || m_fitDesignHeight != designHeight) {
            m_fit = FitCutscene2D(designWidth, designHeight, rect);
            m_fitRect = rect;
            m_fitDesignWidth = designWidth;
            m_fitDesignHeight = designHeight;
            m_fitKept = true;
        }
        return m_fit;
    }
    // The subtitle texts, asked for on the first resource step with an enumeration; null until then.
    const Cutscene2DTextSource* GetTextSource() const { return m_textSource.get(); }
    std::int32_t enumerationId = -1;
    bool prefetchComplete = false;

private:
    // The node holding the first held sprite of the image, or kNoNode.
    std::uint32_t FindHolder(std::int32_t imageId) const
    {
        for (std::size_t at = FirstImageNode(imageId); at < m_images.size() && m_images[at].imageId == imageId; ++at) {
            if (m_images[at].sprite)
                return static_cast<std::uint32_t>(at);
        }
        return kNoNode;
    }
    // The index of the first node of the image, or the node count when it has none.
    std::size_t FirstImageNode(std::int32_t imageId) const
    {
        if (m_imageIndex.empty())
            return m_images.size();
        const std::size_t mask = m_imageIndex.size() - 1;
        for (std::size_t slot = HashImageId(imageId) & mask;; slot = (slot + 1) & mask) {
            const std::uint32_t entry = m_imageIndex[slot];
            if (entry == 0)
                return m_images.size();
            if (m_images[entry - 1].imageId == imageId)
                return entry - 1;
        }
    }
    static std::size_t HashImageId(std::int32_t imageId)
    {
        return static_cast<std::size_t>(static_cast<std::uint32_t>(imageId) * 0x9E3779B1u >> 7);
    }
    // Fills m_imageIndex from the nodes.
    void IndexImages();
    // Sets every layer's holder and the readiness view again: after any node gains or loses its
    // sprite, is queued or fails, or moves.
    void RefreshImageViews();

    void StepImages(Cutscene2DServices& services, float from, float to, float horizon, bool& queuedAny);

    std::vector<ImageNode> m_images;  // by image id, equal ids in insertion order
    std::vector<SoundNode> m_sounds;  // by sound id, same rule
    std::shared_ptr<const Cutscene2DTextSource> m_textSource;
    // Open addressing by image id, a power of two at least twice the node count: first node + 1, 0
    // for an empty slot.
    std::vector<std::uint32_t> m_imageIndex;
    // Every image node not failed holds its sprite, so that a step before m_imagesHeldUntil (the
    // earliest window end among them) has nothing to do in the images.
    bool m_imagesHeld = false;
    float m_imagesHeldUntil = 0.0f;
    // Layers look their images up here on every frame rather than by id: entries of the scheduled
    // scenes in order, m_sceneLayers[s] the first of scene s (one more offset than scenes).
    std::vector<LayerImage> m_layerImages;
    std::vector<std::uint32_t> m_sceneLayers;
    // Whether every image needed at t was drawn with its texture since the last resource step and
    // none is queued: the usual update, answered without asking any image.
    bool ImagesDrawnReady(float t) const;

    // What the readiness test reads of the image nodes, one element per node in each array: it runs
    // on every update, over arrays of one kind each so that it takes several nodes at once.
    // drawnStamp is the draw stamp under which drawing last found the node's sprite with its texture
    // (0 none): drawing writes m_drawStamp, each resource step moves it on and keeps the one it
    // closed in m_stepStamp, so readiness trusts only what was drawn since the step before it.
    struct WatchedImages {
        enum State : std::uint32_t { kNeeded, kQueued, kIgnored };
        std::vector<float> start;
        std::vector<float> end;
        std::vector<std::uint32_t> state;
        std::vector<std::uint32_t> drawnStamp;
        std::vector<const Cutscene2DImage*> sprite;
    };
    mutable WatchedImages m_watched;
    std::uint32_t m_drawStamp = 1;
    std::uint32_t m_stepStamp = 0;
    mutable Cutscene2DFit m_fit;
    mutable PixelRect m_fitRect;
    mutable std::uint16_t m_fitDesignWidth = 0;
    mutable std::uint16_t m_fitDesignHeight = 0;
    mutable bool m_fitKept = false;
};

// Plays one cutscene at a time (see Cutscene2DDefinitions for the data). Its clock advances only on
// frames in which a cutscene layer drew it. Main thread.
class Cutscene2DPlayer {
public:
    enum Reason : std::uint32_t { kEnded = 0, kScript = 1, kReplaced = 2, kLayerGone = 3 };
    enum Param : std::uint32_t { kPaused = 0, kTimeMs = 1, kDurationMs = 2, kSceneLengthMs = 3, kSceneStartMs = 4,
                                 kSceneEndMs = 5 };
    using FinishedCallback = std::function<void(std::uint32_t id, std::uint32_t reason)>;
    static constexpr std::uint16_t kPreloadLoading = 5000;
    static constexpr std::uint16_t kPreloadFrames = 1000;

    explicit Cutscene2DPlayer(Cutscene2DServices& services);
    Cutscene2DPlayer(const Cutscene2DPlayer&) = delete;
    Cutscene2DPlayer& operator=(const Cutscene2DPlayer&) = delete;
    // Lets every sound go; calls neither callback.
    ~Cutscene2DPlayer();

    Cutscene2DDefinitions& GetDefinitions() { return m_definitions; }
    // Callback A belongs to the cutscene layer; B tells the server about a server-started cutscene.
    void SetLayerCallback(FinishedCallback callback) { m_layerCallback = std::move(callback); }
    void SetServerCallback(FinishedCallback callback) { m_serverCallback = std::move(callback); }

    // Starts id (restarts it when it plays). False when a server cutscene plays and this request is
    // not the server's, or id has no definition (the one playing is stopped all the same).
    bool Play(std::uint32_t id, bool serverControlled);
    void Stop(std::uint32_t reason);
    void Restart();
    // Once per frame after the interfaces were drawn.
    void Update(float frameSeconds);
    void SetPaused(bool paused);
    void Preload(std::uint32_t id);
    void ClearPreloads() { m_preloads.clear(); }
    std::optional<std::int32_t> GetPlaybackParam(std::uint32_t param, std::uint8_t scene) const;
    std::int32_t FindScene(std::string_view name) const;
    void SetSubtitleStyle(std::uint8_t key, std::int32_t value);
    void SetSubtitlesEnabled(bool enabled) { m_subtitlesEnabled = enabled ? 1 : 0; }

    // What a cutscene layer draws: the definition, the time shown and the playback; null definition
    // when nothing is to be drawn. MarkDrawn after drawing lets the clock run on the next Update.
    const Cutscene2DDefinition* GetDrawnDefinition() const;
    float GetShownTime() const { return (m_flags & (kFlagPaused | kFlagBuffering)) ? m_frozenTime : m_time; }
    const Cutscene2DPlayback& GetPlayback() const { return m_playback; }
    void MarkDrawn() { m_flags |= kFlagDrawn; }

    std::int32_t GetCurrentId() const { return m_currentId; }
    bool IsServerControlled() const { return m_serverControlled; }
    bool IsVisible() const { return m_visible; }
    bool IsBuffering() const { return (m_flags & kFlagBuffering) != 0; }
    bool IsPaused() const { return (m_flags & kFlagPaused) != 0; }
    float GetTime() const { return m_time; }
    std::size_t GetPreloadCount() const { return m_preloads.size(); }
    std::int32_t GetSubtitlesEnabled() const { return m_subtitlesEnabled; }
    const std::vector<std::pair<std::uint8_t, std::int32_t>>& GetSubtitleStyle() const { return m_style; }

    // Server message 187 (2 bytes): the cutscene id; client message 61 (3 bytes): reason and id.
    static std::uint32_t DecodePlayMessage(std::uint8_t high, std::uint8_t lowPlus128);
    static std::array<std::uint8_t, 3> EncodeFinishedMessage(std::uint32_t id, std::uint32_t reason);

private:
    static constexpr std::uint8_t kFlagPaused = 1;
    static constexpr std::uint8_t kFlagBuffering = 2;
    static constexpr std::uint8_t kFlagDrawn = 4;

    struct PreloadEntry {
        std::uint32_t id = 0;
        std::uint16_t countdown = kPreloadLoading;
        Cutscene2DPlayback playback;
    };

    void Schedule(Cutscene2DPlayback& playback, const Cutscene2DDefinition& definition);

    Cutscene2DServices& m_services;
    FinishedCallback m_layerCallback;
    FinishedCallback m_serverCallback;
    Cutscene2DDefinitions m_definitions;
    std::vector<PreloadEntry> m_preloads;  // by id
    std::int32_t m_currentId = -1;
    bool m_serverControlled = false;
    bool m_visible = false;
    Cutscene2DPlayback m_playback;
    std::uint8_t m_flags = 0;
    float m_time = 0.0f;
    float m_frozenTime = 0.0f;
    std::int32_t m_subtitlesEnabled = 1;
    std::vector<std::pair<std::uint8_t, std::int32_t>> m_style;  // by key; key 0 the subtitle font
};

}  // namespace kor::ui
