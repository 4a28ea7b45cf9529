/*
 * Stands in for the client side that message cards talk to, with answers set by the test and calls
 * kept for checking. FakeMessageCardSide gives away each ScriptedCardView but keeps a raw pointer
 * to it, so a test can go on steering the view after the caller owns it. Image answers are queued
 * in the view's `requests`, for instance as CannedImageRequest objects, and CardImageServices
 * turns any bytes into a CardTexture.
 */
#pragma once

#include "core/SharedPtr.h"
#include "ui/components/DrawContext.h"
#include "ui/components/MessageCardView.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kor::ui::testing {

// A card feed that follows a script of states, one per Step (the last one stays).
class ScriptedCardView final : public crm::View {
public:
    std::uint8_t GetState() const override { return state; }
    void Step() override
    {
        // Past the end nothing changes: with states {0, 1} a third Step leaves 1, and with an
        // empty script the state stays 255.
        if (next < states.size())
            state = states[next++];
    }
    void Update(std::int32_t event) override { events.push_back(event); }
    const crm::Card* GetCard() const override { return hasCard ? &card : nullptr; }
    // Moving the list out hands over each request once; the next call returns an empty list unless
    // the test has queued more.
    std::vector<std::unique_ptr<WebRequest>> TakeImageRequests() override { return std::move(requests); }
    bool BuildPollQuery(const std::string& feed, const std::string& serviceAddress, const std::string& serviceText,
                        crm::PlaceholderProvider& provider) override
    {
        // An empty feed is refused before the provider is asked. On either failure polledService
        // and polledText keep their earlier values.
        if (feed.empty() || !provider.ExpandUrl(polled, feed))
            return false;
        polledService = serviceAddress;
        polledText = serviceText;
        return true;
    }

    std::uint8_t state = 255;
    std::vector<std::uint8_t> states;
    std::size_t next = 0;
    bool hasCard = true;
    crm::Card card;
    std::vector<std::unique_ptr<WebRequest>> requests;
    std::vector<std::int32_t> events;
    std::string polled, polledService, polledText;
};

// A finished (state 1) or failed image answer.
class CannedImageRequest final : public WebRequest {
public:
    // The state is fixed here, as StartGet does nothing, so code that polls sees the answer at
    // once.
    explicit CannedImageRequest(bool done) : m_state(done ? 1 : 2) {}
    void SetProxy(const std::string&, const std::string&) override {}
    void StartGet(const std::string&) override {}
    std::int32_t GetState() const override { return m_state; }
    std::string_view GetContentType() const override { return "image/png"; }
    // Even a finished answer has no bytes. CreatePngTexture ignores its input, so a texture still
    // comes out.
    std::span<const std::uint8_t> GetBody() const override { return {}; }

private:
    std::int32_t m_state;
};

class CardTexture final : public ComponentTexture {
public:
    // The object's own address serves as the handle, so two live textures can be told apart.
    SpriteTexture GetTexture() const override { return {this, 32, 32}; }
};

class CardImageServices final : public WebImageServices {
public:
    std::unique_ptr<WebRequest> CreateRequest() override { return nullptr; }
    kor::shared_ptr<ComponentTexture> CreatePngTexture(std::span<const std::uint8_t>) override
    {
        return kor::shared_ptr<ComponentTexture>(new CardTexture());
    }
};

// The client as card views see it; the next view made is `nextView` when set.
class FakeMessageCardSide final : public MessageCardSide {
public:
    std::unique_ptr<crm::View> CreateCardView() override
    {
        auto view = std::make_unique<ScriptedCardView>();
        // Taken before ownership moves to the caller. It is valid only while that view lives, and
        // the next CreateCardView overwrites it.
        lastView = view.get();
        return view;
    }
    std::int64_t GetUserId() const override { return userId; }
    std::int64_t GetUserHash() const override { return userHash; }
    std::string GetDeviceId() const override { return deviceId; }
    IdentityHosts GetIdentityHosts() const override { return hosts; }
    void OpenUrl(const std::string& url) override { opened.push_back(url); }
    WebImageServices* GetWebImages() override { return &images; }
    InterfaceList* GetInterfaces() override { return interfaces; }
    // The height is the same for every text and width, which keeps layout results independent of
    // fonts.
    std::int32_t MeasureTextHeight(std::int32_t, std::string_view, std::int32_t) override { return bandHeight; }

    ScriptedCardView* lastView = nullptr;
    std::int64_t userId = 41;
    std::int64_t userHash = 9000;
    std::string deviceId = "dev 1";
    IdentityHosts hosts{{"cards.example"}, true};
    std::vector<std::string> opened;
    CardImageServices images;
    InterfaceList* interfaces = nullptr;
    std::int32_t bandHeight = 20;
};

}  // namespace kor::ui::testing
