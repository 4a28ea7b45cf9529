#pragma once

#include "core/SharedPtr.h"
#include "ui/components/Component.h"
#include "ui/components/Visuals.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kor::ui {
class ComponentTexture;
struct ComponentEnvironment;
class InterfaceList;
class InterfaceTextDrawer;
class WebImageServices;
class WebRequest;
}  // namespace kor::ui

// The message-card service as a card view sees it: the feed of one view, its state and its card.
namespace kor::crm {

// Fills the identity placeholders of the service's addresses.
class PlaceholderProvider {
public:
    virtual ~PlaceholderProvider() = default;
    // out := address with its placeholders filled; false (out empty) when a value it needs is
    // missing or the address may not carry it.
    virtual bool ExpandUrl(std::string& out, std::string_view address);
    virtual void GetDeviceId(std::string& out) { out.clear(); }
    virtual void GetUserHash(std::string& out) { out.clear(); }
};

// One meta entry of a card's action.
struct CardMeta {
    enum class Kind : std::uint8_t { Integer, Text, Other };
    std::string name;
    Kind kind = Kind::Other;
    std::int64_t integer = 0;
    std::string text;
};

// A relative rectangle of the card view (fractions of its width and height).
struct CardRect {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
};

struct CardAction {
    std::string endpoint;
    std::vector<CardMeta> meta;
    CardRect clickBounds{0.0f, 0.0f, 1.0f, 1.0f};
};

struct CardLabel {
    std::string text;
    std::int32_t fontIndex = 0;  // into the view's available fonts
    CardRect rect;
    std::uint8_t alignHorizontal = 0;
    std::uint8_t alignVertical = 0;
};

struct Card {
    std::vector<CardRect> imageRects;  // one per image, in the card's image order
    std::vector<CardLabel> labels;
    CardAction action;
};

// The feed of one card view. States: 255 not started, 2 and 4 a card is shown, 3 to 6 the feed
// ended (failed, dismissed, ...). Main thread.
class View {
public:
    enum Event : std::int32_t { kImpression = 0, kClick = 1 };

    virtual ~View() = default;
    virtual std::uint8_t GetState() const = 0;
    // The per-frame step of the feed.
    virtual void Step() = 0;
    // Reports an event about the current card.
    virtual void Update(std::int32_t event) = 0;
    // The current card, or null.
    virtual const Card* GetCard() const = 0;
    // The image requests of the card shown last, in the card's image order; taken by the view.
    virtual std::vector<std::unique_ptr<ui::WebRequest>> TakeImageRequests() = 0;
    // Opens the feed; false when it cannot be opened (no address, a placeholder not filled).
    virtual bool BuildPollQuery(const std::string& feed, const std::string& serviceAddress,
                                const std::string& serviceText, PlaceholderProvider& provider) = 0;
    // The current card's action, or the empty one (click bounds 0, 0, 1, 1).
    const CardAction& GetCardAction() const;
};

}  // namespace kor::crm

namespace kor::ui {

// What card views need of the client. Main thread.
class MessageCardSide {
public:
    // The hosts to which an address may carry the player's identity: https to one of hosts, or
    // http to a loopback host when loopbackHttp is set (tests).
    struct IdentityHosts {
        std::vector<std::string> hosts;
        bool loopbackHttp = false;
    };

    virtual ~MessageCardSide() = default;
    virtual std::unique_ptr<crm::View> CreateCardView() = 0;
    // -1 when missing.
    virtual std::int64_t GetUserId() const = 0;
    virtual std::int64_t GetUserHash() const = 0;
    virtual std::string GetDeviceId() const = 0;
    virtual IdentityHosts GetIdentityHosts() const = 0;
    // Hands a checked address to the desktop's opener as one argument.
    virtual void OpenUrl(const std::string& url) = 0;
    virtual WebImageServices* GetWebImages() = 0;
    virtual InterfaceList* GetInterfaces() = 0;
    // Height of text laid out in fontId across width: (lines - 1) x line height + the font's two
    // margins; -1 when the font is not loaded.
    virtual std::int32_t MeasureTextHeight(std::int32_t fontId, std::string_view text, std::int32_t width) = 0;
};

// The link a card opens: the endpoint with each meta entry's "%name%" (first occurrence) filled,
// integers in decimal and texts percent-encoded; empty when an entry of another kind names a
// placeholder there, or when the result is not an address ParseHttpUrl accepts.
std::string BuildCardLink(const crm::CardAction& action);

// Whether address may carry the player's identity: https to one of the side's hosts, or http to a
// loopback host where the side allows it.
bool IsIdentityAddress(const MessageCardSide& side, std::string_view address);

// Percent-encodes every byte but letters, digits and "-", ".", "_", "~".
std::string PercentEncode(std::string_view text);

// The card view of the base class: its fields and algorithms; placeholders and hiding abstract.
class CRMViewBase : public Component {
public:
    static constexpr std::uint8_t kTypeCode = 18;

    explicit CRMViewBase(MessageCardSide* side);
    ~CRMViewBase() override;

    std::uint8_t GetType() const override { return kTypeCode; }
    void UpdateInput(const FrameContext& frame, std::int32_t x, std::int32_t y, bool pressed, bool held,
                     bool hovered, bool lastTick) override;
    void Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds) override;
    // Record (big-endian): uint8 active, uint16 n + n int32 fonts, string feed address, uint8 hide
    // mode, uint16 m + m string target names, uint16 k + k int32 target ids (ids past the names are
    // ignored); version 11 and later: string service address, string service text.
    void Decode(io::ByteReader& reader, int version) override;
    virtual crm::PlaceholderProvider& GetPlaceholderProvider() = 0;
    virtual void ApplyHideMode() = 0;

    // Opens the feed; an empty text keeps the stored one, a hide mode of -1 keeps the stored one. A
    // feed that does not open changes nothing.
    bool Init(const std::string& feed, const std::string& serviceAddress, const std::string& serviceText,
              std::int32_t hideMode);
    // Whether an address that content gives may be used: one that could carry the player's identity.
    bool AcceptsAddress(std::string_view address) const;
    crm::View* GetCardView() const { return m_view.get(); }

    std::unordered_map<std::string, std::int32_t> m_serverTargets;
    std::vector<std::int32_t> m_availableFonts;
    std::uint8_t m_hideMode = 0;
    std::string m_feedAddress;
    std::string m_serviceAddress;
    std::string m_serviceText;
    std::vector<kor::shared_ptr<ComponentTexture>> m_images;
    std::int32_t m_targetId = 0;
    bool m_targetFound = false;
    std::array<std::int32_t, 3> m_metaValues{};
    std::uint8_t m_lastState = 255;
    bool m_stateSeen = false;
    bool m_serverAction = false;
    bool m_clicked = false;
    bool m_impressionReported = false;
    bool m_clickReported = false;

protected:
    MessageCardSide* m_side;

private:
    // A card rectangle in the view's pixels with the fractions it was scaled from. A card keeps its
    // rectangles from one draw to the next, so each is scaled again only when its fractions change,
    // and all of them when the lengths they scale change.
    struct ScaledRect {
        crm::CardRect from;
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t w = 0;
        std::int32_t h = 0;
    };

    // The feed's step and what a change of its state brings; answers the new state.
    std::uint8_t StepFeed();
    [[gnu::noinline]] void OnStateChanged(std::uint8_t state);
    [[gnu::noinline]] void UpdatePressed(const FrameContext& frame, std::int32_t x, std::int32_t y);
    void TakeImages();
    void OnClick();
    [[gnu::noinline]] void ReportImpression();
    // Draw's body once a card is shown, kept in Draw's frame.
    [[gnu::always_inline]] void DrawCard(DrawContext& context, const crm::Card& card, std::int32_t x, std::int32_t y);
    // Draws label in font, a ready one, in the box x, y, w, h.
    [[gnu::always_inline]] void DrawLabel(InterfaceTextDrawer& text, const crm::CardLabel& label, std::int32_t font,
                                          std::uint32_t colour, std::int32_t x, std::int32_t y, std::int32_t w,
                                          std::int32_t h);
    // The font id of an index into the available fonts; -1 outside them.
    std::int32_t FontOf(std::int32_t index) const
    {
        return index >= 0 && static_cast<std::size_t>(index) < m_availableFonts.size()
                   ? m_availableFonts[static_cast<std::size_t>(index)]
                   : -1;
    }
    [[gnu::noinline]] void Relayout(const crm::Card& card, std::size_t images, std::int32_t height);
    const ScaledRect& Scaled(ScaledRect& scaled, const crm::CardRect& rect, std::int32_t height);
    [[gnu::noinline]] static void Rescale(ScaledRect& scaled, const crm::CardRect& rect, std::int32_t width,
                                          std::int32_t height);

    std::unique_ptr<crm::View> m_view;
    // The images' rectangles, then the labels', scaled to m_scaledWidth x m_scaledHeight.
    std::vector<ScaledRect> m_scaled;
    std::int32_t m_scaledWidth = -1;
    std::int32_t m_scaledHeight = -1;
    // The labels' look: white with a shadow; font, alignment and shadow alpha set per draw.
    TextStyle m_labelStyle;
    // The labels' line limit (none: as many as the box holds). Kept here rather than made per draw:
    // a fresh empty optional is a one-byte store that the argument's eight-byte copy reads straight
    // back, which stalls every label.
    std::optional<std::int32_t> m_labelLines;
};

// The class made for type byte 26: the base with the client's placeholder provider.
class CRMView final : public CRMViewBase {
public:
    explicit CRMView(MessageCardSide* side);
    crm::PlaceholderProvider& GetPlaceholderProvider() override { return m_provider; }
    // Mode 1 hides the view, mode 2 its parent while it lives, through the view's interface.
    void ApplyHideMode() override;

private:
    // "%userid%", "%userhash%" and "%deviceid%" (first occurrence each), percent-encoded, and only
    // into an https address whose host the client allows (loopback http in tests).
    class Provider final : public crm::PlaceholderProvider {
    public:
        explicit Provider(MessageCardSide* side) : m_side(side) {}
        bool ExpandUrl(std::string& out, std::string_view address) override;
        void GetDeviceId(std::string& out) override;
        void GetUserHash(std::string& out) override;

    private:
        bool Expand(std::string& out, std::string_view address);

        MessageCardSide* m_side;
    };

    Provider m_provider;
};

kor::shared_ptr<Component> CreateCRMView(const ComponentEnvironment& environment);
void RegisterMessageCardClass(MessageCardSide* side);

}  // namespace kor::ui
