// The login's secure block: the whole build of a lobby login's block (the plain block, then the
// 1,024-bit exponentiation with e = 65537 on LibTomMath) against OpenSSL's raw public operation on
// the same key and the same 128-byte number (goal: at most 3x). The ratio is printed after the runs.
#include "sk2client/login/LoginBlock.h"

#include "core/io/ByteWriter.h"
#include "game-peer/PeerTestKey.h"
#include "game/forgeline5/net/Buffer.h"
#include "RatioReport.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bn.h>
#include <openssl/rsa.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

const kor::net::RsaPublicKey& Key()
{
    static const kor::net::RsaPublicKey key = *kor::game::LoginKeyFromHex(kor::peer::kTestModulusHex);
    return key;
}

// A block of the largest size: a 96-character one-time token makes it 128 bytes.
kor::game::SecureBlock MakeBlock(const std::string& token)
{
    kor::game::SecureBlock block;
    block.keyWords = {0x01234567, 0x89ABCDEF, 0x02468ACE, 0x13579BDF};
    block.serverValue = 0x0123456789ABCDEFull;
    block.authenticator = kor::game::MakeAuthenticator("123456", true, std::nullopt);
    block.tokenFlag = true;
    block.token = token;
    return block;
}

void SecureBlock_Ours(benchmark::State& state)
{
    const std::string token(96, 't');
    const kor::game::SecureBlock block = MakeBlock(token);
    for (auto _ : state) {
        kor::io::ByteWriter out = kor::io::ByteWriter::Fixed(160);
        if (kor::game::WriteSecureBlock(out, block, Key()) != kor::game::SecureBlockResult::Written) {
            state.SkipWithError("the block was not written");
            break;
        }
        benchmark::DoNotOptimize(out.Data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(SecureBlock_Ours);

void SecureBlock_OpenSsl(benchmark::State& state)
{
    // The same plain number the block build encrypts, through the raw public operation.
    const std::string token(96, 't');
    kor::io::ByteWriter plain = kor::io::ByteWriter::Fixed(128);
    plain.WriteUInt8(10);
    for (std::uint32_t word : MakeBlock(token).keyWords)
        plain.WriteUInt32(word);
    plain.WriteInt64(0x0123456789ABCDEFll);
    plain.WriteUInt8(1);
    plain.WriteBytes("\x01\xE2\x40\x00", 4);
    plain.WriteUInt8(1);
    plain.WriteCString(token);
    RSA* rsa = RSA_new();
    BIGNUM* n = BN_bin2bn(Key().modulus.data(), static_cast<int>(Key().modulus.size()), nullptr);
    BIGNUM* e = BN_bin2bn(Key().exponent.data(), static_cast<int>(Key().exponent.size()), nullptr);
    RSA_set0_key(rsa, n, e, nullptr);
    std::vector<unsigned char> out(static_cast<std::size_t>(RSA_size(rsa)));
    for (auto _ : state) {
        if (RSA_public_encrypt(static_cast<int>(plain.Position()), plain.Data(), out.data(), rsa, RSA_NO_PADDING) < 0) {
            state.SkipWithError("the raw public operation failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    RSA_free(rsa);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(SecureBlock_OpenSsl);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "ratios (time of ours / time of the reference; below 1 is faster):",
                                {{"SecureBlock_Ours", "SecureBlock_OpenSsl"}});
}

}  // namespace

int main(int argc, char** argv)
{
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
