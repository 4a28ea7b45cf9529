// Content transport benchmarks, each against its reference in the same binary:
// - container decompression per compression type through the container code against calling the
//   compression library directly with the same output allocation (goal: under 5% overhead);
// - a loopback download of 256 MiB in 1 MiB groups through the transport worker on its own thread
//   (prefetch requests kept as fetched, CRC-32 checked) against a raw socket read loop asking the same
//   server for the same groups (reported as the ratio of the two rates), and the same raw loop doing
//   the worker's copies and checksums as well;
// - CRC-32 and Whirlpool rates of the verification.
// The ratios are printed after the runs.
#include "content/kx5/Kx5Container.h"
#include "content/kx5/Kx5Messages.h"
#include "content/kx5/Kx5Worker.h"
#include "content/testing/FakeContentServer.h"
#include "content/testing/SyntheticContent.h"
#include "core/crypto/Whirlpool.h"
#include "core/hash/Crc32.h"
#include "core/net/PingService.h"
#include "core/net/Socket.h"
#include "core/workers/WorkerManager.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "RatioReport.h"

#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using kor::content::testing::Bytes;
using kor::content::testing::EncodeContainer;
using kor::content::testing::FakeContentServer;
namespace Kx5 = kor::Kx5;

// One group's payload is 1 MiB, so 256 groups make the 256 MiB download. DecodeDirect sizes its
// output by this constant, so content built for the decompression runs must come out at exactly
// this length.
constexpr std::size_t kPayloadSize = 1u << 20;
constexpr std::uint32_t kDownloadGroups = 256;
// RequestFrames writes this same number by hand as the bytes 3, 0xB1 (3 * 256 + 177 = 945), so a
// new value here has to be put there too.
constexpr std::int32_t kBuild = 945;

// Text-like content that compresses about as well as game data does.
const Bytes& TextData()
{
    // Built once, on the first call. The fixed seed and the plain remainders, in place of a
    // library distribution, give the same bytes on each run, so results from different runs can be
    // compared.
    static const Bytes data = [] {
        // The index below is taken modulo 16, so the list must keep at least 16 entries; a word
        // added past that is never picked unless the divisor grows too.
        static const char* const kWords[] = {"skarn", "veil", "rune", "ore", "the", "of", "model", "texture",
                                             "sound", "item", "npc", "script", "0", "1", "255", "\n"};
        std::mt19937 rng(2);
        Bytes d;
        while (d.size() < kPayloadSize) {
            const char* w = kWords[rng() % 16];
            d.insert(d.end(), w, w + std::char_traits<char>::length(w));
            // About one word in five is followed by a random byte in place of a space, which keeps
            // the text from compressing too well.
            d.push_back(rng() % 5 == 0 ? static_cast<std::uint8_t>(rng()) : ' ');
        }
        // The loop stops only after passing the target, since words are appended whole, so the
        // excess is cut off here.
        d.resize(kPayloadSize);
        return d;
    }();
    return data;
}

const Bytes& Container(std::uint8_t compression)
{
    // Each compression type is encoded once and then kept. Inserting into a std::map leaves
    // references to its other elements valid, so a caller may hold the returned reference while
    // further types are added.
    static std::map<std::uint8_t, Bytes> containers;
    auto it = containers.find(compression);
    if (it == containers.end())
        it = containers.emplace(compression, EncodeContainer(TextData(), compression)).first;
    return it->second;
}

// ---- Decompression ----------------------------------------------------------------------------

void Decompress_Container(benchmark::State& state)
{
    // The benchmark's argument is the compression type, 0 to 3. Fetching the container before the
    // loop keeps the encoding out of the measured time.
    const Bytes& container = Container(static_cast<std::uint8_t>(state.range(0)));
    for (auto _ : state) {
        // A new buffer in each iteration puts the output allocation into the measured time, as
        // Decompress_Direct does, so that the two differ only in the decoding path.
        kor::ByteBuffer out;
        if (Kx5::DecompressContainer(out, container) != Kx5::kStatusOk)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.Data());
    }
    // The rate counts decoded bytes, not stored ones, which makes the figures of the four types
    // comparable with each other.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayloadSize));
}

// The reference decoder: it steps over the container's header by fixed offsets and hands the rest
// to the library. It takes the decoded size to be kPayloadSize instead of reading it from the
// container, so it suits only containers made by Container(). Returns false when the library
// reports anything but a complete stream.
bool DecodeDirect(std::uint8_t compression, const Bytes& container, kor::ByteBuffer& out)
{
    // An uncompressed container has 5 bytes before its data, a compressed one 9.
    const std::uint8_t* data = container.data() + (compression == 0 ? 5 : 9);
    const std::size_t stored = container.size() - (compression == 0 ? 5 : 9);
    out.Resize(kPayloadSize);
    switch (compression) {
    case 0:
        // Copies as much as is stored, so the data must not be longer than the kPayloadSize bytes
        // allotted above.
        std::memcpy(out.Data(), data, stored);
        return true;
    case 1: {
        // Goes in as the room in the output and comes back as the number of bytes written.
        auto length = static_cast<unsigned int>(out.Size());
        // The library's signature takes a non-const source although it only reads it, hence the
        // cast.
        return BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.Data()), &length,
                                          const_cast<char*>(reinterpret_cast<const char*>(data)),
                                          static_cast<unsigned int>(stored), 0, 0) == BZ_OK;
    }
    case 2: {
        z_stream z{};
        // Negative window bits select raw deflate, so zlib neither expects a gzip header nor
        // checks the gzip trailer. That is why the input below is trimmed by hand.
        inflateInit2(&z, -MAX_WBITS);
        z.next_in = const_cast<Bytef*>(data + 10);
        // 18 is the 10 byte gzip header skipped above plus the 8 byte trailer holding the checksum
        // and the length.
        z.avail_in = static_cast<uInt>(stored - 18);
        z.next_out = out.Data();
        z.avail_out = static_cast<uInt>(out.Size());
        // One call is enough because the output has room for the whole payload. Z_STREAM_END is
        // returned only once the final block has been decoded, so a truncated stream counts as a
        // failure.
        const bool ok = inflate(&z, Z_FINISH) == Z_STREAM_END;
        inflateEnd(&z);
        return ok;
    }
    default: {
        // A raw LZMA decoder gets no settings from the stream, so they are rebuilt from the first
        // property byte, which packs (pb * 5 + lp) * 9 + lc. For example 93 gives lc = 93 % 9 = 3,
        // lp = 10 % 5 = 0 and pb = 93 / 45 = 2.
        lzma_options_lzma options{};
        // The preset fills the remaining fields first; called later, it would overwrite the values
        // taken from the property byte.
        lzma_lzma_preset(&options, 6);
        options.lc = data[0] % 9;
        options.lp = (data[0] / 9) % 5;
        options.pb = data[0] / 45;
        // The output is 1 MiB, so no match can reach back further than this dictionary. The
        // dictionary size in the other four property bytes is therefore not read.
        options.dict_size = 1u << 20;
        // The raw decoder is told the decoded size through the ext_size fields, and this flag lets
        // the stream carry an end marker as well. The high half of the size stays zero from the
        // initialisation above.
        options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        options.ext_size_low = static_cast<std::uint32_t>(out.Size());
        const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        lzma_stream stream = LZMA_STREAM_INIT;
        if (lzma_raw_decoder(&stream, filters) != LZMA_OK)
            return false;
        // Steps over the five property bytes, which are not part of the compressed stream.
        stream.next_in = data + 5;
        stream.avail_in = stored - 5;
        stream.next_out = out.Data();
        stream.avail_out = out.Size();
        const bool ok = lzma_code(&stream, LZMA_FINISH) == LZMA_STREAM_END;
        // Frees the decoder's internal memory, so setting up and tearing down the decoder are both
        // part of each measured iteration.
        lzma_end(&stream);
        return ok;
    }
    }
}

void Decompress_Direct(benchmark::State& state)
{
    const auto compression = static_cast<std::uint8_t>(state.range(0));
    // The same cached container that Decompress_Container decodes, so both sides of the ratio work
    // on identical bytes.
    const Bytes& container = Container(compression);
    for (auto _ : state) {
        kor::ByteBuffer out;
        if (!DecodeDirect(compression, container, out))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.Data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayloadSize));
}

// The range registers the runs under the suffixes /0 to /3. PrintRatios builds its names from the
// same four numbers, so the two must change together.
BENCHMARK(Decompress_Container)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(Decompress_Direct)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// ---- Verification -----------------------------------------------------------------------------

void Verify_Crc32(benchmark::State& state)
{
    // The checksum has no other effect, so without DoNotOptimize the compiler could drop the call.
    for (auto _ : state)
        benchmark::DoNotOptimize(kor::hash::Crc32(TextData()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayloadSize));
}
BENCHMARK(Verify_Crc32);

void Verify_Whirlpool(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(kor::crypto::Whirlpool::Compute(TextData()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayloadSize));
}
BENCHMARK(Verify_Whirlpool);

// ---- Loopback download ------------------------------------------------------------------------

struct Download {
    std::unique_ptr<FakeContentServer> server;
    // Shared so that the 256 groups can be answered from one container instead of 256 separate
    // ones.
    std::shared_ptr<const Bytes> container;
    // Taken over the whole container, header included, because the requests ask for the container
    // as it was fetched.
    std::uint32_t crc = 0;
    std::uint64_t wireBytes = 0;  // what the server sends for all groups, block headers included
};

// Sets up the server and its content on the first call, and hands the same objects to the worker
// and the raw loops, so they download the same bytes. main() empties the server pointer, so
// nothing may download after that.
Download& Shared()
{
    static Download download = [] {
        // The ping function given here returns 1 at once and does no network work of its own.
        // main() takes the factory out again.
        kor::hal::SetSocketPingFactory(
            [] { return kor::net::MakePinger(5000, [](const kor::hal::SocketAddress&, std::int32_t) { return 1; }); });
        Download d;
        d.server = std::make_unique<FakeContentServer>();
        // Incompressible bytes stored uncompressed: the transport, not a codec, is measured.
        Bytes payload(kPayloadSize);
        std::mt19937 rng(5);
        for (auto& b : payload)
            b = static_cast<std::uint8_t>(rng());
        d.container = std::make_shared<const Bytes>(EncodeContainer(payload, 0));
        d.crc = kor::hash::Crc32(*d.container);
        // Rounds the block count up, with 5 bytes of each block going to its header. If a block
        // were 105 bytes, a container of 250 would need (250 + 105 - 6) / 100 = 3 blocks and take
        // 250 + 15 = 265 bytes on the wire.
        const std::uint64_t blocks = (d.container->size() + FakeContentServer::kBlockSize - 6) /
                                     (FakeContentServer::kBlockSize - 5);
        d.wireBytes = kDownloadGroups * (d.container->size() + 5 * blocks);
        // The groups differ only in number; each is answered with the same container, which is why
        // a single CRC serves for the requests.
        for (std::uint32_t g = 0; g < kDownloadGroups; ++g)
            d.server->SetResponse(0, g, d.container);
        return d;
    }();
    return download;
}

void Download_Worker(benchmark::State& state)
{
    Download& d = Shared();
    for (auto _ : state) {
        // Manager, worker and connection are new in each iteration, so nothing carries over from
        // the one before. Their setup lies outside the manually timed span.
        kor::core::WorkerManager manager;
        auto worker = kor::MakeShared<kor::Kx5Worker>();
        worker->SetBuild(kBuild);
        std::uint32_t groups = 0;
        std::uint64_t bytes = 0;
        bool accepted = false;
        // The sink holds references to the three locals above, which go out of scope before the
        // worker does; StopAll at the end of the iteration runs while they still exist. They are
        // plain variables, so the code counts on the sink running on this thread, from
        // DispatchReplies.
        worker->SetReplySink([&](kor::core::MessageBuffer& message) {
            Kx5::WorkerReply reply;
            if (!reply.Parse(message))
                return;
            if (reply.id == kor::Kx5WorkerMessage::ConnectionState)
                accepted = reply.code == 0;
            // Only groups that arrived with an OK status are counted, and this count is what ends
            // the timed loop.
            if (reply.id == kor::Kx5WorkerMessage::GroupData && reply.status == Kx5::kGroupOk) {
                ++groups;
                bytes += reply.payload.size();
            }
        });
        manager.StartWorker("Kx5WorkerThread", worker);
        Kx5::ConnectMessage connect;
        connect.primaryAddress = d.server->GetStreamAddress();
        connect.secondaryAddress = d.server->GetSecondStreamAddress();
        // The same arguments as in OpenRawDownload, so the worker and the raw loops log in alike.
        connect.handshake = Kx5::BuildHandshake(kBuild, 1, "", 0);
        worker->Post(connect.Encode());
        // Waits for the login to be accepted before the clock starts, so connecting is left out
        // here as it is for the raw loops.
        while (!accepted) {
            manager.DispatchReplies();
            std::this_thread::yield();
        }

        // Started before the requests are encoded and posted, so the cost of handing them to the
        // worker counts towards its time.
        const auto start = std::chrono::steady_clock::now();
        for (std::uint32_t g = 0; g < kDownloadGroups; ++g) {
            Kx5::GroupRequest request;
            request.group = g;
            request.flags = Kx5::kGroupKeepContainer;
            // Must be the CRC of the stored container, not of the payload inside it.
            request.crc = d.crc;
            worker->Post(request.Encode());
        }
        while (groups < kDownloadGroups) {
            manager.DispatchReplies();
            std::this_thread::yield();
        }
        // Taken before StopAll, so shutting the worker down is not measured.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(bytes);
        manager.StopAll();
    }
    // Counts payload only, without container or block headers. The raw loops use the same formula,
    // which keeps the three rates comparable.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDownloadGroups * kPayloadSize));
}

// Connects to the given port on the loopback address. The caller owns the returned descriptor; -1
// means that the connection failed and that nothing is left to close.
int ConnectRaw(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const int on = 1;
    // The receive buffer has to be asked for before connect, because TCP settles its window
    // scaling while the connection is being opened.
    const int buffer = 0x100000;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a closed connection into
// an error return instead of a SIGPIPE that would end the process.
bool SendAll(int fd, const Bytes& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// A raw connection past the handshake and its reply; -1 when none could be made.
int OpenRawDownload(Download& d)
{
    const int fd = ConnectRaw(d.server->GetStreamPort());
    // Starts as a nonzero value, since 0 is the reply that means accepted.
    std::uint8_t reply = 1;
    // The conditions run in order and stop at the first failure: connect, send the handshake, read
    // one byte, compare it. On success the descriptor passes to the caller; otherwise it is closed
    // below.
    if (fd >= 0 && SendAll(fd, Kx5::BuildHandshake(kBuild, 1, "", 0)) && ::recv(fd, &reply, 1, MSG_WAITALL) == 1 &&
        reply == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// The two login states and a prefetch request for every group, as the worker writes them.
Bytes RequestFrames()
{
    // The bytes 3, 0xB1 are kBuild in big-endian order.
    Bytes frames = {6, 0, 0, 5, 0, 0, 3, 0xB1, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (std::uint32_t g = 0; g < kDownloadGroups; ++g) {
        // Each request is 10 bytes with the group number in big-endian order at bytes 2 to 5;
        // group 255 gives 0 0 0 0 0 255 0 0 0 0.
        const std::uint8_t frame[10] = {0, 0, static_cast<std::uint8_t>(g >> 24), static_cast<std::uint8_t>(g >> 16),
                                        static_cast<std::uint8_t>(g >> 8), static_cast<std::uint8_t>(g), 0, 0, 0, 0};
        frames.insert(frames.end(), frame, frame + 10);
    }
    return frames;
}

void Download_RawSocket(benchmark::State& state)
{
    Download& d = Shared();
    // Allocated once outside the loop, so neither the 4 MiB nor its zero filling shows up in the
    // time.
    std::vector<std::uint8_t> sink(0x400000);
    for (auto _ : state) {
        const int fd = OpenRawDownload(d);
        if (fd < 0) {
            state.SkipWithError("no connection");
            // A range-based benchmark loop goes on after SkipWithError, so it has to be left
            // explicitly.
            break;
        }
        const Bytes frames = RequestFrames();
        const auto start = std::chrono::steady_clock::now();
        // The requests come to only 20 + 256 * 10 = 2580 bytes, sent in full before the first
        // read.
        SendAll(fd, frames);
        std::uint64_t received = 0;
        // The end is known only by the byte count, as nothing here looks at the blocks; wireBytes
        // must therefore match what the server sends exactly. An early close or an error leaves
        // the loop and is reported as a short download.
        while (received < d.wireBytes) {
            const ssize_t n = ::recv(fd, sink.data(), sink.size(), 0);
            if (n <= 0)
                break;
            received += static_cast<std::uint64_t>(n);
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        ::close(fd);
        if (received != d.wireBytes)
            state.SkipWithError("short download");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDownloadGroups * kPayloadSize));
}

// The raw loop with the work the worker may not leave out, as the worker does it: the server sends
// the answers' blocks in turn, so every answer is copied out of the receive buffer into storage of
// its own (all of them under way at once: 256 MiB of new memory), checksummed as it arrives, and
// copied into a new reply for the main thread once whole. Its rate is the floor of the worker's.
void Download_RawSocketChecked(benchmark::State& state)
{
    Download& d = Shared();
    std::vector<std::uint8_t> sink(0x400000);
    const std::size_t answer = d.container->size();
    constexpr std::size_t kBlockData = FakeContentServer::kBlockSize - 5;
    // Collects the finished checksums only so that their computation has a visible use. It is not
    // compared with the expected CRC.
    std::uint32_t crcs = 0;
    for (auto _ : state) {
        const int fd = OpenRawDownload(d);
        if (fd < 0) {
            state.SkipWithError("no connection");
            break;
        }
        const Bytes frames = RequestFrames();
        std::vector<std::unique_ptr<std::uint8_t[]>> stored(kDownloadGroups);
        // Blocks of different answers alternate on the connection, so fill level and running CRC
        // are kept per group.
        std::vector<std::size_t> filled(kDownloadGroups, 0);
        std::vector<std::uint32_t> crc(kDownloadGroups, 0);
        std::uint8_t header[5];
        // Header progress lives outside the receive loop because a header may be split between two
        // reads: if 3 of its bytes end one read, the next read supplies the other 2.
        std::size_t headerFill = 0;
        // Zero means that a block header comes next; otherwise it is the number of data bytes
        // still due for the current group.
        std::size_t blockLeft = 0;
        std::uint32_t current = 0;
        bool bad = false;
        const auto start = std::chrono::steady_clock::now();
        SendAll(fd, frames);
        std::uint64_t received = 0;
        while (received < d.wireBytes && !bad) {
            const ssize_t n = ::recv(fd, sink.data(), sink.size(), 0);
            if (n <= 0)
                break;
            received += static_cast<std::uint64_t>(n);
            for (std::size_t at = 0; at < static_cast<std::size_t>(n) && !bad;) {
                if (blockLeft == 0) {
                    const std::size_t take = std::min(sizeof header - headerFill, static_cast<std::size_t>(n) - at);
                    std::memcpy(header + headerFill, sink.data() + at, take);
                    headerFill += take;
                    at += take;
                    // The read ran out inside the header. The inner loop ends, and headerFill
                    // remembers how much is already there.
                    if (headerFill < sizeof header)
                        continue;
                    headerFill = 0;
                    // Bytes 1 to 4 hold the group number in big-endian order, and the mask drops
                    // the top bit: 0x80000003 becomes group 3.
                    current = (std::uint32_t{header[1]} << 24 | std::uint32_t{header[2]} << 16 |
                               std::uint32_t{header[3]} << 8 | header[4]) &
                              0x7FFFFFFFu;
                    // The number came over the wire and indexes the vectors below, so it is
                    // checked first.
                    if (current >= kDownloadGroups) {
                        bad = true;
                        break;
                    }
                    // Allocated when a group's first block arrives. Plain new leaves the bytes
                    // uninitialised, so no extra pass of zeroing is measured.
                    if (!stored[current])
                        stored[current].reset(new std::uint8_t[answer]);
                    // The last block of an answer is usually shorter: with 100 data bytes per
                    // block, an answer of 250 comes as 100, 100 and 50.
                    blockLeft = std::min(kBlockData, answer - filled[current]);
                    continue;
                }
                const std::size_t take = std::min(blockLeft, static_cast<std::size_t>(n) - at);
                std::uint8_t* into = stored[current].get() + filled[current];
                std::memcpy(into, sink.data() + at, take);
                // Continues the group's CRC from its previous value, which works because the
                // blocks of one group arrive in order.
                crc[current] = kor::hash::Crc32(crc[current], std::span<const std::uint8_t>(into, take));
                filled[current] += take;
                blockLeft -= take;
                at += take;
                if (filled[current] == answer) {
                    // The copy gets 16 extra bytes in front, which are left unwritten.
                    std::unique_ptr<std::uint8_t[]> message(new std::uint8_t[answer + 16]);
                    std::memcpy(message.get() + 16, stored[current].get(), answer);
                    benchmark::DoNotOptimize(message.get());
                    crcs ^= crc[current];
                    // Releases the storage once the answer has been copied, so memory use falls as
                    // answers complete.
                    stored[current].reset();
                }
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        ::close(fd);
        if (received != d.wireBytes || bad)
            state.SkipWithError("short or unreadable download");
    }
    benchmark::DoNotOptimize(crcs);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDownloadGroups * kPayloadSize));
}

// Manual time makes the benchmark report what SetIterationTime was given. Together with the fixed
// count this adds "/iterations:3/manual_time" to the names, which PrintRatios spells out; changing
// either option means changing the names there.
BENCHMARK(Download_Worker)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(Download_RawSocket)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(Download_RawSocketChecked)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Keeps the time per iteration of every run so that the ratios can be printed at the end.
void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    std::vector<kor::bench::RatioPair> pairs;
    for (int type = 0; type < 4; ++type)
        pairs.push_back({"Decompress_Container/" + std::to_string(type), "Decompress_Direct/" + std::to_string(type)});
    kor::bench::PrintRatioTable(runs, "decompression, container code / library called directly (types none, bzip2, "
                                      "gzip, LZMA; below 1 is faster):",
                                pairs);
    // Rates: the raw loop's time over the worker's is the worker's share of the raw download rate.
    const std::string raw = "Download_RawSocket/iterations:3/manual_time";
    const std::string checked = "Download_RawSocketChecked/iterations:3/manual_time";
    const std::string worker = "Download_Worker/iterations:3/manual_time";
    kor::bench::PrintRatioTable(runs, "loopback download, raw socket read loop / worker (the worker's share of the "
                                      "raw rate; goal at least 0.5):",
                                {{raw, worker}});
    kor::bench::PrintRatioTable(runs, "loopback download, raw loop with the worker's copies and checksums / worker:",
                                {{checked, worker}});
    // These lookups may find nothing, for instance when a filter left a benchmark out; the summary
    // row is then skipped.
    const kor::bench::RecordedRun* rawRun = kor::bench::FindRun(runs, raw);
    const kor::bench::RecordedRun* checkedRun = kor::bench::FindRun(runs, checked);
    const kor::bench::RecordedRun* workerRun = kor::bench::FindRun(runs, worker);
    if (rawRun && checkedRun && workerRun && workerRun->realTime > 0 && checkedRun->realTime > 0) {
        char floor[256];
        std::snprintf(floor, sizeof floor,
                      "floor %.2f (the raw loop storing the 256 interleaved answers apart, in new memory, checksumming "
                      "them and copying each into a reply; the worker reaches %.2f of that)",
                      rawRun->realTime / checkedRun->realTime, checkedRun->realTime / workerRun->realTime);
        // Times are inverse to rates, so raw time over worker time is the worker's share of the
        // raw rate. With 90, 100 and 125 ms for raw, checked and worker, the floor is 0.90, the
        // worker reaches 0.80 of it, and the share is 0.72 against the goal of 0.5.
        kor::bench::PrintSummaryRow("content download, worker / raw socket loop (rate)",
                                    rawRun->realTime / workerRun->realTime, 0.5, true, floor);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const int result = kor::bench::RunBenchmarks(argc, argv, PrintRatios);
    // Destroys the server here rather than during static destruction, and before the ping factory
    // is removed. Shared() sets everything up first if no download benchmark ran.
    Shared().server.reset();
    kor::hal::SetSocketPingFactory(nullptr);
    return result;
}
