// The chat codec and the chat history against plain references, same run:
// - decoding 4 KiB texts through the codec's flat tree vs a decoder that walks a tree of linked nodes
//   one bit at a time (the same codes, built from the codec's own code table);
// - filing 10,000 lines over 40 types, each type trimmed to its newest 200, vs appending the same
//   lines to one deque per type and trimming those;
// - replacing the emoji of a 2,000-byte text with 50 entries vs a loop that tries every entry at
//   every byte outside markup tags.
#include "RatioReport.h"

#include "core/compression/HuffmanCodec.h"
#include "game/forgeline5/net/social/ChatHistory.h"
#include "graphics/ui/text/EmojiTable.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <queue>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Pairs of benchmarks set the codec, the chat history and the emoji table beside a plain reference
// that does the same job on the same data. Inputs are built on first use in function-local
// statics, which both sides of a pair share, from counters or fixed seeds. For the codec, symbol
// weights give code lengths, the lengths give the codec, and the codec's code table gives the
// reference tree. The benchmarks fetch their data before the timed loop, and PrintRatios divides
// the recorded times.
constexpr std::size_t kTextBytes = 4096;
constexpr std::int32_t kLines = 10000;
// 10,000 lines over 40 types make 250 per type, so the last 50 of each type push an old line out
// and the trimming at 200 is part of the measured work.
constexpr std::int32_t kTypes = 40;

// Symbol weights like a chat line's: lower-case letters and the space most often, then upper case,
// digits and punctuation, the rest of the 256 rarely.
std::array<std::uint32_t, 256> ChatWeights()
{
    std::array<std::uint32_t, 256> weights{};
    // A weight of at least 1 gives all 256 byte values a place in the tree, and so a code. The
    // loops below overwrite the common ones.
    for (std::size_t c = 0; c < weights.size(); ++c)
        weights[c] = 1;
    // The remainder runs from 0 to 12, so letters weigh between 400 and 844. For 'a' (97), 679 %
    // 13 is 3, which gives 511. Uneven weights lead to codes of different lengths.
    for (char c = 'a'; c <= 'z'; ++c)
        weights[static_cast<std::uint8_t>(c)] = 400 + 37 * static_cast<std::uint32_t>((c * 7) % 13);
    for (char c = 'A'; c <= 'Z'; ++c)
        weights[static_cast<std::uint8_t>(c)] = 40;
    for (char c = '0'; c <= '9'; ++c)
        weights[static_cast<std::uint8_t>(c)] = 30;
    for (const char c : {'.', ',', '!', '?', '\''})
        weights[static_cast<std::uint8_t>(c)] = 60;
    weights[' '] = 1800;
    return weights;
}

// Huffman code lengths of the weights: a complete table, as the content ships.
Bytes CodeLengths(const std::array<std::uint32_t, 256>& weights)
{
    // Leaves come first, so a leaf's index is its symbol; merged nodes follow them. A negative
    // left marks a leaf.
    struct Node {
        std::uint64_t weight;
        std::int32_t left;
        std::int32_t right;
    };
    std::vector<Node> nodes;
    using Entry = std::pair<std::uint64_t, std::int32_t>;
    // std::greater turns the queue into a min-heap. Equal weights are ordered by node index, so
    // the same weights lead to the same tree.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    for (std::size_t c = 0; c < weights.size(); ++c) {
        nodes.push_back({weights[c], -1, -1});
        queue.push({weights[c], static_cast<std::int32_t>(c)});
    }
    // Each pass joins the two lightest trees and puts the sum back, so the queue shrinks by one.
    // 256 leaves take 255 merges, and the entry left over is the root, node 510.
    while (queue.size() > 1) {
        const Entry a = queue.top();
        queue.pop();
        const Entry b = queue.top();
        queue.pop();
        nodes.push_back({a.first + b.first, a.second, b.second});
        queue.push({a.first + b.first, static_cast<std::int32_t>(nodes.size() - 1)});
    }
    Bytes lengths(weights.size(), 0);
    // Walks the tree with an explicit stack instead of recursion. The depth at which a leaf is
    // reached is the length of its code in bits.
    std::vector<std::pair<std::int32_t, std::uint8_t>> stack{{queue.top().second, 0}};
    while (!stack.empty()) {
        const auto [index, depth] = stack.back();
        stack.pop_back();
        const Node& node = nodes[static_cast<std::size_t>(index)];
        if (node.left < 0) {
            lengths[static_cast<std::size_t>(index)] = depth;
            continue;
        }
        stack.push_back({node.left, static_cast<std::uint8_t>(depth + 1)});
        stack.push_back({node.right, static_cast<std::uint8_t>(depth + 1)});
    }
    return lengths;
}

// The reference decoder: a tree of separately allocated nodes, walked a bit at a time.
class PointerTreeDecoder {
public:
    explicit PointerTreeDecoder(const kor::net::HuffmanCodec& codec) : m_root(std::make_unique<TreeNode>())
    {
        const auto& codes = codec.Codes();
        const auto& lengths = codec.Lengths();
        for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
            TreeNode* node = m_root.get();
            for (std::uint32_t b = 0; b < lengths[symbol]; ++b) {
                // Codes are left-aligned in 32 bits, so bit b of a code sits at position 31 - b
                // and the first branch is the top bit. The code 101 is held as 0xA0000000 and
                // leads through child 1, child 0, child 1.
                std::unique_ptr<TreeNode>& next = node->child[(codes[symbol] >> (31 - b)) & 1];
                if (!next)
                    next = std::make_unique<TreeNode>();
                node = next.get();
            }
            // A length of 0 means the symbol has no code, and node is then still the root. Marking
            // it would turn the root into a leaf, and Decode would emit that symbol without using
            // up any input.
            if (lengths[symbol] != 0)
                node->symbol = static_cast<std::int32_t>(symbol);
        }
    }

    // The same contract as the codec's: the bytes taken, or 0 when the input ends early or leads
    // nowhere.
    std::size_t Decode(const Bytes& input, Bytes& text) const
    {
        // Cleared before the first check, so a failed call leaves no old text behind, though it
        // can leave the symbols decoded before the input ran out.
        text.clear();
        if (input.empty())
            return 0;
        std::size_t count = input[0];
        std::size_t pos = 1;
        // The text length takes one byte below 128, or two bytes with the top bit set as a marker.
        // 4096 is stored as 0x90 0x00: 36864 minus 32768 gives 4096.
        if (count & 0x80) {
            if (input.size() < 2)
                return 0;
            count = ((count << 8) | input[1]) - 32768;
            pos = 2;
        }
        // A bit position counted from the start of the input, header included, so that the return
        // value covers the header too.
        std::size_t bit = pos * 8;
        while (text.size() < count) {
            const TreeNode* node = m_root.get();
            while (node->symbol < 0) {
                // Tested before each bit is read, because a code can run across the end of the
                // input.
                if (bit / 8 >= input.size())
                    return 0;
                // Bits are taken from the top of each byte down: bit 10 is in byte 1, shifted
                // right by 5. The child is null where no code continues that way.
                node = node->child[(input[bit / 8] >> (7 - bit % 8)) & 1].get();
                ++bit;
                if (!node)
                    return 0;
            }
            text.push_back(static_cast<std::uint8_t>(node->symbol));
        }
        // Rounds a partly used last byte up to a whole one: 17 bits count as 3 bytes, 16 bits as
        // 2.
        return (bit + 7) / 8;
    }

private:
    struct TreeNode {
        // -1 marks an inner node; Decode keeps walking while the value is negative.
        std::int32_t symbol = -1;
        std::unique_ptr<TreeNode> child[2];
    };
    std::unique_ptr<TreeNode> m_root;
};

struct CodecData {
    std::unique_ptr<kor::net::HuffmanCodec> codec;
    std::unique_ptr<PointerTreeDecoder> reference;
    std::vector<Bytes> coded;
    // Total length of the decoded texts, 16 times 4096 or 65,536. Both benchmarks report their
    // rate in these bytes, not in coded ones.
    std::size_t textBytes = 0;
};

// Sixteen 4 KiB texts drawn from the weights, coded once.
const CodecData& Codec()
{
    static const CodecData data = [] {
        CodecData made;
        const auto weights = ChatWeights();
        const Bytes lengths = CodeLengths(weights);
        // The codec gets its length table through a callback. The lengths are captured by copy, so
        // the callback does not depend on this function's locals.
        made.codec = std::make_unique<kor::net::HuffmanCodec>([lengths](Bytes& table) {
            table = lengths;
            return true;
        });
        // Has to follow the codec, since the tree is built from its codes and lengths. The tree
        // keeps no reference to the codec afterwards.
        made.reference = std::make_unique<PointerTreeDecoder>(*made.codec);
        // The fixed seed repeats the same texts from run to run with a given standard library.
        std::mt19937 random(84);
        std::discrete_distribution<int> pick(weights.begin(), weights.end());
        for (int t = 0; t < 16; ++t) {
            Bytes text(kTextBytes);
            for (auto& c : text)
                c = static_cast<std::uint8_t>(pick(random));
            Bytes out;
            made.codec->Compress(text, out);
            made.coded.push_back(std::move(out));
            made.textBytes += text.size();
        }
        return made;
    }();
    return data;
}

void Decompress_Ours(benchmark::State& state)
{
    const CodecData& data = Codec();
    Bytes text;
    for (auto _ : state) {
        for (const Bytes& coded : data.coded) {
            const auto taken = data.codec->Decompress(coded, text);
            benchmark::DoNotOptimize(taken);
            if (text.size() != kTextBytes)
                state.SkipWithError("decoded text differs");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.textBytes));
}
BENCHMARK(Decompress_Ours);

void Decompress_PointerTree(benchmark::State& state)
{
    const CodecData& data = Codec();
    // Kept across iterations: Decode clears it but the capacity stays, so the reference soon stops
    // allocating for its output.
    Bytes text;
    for (auto _ : state) {
        for (const Bytes& coded : data.coded) {
            const std::size_t taken = data.reference->Decode(coded, text);
            benchmark::DoNotOptimize(taken);
            if (text.size() != kTextBytes)
                state.SkipWithError("decoded text differs");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.textBytes));
}
BENCHMARK(Decompress_PointerTree);

// The lines both sides file: types in turn, names and texts of chat length.
const std::vector<kor::game::ChatLine>& Lines()
{
    static const std::vector<kor::game::ChatLine> lines = [] {
        std::vector<kor::game::ChatLine> made;
        made.reserve(kLines);
        for (std::int32_t i = 0; i < kLines; ++i) {
            kor::game::ChatLine line;
            // Consecutive lines go to different types, so both sides jump between lists on each
            // line instead of filling one at a time.
            line.type = i % kTypes;
            line.shownName = "<img=9>Sender" + std::to_string(i % 97);
            line.shownSecondName = line.shownName;
            line.plainName = "Sender" + std::to_string(i % 97);
            line.text = "a chat line of ordinary length, number " + std::to_string(i);
            made.push_back(std::move(line));
        }
        return made;
    }();
    return lines;
}

void FileLines_Ours(benchmark::State& state)
{
    const auto& lines = Lines();
    for (auto _ : state) {
        // A fresh history per iteration, so every pass starts empty. Building and destroying it is
        // timed, as it is for the deques of the reference.
        auto history = std::make_unique<kor::game::ChatHistory>(std::function<std::int32_t()>(),
                                                                std::function<std::int64_t()>());
        for (const kor::game::ChatLine& line : lines)
            history->Add(line);
        benchmark::DoNotOptimize(history->LatestId());
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(FileLines_Ours);

void FileLines_DequePerType(benchmark::State& state)
{
    const auto& lines = Lines();
    for (auto _ : state) {
        auto types = std::make_unique<std::array<std::deque<kor::game::ChatMessage>, kTypes>>();
        std::int32_t id = 0;
        for (const kor::game::ChatLine& line : lines) {
            // The lines are shared and const, so the strings are copied into the message here; the
            // later move into the deque does not copy them again.
            kor::game::ChatMessage message;
            message.id = id++;
            message.type = line.type;
            message.shownName = line.shownName;
            message.shownSecondName = line.shownSecondName;
            message.plainName = line.plainName;
            message.text = line.text;
            auto& list = (*types)[static_cast<std::size_t>(line.type)];
            list.push_front(std::move(message));
            // Newest lines are at the front, so the back is the oldest. The list grows by one at a
            // time, so a single pop is enough to hold the limit.
            if (list.size() > static_cast<std::size_t>(kor::game::ChatHistory::kMaxPerType))
                list.pop_back();
        }
        benchmark::DoNotOptimize(types->front().size());
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(FileLines_DequePerType);

constexpr std::size_t kEmojiTextBytes = 2000;
constexpr std::int32_t kEmojiEntries = 50;

// 50 entries over ten first bytes, and a chat text of words with a markup tag and an emoji now and then.
struct EmojiData {
    kor::text::EmojiTable table;
    std::string text;
};

const EmojiData& Emoji()
{
    static const EmojiData data = [] {
        EmojiData made;
        const std::string_view leads = ":;=()!?*~^";
        for (std::int32_t i = 0; i < kEmojiEntries; ++i) {
            // Lead character by i % 10, letter by i / 10, then up to two x. Entry 23 is "(cxx"
            // with sprite 123 and frame 3. No two entries share both lead and letter, so none is a
            // prefix of another and the match does not depend on the order in which entries are
            // tried.
            std::string entry(1, leads[static_cast<std::size_t>(i) % leads.size()]);
            entry += static_cast<char>('a' + i / 10);
            entry += std::string(static_cast<std::size_t>(i % 3), 'x');
            made.table.Add(entry, 100 + i, i % 4);
        }
        std::mt19937 random(7);
        const char* words[] = {"hello", "there", "a", "quick", "word", "about", "the", "raid", "tonight", "!"};
        while (made.text.size() < kEmojiTextBytes) {
            // Out of 40 picks, one gives a tag, three an emoji and 36 a word.
            const std::uint32_t pick = random() % 40;
            if (pick == 0)
                made.text += "<col=ff0000>red</col> ";
            else if (pick < 4)
                made.text += made.table.Entries()[random() % kEmojiEntries].text + " ";
            else
                made.text += std::string(words[pick % 10]) + " ";
        }
        // The last piece usually overshoots. Cutting to the exact size may split a word, an emoji
        // or a tag, and both sides then have to treat the remainder alike.
        made.text.resize(kEmojiTextBytes);
        return made;
    }();
    return data;
}

// Every entry tried, in table order, at every byte outside a tag.
void ReplaceEveryEntry(const std::vector<kor::text::EmojiEntry>& entries, std::string& out, std::string_view text)
{
    out.clear();
    bool inTag = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const char c = text[pos];
        if (inTag || c == '<') {
            // A '<' opens a tag and '>' closes it. The '>' itself is still copied as part of the
            // tag, and matching resumes at the byte after it.
            inTag = c == '<' ? true : c != '>';
            out.push_back(c);
            ++pos;
            continue;
        }
        // The first entry in table order that fits wins, even if a later one is longer.
        const kor::text::EmojiEntry* match = nullptr;
        for (const kor::text::EmojiEntry& e : entries)
            if (text.substr(pos).starts_with(std::string_view(e.text))) {
                match = &e;
                break;
            }
        if (!match) {
            out.push_back(c);
            ++pos;
            continue;
        }
        out += "<sprite=" + std::to_string(match->spriteId);
        // Frame 0 is left out: sprite 123 with frame 3 is written as sprite=123,3 inside the angle
        // brackets, sprite 120 with frame 0 as sprite=120.
        if (match->frame > 0)
            out += "," + std::to_string(match->frame);
        out += ">";
        // Skips the whole shortcut. The replacement goes to out and is not scanned again. Entries
        // must not be empty, or pos would stay where it is.
        pos += match->text.size();
    }
}

void EmojiReplace_Ours(benchmark::State& state)
{
    const EmojiData& data = Emoji();
    std::string reference;
    // Made once before the timed loop and compared after it, so the check adds nothing to the
    // measured time.
    ReplaceEveryEntry(data.table.Entries(), reference, data.text);
    kor::String out;
    for (auto _ : state) {
        data.table.ReplaceShortcuts(out, data.text);
        benchmark::DoNotOptimize(out.data());
    }
    if (out != reference)
        state.SkipWithError("replaced text differs from the reference");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.text.size()));
}
BENCHMARK(EmojiReplace_Ours);

void EmojiReplace_EveryEntry(benchmark::State& state)
{
    const EmojiData& data = Emoji();
    std::string out;
    for (auto _ : state) {
        ReplaceEveryEntry(data.table.Entries(), out, data.text);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.text.size()));
}
BENCHMARK(EmojiReplace_EveryEntry);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "ratios (time of ours / time of the reference; below 1 is faster):",
                                {{"Decompress_Ours", "Decompress_PointerTree"},
                                 {"FileLines_Ours", "FileLines_DequePerType"},
                                 {"EmojiReplace_Ours", "EmojiReplace_EveryEntry"}});
}

}  // namespace

int main(int argc, char** argv)
{
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
