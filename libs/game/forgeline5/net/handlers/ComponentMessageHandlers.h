/*
 * Decodes the server messages that change interface components and passes each result to the sink.
 * A handler reads its fields in wire order, checks the buffer's failure state once after the last
 * read, and only then calls the sink, so a short payload returns false with nothing counted or
 * written. Most messages end in a property record of a kind, a component and a few values, written
 * by one of two shared lambdas that also count the update; recolours, retextures and graphic
 * values go to sink calls of their own. The handlers keep no state but the text value of message
 * 122.
 */
#pragma once

// The component property handlers over a given sink type: with a final sink class the sink's calls
// are direct (and may inline) instead of going through the interface's table.
#include "game/forgeline5/net/FieldReader.h"
#include "game/forgeline5/net/handlers/ComponentMessages.h"
#include "game/forgeline5/net/handlers/HandlerFields.h"

#include <array>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>

namespace kor::net {

// As AttachComponentHandlers, the sink called as a SinkType.
template <class SinkType>
    requires std::derived_from<SinkType, ComponentMessageSink>
void AttachComponentHandlersOf(ServerConnection& server, SinkType& sink)
{
    using handlers::Attach;
    using Sink = ComponentMessageSink;
    // The closures outlive this call, so they copy this pointer instead of referring to the
    // parameter. The sink must stay alive as long as the connection can still run these handlers.
    SinkType* out = &sink;

    // Counts the message and writes the property record of (kind, component).
    const auto set = [out](std::int32_t kind, std::uint32_t component, auto... values) {
        out->CountUpdate();
        // One slot per value, in the order given: (npc, 2, -1) becomes a record of three. The
        // array ends with this call, so a sink that keeps the values must copy them.
        const std::array<Variant, sizeof...(values)> slots{Variant(values)...};
        out->SetProperty(kind, static_cast<std::int32_t>(component), slots);
    };
    // The cast keeps the bits: 0xFFFFFFFF becomes -1, while 0xFFFF stays 65535.
    const auto i32 = [](std::uint32_t value) { return static_cast<std::int32_t>(value); };
    // Marker bytes: exactly the marker sets the flag, anything else clears it.
    const auto flag = [](std::uint8_t b, std::uint8_t marker) { return std::int32_t{b == marker ? 1 : 0}; };

    // The text is read straight into the value handed on (kept between messages with its storage).
    Attach(server, 122, [out, text = Variant(std::string_view())](Buffer& b) mutable {
        const std::uint32_t component = ReadOrdered(b, kOrderA);
        b.ReadStringInto(text.StringForWrite());
        // The check comes before the count, so a cut message is neither counted nor shown. The
        // kept text may already have changed by then, but it has not been handed on.
        if (b.HasFailed())
            return false;
        out->CountUpdate();
        // The span points at the closure's own value, which the next message 122 writes over; a
        // sink that holds on to the text needs its own copy.
        out->SetProperty(Sink::kText, static_cast<std::int32_t>(component), std::span(&text, 1));
        return true;
    });
    Attach(server, 5, [set](Buffer& b) {
        const std::uint32_t component = b.ReadUInt32();
        const std::uint32_t colour = b.ReadUInt16();
        // Each 5-bit channel moves to the top of its byte.
        const std::uint32_t red = (colour >> 10) & 31, green = (colour >> 5) & 31, blue = colour & 31;
        // The channels sit in the low five bits of their bytes, so one shift by 3 moves all three
        // without spilling into a neighbour: 0x7C00 gives 0xF80000 and 0x7FFF gives 0xF8F8F8. Bit
        // 15 of the wire value is ignored.
        const auto rgb = static_cast<std::int32_t>(((red << 16) | (green << 8) | blue) << 3);
        // The && keeps the write from running after a failed read; the comma turns the void call
        // into the handler's true. The handlers below use the same form.
        return !b.HasFailed() && (set(Sink::kColour, component, rgb), true);
    });
    Attach(server, 1, [set, flag](Buffer& b) {
        const std::uint32_t component = ReadOrdered(b, kOrderA);
        const std::int32_t hidden = flag(b.ReadUInt8(), 127);
        return !b.HasFailed() && (set(Sink::kHidden, component, hidden), true);
    });

    // Model sources: model id, source type, third value.
    Attach(server, 111, [set, i32](Buffer& b) {
        // Reads stay in separate statements because C++ leaves the evaluation order of function
        // arguments open, and the fields must leave the buffer in wire order.
        const std::int32_t npc = i32(ReadOrdered(b, kLittleEndian32));
        const std::uint32_t component = ReadOrdered(b, kOrderB);
        return !b.HasFailed() && (set(Sink::kModelSource, component, npc, 2, -1), true);
    });
    // Both fields use the same byte order, so swapping the two reads would exchange model and
    // component without any failure to show it.
    Attach(server, 113, [set, i32](Buffer& b) {
        const std::int32_t model = i32(ReadOrdered(b, kOrderB));
        const std::uint32_t component = ReadOrdered(b, kOrderB);
        return !b.HasFailed() && (set(Sink::kModelSource, component, model, 1, -1), true);
    });
    // The record order differs from the wire: the player is read last but goes into the first
    // slot, before source type 5 and the third value.
    Attach(server, 4, [set, i32](Buffer& b) {
        const std::uint32_t component = ReadOrdered(b, kOrderA);
        const std::int32_t third = i32(ReadOrdered(b, kOrderB));
        const std::int32_t player = i32(ReadOrdered(b, kBigEndian16Add));
        return !b.HasFailed() && (set(Sink::kModelSource, component, player, 5, third), true);
    });
    // Same fields and record as message 4, but with source type 3 and other byte orders for the
    // last two fields.
    Attach(server, 75, [set, i32](Buffer& b) {
        const std::uint32_t component = ReadOrdered(b, kOrderA);
        const std::int32_t third = i32(ReadOrdered(b, kOrderA));
        const std::int32_t player = i32(ReadOrdered(b, kLittleEndian16));
        return !b.HasFailed() && (set(Sink::kModelSource, component, player, 3, third), true);
    });
    Attach(server, 16, [set, i32](Buffer& b) {
        const std::int32_t model = i32(ReadOrdered(b, Order("q1 q0 q3 q2+")));
        const std::int32_t third = i32(ReadOrdered(b, kLittleEndian16));
        const std::uint32_t component = ReadOrdered(b, kLittleEndian32);
        return !b.HasFailed() && (set(Sink::kModelSource, component, model, 7, third), true);
    });
    // The payload names just the component. The player index is asked for when the message is
    // handled, so the record holds the index of that moment.
    Attach(server, 76, [set, out](Buffer& b) {
        const std::uint32_t component = b.ReadUInt32();
        return !b.HasFailed() && (set(Sink::kModelSource, component, out->GetLocalPlayerIndex(), 3, 0), true);
    });
    // As message 76, with source type 5.
    Attach(server, 112, [set, out](Buffer& b) {
        const std::uint32_t component = ReadOrdered(b, kOrderA);
        return !b.HasFailed() && (set(Sink::kModelSource, component, out->GetLocalPlayerIndex(), 5, 0), true);
    });
    // The model is formed as in message 212, from a byte in another form, and the record takes
    // source type 5.
    Attach(server, 172, [set](Buffer& b) {
        const std::uint32_t component = ReadOrdered(b, kOrderA);
        const std::int32_t model = -2 - ReadByteAs(b, ByteForm::Add128);
        return !b.HasFailed() && (set(Sink::kModelSource, component, model, 5, 0), true);
    });
    Attach(server, 212, [set](Buffer& b) {
        // The byte widens to int before the subtraction, so 0 gives -2 and 255 gives -257. The
        // result can be neither -1 nor an index of 0 or more.
        const std::int32_t model = -2 - b.ReadUInt8();
        const std::uint32_t component = ReadOrdered(b, kOrderA);
        return !b.HasFailed() && (set(Sink::kModelSource, component, model, 3, 0), true);
    });

    // Animation, view, position, scroll and style.
    Attach(server, 103, [set](Buffer& b) {
        const std::uint32_t component = b.ReadUInt32();
        const std::int32_t animation = b.ReadInt32();
        return !b.HasFailed() && (set(Sink::kAnimation, component, animation), true);
    });
    // The second angle arrives before the first; the record puts them back as first, second, zoom.
    Attach(server, 82, [set, i32](Buffer& b) {
        const std::int32_t second = i32(ReadOrdered(b, kLittleEndian16));
        const std::int32_t first = i32(ReadOrdered(b, kBigEndian16Add));
        const std::uint32_t component = b.ReadUInt32();
        const std::int32_t zoom = i32(ReadOrdered(b, kLittleEndian16));
        return !b.HasFailed() && (set(Sink::kModelAngles, component, first, second, zoom), true);
    });
    // Signed reads, unlike the other 16-bit fields here, so that a component can be placed at
    // negative coordinates.
    Attach(server, 110, [set](Buffer& b) {
        const std::int32_t x = ReadSignedOrdered(b, kBigEndian16);
        const std::int32_t y = ReadSignedOrdered(b, kLittleEndian16Add);
        const std::uint32_t component = ReadOrdered(b, kLittleEndian32);
        return !b.HasFailed() && (set(Sink::kPosition, component, x, y), true);
    });
    Attach(server, 54, [set, i32](Buffer& b) {
        const std::int32_t scroll = i32(ReadOrdered(b, kLittleEndian16Add));
        const std::uint32_t component = ReadOrdered(b, kOrderB);
        return !b.HasFailed() && (set(Sink::kScroll, component, scroll), true);
    });
    Attach(server, 38, [set, i32](Buffer& b) {
        const std::uint32_t component = ReadOrdered(b, kLittleEndian32);
        const std::int32_t graphic = i32(ReadOrdered(b, kLittleEndian32));
        return !b.HasFailed() && (set(Sink::kGraphicId, component, graphic), true);
    });
    Attach(server, 125, [set, i32](Buffer& b) {
        const std::int32_t flags = i32(ReadOrdered(b, kLittleEndian32));
        const std::uint32_t component = ReadOrdered(b, kOrderB);
        return !b.HasFailed() && (set(Sink::kTextFlags, component, flags), true);
    });
    Attach(server, 155, [set, flag](Buffer& b) {
        const std::int32_t on = flag(b.ReadUInt8(), 127);
        const std::uint32_t component = ReadOrdered(b, kOrderA);
        return !b.HasFailed() && (set(Sink::kGraphicFlag, component, on), true);
    });
    // The marker is 129 here, not the 127 of messages 1 and 155; a 127 clears this flag.
    Attach(server, 67, [set, flag](Buffer& b) {
        const std::int32_t on = flag(b.ReadUInt8(), 129);
        const std::uint32_t component = ReadOrdered(b, kOrderB);
        return !b.HasFailed() && (set(Sink::kTextFlag, component, on), true);
    });

    // Recolour and retexture pairs.
    Attach(server, 164, [out, i32](Buffer& b) {
        const std::int32_t first = i32(ReadOrdered(b, kLittleEndian16));
        const std::int32_t slot = ReadByteAs(b, ByteForm::Add128);
        const std::int32_t second = b.ReadUInt16();
        const std::int32_t component = i32(ReadOrdered(b, kLittleEndian32));
        if (b.HasFailed())
            return false;
        out->CountUpdate();
        out->SetRecolour(component, slot, first, second);
        return true;
    });
    // The pair arrives second value first, the reverse of message 164, though both hand it on as
    // slot, first, second.
    Attach(server, 162, [out, i32](Buffer& b) {
        const std::int32_t second = i32(ReadOrdered(b, kBigEndian16Add));
        const std::int32_t slot = ReadByteAs(b, ByteForm::Negated);
        const std::int32_t first = i32(ReadOrdered(b, kLittleEndian16Add));
        const std::int32_t component = i32(ReadOrdered(b, kOrderB));
        if (b.HasFailed())
            return false;
        out->CountUpdate();
        out->SetRetexture(component, slot, first, second);
        return true;
    });

    // Shown objects: the object, then the item's view for the same component; counted once.
    const auto show = [out](std::int32_t kind, std::int32_t component, std::int32_t item, const Variant& count) {
        const std::array<Variant, 2> object{Variant(item), count};
        out->SetProperty(kind, component, object);
        // Also asked with item -1 when the message names no item, so the sink must have an answer
        // for that.
        const ItemViewValues view = out->GetItemView(item);
        // Same kind and slot layout as message 82, so showing an object replaces angles and zoom
        // set by that message.
        const std::array<Variant, 3> angles{Variant(view.angle1), Variant(view.angle2), Variant(view.zoom)};
        out->SetProperty(Sink::kModelAngles, component, angles);
        // The third angle travels with the two offsets, not with the other angles.
        const std::array<Variant, 3> offsets{Variant(view.offset1), Variant(view.offset2), Variant(view.angle3)};
        out->SetProperty(Sink::kModelOffsets, component, offsets);
        // Counted here by hand: three calls of the set lambda would count one message three times.
        out->CountUpdate();
    };
    // 0xFFFF is no item.
    const auto itemId = [](std::uint32_t wire) { return wire == 0xFFFF ? -1 : static_cast<std::int32_t>(wire); };
    Attach(server, 20, [show, itemId, i32](Buffer& b) {
        const std::int32_t component = i32(ReadOrdered(b, kOrderB));
        const std::int32_t item = itemId(ReadOrdered(b, kLittleEndian16Add));
        const std::int32_t count = b.ReadInt32();
        return !b.HasFailed() && (show(Sink::kShownObject, component, item, Variant(count)), true);
    });
    // The long form of message 20: the count is 64 bits wide, comes first on the wire and is filed
    // under its own kind.
    Attach(server, 173, [show, itemId, i32](Buffer& b) {
        const auto count = static_cast<std::int64_t>(ReadOrdered64(b, kOrderA));
        const std::int32_t item = itemId(ReadOrdered(b, kLittleEndian16Add));
        const std::int32_t component = i32(ReadOrdered(b, kLittleEndian32));
        return !b.HasFailed() && (show(Sink::kShownObjectLong, component, item, Variant(count)), true);
    });

    Attach(server, 40, [out, i32](Buffer& b) {
        const std::int32_t component = i32(ReadOrdered(b, kOrderB));
        const std::int32_t value = i32(ReadOrdered(b, kOrderA));
        if (b.HasFailed())
            return false;
        // Counted before the component is looked at, so a message for component -1 still counts as
        // an update and returns true, but sets no value.
        out->CountUpdate();
        if (component != -1)
            out->SetGraphicValue(component, value);
        return true;
    });
}

}  // namespace kor::net
