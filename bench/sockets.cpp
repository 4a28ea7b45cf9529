// Loopback TCP throughput through kor::hal::Socket against plain blocking send/recv loops over
// the same kind of connection. Receiving uses the content transport's sizes (4 MiB ring); sending
// uses the game connection's way of writing whole messages into a 10240-byte buffer and flushing.

#include "core/net/Socket.h"
#include "RatioReport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

constexpr uint64_t kBytesPerIteration = 64ull << 20;
constexpr size_t kChunk = 64 * 1024;

int Listen(int& port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    ::listen(fd, 4);
    socklen_t len = sizeof(a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

int RawConnect(int port, int receiveBuffer, int sendBuffer)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof(sendBuffer));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The far end: sends without pause until the connection goes.
void SendForever(int fd)
{
    std::vector<char> chunk(kChunk, 'k');
    while (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
    }
    ::close(fd);
}

// The far end: receives until the connection goes.
void ReceiveForever(int fd)
{
    std::vector<char> chunk(kChunk);
    while (::recv(fd, chunk.data(), chunk.size(), 0) > 0) {
    }
    ::close(fd);
}

void BM_ReceiveSocket(benchmark::State& state)
{
    int port = 0;
    int listener = Listen(port);
    auto socket = std::make_unique<kor::hal::Socket>("127.0.0.1:" + std::to_string(port), 0x400000, 10240,
                                                     0x100000, 8192, true);
    int peer = ::accept(listener, nullptr, nullptr);
    std::thread far(SendForever, peer);
    std::vector<char> buffer(kChunk);
    for (auto _ : state) {
        uint64_t got = 0;
        while (got < kBytesPerIteration && socket->GetState() == kor::hal::Socket::kConnected)
            got += socket->Read(buffer.data(), buffer.size());
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytesPerIteration));
    socket.reset();
    far.join();
    ::close(listener);
}

void BM_ReceiveRaw(benchmark::State& state)
{
    int port = 0;
    int listener = Listen(port);
    int fd = RawConnect(port, 0x100000, 8192);
    int peer = ::accept(listener, nullptr, nullptr);
    std::thread far(SendForever, peer);
    std::vector<char> buffer(kChunk);
    for (auto _ : state) {
        uint64_t got = 0;
        while (got < kBytesPerIteration) {
            ssize_t r = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (r <= 0)
                break;
            got += static_cast<uint64_t>(r);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytesPerIteration));
    ::close(fd);
    far.join();
    ::close(listener);
}

constexpr size_t kMessage = 1000;  // a typical queued client message is far smaller; this is generous

void BM_SendSocket(benchmark::State& state)
{
    int port = 0;
    int listener = Listen(port);
    auto socket = std::make_unique<kor::hal::Socket>("127.0.0.1:" + std::to_string(port), 0x100000, 10240,
                                                     0x20000, 8192, true);
    int peer = ::accept(listener, nullptr, nullptr);
    std::thread far(ReceiveForever, peer);
    std::vector<char> message(kMessage, 'm');
    for (auto _ : state) {
        uint64_t sent = 0;
        while (sent < kBytesPerIteration && socket->GetState() == kor::hal::Socket::kConnected) {
            // Whole messages until one does not fit, then flush: the game connection's pattern.
            while (socket->Write(message.data(), message.size()) == message.size())
                sent += message.size();
            socket->Flush();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytesPerIteration));
    socket.reset();
    far.join();
    ::close(listener);
}

void BM_SendRaw(benchmark::State& state)
{
    int port = 0;
    int listener = Listen(port);
    int fd = RawConnect(port, 0x20000, 8192);
    int peer = ::accept(listener, nullptr, nullptr);
    std::thread far(ReceiveForever, peer);
    // The same bytes per send call as the socket's flushes: ten whole messages.
    std::vector<char> block((10240 / kMessage) * kMessage, 'm');
    for (auto _ : state) {
        uint64_t sent = 0;
        while (sent < kBytesPerIteration) {
            ssize_t r = ::send(fd, block.data(), block.size(), MSG_NOSIGNAL);
            if (r <= 0)
                break;
            sent += static_cast<uint64_t>(r);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytesPerIteration));
    ::close(fd);
    far.join();
    ::close(listener);
}

// Each pair runs in alternating rounds, so that load from elsewhere on the machine falls on both
// sides; the ratio printed at the end is the median of the rounds.
constexpr int kRounds = 5;

// One ratio of rates per round (the runs of each name come in round order) and their median.
void PrintRatio(const kor::bench::RecordedRuns& runs, const std::string& ours, const std::string& reference)
{
    std::vector<double> a;
    std::vector<double> b;
    for (const kor::bench::RecordedRun& run : runs) {
        if (run.function == ours)
            a.push_back(run.Counter("bytes_per_second"));
        else if (run.function == reference)
            b.push_back(run.Counter("bytes_per_second"));
    }
    if (a.empty() || a.size() != b.size())
        return;
    std::vector<double> ratios;
    std::printf("%s / %s per round:", ours.c_str(), reference.c_str());
    for (size_t i = 0; i < a.size(); ++i) {
        ratios.push_back(b[i] > 0 ? a[i] / b[i] : 0);
        std::printf(" %.0f%%", 100.0 * ratios.back());
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("; median %.0f%%\n", 100.0 * ratios[ratios.size() / 2]);
}

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    std::printf("\n");
    PrintRatio(runs, "ReceiveSocket", "ReceiveRaw");
    PrintRatio(runs, "SendSocket", "SendRaw");
}

}  // namespace

int main(int argc, char** argv)
{
    for (int round = 0; round < kRounds; ++round) {
        using Function = void (*)(benchmark::State&);
        const std::pair<const char*, Function> pairs[] = {{"ReceiveSocket", BM_ReceiveSocket},
                                                          {"ReceiveRaw", BM_ReceiveRaw},
                                                          {"SendSocket", BM_SendSocket},
                                                          {"SendRaw", BM_SendRaw}};
        for (const auto& [name, function] : pairs)
            benchmark::RegisterBenchmark(name, function)->Unit(benchmark::kMillisecond)->MinTime(0.3)->UseRealTime();
    }
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
