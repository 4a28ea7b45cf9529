// The chat codec and the chat history against plain references, same run:
// - decoding 4 KiB texts through the codec's flat tree vs a decoder that walks a tree of linked nodes
//   one bit at a time (the same codes, built from the codec's own code table);
// - filing 10,000 lines over 40 types, each type trimmed to its newest 200, vs appending the same
//   lines to one deque per type and trimming those.
#include "RatioReport.h"

#include "core/compression/HuffmanCodec.h"
#include "game/forgeline5/net/social/ChatHistory.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <queue>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kTextBytes = 4096;
constexpr std::int32_t kLines = 10000;
constexpr std::int32_t kTypes = 40;

// Symbol weights like a chat line's: lower-case letters and the space most often, then upper case,
// digits and punctuation, the rest of the 256 rarely.
std::array<std::uint32_t, 256> ChatWeights()
{
    std::array<std::uint32_t, 256> weights{};
    for (std::size_t c = 0; c < weights.size(); ++c)
        weights[c] = 1;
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
    struct Node {
        std::uint64_t weight;
        std::int32_t left;
        std::int32_t right;
    };
    std::vector<Node> nodes;
    using Entry = std::pair<std::uint64_t, std::int32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    for (std::size_t c = 0; c < weights.size(); ++c) {
        nodes.push_back({weights[c], -1, -1});
        queue.push({weights[c], static_cast<std::int32_t>(c)});
    }
    while (queue.size() > 1) {
        const Entry a = queue.top();
        queue.pop();
        const Entry b = queue.top();
        queue.pop();
        nodes.push_back({a.first + b.first, a.second, b.second});
        queue.push({a.first + b.first, static_cast<std::int32_t>(nodes.size() - 1)});
    }
    Bytes lengths(weights.size(), 0);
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
                std::unique_ptr<TreeNode>& next = node->child[(codes[symbol] >> (31 - b)) & 1];
                if (!next)
                    next = std::make_unique<TreeNode>();
                node = next.get();
            }
            if (lengths[symbol] != 0)
                node->symbol = static_cast<std::int32_t>(symbol);
        }
    }

    // The same contract as the codec's: the bytes taken, or 0 when the input ends early or leads
    // nowhere.
    std::size_t Decode(const Bytes& input, Bytes& text) const
    {
        text.clear();
        if (input.empty())
            return 0;
        std::size_t count = input[0];
        std::size_t pos = 1;
        if (count & 0x80) {
            if (input.size() < 2)
                return 0;
            count = ((count << 8) | input[1]) - 32768;
            pos = 2;
        }
        std::size_t bit = pos * 8;
        while (text.size() < count) {
            const TreeNode* node = m_root.get();
            while (node->symbol < 0) {
                if (bit / 8 >= input.size())
                    return 0;
                node = node->child[(input[bit / 8] >> (7 - bit % 8)) & 1].get();
                ++bit;
                if (!node)
                    return 0;
            }
            text.push_back(static_cast<std::uint8_t>(node->symbol));
        }
        return (bit + 7) / 8;
    }

private:
    struct TreeNode {
        std::int32_t symbol = -1;
        std::unique_ptr<TreeNode> child[2];
    };
    std::unique_ptr<TreeNode> m_root;
};

struct CodecData {
    std::unique_ptr<kor::net::HuffmanCodec> codec;
    std::unique_ptr<PointerTreeDecoder> reference;
    std::vector<Bytes> coded;
    std::size_t textBytes = 0;
};

// Sixteen 4 KiB texts drawn from the weights, coded once.
const CodecData& Codec()
{
    static const CodecData data = [] {
        CodecData made;
        const auto weights = ChatWeights();
        const Bytes lengths = CodeLengths(weights);
        made.codec = std::make_unique<kor::net::HuffmanCodec>([lengths](Bytes& table) {
            table = lengths;
            return true;
        });
        made.reference = std::make_unique<PointerTreeDecoder>(*made.codec);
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
            kor::game::ChatMessage message;
            message.id = id++;
            message.type = line.type;
            message.shownName = line.shownName;
            message.shownSecondName = line.shownSecondName;
            message.plainName = line.plainName;
            message.text = line.text;
            auto& list = (*types)[static_cast<std::size_t>(line.type)];
            list.push_front(std::move(message));
            if (list.size() > static_cast<std::size_t>(kor::game::ChatHistory::kMaxPerType))
                list.pop_back();
        }
        benchmark::DoNotOptimize(types->front().size());
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(FileLines_DequePerType);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "ratios (time of ours / time of the reference; below 1 is faster):",
                                {{"Decompress_Ours", "Decompress_PointerTree"},
                                 {"FileLines_Ours", "FileLines_DequePerType"}});
}

}  // namespace

int main(int argc, char** argv)
{
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
