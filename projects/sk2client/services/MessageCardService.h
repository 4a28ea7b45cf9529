#pragma once

#include "sk2client/web/CardSession.h"
#include "sk2client/web/MessageFeed.h"
#include "sk2client/web/WebCall.h"

#include "ui/components/MessageCardView.h"
#include "ui/drawing/ProgramWebImages.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kor {

namespace graphics {
struct FontMetrics;
}
namespace ui {
class InterfaceList;
}

// The height of text laid out in a font across width (no wrapping at 0 or less): (lines - 1) x the
// line height + the font's ascent and descent, one line at least.
std::int32_t MeasureCardText(const graphics::FontMetrics& metrics, std::string_view text, std::int32_t width);

// What the card views read of the signed-in player and the client; the login manager part gives it
// while it lives.
class CardIdentitySource {
public:
    virtual ~CardIdentitySource() = default;
    // -1 when missing.
    virtual std::int64_t GetCardUserId() const = 0;
    virtual std::int64_t GetCardUserHash() const = 0;
    virtual std::string GetCardDeviceId() const = 0;
    // The hosts of the game's own services and of its server directory.
    virtual std::vector<std::string> GetCardHosts() const = 0;
    virtual bool OpenCardUrl(const std::string& url) = 0;
    virtual ui::InterfaceList* GetCardInterfaces() = 0;
};

// The message-card service of the process: one feed and one events session that every card view
// shares, and the side that card views are made with. It outlives the parts (views go with the
// interface manager, after the login manager), so it is made once and kept. Main thread.
class MessageCardService final : public ui::MessageCardSide {
public:
    static MessageCardService& Get();

    void SetSource(CardIdentitySource* source) { m_source = source; }
    crm::MessageFeed& GetFeed() { return m_feed; }
    crm::Session& GetSession() { return m_session; }
    // https to a host of the game's services, or http to this machine.
    bool IsAllowedAddress(const std::string& url) const;

    // ui::MessageCardSide.
    std::unique_ptr<crm::View> CreateCardView() override;
    std::int64_t GetUserId() const override { return m_source ? m_source->GetCardUserId() : -1; }
    std::int64_t GetUserHash() const override { return m_source ? m_source->GetCardUserHash() : -1; }
    std::string GetDeviceId() const override { return m_source ? m_source->GetCardDeviceId() : std::string(); }
    IdentityHosts GetIdentityHosts() const override;
    void OpenUrl(const std::string& url) override;
    // The card images' textures on the render device; none without one.
    ui::WebImageServices* GetWebImages() override;
    ui::InterfaceList* GetInterfaces() override { return m_source ? m_source->GetCardInterfaces() : nullptr; }
    // With the program's fonts; -1 while the font is not loaded.
    std::int32_t MeasureTextHeight(std::int32_t fontId, std::string_view text, std::int32_t width) override;

private:
    MessageCardService();

    std::unique_ptr<auth::WebTransport> m_transport;
    ui::ProgramWebImages m_images;
    crm::MessageFeed m_feed;
    crm::Session m_session;
    CardIdentitySource* m_source = nullptr;
};

}  // namespace kor
