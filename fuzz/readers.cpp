// Runs every read form of the byte reader over arbitrary input until the reader fails, and checks what
// must hold for any input: the cursor never passes the end, a failed reader sits at the end and
// returns zeros, every value read fits its form and writes back to the same value, and strings come
// back out of UTF-8 as the bytes they were read from.
#include "FuzzCheck.h"
#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"
#include "core/text/Cp1252.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using kor::fuzz::Check;

void CheckRange(std::int64_t value, std::int64_t lo, std::int64_t hi) { Check(value >= lo && value <= hi); }

// A value read in a smart form must write back and read again as the same value.
template <class WriteFn, class ReadFn>
void CheckRewrite(std::int32_t value, WriteFn write, ReadFn read)
{
    kor::io::ByteWriter w;
    write(w, value);
    Check(!w.HasFailed());
    kor::io::ByteReader again(w.Written());
    Check(read(again) == value);
    Check(again.Remaining() == 0 && !again.HasFailed());
}

// The bytes a string was read from, without the ones its conversion drops.
std::string Kept(const std::uint8_t* bytes, std::size_t length)
{
    std::string kept;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t b = bytes[i];
        if (kor::text::Cp1252Table[b] != 0)
            kept.push_back(static_cast<char>(b));
    }
    return kept;
}

void ReadOne(kor::io::ByteReader& r, std::uint8_t op)
{
    using kor::io::ByteReader;
    using kor::io::ByteWriter;
    const std::size_t before = r.Position();
    switch (op % 22) {
    case 0: CheckRange(r.ReadUInt8(), 0, 255); break;
    case 1: CheckRange(r.ReadInt8(), -128, 127); break;
    case 2: CheckRange(r.ReadUInt16(), 0, 65535); break;
    case 3: CheckRange(r.ReadInt16(), -32768, 32767); break;
    case 4: CheckRange(r.ReadUInt24(), 0, 0xFFFFFF); break;
    case 5: r.ReadInt32(); break;
    case 6: r.ReadUInt32(); break;
    case 7: r.ReadInt64(); break;
    case 8: r.ReadUInt64(); break;
    case 9: r.ReadFloat(); break;
    case 10: r.ReadUInt16LE(); break;
    case 11: r.ReadUInt32LE(); break;
    case 12: r.ReadUInt64LE(); break;
    case 13: {
        const std::int32_t v = r.ReadSmart();
        CheckRange(v, 0, 32767);
        CheckRewrite(v, [](ByteWriter& w, std::int32_t x) { w.WriteSmartCount(x); },
                     [](ByteReader& a) { return a.ReadSmart(); });
        break;
    }
    case 14: {
        const std::int32_t v = r.ReadSmartOrNone();
        CheckRange(v, -1, 32766);
        CheckRewrite(v, [](ByteWriter& w, std::int32_t x) { w.WriteSmartOrNone(x); },
                     [](ByteReader& a) { return a.ReadSmartOrNone(); });
        break;
    }
    case 15: {
        const std::int32_t v = r.ReadSignedSmart();
        CheckRange(v, -16384, 16383);
        CheckRewrite(v, [](ByteWriter& w, std::int32_t x) { w.WriteSignedSmart(x); },
                     [](ByteReader& a) { return a.ReadSignedSmart(); });
        break;
    }
    case 16: {
        const std::int32_t v = r.ReadBigSmart();
        CheckRange(v, 0, INT32_MAX);
        CheckRewrite(v, [](ByteWriter& w, std::int32_t x) { w.WriteBigSmart(x); },
                     [](ByteReader& a) { return a.ReadBigSmart(); });
        break;
    }
    case 17: {
        const std::int32_t v = r.ReadBigSmartOrNone();
        CheckRange(v, -1, INT32_MAX);
        CheckRewrite(v, [](ByteWriter& w, std::int32_t x) { w.WriteBigSmartOrNone(x); },
                     [](ByteReader& a) { return a.ReadBigSmartOrNone(); });
        break;
    }
    case 18:
    case 19: {
        const bool versioned = op % 22 == 19;
        const std::size_t start = r.Position() + (versioned ? 1 : 0);
        std::string text;
        const std::size_t taken = r.ReadString(text, versioned);
        if (r.HasFailed()) {
            Check(text.empty() && taken == 0);
            break;
        }
        // Back to Windows-1252, the text is the run it came from less the dropped bytes.
        const std::string kept = Kept(r.Data() + start, taken);
        std::string back;
        Check(kor::text::Utf8ToCp1252(text, back) == kept.size());
        Check(back == kept);
        ByteWriter w;
        w.WriteStringCp1252(text, versioned);
        Check(!w.HasFailed() && w.Position() == kor::text::EncodedStringSize(text, versioned));
        break;
    }
    case 20: {
        std::uint8_t bytes[24];
        const std::size_t n = op % 24;
        if (!r.ReadBytes(bytes, n))
            for (std::size_t i = 0; i < n; ++i)
                Check(bytes[i] == 0);
        break;
    }
    case 21: r.Skip(op % 9); break;
    }
    Check(r.Position() <= r.Size());
    Check(r.HasFailed() ? r.Remaining() == 0 : r.Position() >= before);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The reader views a copy of exactly size bytes, so any read past the end is an AddressSanitizer
    // report rather than a read of the fuzzer's larger buffer.
    auto* copy = static_cast<std::uint8_t*>(std::malloc(size ? size : 1));
    if (size)
        std::memcpy(copy, data, size);

    kor::io::ByteReader r(copy, size);
    // Each step takes its selector byte from the input itself, so every step consumes at least one
    // byte and the loop ends.
    while (!r.HasFailed()) {
        const std::uint8_t op = r.ReadUInt8();
        if (r.HasFailed())
            break;
        ReadOne(r, op);
    }
    Check(r.Remaining() == 0);
    Check(r.ReadUInt32() == 0 && r.ReadSmart() == 0 && r.ReadBigSmart() == 0);

    // The whole input as UTF-8 text: never a zero byte out, and the count sizes the output.
    const std::string_view text(reinterpret_cast<const char*>(copy), size);
    std::string cp1252;
    Check(kor::text::Utf8ToCp1252(text, cp1252) == kor::text::Utf8Length(text));
    Check(cp1252.size() == kor::text::Utf8Length(text));
    Check(cp1252.find('\0') == std::string::npos);

    std::free(copy);
    return 0;
}
