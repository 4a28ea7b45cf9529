#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

// Lets this test binary act as a child process: a test starts the binary itself (Subprocess) with an
// option word, and the static initialiser of the file that registered that word runs the child's
// body and ends the process before any test runs.
namespace kor::hal::proctest {

inline std::vector<std::string> OwnArguments()
{
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> words;
    std::string word;
    for (char c : all) {
        if (c == '\0') {
            words.push_back(word);
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    return words;
}

// When the process was started with option as its first word, runs body with the argument list and
// ends the process with its result.
inline bool RunChildIf(const char* option, int (*body)(const std::vector<std::string>&))
{
    const std::vector<std::string> words = OwnArguments();
    if (words.size() > 1 && words[1] == option)
        std::_Exit(body(words));
    return false;
}

// Framed messages on a pipe, as the program-builder channels frame them: a u32 little-endian byte
// count, then the bytes.
inline bool WriteAll(int fd, const void* data, std::size_t size)
{
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, at, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        at += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

inline bool ReadAll(int fd, void* data, std::size_t size)
{
    char* at = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = ::read(fd, at, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        at += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

inline bool WriteFrame(int fd, const std::string& bytes)
{
    const std::uint32_t size = static_cast<std::uint32_t>(bytes.size());
    const unsigned char length[4] = {static_cast<unsigned char>(size), static_cast<unsigned char>(size >> 8),
                                     static_cast<unsigned char>(size >> 16), static_cast<unsigned char>(size >> 24)};
    return WriteAll(fd, length, 4) && WriteAll(fd, bytes.data(), bytes.size());
}

// Nothing at the end of the pipe or on an empty message.
inline std::optional<std::string> ReadFrame(int fd)
{
    unsigned char length[4];
    if (!ReadAll(fd, length, 4))
        return std::nullopt;
    const std::uint32_t size = length[0] | length[1] << 8 | length[2] << 16 | static_cast<std::uint32_t>(length[3]) << 24;
    if (size == 0 || size > (1u << 20))
        return std::nullopt;
    std::string bytes(size, '\0');
    if (!ReadAll(fd, bytes.data(), size))
        return std::nullopt;
    return bytes;
}

}  // namespace kor::hal::proctest
