/*
 * Turns an account name into a website page opened in the browser, by way of two web calls
 * advanced from Step. Start launches the first call, whose answer gives two words; these join two
 * random words as the XTEA key, and the second call carries that key under RSA and the name under
 * XTEA. The key stays in the object until the second answer arrives, because the page address
 * comes back enciphered under it. At most one of the two calls is pending, and the one that exists
 * tells Step which stage is running. Every failure ends in kFailed, which stays until Reset or a
 * Start with another name.
 */
#include "sk2client/web/AccountAppeal.h"

#include "sk2client/login/LoginBlock.h"

#include "core/crypto/Base64.h"
#include "core/io/ByteWriter.h"
#include "core/log/Logger.h"
#include "core/text/UrlText.h"
#include "hal/platform/CredentialStore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kor::game {
namespace {

constexpr const char* kAppealPath = "m=accountappeal/login.ws";
constexpr std::uint8_t kMessageVersion = 2;
constexpr std::uint8_t kBlockMark = 10;
// 1 mark byte, 4 random words, 4 key words, 2 zero words and 4 random words: 1 + 16 + 16 + 8 + 16
// = 57. The writer is fixed to this size, so a change to the layout must change the number too.
constexpr std::size_t kFirstBlockBytes = 57;
// 1 mark byte, 3 random words, 3 filler words, a 2-byte filler, 24 uid bytes and 2 random words: 1
// + 12 + 12 + 2 + 24 + 8 = 59.
constexpr std::size_t kSecondBlockBytes = 59;
// Room for the RSA step's output of a key of up to 2,048 bits.
constexpr std::size_t kRsaRoom = 3 + 256;

bool IsSuccess(const auth::WebAnswer& answer) { return answer.status >= 200 && answer.status < 300; }

// The plain block's RSA form (its u16 length, the zero byte and c) appended as "length byte, bytes";
// false when the key refuses it or the form is too long for its length byte.
bool AppendRsaBlock(io::ByteWriter& out, std::span<const std::uint8_t> plain, const net::RsaPublicKey& key)
{
    net::Buffer rsa(plain.size() + kRsaRoom);
    rsa.Assign(plain);
    // The encryption takes no length, so the position has to stand at the end of the plain bytes
    // first. Afterwards the position gives the size of the result; for a 1,024-bit key that is at
    // most 2 + 1 + 128 = 131, which fits the length byte.
    rsa.SetPosition(plain.size());
    const bool encrypted = rsa.RsaEncrypt(key);
    const std::size_t size = rsa.Position();
    if (encrypted && size <= 0xff) {
        out.WriteUInt8(static_cast<std::uint8_t>(size));
        out.WriteBytes(rsa.Data(), size);
    }
    std::memset(rsa.Storage(), 0, rsa.Capacity());
    return encrypted && size <= 0xff;
}

}  // namespace

std::optional<net::RsaPublicKey> ReadAccountPageKey()
{
    const char* modulus = std::getenv(kAccountKeyModulusVariable);
    // A variable that is set but empty is treated like a missing one. Without a key the program
    // goes on, and each new request then fails in Start.
    if (!modulus || !*modulus) {
        core::Logger::Get().Write(std::string("no account-page key (") + kAccountKeyModulusVariable +
                                      "): account appeal pages fail",
                                  kLogWarning);
        return std::nullopt;
    }
    std::optional<net::RsaPublicKey> key = LoginKeyFromHex(modulus);
    if (!key)
        core::Logger::Get().Write("the account-page key is not a hexadecimal modulus: account appeal pages fail",
                                  kLogWarning);
    return key;
}

AccountAppealRequest::AccountAppealRequest(Setup setup) : m_setup(std::move(setup)) {}

AccountAppealRequest::~AccountAppealRequest()
{
    WipeKey();
    hal::WipeText(m_account);
}

void AccountAppealRequest::WipeKey() { m_key.fill(0); }

std::unique_ptr<auth::WebCall> AccountAppealRequest::Get(const std::string& query)
{
    auth::WebCallSpec spec;
    // The query is appended as it stands, so callers must pass it already URL encoded.
    spec.url = m_setup.base() + kAppealPath + query;
    spec.totalTimeoutSeconds = kTimeoutSeconds;
    return m_setup.transport->Start(spec);
}

std::int32_t AccountAppealRequest::Start(const std::string& account)
{
    // Covers finished states too: asking again for a name that failed returns kFailed without a
    // new call, until Reset clears the name. An empty name on an idle request also matches, so it
    // returns kIdle and starts nothing.
    if (account == m_account)
        return m_state;
    m_account = account;
    // A different name abandons whatever was in flight, so an answer for the old name can't reach
    // the new request.
    m_pageCall.reset();
    m_sessionCall.reset();
    WipeKey();
    // The base function is tested before it is called, since calling an empty std::function
    // throws. The name was stored above, so repeating the same request does not log the warning
    // again.
    if (!m_setup.transport || !m_setup.base || m_setup.base().empty() || !m_setup.key) {
        core::Logger::Get().Write("account appeal: no account service or key is configured", kLogWarning);
        m_state = kFailed;
        return m_state;
    }
    m_sessionCall = Get("?data1=req");
    m_state = kRunning;
    return m_state;
}

void AccountAppealRequest::Reset()
{
    m_state = kIdle;
    m_sessionCall.reset();
    m_pageCall.reset();
    hal::WipeText(m_account);
    // With the name cleared, the same account can be started afresh.
    m_account.clear();
    WipeKey();
}

void AccountAppealRequest::Step()
{
    if (m_state != kRunning)
        return;
    // The page call made by the first stage is looked at from the next tick on.
    if (m_sessionCall)
        OnSessionWords();
    else if (m_pageCall)
        OnPage();
}

void AccountAppealRequest::OnSessionWords()
{
    if (!m_sessionCall->IsFinished())
        return;
    const auth::WebAnswer& answer = m_sessionCall->GetAnswer();
    // Two words are the whole of a usable answer: anything shorter is not the service speaking.
    if (!IsSuccess(answer) || answer.body.size() < 8) {
        m_state = kFailed;
        m_sessionCall.reset();
        return;
    }
    const auto word = [&answer](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value = value << 8 | static_cast<std::uint8_t>(answer.body[at + i]);
        return value;
    };
    const std::uint32_t first = word(0);
    const std::uint32_t second = word(4);
    // The answer is held by the call, so both words are taken out before the call is released.
    m_sessionCall.reset();
    const std::string data = BuildPageData(first, second);
    if (data.empty()) {
        m_state = kFailed;
        return;
    }
    m_pageCall = Get("?data2=" + data + "&dest=passwordchoice.ws");
}

std::string AccountAppealRequest::BuildPageData(std::uint32_t first, std::uint32_t second)
{
    // Words 0 and 1 become half of the key, 2 to 5 go before the key in the first block and 6 to 9
    // after the zero words. The later draws call randomWord without testing it, because an unset
    // one has already ended the method in this loop.
    std::array<std::uint32_t, 10> random{};
    for (std::uint32_t& value : random) {
        const std::optional<std::uint32_t> drawn = m_setup.randomWord ? m_setup.randomWord() : std::nullopt;
        if (!drawn) {
            core::Logger::Get().Write("account appeal: the secure random source gave no word", kLogError);
            return {};
        }
        value = *drawn;
    }
    // The order is fixed: our two words, then the service's two. The service gets the same four
    // from the first block, and OnPage deciphers with them.
    m_key = {random[0], random[1], first, second};

    io::ByteWriter firstBlock = io::ByteWriter::Fixed(kFirstBlockBytes);
    firstBlock.WriteUInt8(kBlockMark);
    for (std::size_t i = 2; i < 6; ++i)
        firstBlock.WriteUInt32(random[i]);
    for (const std::uint32_t keyWord : m_key)
        firstBlock.WriteUInt32(keyWord);
    firstBlock.WriteUInt32(0);
    firstBlock.WriteUInt32(0);
    for (std::size_t i = 6; i < 10; ++i)
        firstBlock.WriteUInt32(random[i]);

    io::ByteWriter secondBlock = io::ByteWriter::Fixed(kSecondBlockBytes);
    secondBlock.WriteUInt8(kBlockMark);
    for (std::size_t i = 0; i < 3; ++i) {
        const std::optional<std::uint32_t> drawn = m_setup.randomWord();
        if (!drawn)
            return {};
        secondBlock.WriteUInt32(*drawn);
    }
    for (int i = 0; i < 3; ++i)
        secondBlock.WriteUInt32(m_setup.fillerState());
    // Keeps the low 16 bits only: a filler of 0x12345 is written as 0x2345.
    secondBlock.WriteUInt16(static_cast<std::uint16_t>(m_setup.fillerState()));
    const std::array<std::uint8_t, 24> uid = m_setup.uid ? m_setup.uid() : std::array<std::uint8_t, 24>{};
    secondBlock.WriteBytes(uid.data(), uid.size());
    for (int i = 0; i < 2; ++i) {
        const std::optional<std::uint32_t> drawn = m_setup.randomWord();
        if (!drawn)
            return {};
        secondBlock.WriteUInt32(*drawn);
    }

    io::ByteWriter name = io::ByteWriter::Growable(m_account.size() + 8);
    name.WriteStringCp1252(m_account);
    const std::size_t textBytes = name.Position();
    // XTEA works on 8-byte blocks, so the length is rounded up: 7 gives 14 / 8 * 8 = 8, and 9
    // gives 16. The buffer is zeroed before the copy, so the padding is zero bytes.
    const std::size_t blockBytes = (textBytes + 7) / 8 * 8;
    net::Buffer third(std::max<std::size_t>(blockBytes, 8));
    std::memset(third.Storage(), 0, third.Capacity());
    std::memcpy(third.Storage(), name.Data(), textBytes);
    third.SetContent(blockBytes);
    third.XteaEncrypt(m_key, 0, blockBytes);

    io::ByteWriter message = io::ByteWriter::Growable(3 * kRsaRoom + blockBytes);
    message.WriteUInt8(kMessageVersion);
    // Stops at the first part that fails, so the second RSA step is skipped when the first is
    // refused. A block that overran its fixed size also counts as a failure, and the length of the
    // name part must fit the two bytes written below.
    bool built = AppendRsaBlock(message, firstBlock.Written(), *m_setup.key) &&
                 AppendRsaBlock(message, secondBlock.Written(), *m_setup.key) && blockBytes <= 0xffff &&
                 !firstBlock.HasFailed() && !secondBlock.HasFailed();
    if (built) {
        message.WriteUInt16(static_cast<std::uint16_t>(blockBytes));
        message.WriteBytes(third.Data(), blockBytes);
    }
    std::memset(firstBlock.Data(), 0, firstBlock.Position());
    std::memset(name.Data(), 0, textBytes);
    std::memset(third.Storage(), 0, third.Capacity());
    random.fill(0);
    if (!built || message.HasFailed()) {
        core::Logger::Get().Write("account appeal: the account-page key refused the blocks", kLogError);
        return {};
    }
    std::string encoded;
    util::Base64Encode(encoded, message.Written(), util::Base64Tables::Get().standardAlphabet);
    // Base64 can contain "+", "/" and "=", and a bare "+" in a query is read as a space, so the
    // text is form encoded before it goes into the address.
    return util::UrlEncodeForm(encoded);
}

void AccountAppealRequest::OnPage()
{
    if (!m_pageCall->IsFinished())
        return;
    const auth::WebAnswer& answer = m_pageCall->GetAnswer();
    if (!IsSuccess(answer)) {
        m_state = kFailed;
        m_pageCall.reset();
        return;
    }
    const std::string& body = answer.body;
    // The service's fixed replies come as plain text, so they are compared before any deciphering.
    // Whatever matches none of them is taken as an enciphered address.
    if (body == "OFFLINE") {
        m_state = kOffline;
    } else if (body == "WRONG") {
        m_state = kWrong;
    } else if (body == "RELOAD") {
        m_state = kReload;
    } else if (body == "Not permitted for social network accounts.") {
        m_state = kNotPermitted;
    } else {
        // An empty body still gets a buffer of one byte. The search below then covers no bytes,
        // finds no end and leads to kFailed.
        net::Buffer page(std::max<std::size_t>(body.size(), 1));
        page.Assign({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()});
        page.XteaDecrypt(m_key, body.size());
        // An address without its end cannot be trusted to be the one the service meant.
        const bool ended = std::find(page.Data(), page.Data() + body.size(), 0) != page.Data() + body.size();
        std::string url;
        if (ended)
            page.ReadStringInto(url);
        const bool web = url.starts_with("http://") || url.starts_with("https://");
        // The conditions are tested from left to right, so the browser function is called only for
        // a terminated http or https address. When it returns false the state is kFailed as well.
        m_state = ended && web && m_setup.openUrl && m_setup.openUrl(url) ? kOpened : kFailed;
        if (m_state == kFailed)
            core::Logger::Get().Write("account appeal: the page answer held no address that could be opened",
                                      kLogWarning);
    }
    // Released last, because body refers to text inside the call's answer.
    m_pageCall.reset();
}

}  // namespace kor::game
