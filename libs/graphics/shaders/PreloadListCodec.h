#pragma once

#include "graphics/shaders/FeatureMask.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The stored form of the shader preload list: a 14-byte header (tag 69, version 2, the build time
// and the entry count, big-endian) and the entries (little-endian fields). No GL; any thread.
namespace kor::graphics {

// One program of the preload list.
struct PreloadEntry {
    std::uint8_t type = 0;
    FeatureMask mask;
    std::uint64_t key = 0;
    std::int32_t age = 0;  // seconds between the last use and the writing of the list
    std::vector<std::string> names;
    std::vector<std::uint8_t> locations;
};

// Appends the entries of a stored list to out. Every read is checked against the value's length,
// counts are capped by the bytes left, and an entry needs as many locations as names; a list of
// another tag, version or build time, with no entries, short or inconsistent, is refused whole
// (out unchanged).
bool ReadPreloadEntries(std::span<const std::uint8_t> bytes, std::int64_t buildTime, std::vector<PreloadEntry>& out);
// Serialises entries with the given build time, reserving the buffer once.
void EncodePreloadList(std::int64_t buildTime, std::span<const PreloadEntry> entries, std::vector<std::uint8_t>& buffer);
// The base64 text decoder of the default list: groups of four characters of either alphabet; a
// group may not start with an invalid character (false, bytes empty), a missing or invalid
// second, third or fourth character ends the text there, and a one-character last group writes
// nothing.
bool DecodePreloadText(std::string_view text, std::vector<std::uint8_t>& bytes);

}  // namespace kor::graphics
