#pragma once

#include "core/compression/HuffmanCodec.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kor {
class Kx5Client;
namespace config {
struct ArchiveDescriptor;
}
}  // namespace kor

namespace kor::net {

// Where the chat codec's code-length table is shipped: a named group of the binary archive.
inline constexpr std::uint32_t kChatCodeArchive = 10;
inline constexpr std::string_view kChatCodeEntry = "huffman";

// A loader for the chat codec that fetches the named group's bytes through the content client:
// the archive's index, the group under the name's key, then its data. Both sources are asked on
// every load, so a client whose content client or archives come up later still loads; any answer
// short of Ready (or a missing source) is "not available yet" and the codec asks again on its next
// use.
HuffmanCodec::Loader MakeContentCodeTableLoader(std::function<Kx5Client*()> content,
                                                std::function<const config::ArchiveDescriptor*()> archive,
                                                std::string entryName);

// The protocol's side of the codec: chat texts are UTF-8 in the client and Windows-1252 on the wire.
// Appends the coded form of a UTF-8 text (characters outside Windows-1252 become "?") and returns
// the bytes appended; 0, appending nothing, while the table is not loaded or the text is too long.
std::int32_t CompressChatText(HuffmanCodec& codec, std::string_view utf8, std::vector<std::uint8_t>& output);

// Reads one coded text from the start of input into utf8 (replaced) and returns the bytes it took;
// nothing, utf8 left empty, while the table is not loaded or when the input is cut short or leads
// nowhere in the code tree. Never reads past input.
std::optional<std::size_t> DecompressChatText(HuffmanCodec& codec, std::span<const std::uint8_t> input,
                                              std::string& utf8);

}  // namespace kor::net
