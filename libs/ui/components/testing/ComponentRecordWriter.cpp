/*
 * Builds the binary form of an interface component from a plain record struct. WriteBody emits the
 * fields in a fixed stream order, with the version deciding which ones appear and how wide they
 * are. The full writer puts version, type, optional name and content kind in front of that body,
 * while the header writer returns the body alone. Hooks carry no event number, so their meaning
 * rests on the order given by RecordHookEvents.
 */
#include "ui/components/testing/ComponentRecordWriter.h"

#include "core/io/ByteWriter.h"

namespace kor::ui::testing {
namespace {

void WriteText(io::ByteWriter& w, const std::string& text) { w.WriteStringCp1252(text); }

void WriteHook(io::ByteWriter& w, const HookSpec* hook)
{
    if (!hook) {
        w.WriteUInt8(0);
        return;
    }
    // The script id counts as an item too: two arguments give 3. That keeps a hook without
    // arguments, written as 1, distinct from the single 0 for no hook.
    w.WriteUInt8(static_cast<std::uint8_t>(hook->arguments.size() + 1));
    // The script id has the same form as an int32 argument, a type byte of 0 and then the value.
    w.WriteUInt8(0);
    w.WriteInt32(hook->scriptId);
    for (const HookArgumentSpec& argument : hook->arguments) {
        w.WriteUInt8(argument.type);
        if (argument.type == 0)
            w.WriteInt32(argument.value);
        else if (argument.type == 1)
            WriteText(w, argument.text);
    }
}

void WriteBody(io::ByteWriter& w, const ComponentRecord& r)
{
    const int v = r.version;
    w.WriteUInt16(static_cast<std::uint16_t>(r.x));
    w.WriteUInt16(static_cast<std::uint16_t>(r.y));
    w.WriteUInt16(r.widthValue);
    w.WriteUInt16(r.heightValue);
    w.WriteUInt8(r.widthMode);
    w.WriteUInt8(r.heightMode);
    w.WriteUInt8(r.xMode);
    w.WriteUInt8(r.yMode);
    if (r.widthMode == 4 || r.heightMode == 4) {
        w.WriteUInt16(r.aspectWidth);
        w.WriteUInt16(r.aspectHeight);
    }
    w.WriteUInt16(r.parentIndex);
    w.WriteUInt8(r.flags);
    w.WriteBytes(r.classData.data(), r.classData.size());
    if (v >= 6)
        w.WriteUInt32(r.stylesheet);
    if (v >= 9)
        w.WriteUInt8(r.auxByte);
    if (v >= 6)
        w.WriteUInt32(r.events);
    else
        w.WriteUInt24(r.events & 0xffffff);
    for (const OptionKeyEntry& entry : r.optionKeys) {
        w.WriteUInt8(entry.first);
        w.WriteUInt8(entry.rateLow);
        w.WriteUInt8(static_cast<std::uint8_t>(entry.key));
        w.WriteUInt8(static_cast<std::uint8_t>(entry.modifier));
    }
    // Ends the key list. An entry's first byte must therefore not be 0, which MakeOptionKey
    // ensures by storing slot + 1 in the high nibble.
    w.WriteUInt8(0);

    WriteText(w, r.optionName);
    // Count in the low nibble, cursor pairs in the high one: 3 options with high nibble 2 give
    // 0x23, or 35, which passes both tests below and writes both pairs. The loop uses the same
    // masked count, so the byte and the texts agree.
    const std::uint8_t optionByte = static_cast<std::uint8_t>(r.optionHighNibble << 4 | (r.options.size() & 0x0f));
    w.WriteUInt8(optionByte);
    for (std::size_t i = 0; i < (r.options.size() & 0x0f); ++i)
        WriteText(w, r.options[i]);
    if (optionByte > 15) {
        w.WriteUInt8(r.cursorIndexI);
        w.WriteUInt16(r.cursorI);
    }
    if (optionByte >= 32) {
        w.WriteUInt8(r.cursorIndexJ);
        w.WriteUInt16(r.cursorJ);
    }
    WriteText(w, r.text2);

    w.WriteUInt8(r.dragDeadZone);
    w.WriteUInt8(r.dragDeadTime);
    w.WriteUInt8(r.dragRenderMode);
    WriteText(w, r.targetText);
    if (r.events & 0x3f800) {
        w.WriteUInt16(r.targetParam);
        w.WriteUInt16(r.targetValue);
        w.WriteUInt16(r.targetCursor);
    }
    if (v >= 0)
        w.WriteUInt16(r.cursor);
    if (v >= 0) {
        w.WriteUInt8(static_cast<std::uint8_t>(r.intParams.size()));
        for (const auto& [key, value] : r.intParams) {
            w.WriteUInt24(key);
            w.WriteInt32(value);
        }
        w.WriteUInt8(static_cast<std::uint8_t>(r.textParams.size()));
        for (const TextParamSpec& param : r.textParams) {
            w.WriteUInt24(param.key);
            w.WriteUInt8(param.marker);
            if (param.marker == 0)
                WriteText(w, param.text);
        }
    }
    // Each event of this version gets its place, with a lone 0 if the record has no hook for it.
    // Hooks set for events outside the version are not written.
    for (std::uint8_t event : RecordHookEvents(v)) {
        auto it = r.hooks.find(event);
        WriteHook(w, it == r.hooks.end() ? nullptr : &it->second);
    }
    for (const auto& list : r.watched) {
        w.WriteUInt8(static_cast<std::uint8_t>(list.size()));
        for (std::int32_t id : list)
            w.WriteInt32(id);
    }
}

std::vector<std::uint8_t> Finish(const io::ByteWriter& w)
{
    const auto written = w.Written();
    return {written.begin(), written.end()};
}

}  // namespace

OptionKeyEntry MakeOptionKey(int slot, std::int32_t rate, std::int8_t key, std::int8_t modifier)
{
    const std::uint32_t r = static_cast<std::uint32_t>(rate) & 0xfff;
    // Slot 2 with rate 0x123 gives 0x31 and 0x23: slot + 1 and the rate's top 4 bits share the
    // first byte.
    return {static_cast<std::uint8_t>((slot + 1) << 4 | r >> 8), static_cast<std::uint8_t>(r & 0xff), key, modifier};
}

std::vector<std::uint8_t> RecordHookEvents(int version)
{
    std::vector<std::uint8_t> events = {36, 4, 6, 16, 15, 18, 19, 20, 37, 38};
    // The position matters as much as the number: 39 goes between the two fixed groups, while
    // later versions add theirs at the end.
    if (version >= 0)
        events.push_back(39);
    for (std::uint8_t e : {5, 0, 1, 2, 3, 7, 8, 9, 21, 22})
        events.push_back(e);
    if (version >= 6)
        events.insert(events.end(), {50, 51, 52});
    if (version >= 8)
        events.push_back(53);
    return events;
}

std::vector<std::uint8_t> WriteComponentHeader(const ComponentRecord& record)
{
    io::ByteWriter w;
    WriteBody(w, record);
    return Finish(w);
}

std::vector<std::uint8_t> WriteComponentRecord(const ComponentRecord& record)
{
    io::ByteWriter w;
    w.WriteUInt8(record.version < 0 ? 255 : static_cast<std::uint8_t>(record.version));
    // Bit 7 announces the name that follows, so it is derived from the name and masked out of
    // typeByte.
    w.WriteUInt8(static_cast<std::uint8_t>((record.typeByte & 0x7f) | (record.name.empty() ? 0 : 0x80)));
    if (!record.name.empty())
        WriteText(w, record.name);
    w.WriteUInt16(record.contentKind);
    WriteBody(w, record);
    return Finish(w);
}

}  // namespace kor::ui::testing
