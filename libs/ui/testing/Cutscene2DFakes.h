/*
 * Stands in for the images, voices and services a 2D cutscene player asks for, so that tests can
 * run without real assets. A test fills the maps with AddImage and AddVoice, changes the returned
 * objects to steer what the player sees, and reads the recorded requests afterwards. The maps and
 * the player share the same objects, so a change takes effect at once.
 */
#pragma once

#include "ui/Cutscene2DPlayer.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

namespace kor::ui::testing {

class FakeImage final : public Cutscene2DImage {
public:
    bool IsPlaced() const override { return placed; }
    bool GetTexture(SpriteTexture& out, float (&uv)[4]) const override
    {
        // While unplaced, both outputs stay untouched, so callers must check the result.
        if (!placed)
            return false;
        out = texture;
        for (int i = 0; i < 4; ++i)
            uv[i] = rect[i];
        return true;
    }
    bool placed = false;
    // Uses the object's own address, which gives each live image a distinct texture.
    SpriteTexture texture{this, 256, 256};
    float rect[4] = {0.25f, 0.5f, 0.125f, 0.25f};
};

class FakeVoice final : public Cutscene2DVoice {
public:
    std::int32_t GetState() const override { return state; }
    // Only marks the voice as stopped; the object stays readable for the test.
    void Release() override { state = kStopped; }
    void SetPaused(bool value) override { paused = value; }
    void StartWithScene() override
    {
        // Counts every request, including those that do not start the voice because it is not
        // ready.
        ++startRequests;
        if (state == kReady)
            state = kPlaying;
    }
    std::int32_t state = kReady;
    bool paused = false;
    int startRequests = 0;
};

// Images and sounds by id: present ones come back at once (placed or not), others download.
class FakeCutsceneServices final : public Cutscene2DServices {
public:
    std::shared_ptr<Cutscene2DImage> GetImage(std::int32_t id) override
    {
        // Recorded before the lookup, so requests for unknown ids are seen too.
        imageAsks.push_back(id);
        auto it = images.find(id);
        return it == images.end() ? nullptr : it->second;
    }
    Cutscene2DFetch PrefetchImage(std::int32_t id) override { return Status(id); }
    std::shared_ptr<Cutscene2DVoice> PlaySound(std::int32_t id) override
    {
        auto it = voices.find(id);
        // Null stands for either an unknown sound or audio that is switched off.
        if (it == voices.end() || !audioRunning)
            return nullptr;
        return it->second;
    }
    Cutscene2DFetch PrefetchSound(std::int32_t id) override { return Status(id); }
    bool IsAudioRunning() const override { return audioRunning; }
    std::shared_ptr<const Cutscene2DTextSource> GetSubtitleTexts(std::int32_t id) override
    {
        // The same text source, possibly null, answers every id; the list shows which ids were
        // asked for.
        textAsks.push_back(id);
        return texts;
    }

    // Adding an id again replaces the map entry, while holders of the earlier image keep that one.
    std::shared_ptr<FakeImage> AddImage(std::int32_t id, bool placed = true)
    {
        auto image = std::make_shared<FakeImage>();
        image->placed = placed;
        images[id] = image;
        return image;
    }
    std::shared_ptr<FakeVoice> AddVoice(std::int32_t id)
    {
        auto voice = std::make_shared<FakeVoice>();
        voices[id] = voice;
        return voice;
    }

    std::map<std::int32_t, std::shared_ptr<FakeImage>> images;
    std::map<std::int32_t, std::shared_ptr<FakeVoice>> voices;
    std::map<std::int32_t, Cutscene2DFetch> status;  // absent ids: Present
    std::vector<std::int32_t> imageAsks;
    std::vector<std::int32_t> textAsks;
    std::shared_ptr<const Cutscene2DTextSource> texts;
    bool audioRunning = true;

private:
    // Images and sounds share this one status map by id. It is separate from the object maps, so
    // an id that was never added still reports Present although its lookup gives null.
    Cutscene2DFetch Status(std::int32_t id) const
    {
        auto it = status.find(id);
        return it == status.end() ? Cutscene2DFetch::Present : it->second;
    }
};

}  // namespace kor::ui::testing
