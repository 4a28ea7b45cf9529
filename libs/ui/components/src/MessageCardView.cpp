/*
 * Shows a message card made of scaled images and text labels, and reports when it is seen or
 * clicked. Init hands the addresses to the view's poll query, after which UpdateInput steps the
 * feed once per call; when a step brings state 2 or 4, the images are decoded and the action's
 * endpoint is looked up among the decoded server targets. Draw paints in those two states from
 * rectangles that stay scaled until a size or a fraction changes. A click opens a link built from
 * the action or, where a target was found, fills m_serverAction and m_metaValues instead. Cards
 * take their side from one file-wide pointer, so registration has to come before creation.
 */
#include "ui/components/MessageCardView.h"

#include "core/io/ByteReader.h"
#include "core/text/UrlText.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/DrawContext.h"
#include "ui/components/FrameContext.h"
#include "ui/components/Graphic.h"
#include "ui/components/Interface.h"
#include "ui/components/InterfaceList.h"
#include "ui/components/Visuals.h"
#include "ui/components/src/ViewPixels.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace kor::crm {

// The plain form copies the address unchanged and reports success. CRMView::Provider has the form
// that fills in identity placeholders and can refuse.
bool PlaceholderProvider::ExpandUrl(std::string& out, std::string_view address)
{
    out.assign(address);
    return true;
}

// Gives callers a reference they can read without a null test: with no card it refers to one
// shared empty action. With a card it refers into that card, so it must not be kept once the card
// is gone.
const CardAction& View::GetCardAction() const
{
    static const CardAction kEmpty;
    const Card* card = GetCard();
    return card ? card->action : kEmpty;
}

}  // namespace kor::crm

namespace kor::ui {

namespace {

// Written by RegisterMessageCardClass and read by CreateCRMView for each new card. A card created
// while this is null gets no view, and its Init returns false.
MessageCardSide* g_messageCardSide = nullptr;

// The two states in which a card is drawn, can be clicked and has its images taken.
bool IsCardShown(std::uint8_t state) { return state == 2 || state == 4; }

// Replaces the first occurrence of placeholder in text; false when it is absent.
bool ReplaceFirst(std::string& text, std::string_view placeholder, std::string_view value)
{
    // One replacement is made and the inserted value is not searched again, so a value that
    // contains the placeholder does not expand a second time.
    const std::size_t at = text.find(placeholder);
    if (at == std::string::npos)
        return false;
    text.replace(at, placeholder.size(), value);
    return true;
}

bool IsUnreserved(unsigned char c)
{
    // The ranges are compared directly, so the result does not depend on the locale as isalnum
    // would. Bytes from 0x80 upwards fail the test and are escaped.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// A rectangle's fraction of a length, truncated; non-finite or huge fractions give 0 or clamp.
std::int32_t CardScaled(std::int32_t length, float fraction)
{
    // The product is formed in double because a float cannot hold every 32-bit length exactly. A
    // length of 333 and a fraction of 0.5 give 166.5, which becomes 166.
    return view_pixels::TruncSaturated(static_cast<double>(length) * static_cast<double>(fraction));
}

}  // namespace

// Decides whether an address may receive the player's identity. An https address needs a host
// equal to a listed one, so a subdomain has to be listed itself; a plain http address passes when
// loopback is allowed and the host is loopback. Text that does not parse is refused.
bool IsIdentityAddress(const MessageCardSide& side, std::string_view address)
{
    const std::optional<HttpUrl> url = ParseHttpUrl(address);
    if (!url)
        return false;
    const MessageCardSide::IdentityHosts allowed = side.GetIdentityHosts();
    return url->isHttps ? std::find(allowed.hosts.begin(), allowed.hosts.end(), url->host) != allowed.hosts.end()
                        : allowed.loopbackHttp && IsLoopbackHost(url->host);
}

// Works byte by byte, so a character of several UTF-8 bytes becomes several escapes: a space gives
// %20 and the bytes C3 A9 give %C3%A9.
std::string PercentEncode(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Plain char may be signed, and a negative value shifted right would index before kHex. As
        // unsigned, 0xE9 gives index 14 for E and index 9 for 9.
        const auto b = static_cast<unsigned char>(c);
        if (IsUnreserved(b)) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 15]);
        }
    }
    return out;
}

// Fills the endpoint's %name% placeholders from the meta entries in their order, the first
// occurrence for each entry. With an integer entry offer of 42, "id=%offer%" becomes "id=42". An
// entry whose placeholder is absent is skipped whatever its kind, while a placeholder that names
// an Other entry voids the link. An empty string means there is nothing to open.
std::string BuildCardLink(const crm::CardAction& action)
{
    std::string url = action.endpoint;
    std::string placeholder;
    for (const crm::CardMeta& meta : action.meta) {
        // The breaks in the switch leave the switch alone, so this test is what ends the loop
        // after an Other entry has cleared the link. It also covers an endpoint that was empty
        // from the start.
        if (url.empty())
            break;
        placeholder = "%" + meta.name + "%";
        const std::size_t at = url.find(placeholder);
        if (at == std::string::npos)
            continue;
        switch (meta.kind) {
        case crm::CardMeta::Kind::Integer:
            url.replace(at, placeholder.size(), std::to_string(meta.integer));
            break;
        case crm::CardMeta::Kind::Text:
            // Text is encoded so that a character such as & stays part of the value: "a&b" goes in
            // as "a%26b". Integers need no encoding.
            url.replace(at, placeholder.size(), PercentEncode(meta.text));
            break;
        case crm::CardMeta::Kind::Other:
            url.clear();
            break;
        }
    }
    // The finished text is parsed rather than the endpoint, because the substitutions may have
    // changed any part of it.
    if (url.empty() || !ParseHttpUrl(url))
        return {};
    return url;
}

CRMViewBase::CRMViewBase(MessageCardSide* side) : m_side(side)
{
    // Without a side there is no view, and Init, UpdateInput and Draw all test for that before
    // they use it.
    if (m_side)
        m_view = m_side->CreateCardView();
    // These style fields hold for all labels. DrawCard sets the shadow colour per draw, and
    // DrawLabel sets the font and alignment per label.
    m_labelStyle.colour = 0xffffff;
    m_labelStyle.alpha = 255;
    m_labelStyle.flags = TextStyle::kShadow;
    m_labelStyle.hasShadowColour = true;
}

CRMViewBase::~CRMViewBase() = default;

// Empty arguments fall back to the stored texts, and a hideMode of -1 keeps the stored mode. The
// query is built first and the members change after it succeeds, so a false result leaves the
// running card untouched. On success the results of the previous card, its images and its server
// target, are dropped.
bool CRMViewBase::Init(const std::string& feed, const std::string& serviceAddress, const std::string& serviceText,
                       std::int32_t hideMode)
{
    // A feed that does not open leaves the stored texts as they were.
    const std::string& useFeed = feed.empty() ? m_feedAddress : feed;
    const std::string& useAddress = serviceAddress.empty() ? m_serviceAddress : serviceAddress;
    const std::string& useText = serviceText.empty() ? m_serviceText : serviceText;
    if (!m_view || !m_view->BuildPollQuery(useFeed, useAddress, useText, GetPlaceholderProvider()))
        return false;
    if (!feed.empty())
        m_feedAddress = feed;
    if (!serviceAddress.empty())
        m_serviceAddress = serviceAddress;
    if (!serviceText.empty())
        m_serviceText = serviceText;
    if (hideMode != -1)
        m_hideMode = static_cast<std::uint8_t>(hideMode);
    m_serverAction = false;
    m_targetId = 0;
    m_targetFound = false;
    m_images.clear();
    m_metaValues = {};
    m_lastState = 255;
    return true;
}

// Applies the same test as the provider does before it puts identity values into an address.
// Without a side it refuses.
bool CRMViewBase::AcceptsAddress(std::string_view address) const
{
    return m_side && IsIdentityAddress(*m_side, address);
}

void CRMViewBase::UpdateInput(const FrameContext& frame, std::int32_t x, std::int32_t y, bool pressed, bool, bool,
                              bool)
{
    // Cleared before anything else, so a click lasts for one update; OnClick may set it again
    // later in this same call.
    m_clicked = false;
    if (!m_view)
        return;
    // Only a press needs the pointer and the box after the feed's step: the common tick keeps
    // nothing else alive across the feed's calls.
    if (pressed) {
        UpdatePressed(frame, x, y);
        return;
    }
    StepFeed();
}

// Steps the feed and returns the state after the step. The state is read on both sides of Step, so
// OnStateChanged runs at most once per call and for a change made by Step itself. Needs a non-null
// m_view, which UpdateInput has tested. From the second call on, m_lastState holds the state from
// before the step.
inline std::uint8_t CRMViewBase::StepFeed()
{
    const std::uint8_t before = m_view->GetState();
    if (m_stateSeen)
        m_lastState = before;
    m_stateSeen = true;
    m_view->Step();
    const std::uint8_t state = m_view->GetState();
    if (state != before)
        OnStateChanged(state);
    return state;
}

void CRMViewBase::OnStateChanged(std::uint8_t state)
{
    // A match in m_serverTargets decides what OnClick does later: with m_targetFound set, the
    // click becomes a server action and no link is opened.
    if (IsCardShown(state)) {
        TakeImages();
        const auto found = m_serverTargets.find(m_view->GetCardAction().endpoint);
        if (found != m_serverTargets.end()) {
            m_targetId = found->second;
            m_targetFound = true;
        }
    }
    // State 4 meets both tests, so its images are taken before the hide mode applies. State 2
    // shows the card without touching the hide mode.
    if (state >= 3 && state <= 6)
        ApplyHideMode();
}

// Steps the feed first, so the press is tested against the card as it stands after the step. The
// click box is a fraction of the view: with x 10, width 200, bounds.x 0.25 and bounds.w 0.5 it
// runs from 60 to 160, both edges included.
void CRMViewBase::UpdatePressed(const FrameContext& frame, std::int32_t x, std::int32_t y)
{
    const std::uint8_t state = StepFeed();
    if (!IsEnabled() || !IsCardShown(state))
        return;
    const crm::CardRect& bounds = m_view->GetCardAction().clickBounds;
    const float left = static_cast<float>(x) + static_cast<float>(m_width) * bounds.x;
    const float right = static_cast<float>(x) + static_cast<float>(m_width) * (bounds.x + bounds.w);
    const float top = static_cast<float>(y) + static_cast<float>(m_height) * bounds.y;
    const float bottom = static_cast<float>(y) + static_cast<float>(m_height) * (bounds.y + bounds.h);
    // Written as a negated "inside" test so that a coordinate that is not a number counts as
    // outside.
    if (!(frame.pointerX >= left && frame.pointerX <= right && frame.pointerY >= top && frame.pointerY <= bottom))
        return;
    OnClick();
}

// The click event goes out once, guarded by m_clickReported, while m_clicked is set for each
// accepted click. With a server target, the first three integer entries go to m_metaValues in
// order, so 5 and 7 give {5, 7, 0}. A fourth integer, or a non-integer entry not named user_id,
// makes m_serverAction false.
void CRMViewBase::OnClick()
{
    if (!m_clickReported) {
        m_view->Update(crm::View::kClick);
        m_clickReported = true;
    }
    m_clicked = true;
    // Fetched after Update, so that the reference is not held across that call.
    const crm::CardAction& action = m_view->GetCardAction();
    if (!m_targetFound) {
        const std::string url = BuildCardLink(action);
        if (!url.empty() && m_side)
            m_side->OpenUrl(url);
        return;
    }
    m_serverAction = true;
    m_metaValues = {};
    int integers = 0;
    for (const crm::CardMeta& meta : action.meta) {
        if (meta.kind == crm::CardMeta::Kind::Integer) {
            if (integers < 3)
                m_metaValues[static_cast<std::size_t>(integers)] = static_cast<std::int32_t>(meta.integer);
            // Counting goes on past three so that the test after the loop notices a fourth
            // integer.
            ++integers;
        } else if (meta.name != "user_id") {
            m_serverAction = false;
        }
    }
    if (integers > 3)
        m_serverAction = false;
}

// Keeps one slot per request in request order, because DrawCard pairs slot i with imageRects[i];
// leaving out a failed image would shift the later ones into wrong rectangles. Without image
// services the slots are all empty and the labels are drawn alone.
void CRMViewBase::TakeImages()
{
    auto requests = m_view->TakeImageRequests();
    m_images.clear();
    m_images.reserve(requests.size());
    WebImageServices* services = m_side ? m_side->GetWebImages() : nullptr;
    // A request that failed or did not finish leaves its slot empty; dropping it abandons it.
    for (const auto& request : requests)
        m_images.push_back(services ? WebImage::DecodeResponse(*services, request.get())
                                    : kor::shared_ptr<ComponentTexture>());
}

// When a service address, a service text and a label are present, the first label takes a measured
// band across the top, and the images and other labels are scaled into the height below it. With
// height 300 and a band of 40, a fraction of 0.5 lies 130 below the band. Images are drawn before
// labels, so text lies on top.
inline void CRMViewBase::DrawCard(DrawContext& context, const crm::Card& card, std::int32_t x, std::int32_t y)
{
    std::int32_t band = 0;
    std::int32_t bandFont = -1;
    const bool topBand = !m_serviceAddress.empty() && !m_serviceText.empty() && !card.labels.empty();
    if (topBand) {
        bandFont = FontOf(card.labels[0].fontIndex);
        // A negative font leaves the band at 0. The first label is then skipped further down
        // rather than drawn as an ordinary one.
        if (bandFont >= 0 && m_side)
            band = std::max(0, m_side->MeasureTextHeight(bandFont, card.labels[0].text, m_width));
    }
    const std::int32_t contentHeight = std::max(0, m_height - band);
    const std::int32_t top = y + band;
    if (contentHeight == 0)
        return;
    // Packs the colour into the upper 24 bits and alpha into the low 8: 0x00FF00 with alpha 128
    // gives 0x00FF0080.
    const std::uint32_t colour = m_colour << 8 | m_alpha;
    const std::size_t images = std::min(m_images.size(), card.imageRects.size());
    const std::size_t labelCount = card.labels.size();
    // Other lengths scale every rectangle again; a card with more rectangles makes room first.
    if (m_scaledWidth != m_width || m_scaledHeight != contentHeight ||
        m_scaled.size() < images + labelCount) [[unlikely]]
        Relayout(card, images, contentHeight);
    // Taken after Relayout, whose resize may move the vector's storage.
    ScaledRect* const scaled = m_scaled.data();
    if (InterfaceCanvas* canvas = context.canvas) {
        for (std::size_t i = 0; i < images; ++i) {
            const ComponentTexture* image = m_images[i].Get();
            if (!image)
                continue;
            const ScaledRect& r = Scaled(scaled[i], card.imageRects[i], contentHeight);
            canvas->DrawStretched(static_cast<float>(x + r.x), static_cast<float>(top + r.y), static_cast<float>(r.w),
                                  static_cast<float>(r.h), colour, 0.0f, 0.0f, 1.0f, 1.0f, image->GetTexture(), 0.0f,
                                  0.0f, 0.0f);
        }
    }
    InterfaceTextDrawer* text = context.text;
    if (!text || labelCount == 0)
        return;
    m_labelStyle.shadowColour = m_alpha;
    const crm::CardLabel* label = card.labels.data();
    const crm::CardLabel* const end = label + labelCount;
    // Label slots follow the image slots, as Relayout fills them. If the image count changes while
    // the size stays the same, a slot may hold another rectangle's result; Scaled notices the
    // differing fractions and scales again.
    ScaledRect* slot = scaled + images;
    // Each label's box is read after the text side's font check, not carried across that call.
    if (topBand) {
        // The first label fills the band, across the view's width.
        if (bandFont >= 0 && text->IsFontReady(bandFont)) {
            const ScaledRect& r = Scaled(*slot, label->rect, contentHeight);
            DrawLabel(*text, *label, bandFont, colour, x + r.x, y, r.w, band);
        }
        // Moves on even when the font was not ready, so the loop below does not draw the band's
        // label a second time inside the content.
        ++label;
        ++slot;
    }
    for (; label != end; ++label, ++slot) {
        const std::int32_t font = FontOf(label->fontIndex);
        if (font < 0 || !text->IsFontReady(font))
            continue;
        const ScaledRect& r = Scaled(*slot, label->rect, contentHeight);
        DrawLabel(*text, *label, font, colour, x + r.x, top + r.y, r.w, r.h);
    }
}

inline void CRMViewBase::DrawLabel(InterfaceTextDrawer& text, const crm::CardLabel& label, std::int32_t font,
                                   std::uint32_t colour, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h)
{
    m_labelStyle.fontId = font;
    m_labelStyle.alignHorizontal = label.alignHorizontal;
    m_labelStyle.alignVertical = label.alignVertical;
    text.DrawTextInBox(m_labelStyle, label.text, colour, x, y, w, h, m_labelLines);
}

// An alpha of 0 counts as not shown, so it sends no impression. The card is fetched after the
// impression report, so its pointer is not held across that call.
void CRMViewBase::Draw(DrawContext* context, std::int32_t x, std::int32_t y, float)
{
    if (!context || !m_view || m_alpha == 0 || !IsCardShown(m_view->GetState()))
        return;
    if (!m_impressionReported)
        ReportImpression();
    if (const crm::Card* card = m_view->GetCard())
        DrawCard(*context, *card, x, y);
}

void CRMViewBase::ReportImpression()
{
    m_view->Update(crm::View::kImpression);
    m_impressionReported = true;
}

// The vector grows but does not shrink here, so a smaller card leaves unused slots at its end. The
// height is the content height without the band, and it is stored with the width so that DrawCard
// can tell when both still hold.
void CRMViewBase::Relayout(const crm::Card& card, std::size_t images, std::int32_t height)
{
    const std::size_t labelCount = card.labels.size();
    if (m_scaled.size() < images + labelCount)
        m_scaled.resize(images + labelCount);
    m_scaledWidth = m_width;
    m_scaledHeight = height;
    for (std::size_t i = 0; i < images; ++i)
        Rescale(m_scaled[i], card.imageRects[i], m_width, height);
    for (std::size_t i = 0; i < labelCount; ++i)
        Rescale(m_scaled[images + i], card.labels[i].rect, m_width, height);
}

// Compares the fractions stored in the slot with the card's present ones, so a changed rectangle
// is rescaled alone. The height must be the one given to Relayout, and the returned reference
// lasts until m_scaled is resized.
const CRMViewBase::ScaledRect& CRMViewBase::Scaled(ScaledRect& scaled, const crm::CardRect& rect, std::int32_t height)
{
    // Compared bit for bit: a fraction that is not a number still matches itself.
    if (std::memcmp(&scaled.from, &rect, sizeof rect) != 0) [[unlikely]]
        Rescale(scaled, rect, m_width, height);
    return scaled;
}

void CRMViewBase::Rescale(ScaledRect& scaled, const crm::CardRect& rect, std::int32_t width, std::int32_t height)
{
    // Stored beside the results because Scaled compares against it. A width of 400 and a height of
    // 200 turn {0.25, 0.25, 0.5, 0.5} into {100, 50, 200, 100}.
    scaled.from = rect;
    scaled.x = CardScaled(width, rect.x);
    scaled.y = CardScaled(height, rect.y);
    scaled.w = CardScaled(width, rect.w);
    scaled.h = CardScaled(height, rect.h);
}

// The reads follow the stream's order and cannot be rearranged. Endpoint names come first and
// their ids later, paired by index: names a and b with ids 7, 8 and 9 give a 7 and b 8. The
// surplus id is still read, to keep the reader in place. The loops stop once the reader has
// failed, so a bad count does not run on. The service texts are present from version 11.
void CRMViewBase::Decode(io::ByteReader& reader, int version)
{
    SetActive(reader.ReadUInt8() == 1);
    const std::uint16_t fonts = reader.ReadUInt16();
    m_availableFonts.clear();
    for (std::uint16_t i = 0; i < fonts && !reader.HasFailed(); ++i)
        m_availableFonts.push_back(reader.ReadInt32());
    reader.ReadString(m_feedAddress);
    m_hideMode = reader.ReadUInt8();
    const std::uint16_t nameCount = reader.ReadUInt16();
    std::vector<std::string> names;
    for (std::uint16_t i = 0; i < nameCount && !reader.HasFailed(); ++i)
        reader.ReadString(names.emplace_back());
    const std::uint16_t idCount = reader.ReadUInt16();
    m_serverTargets.clear();
    for (std::uint16_t i = 0; i < idCount && !reader.HasFailed(); ++i) {
        const std::int32_t id = reader.ReadInt32();
        // The failure test comes after the read, so a value from a failed read is not stored. A
        // repeated name keeps its last id.
        if (i < names.size() && !reader.HasFailed())
            m_serverTargets[names[i]] = id;
    }
    if (version >= 11) {
        reader.ReadString(m_serviceAddress);
        reader.ReadString(m_serviceText);
    }
}

CRMView::CRMView(MessageCardSide* side) : CRMViewBase(side), m_provider(side) {}

// Mode 1 hides this component, mode 2 hides its parent, and other modes do nothing. OnStateChanged
// calls it on entering states 3 to 6.
void CRMView::ApplyHideMode()
{
    if (m_hideMode != 1 && m_hideMode != 2)
        return;
    InterfaceList* interfaces = m_side ? m_side->GetInterfaces() : nullptr;
    if (!interfaces)
        return;
    const kor::shared_ptr<Interface> owner = interfaces->GetInterface(m_interfaceId);
    if (!owner)
        return;
    if (m_hideMode == 1) {
        owner->SetComponentHidden(*this, 1);
        return;
    }
    // The parent is held weakly and may be gone, in which case nothing is hidden.
    if (const kor::shared_ptr<Component> parent = m_parent.Lock())
        owner->SetComponentHidden(*parent, 1);
}

// Clears the text on failure, so that a partly expanded address, which may already hold the user
// id, does not reach the caller.
bool CRMView::Provider::ExpandUrl(std::string& out, std::string_view address)
{
    if (Expand(out, address))
        return true;
    out.clear();
    return false;
}

// An address without placeholders passes unchanged, with no side and no host test. Otherwise the
// unexpanded address must pass IsIdentityAddress before any value is fetched. An id or hash of -1
// makes the expansion fail. With id 42, "u=%userid%" becomes "u=42".
bool CRMView::Provider::Expand(std::string& out, std::string_view address)
{
    out.assign(address);
    static constexpr std::string_view kUserId = "%userid%";
    static constexpr std::string_view kUserHash = "%userhash%";
    static constexpr std::string_view kDeviceId = "%deviceid%";
    // The three searches run before any replacement, so inserted text cannot ask for a further
    // value.
    const bool needsId = out.find(kUserId) != std::string::npos;
    const bool needsHash = out.find(kUserHash) != std::string::npos;
    const bool needsDevice = out.find(kDeviceId) != std::string::npos;
    if (!needsId && !needsHash && !needsDevice)
        return true;
    if (!m_side)
        return false;
    // The player's identity goes only to the card service over https (loopback http in tests).
    if (!IsIdentityAddress(*m_side, address))
        return false;
    if (needsId) {
        const std::int64_t id = m_side->GetUserId();
        if (id == -1)
            return false;
        ReplaceFirst(out, kUserId, std::to_string(id));
    }
    if (needsHash) {
        const std::int64_t hash = m_side->GetUserHash();
        if (hash == -1)
            return false;
        // Printed as unsigned, so a stored -2 reads 18446744073709551614 and no minus sign
        // appears.
        ReplaceFirst(out, kUserHash, std::to_string(static_cast<std::uint64_t>(hash)));
    }
    if (needsDevice)
        ReplaceFirst(out, kDeviceId, PercentEncode(m_side->GetDeviceId()));
    return true;
}

// Gives the id as it is, without the percent-encoding that Expand applies inside an address.
void CRMView::Provider::GetDeviceId(std::string& out) { out = m_side ? m_side->GetDeviceId() : std::string(); }

void CRMView::Provider::GetUserHash(std::string& out)
{
    out = m_side ? std::to_string(static_cast<std::uint64_t>(m_side->GetUserHash())) : std::string();
}

kor::shared_ptr<Component> CreateCRMView(const ComponentEnvironment&)
{
    return kor::shared_ptr<Component>(new CRMView(g_messageCardSide));
}

// The pointer is stored before the class is registered, so a card created straight afterwards sees
// it. Cards keep it as a plain pointer, so the side has to outlive them.
void RegisterMessageCardClass(MessageCardSide* side)
{
    g_messageCardSide = side;
    RegisterComponentClass(26, &CreateCRMView);
}

}  // namespace kor::ui
