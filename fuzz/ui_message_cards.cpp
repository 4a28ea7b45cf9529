// Feeds arbitrary bytes to the message-card view: its definition record (the first byte picks the
// version), then a card action (endpoint and meta entries) whose link is built, and a feed address
// whose identity placeholders are filled. Checks what must hold for any input: a built link is empty
// or an address ParseHttpUrl accepts, with no byte outside the printable range; a filled feed
// address keeps the host of the address it came from, and an address carrying the identity is https
// to the allowed host.
#include "FuzzCheck.h"
#include "core/io/ByteReader.h"
#include "core/text/UrlText.h"
#include "ui/components/MessageCardView.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace kor;

using kor::fuzz::Check;

class NullCardSide final : public ui::MessageCardSide {
public:
    std::unique_ptr<crm::View> CreateCardView() override { return nullptr; }
    std::int64_t GetUserId() const override { return 1234; }
    std::int64_t GetUserHash() const override { return 99; }
    std::string GetDeviceId() const override { return "d e/v@"; }
    IdentityHosts GetIdentityHosts() const override { return {{"cards.example"}, false}; }
    void OpenUrl(const std::string&) override {}
    ui::WebImageServices* GetWebImages() override { return nullptr; }
    ui::InterfaceList* GetInterfaces() override { return nullptr; }
    std::int32_t MeasureTextHeight(std::int32_t, std::string_view, std::int32_t) override { return 0; }
};

// The next zero-terminated piece of the input (the rest when no zero follows).
std::string_view NextPiece(std::string_view& rest)
{
    const std::size_t end = rest.find('\0');
    const std::string_view piece = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return piece;
}

bool IsPrintable(std::string_view text)
{
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7F)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    NullCardSide side;
    ui::CRMView view(&side);
    io::ByteReader reader(data + 1, size - 1);
    view.Decode(reader, data[0] & 1 ? 11 : 10);

    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    crm::CardAction action;
    action.endpoint = std::string(NextPiece(rest));
    while (!rest.empty()) {
        crm::CardMeta& meta = action.meta.emplace_back();
        meta.kind = static_cast<crm::CardMeta::Kind>(static_cast<unsigned char>(rest[0]) % 3);
        rest.remove_prefix(1);
        meta.name = std::string(NextPiece(rest));
        meta.text = std::string(NextPiece(rest));
        meta.integer = static_cast<std::int64_t>(meta.text.size()) - 3;
    }
    const std::string link = ui::BuildCardLink(action);
    Check(link.empty() || (ParseHttpUrl(link).has_value() && IsPrintable(link)));

    std::string expanded;
    const std::string_view feed = action.endpoint;
    if (view.GetPlaceholderProvider().ExpandUrl(expanded, feed) && expanded != feed) {
        const auto before = ParseHttpUrl(feed);
        const auto after = ParseHttpUrl(expanded);
        Check(before && after && before->isHttps && before->host == "cards.example" && after->host == before->host);
    }
    return 0;
}
