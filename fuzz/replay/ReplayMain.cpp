// Runs the fuzz targets inside the sanitized test tree, without the fuzzing engine: a target's seed
// inputs first, then a fixed number of inputs derived from them by the usual byte mutations (bit
// flips, boundary values, cuts, erased, inserted and repeated runs), from a generator seeded by the
// target's name, so that a run is the same on every machine. A broken property or a sanitizer report
// ends the process, as it ends a fuzzing run, after the input that did it is written to the crash file
// (default <target>.crash in the working folder), so that it can be replayed and, once mended, added
// to the seeds.
//
//   kor_fuzz_replay <target> [seeds] [--runs N] [--crash-file path]
//   kor_fuzz_replay --list
#include "ReplayTargets.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#if defined(KOR_ADDRESS_SANITIZER)
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

// Splitmix64: small, fast and fully determined by its seed.
class ReplayRandom {
public:
    explicit ReplayRandom(std::uint64_t seed)
        : m_state(seed)
    {
    }

    std::uint64_t Next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // A value in [0, bound); bound 0 gives 0.
    std::size_t Below(std::size_t bound) { return bound == 0 ? 0 : static_cast<std::size_t>(Next() % bound); }

private:
    std::uint64_t m_state;
};

std::uint64_t NameSeed(std::string_view name)
{
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const char c : name) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 0x100000001B3ull;
    }
    return hash;
}

constexpr std::size_t kMaxReplayInput = 1u << 20;

// One mutation of bytes in place.
void MutateOnce(Bytes& bytes, ReplayRandom& random)
{
    static constexpr std::uint8_t kBoundaryBytes[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
    static constexpr std::uint32_t kBoundaryWords[] = {0u, 1u, 0x7Fu, 0x80u, 0xFFu, 0x7FFFu, 0x8000u, 0xFFFFu,
                                                       0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    switch (bytes.empty() ? 5 : random.Below(8)) {
    case 0:  // one bit
        bytes[random.Below(bytes.size())] ^= static_cast<std::uint8_t>(1u << random.Below(8));
        break;
    case 1:  // one byte, any value
        bytes[random.Below(bytes.size())] = static_cast<std::uint8_t>(random.Next());
        break;
    case 2:  // one byte, a boundary value
        bytes[random.Below(bytes.size())] = kBoundaryBytes[random.Below(std::size(kBoundaryBytes))];
        break;
    case 3:  // cut short
        bytes.resize(random.Below(bytes.size()));
        break;
    case 4: {  // a run erased
        const std::size_t at = random.Below(bytes.size());
        const std::size_t length = 1 + random.Below(std::min<std::size_t>(16, bytes.size() - at));
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
        break;
    }
    case 5: {  // random bytes inserted
        const std::size_t at = random.Below(bytes.size() + 1);
        Bytes inserted(1 + random.Below(8));
        for (std::uint8_t& b : inserted)
            b = static_cast<std::uint8_t>(random.Next());
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), inserted.begin(), inserted.end());
        break;
    }
    case 6: {  // a run repeated somewhere else
        const std::size_t from = random.Below(bytes.size());
        const std::size_t length = 1 + random.Below(std::min<std::size_t>(32, bytes.size() - from));
        const Bytes run(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                        bytes.begin() + static_cast<std::ptrdiff_t>(from + length));
        const std::size_t at = random.Below(bytes.size() + 1);
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
        break;
    }
    default: {  // a 16- or 32-bit boundary value, either byte order
        const std::uint32_t word = kBoundaryWords[random.Below(std::size(kBoundaryWords))];
        const std::size_t width = random.Below(2) == 0 ? 2 : 4;
        const bool bigEndian = random.Below(2) == 0;
        const std::size_t at = random.Below(bytes.size());
        for (std::size_t i = 0; i < width && at + i < bytes.size(); ++i) {
            const std::size_t shift = 8 * (bigEndian ? width - 1 - i : i);
            bytes[at + i] = static_cast<std::uint8_t>(word >> shift);
        }
        break;
    }
    }
    if (bytes.size() > kMaxReplayInput)
        bytes.resize(kMaxReplayInput);
}

// The input under test, for the crash file: written from the sanitizer's death callback or the
// abort signal, so only with calls that are safe there.
const std::uint8_t* g_current = nullptr;
std::size_t g_currentSize = 0;
std::string g_crashFile;

void WriteCrashInput()
{
    const int fd = ::open(g_crashFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    std::size_t written = 0;
    while (written < g_currentSize) {
        const ssize_t n = ::write(fd, g_current + written, g_currentSize - written);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    static constexpr char kNote[] = "fuzz replay: the failing input is in the crash file\n";
    [[maybe_unused]] const ssize_t n = ::write(2, kNote, sizeof(kNote) - 1);
}

void OnAbort(int)
{
    WriteCrashInput();
    std::signal(SIGABRT, SIG_DFL);
    std::raise(SIGABRT);
}

// Hands the target an exact-size copy: a read one past the end is a sanitizer report.
void RunOne(kor::fuzz::ReplayTarget target, const Bytes& input)
{
    const std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[std::max<std::size_t>(input.size(), 1)]);
    if (!input.empty())
        std::memcpy(copy.get(), input.data(), input.size());
    g_current = copy.get();
    g_currentSize = input.size();
    target(copy.get(), input.size());
    g_current = nullptr;
    g_currentSize = 0;
}

// Seeds: the files of a folder in name order, or one file (a crash file to replay).
bool ReadSeeds(const std::filesystem::path& from, std::vector<Bytes>& seeds)
{
    std::error_code error;
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_regular_file(from, error)) {
        files.push_back(from);
    } else if (std::filesystem::is_directory(from, error)) {
        for (const auto& entry : std::filesystem::directory_iterator(from))
            if (entry.is_regular_file())
                files.push_back(entry.path());
    } else {
        std::fprintf(stderr, "no seed file or folder %s\n", from.c_str());
        return false;
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.size() > kMaxReplayInput)
            bytes.resize(kMaxReplayInput);
        seeds.push_back(std::move(bytes));
    }
    return true;
}

}  // namespace

#if defined(KOR_ADDRESS_SANITIZER)
// A behaviour check that halts ends in abort, so that the crash file is written as for a broken property
// (the address checker's reports reach the death callback instead).
extern "C" const char* __ubsan_default_options()
{
    return "abort_on_error=1";
}
#endif

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: kor_fuzz_replay <target> [seeds] [--runs N] [--crash-file path]\n"
                         "       kor_fuzz_replay --list\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const kor::fuzz::ReplayEntry& entry : kor::fuzz::ReplayTargets())
            std::printf("%s\n", entry.name);
        return 0;
    }
    if (argc < 2)
        return Usage();
    const std::string_view name = argv[1];
    std::string seedPath;
    long runs = 2000;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            char* end = nullptr;
            runs = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || runs < 0)
                return Usage();
        } else if (std::strcmp(argv[i], "--crash-file") == 0 && i + 1 < argc) {
            g_crashFile = argv[++i];
        } else if (seedPath.empty() && argv[i][0] != '-') {
            seedPath = argv[i];
        } else {
            return Usage();
        }
    }

    kor::fuzz::ReplayTarget target = nullptr;
    for (const kor::fuzz::ReplayEntry& entry : kor::fuzz::ReplayTargets())
        if (name == entry.name)
            target = entry.run;
    if (target == nullptr) {
        std::fprintf(stderr, "no fuzz target named %.*s (--list names them)\n", static_cast<int>(name.size()),
                     name.data());
        return 2;
    }

    if (g_crashFile.empty())
        g_crashFile = std::string(name) + ".crash";
    std::signal(SIGABRT, OnAbort);
#if defined(KOR_ADDRESS_SANITIZER)
    __sanitizer_set_death_callback(WriteCrashInput);
#endif

    std::vector<Bytes> seeds;
    if (!seedPath.empty() && !ReadSeeds(seedPath, seeds))
        return 2;
    seeds.emplace_back();  // the empty input, and a start for targets without seeds
    for (const Bytes& seed : seeds)
        RunOne(target, seed);

    ReplayRandom random(NameSeed(name));
    Bytes input;
    for (long run = 0; run < runs; ++run) {
        input = seeds[static_cast<std::size_t>(run) % seeds.size()];
        const std::size_t steps = 1 + random.Below(4);
        for (std::size_t step = 0; step < steps; ++step)
            MutateOnce(input, random);
        RunOne(target, input);
    }
    std::printf("%.*s: %zu seeds and %ld derived inputs\n", static_cast<int>(name.size()), name.data(),
                seeds.size() - 1, runs);
    return 0;
}
