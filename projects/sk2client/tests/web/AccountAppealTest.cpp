/*
 * Plays the service's side of a two-call web exchange that starts with an account name and ends
 * with an address being opened. The first call fetches eight bytes of session words; the second
 * carries two RSA blocks and the enciphered name in its URL. ReadPage takes that URL apart with
 * the test key and recovers the XTEA key, which Encipher uses to build the answer. After an
 * answer, Step has to run for the request to move on. States are 0 after Reset, 1 while waiting, 2
 * once opened, and 3 to 7 for the other endings.
 */
#include "sk2client/testing/FakeWebTransport.h"
#include "sk2client/web/AccountAppeal.h"

#include "core/crypto/Base64.h"
#include "core/testing/CapturedLog.h"
#include "game-peer/GamePeer.h"
#include "game-peer/PeerTestKey.h"
#include "sk2client/login/LoginBlock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The account appeal exchange against a recording transport and the peer's test key: the blocks the
// service decrypts, how its answers end the request, and what is opened.
namespace kor::game {
namespace {

using auth::FakeWebTransport;

// Turns a plus into a space and %2B into a plus. A percent sign with fewer than two characters
// after it is kept as it stands.
std::string FormDecode(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Reads the highest byte first: 11 22 33 44 gives 0x11223344. The caller has to make sure that at
// + 3 lies inside the vector.
std::uint32_t WordAt(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at]) << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
}

// What the service reads of a page call's data2.
struct PageMessage {
    std::vector<std::uint8_t> first, second, third;
    std::array<std::uint32_t, 4> key{};
    std::string name;
};

// An RSA block as the client sends it: u16 length, a zero byte, then c.
std::vector<std::uint8_t> Recover(const std::vector<std::uint8_t>& block)
{
    EXPECT_GE(block.size(), 3u);
    // The length counts the zero byte as well, so it is the block size less its own two bytes.
    EXPECT_EQ(static_cast<std::size_t>(block[0] << 8 | block[1]), block.size() - 2);
    return peer::RecoverWithTestKey({block.data() + 3, block.size() - 3});
}

// Reads a byte 2, two RSA blocks behind one-byte lengths and the name block behind a two-byte
// length. Calls to at() throw on a short message, and the final comparison with bytes.size()
// catches trailing bytes.
PageMessage ReadPage(const std::string& url)
{
    PageMessage page;
    const std::size_t start = url.find("?data2=") + 7;
    const std::size_t end = url.find("&dest=passwordchoice.ws");
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(util::Base64Decode(FormDecode(url.substr(start, end - start)), bytes));
    std::size_t at = 0;
    EXPECT_EQ(bytes.at(at++), 2);
    auto take = [&](std::size_t n) {
        std::vector<std::uint8_t> part(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                       bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
        return part;
    };
    // The argument is evaluated first, so the position is already past the length byte when take
    // starts copying.
    page.first = Recover(take(bytes.at(at++)));
    page.second = Recover(take(bytes.at(at++)));
    const std::size_t thirdBytes = static_cast<std::size_t>(bytes.at(at) << 8 | bytes.at(at + 1));
    at += 2;
    page.third = take(thirdBytes);
    EXPECT_EQ(at, bytes.size());
    // The key is bytes 17 to 32 of the first block. With another size it stays zero, which keeps
    // WordAt inside the vector.
    if (page.first.size() == 57)
        page.key = {WordAt(page.first, 17), WordAt(page.first, 21), WordAt(page.first, 25), WordAt(page.first, 29)};
    std::vector<std::uint8_t> name = page.third;
    for (std::size_t i = 0; i + 8 <= name.size(); i += 8)
        peer::XteaDecipherBlock(page.key, name.data() + i);
    // Stops at the first zero byte, so the name block has to hold one.
    page.name.assign(reinterpret_cast<const char*>(name.data()));
    return page;
}

// Pads with zeros to whole 8-byte blocks, with at least one zero at the end: 7 characters become 8
// bytes, 8 become 16. Blocks are enciphered one by one with no link between them, as ReadPage
// expects.
std::string Encipher(std::string text, const std::array<std::uint32_t, 4>& key)
{
    text.resize((text.size() + 8) / 8 * 8, '\0');
    for (std::size_t i = 0; i < text.size(); i += 8)
        peer::XteaEncipherBlock(key, reinterpret_cast<std::uint8_t*>(text.data() + i));
    return text;
}

// Holds a request with what it depends on. Some callbacks capture this, so an Appeal must stay
// where it was built. The word source counts up from 0x1000 and the other values are fixed, which
// makes the blocks repeatable.
struct Appeal {
    FakeWebTransport transport;
    std::uint32_t nextWord = 0x1000;
    std::vector<std::string> opened;
    bool openerWorks = true;
    AccountAppealRequest request{{&transport,
                                  [] { return std::string("https://account.test/"); },
                                  LoginKeyFromHex(peer::kTestModulusHex),
                                  [this]() -> std::optional<std::uint32_t> { return nextWord++; },
                                  [] { return 0x2abcdefu; },
                                  [] {
                                      std::array<std::uint8_t, 24> uid{};
                                      uid.fill(0x5a);
                                      return uid;
                                  },
                                  [this](const std::string& url) {
                                      opened.push_back(url);
                                      return openerWorks;
                                  }}};

    // Starts for account and answers the session words; the page call is then the last call.
    void ToPageCall(const std::string& account)
    {
        EXPECT_EQ(request.Start(account), 1);
        transport.Answer(200, std::string("\x11\x22\x33\x44\x55\x66\x77\x88", 8));
        request.Step();
        EXPECT_EQ(transport.calls.size(), 2u);
    }
};

TEST(AccountAppealTest, TheServiceDecryptsBothBlocksAndTheNameAndTheAddressIsOpened)
{
    Appeal appeal;
    EXPECT_EQ(appeal.request.Start("tester"), 1);
    ASSERT_EQ(appeal.transport.calls.size(), 1u);
    EXPECT_EQ(appeal.transport.Last().spec.url, "https://account.test/m=accountappeal/login.ws?data1=req");
    EXPECT_EQ(appeal.transport.Last().spec.totalTimeoutSeconds, 5);
    EXPECT_FALSE(appeal.transport.Last().spec.isPost);
    // No answer has come yet, so this Step must not make the second call.
    appeal.request.Step();
    EXPECT_EQ(appeal.transport.calls.size(), 1u);
    appeal.transport.Answer(200, std::string("\x11\x22\x33\x44\x55\x66\x77\x88", 8));
    appeal.request.Step();
    ASSERT_EQ(appeal.transport.calls.size(), 2u);
    const std::string& url = appeal.transport.Last().spec.url;
    EXPECT_EQ(url.rfind("https://account.test/m=accountappeal/login.ws?data2=", 0), 0u);
    EXPECT_TRUE(url.ends_with("&dest=passwordchoice.ws"));

    const PageMessage page = ReadPage(url);
    ASSERT_EQ(page.first.size(), 57u);
    ASSERT_EQ(page.second.size(), 59u);
    EXPECT_EQ(page.first[0], 10);
    EXPECT_EQ(page.second[0], 10);
    // The session bytes become the last two key words, in the order received.
    EXPECT_EQ(page.key[2], 0x11223344u);
    EXPECT_EQ(page.key[3], 0x55667788u);
    EXPECT_EQ(WordAt(page.first, 33), 0u);
    EXPECT_EQ(WordAt(page.first, 37), 0u);
    EXPECT_EQ(WordAt(page.second, 13), 0x2abcdefu);
    // CD EF are the low 16 bits of 0x2abcdef; the 24 bytes of 0x5a follow from 27 to 50.
    EXPECT_EQ(page.second[25], 0xcd);
    EXPECT_EQ(page.second[26], 0xef);
    EXPECT_EQ(page.second[27], 0x5a);
    EXPECT_EQ(page.second[50], 0x5a);
    EXPECT_EQ(page.name, "tester");
    EXPECT_EQ(page.third.size(), 8u);

    appeal.transport.Answer(200, Encipher("https://www.account.test/passwordchoice.ws?t=1", page.key));
    appeal.request.Step();
    EXPECT_EQ(appeal.request.GetState(), 2);
    EXPECT_EQ(appeal.opened, std::vector<std::string>{"https://www.account.test/passwordchoice.ws?t=1"});
    // A finished request keeps its state when started again with the same name, until Reset takes
    // it back to 0.
    EXPECT_EQ(appeal.request.Start("tester"), 2);
    appeal.request.Reset();
    EXPECT_EQ(appeal.request.GetState(), 0);
}

TEST(AccountAppealTest, TheNameBlockHoldsTheTextAndItsEndInWholeBlocks)
{
    // Seven characters and a zero fill one block; with eight the zero needs a second.
    for (const auto& [account, bytes] : {std::pair<std::string, std::size_t>{"seven77", 8}, {"eight888", 16}}) {
        Appeal appeal;
        appeal.ToPageCall(account);
        const PageMessage page = ReadPage(appeal.transport.Last().spec.url);
        EXPECT_EQ(page.third.size(), bytes) << account;
        EXPECT_EQ(page.name, account);
    }
}

TEST(AccountAppealTest, AnswersEndTheRequestInTheirStates)
{
    struct Case {
        std::int32_t status;
        std::string body;
        bool openerWorks;
        std::int32_t state;
    };
    // The first four bodies are matched as plain text and have states of their own. OFFLINE with
    // status 500 is not honoured and ends in 5. The last row has a good address, but the opener
    // reports failure.
    const Case cases[] = {
        {200, "OFFLINE", true, 4},
        {200, "WRONG", true, 7},
        {200, "RELOAD", true, 3},
        {200, "Not permitted for social network accounts.", true, 6},
        {200, "reload", true, 5},  // deciphered: no address
        {200, "", true, 5},
        {200, "https://x", true, 5},
        {200, "<unended>", true, 5},
        {500, "OFFLINE", true, 5},
        {200, "<url>", false, 5},
    };
    // Started ahead of the cases, because the account name must not show up in a log line from any
    // of them.
    auto& log = core::testing::CapturedLog::Start();
    for (const Case& c : cases) {
        Appeal appeal;
        appeal.openerWorks = c.openerWorks;
        appeal.ToPageCall("tester");
        const PageMessage page = ReadPage(appeal.transport.Last().spec.url);
        std::string body = c.body;
        if (c.body == "<url>")
            body = Encipher("http://127.0.0.1:9/page", page.key);
        if (c.body == "<unended>") {
            // Exactly one block: no zero byte after deciphering.
            body = "http://a";
            peer::XteaEncipherBlock(page.key, reinterpret_cast<std::uint8_t*>(body.data()));
        }
        appeal.transport.Answer(c.status, body);
        appeal.request.Step();
        EXPECT_EQ(appeal.request.GetState(), c.state) << c.body;
        // The opener is called in the <url> case although it fails, and in no other.
        EXPECT_EQ(appeal.opened.size(), c.body == "<url>" ? 1u : 0u) << c.body;
    }
    for (const std::string& line : log.Take())
        EXPECT_EQ(line.find("tester"), std::string::npos) << line;
}

TEST(AccountAppealTest, SessionWordsMustBeADelivered8ByteAnswer)
{
    struct Case {
        std::int32_t status;
        std::string body;
    };
    // Seven bytes are one short, the 404 has eight bytes but the wrong status, and status 0 comes
    // with an empty body. The page call must not follow.
    const Case cases[] = {{200, std::string("\x11\x22\x33\x44\x55\x66\x77", 7)}, {404, std::string(8, 'x')}, {0, ""}};
    for (const Case& c : cases) {
        Appeal appeal;
        appeal.request.Start("tester");
        appeal.transport.Answer(c.status, c.body);
        appeal.request.Step();
        EXPECT_EQ(appeal.request.GetState(), 5);
        EXPECT_EQ(appeal.transport.calls.size(), 1u);
    }
}

TEST(AccountAppealTest, TheSameTextTwiceMakesOneCallAndANewTextStartsOver)
{
    Appeal appeal;
    EXPECT_EQ(appeal.request.Start("tester"), 1);
    EXPECT_EQ(appeal.request.Start("tester"), 1);
    EXPECT_EQ(appeal.transport.calls.size(), 1u);
    // A new name drops the waiting call and makes its own at once.
    EXPECT_EQ(appeal.request.Start("other"), 1);
    EXPECT_EQ(appeal.transport.calls.size(), 2u);
    EXPECT_TRUE(appeal.transport.calls[0]->dropped);
}

TEST(AccountAppealTest, WithoutAKeyOrAServiceTheRequestFailsAtOnce)
{
    // The unused callbacks are null because Start has to return 5 before it needs them; the empty
    // call list shows that nothing went out.
    FakeWebTransport transport;
    AccountAppealRequest noKey({&transport, [] { return std::string("https://account.test/"); }, std::nullopt,
                                nullptr, nullptr, nullptr, nullptr});
    EXPECT_EQ(noKey.Start("tester"), 5);
    AccountAppealRequest noBase({&transport, [] { return std::string(); }, LoginKeyFromHex(peer::kTestModulusHex),
                                 nullptr, nullptr, nullptr, nullptr});
    EXPECT_EQ(noBase.Start("tester"), 5);
    EXPECT_TRUE(transport.calls.empty());
}

}  // namespace
}  // namespace kor::game
