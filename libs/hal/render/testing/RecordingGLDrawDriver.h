/*
 * Turns the stream of calls made to a draw driver into text lines that a test can compare, and can
 * stand in for GL itself. An override formats its line with Text and hands it to Note with a
 * lambda that repeats the call; Note stores or counts the line, then runs the lambda on the next
 * driver if one is set. Calls with a result afterwards choose between the next driver's answer and
 * a simulated one. One non-recursive mutex guards the record and the simulated objects, so Note
 * has to return before an override takes the lock for its own bookkeeping.
 */
#pragma once

#include "hal/render/GLDrawDriver.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kor::render {

// Makes no GL call: every call is recorded as one text line ("DrawElements 4 6 0x1403 20") and
// optionally passed on to another driver. Any thread; one lock.
class RecordingGLDrawDriver final : public GLDrawDriver {
public:
    // Passes every call on to next after recording it (null: record only).
    void SetNext(GLDrawDriver* next)
    {
        // The driver is not owned. Note forwards after releasing the lock, so a call already under
        // way on another thread can still reach the previous driver after this returns; keep that
        // driver alive until such calls are done.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_next.store(next, std::memory_order_release);
    }
    // Quiet: the calls are only counted, their lines neither written nor kept, so that timing the
    // code above the driver measures that code rather than the record (which formats and allocates).
    // Buffers are still simulated. Set while no other thread makes calls.
    void SetQuiet(bool quiet)
    {
        // Text and Note each read the flag for themselves. If it changed between the two reads, an
        // empty line could be recorded, which is why no other thread may be making calls. Lines
        // recorded before the switch stay until TakeCalls.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quiet.store(quiet, std::memory_order_relaxed);
    }
    // The lines since the last take; the quiet count starts again too.
    std::vector<std::string> TakeCalls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Both halves of the count are reset together. With 3 lines kept and 5 quiet calls,
        // CountCalls gives 8; TakeCalls then returns the 3 lines, and the next CountCalls gives 0.
        m_quietCalls.store(0, std::memory_order_relaxed);
        return std::exchange(m_calls, {});
    }
    // The calls since the last take, quiet ones included.
    std::size_t CountCalls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls.size() + m_quietCalls.load(std::memory_order_relaxed);
    }

    // The pattern of the simple overrides: the line is formatted first, and the lambda may capture
    // the arguments by reference because Note runs it before returning and does not keep it.
    void Enable(std::uint32_t c) override { Note(Text("Enable 0x%X", c), [&](GLDrawDriver& n) { n.Enable(c); }); }
    void Disable(std::uint32_t c) override { Note(Text("Disable 0x%X", c), [&](GLDrawDriver& n) { n.Disable(c); }); }
    void Enablei(std::uint32_t c, std::uint32_t i) override
    {
        Note(Text("Enablei 0x%X %u", c, i), [&](GLDrawDriver& n) { n.Enablei(c, i); });
    }
    void Disablei(std::uint32_t c, std::uint32_t i) override
    {
        Note(Text("Disablei 0x%X %u", c, i), [&](GLDrawDriver& n) { n.Disablei(c, i); });
    }
    void BlendFuncSeparate(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) override
    {
        Note(Text("BlendFuncSeparate 0x%X 0x%X 0x%X 0x%X", a, b, c, d),
             [&](GLDrawDriver& n) { n.BlendFuncSeparate(a, b, c, d); });
    }
    void BlendFuncSeparatei(std::uint32_t i, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                            std::uint32_t d) override
    {
        // The indexed variants print the draw buffer index first, in decimal, ahead of the
        // hexadecimal enums.
        Note(Text("BlendFuncSeparatei %u 0x%X 0x%X 0x%X 0x%X", i, a, b, c, d),
             [&](GLDrawDriver& n) { n.BlendFuncSeparatei(i, a, b, c, d); });
    }
    void BlendEquationSeparate(std::uint32_t a, std::uint32_t b) override
    {
        Note(Text("BlendEquationSeparate 0x%X 0x%X", a, b), [&](GLDrawDriver& n) { n.BlendEquationSeparate(a, b); });
    }
    void BlendEquationSeparatei(std::uint32_t i, std::uint32_t a, std::uint32_t b) override
    {
        Note(Text("BlendEquationSeparatei %u 0x%X 0x%X", i, a, b),
             [&](GLDrawDriver& n) { n.BlendEquationSeparatei(i, a, b); });
    }
    void ColorMask(bool r, bool g, bool b, bool a) override
    {
        // The four flags are printed as adjacent digits, so writing everything but blue gives
        // "ColorMask 1101".
        Note(Text("ColorMask %d%d%d%d", r, g, b, a), [&](GLDrawDriver& n) { n.ColorMask(r, g, b, a); });
    }
    void ColorMaski(std::uint32_t i, bool r, bool g, bool b, bool a) override
    {
        Note(Text("ColorMaski %u %d%d%d%d", i, r, g, b, a), [&](GLDrawDriver& n) { n.ColorMaski(i, r, g, b, a); });
    }
    void DepthMask(bool w) override { Note(Text("DepthMask %d", w), [&](GLDrawDriver& n) { n.DepthMask(w); }); }
    void DepthFunc(std::uint32_t f) override { Note(Text("DepthFunc 0x%X", f), [&](GLDrawDriver& n) { n.DepthFunc(f); }); }
    void StencilMask(std::uint32_t m) override
    {
        Note(Text("StencilMask 0x%X", m), [&](GLDrawDriver& n) { n.StencilMask(m); });
    }
    void StencilFuncSeparate(std::uint32_t face, std::uint32_t func, std::int32_t ref, std::uint32_t mask) override
    {
        Note(Text("StencilFuncSeparate 0x%X 0x%X %d 0x%X", face, func, ref, mask),
             [&](GLDrawDriver& n) { n.StencilFuncSeparate(face, func, ref, mask); });
    }
    void StencilOpSeparate(std::uint32_t face, std::uint32_t a, std::uint32_t b, std::uint32_t c) override
    {
        Note(Text("StencilOpSeparate 0x%X 0x%X 0x%X 0x%X", face, a, b, c),
             [&](GLDrawDriver& n) { n.StencilOpSeparate(face, a, b, c); });
    }
    void CullFace(std::uint32_t f) override { Note(Text("CullFace 0x%X", f), [&](GLDrawDriver& n) { n.CullFace(f); }); }
    void PolygonOffset(float f, float u) override
    {
        // %g drops trailing zeros, so 1.5f and -2.0f are recorded as "PolygonOffset 1.5 -2".
        // Expected lines in tests must use this short form.
        Note(Text("PolygonOffset %g %g", f, u), [&](GLDrawDriver& n) { n.PolygonOffset(f, u); });
    }
    void LineWidth(float w) override { Note(Text("LineWidth %g", w), [&](GLDrawDriver& n) { n.LineWidth(w); }); }
    void PolygonMode(std::uint32_t f, std::uint32_t m) override
    {
        Note(Text("PolygonMode 0x%X 0x%X", f, m), [&](GLDrawDriver& n) { n.PolygonMode(f, m); });
    }
    void Viewport(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) override
    {
        Note(Text("Viewport %d %d %d %d", x, y, w, h), [&](GLDrawDriver& n) { n.Viewport(x, y, w, h); });
    }
    void DepthRange(float a, float b) override
    {
        Note(Text("DepthRange %g %g", a, b), [&](GLDrawDriver& n) { n.DepthRange(a, b); });
    }
    void Scissor(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) override
    {
        Note(Text("Scissor %d %d %d %d", x, y, w, h), [&](GLDrawDriver& n) { n.Scissor(x, y, w, h); });
    }
    void UseProgram(std::uint32_t p) override { Note(Text("UseProgram %u", p), [&](GLDrawDriver& n) { n.UseProgram(p); }); }
    void BindFramebuffer(std::uint32_t t, std::uint32_t f) override
    {
        Note(Text("BindFramebuffer 0x%X %u", t, f), [&](GLDrawDriver& n) { n.BindFramebuffer(t, f); });
    }
    void BindVertexArray(std::uint32_t v) override
    {
        Note(Text("BindVertexArray %u", v), [&](GLDrawDriver& n) { n.BindVertexArray(v); });
    }
    void BindBuffer(std::uint32_t t, std::uint32_t b) override
    {
        Note(Text("BindBuffer 0x%X %u", t, b), [&](GLDrawDriver& n) { n.BindBuffer(t, b); });
        // The binding is tracked even when a next driver is set, and only after Note has released
        // the lock. Binding 0 is stored like any other name; simulated names start at 1, so Bound
        // then finds no storage and uploads to that target are ignored.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_boundBuffers[t] = b;
    }
    void ClearColor(float r, float g, float b, float a) override
    {
        Note(Text("ClearColor %g %g %g %g", r, g, b, a), [&](GLDrawDriver& n) { n.ClearColor(r, g, b, a); });
    }
    void ClearDepth(float d) override { Note(Text("ClearDepth %g", d), [&](GLDrawDriver& n) { n.ClearDepth(d); }); }
    void ClearStencil(std::int32_t s) override
    {
        Note(Text("ClearStencil %d", s), [&](GLDrawDriver& n) { n.ClearStencil(s); });
    }
    void Clear(std::uint32_t m) override { Note(Text("Clear 0x%X", m), [&](GLDrawDriver& n) { n.Clear(m); }); }
    void DrawArrays(std::uint32_t m, std::int32_t f, std::int32_t c) override
    {
        // The primitive mode is printed in decimal, not in hex: three vertices from the first one
        // with mode 4 give "DrawArrays 4 0 3".
        Note(Text("DrawArrays %u %d %d", m, f, c), [&](GLDrawDriver& n) { n.DrawArrays(m, f, c); });
    }
    void DrawElements(std::uint32_t m, std::int32_t c, std::uint32_t t, std::uintptr_t o) override
    {
        // The order is mode, index count, index type, byte offset. The cast makes the offset match
        // %zu.
        Note(Text("DrawElements %u %d 0x%X %zu", m, c, t, static_cast<std::size_t>(o)),
             [&](GLDrawDriver& n) { n.DrawElements(m, c, t, o); });
    }
    void MultiDrawArrays(std::uint32_t m, const std::int32_t* f, const std::int32_t* c, std::int32_t n) override
    {
        // The list is appended piece by piece because Text cuts off a single result at 127
        // characters. Each pair is first:count, so mode 4 with firsts {0, 6} and counts {3, 9}
        // gives "MultiDrawArrays 4 0:3 6:9". While quiet the loop still runs, but each piece is
        // empty.
        std::string line = Text("MultiDrawArrays %u", m);
        for (std::int32_t i = 0; i < n; ++i)
            line += Text(" %d:%d", f[i], c[i]);
        Note(std::move(line), [&](GLDrawDriver& next) { next.MultiDrawArrays(m, f, c, n); });
    }
    void MultiDrawElements(std::uint32_t m, const std::int32_t* c, std::uint32_t t, const std::uint64_t* o,
                           std::int32_t n) override
    {
        // Each pair is count@offset, the offset in bytes: "MultiDrawElements 4 0x1403 6@0 12@12"
        // draws 6 indices from the start and then 12 from byte 12.
        std::string line = Text("MultiDrawElements %u 0x%X", m, t);
        for (std::int32_t i = 0; i < n; ++i)
            line += Text(" %d@%llu", c[i], static_cast<unsigned long long>(o[i]));
        Note(std::move(line), [&](GLDrawDriver& next) { next.MultiDrawElements(m, c, t, o, n); });
    }
    void DispatchCompute(std::uint32_t x, std::uint32_t y, std::uint32_t z) override
    {
        Note(Text("DispatchCompute %u %u %u", x, y, z), [&](GLDrawDriver& n) { n.DispatchCompute(x, y, z); });
    }
    void MemoryBarrier(std::uint32_t b) override
    {
        Note(Text("MemoryBarrier 0x%X", b), [&](GLDrawDriver& n) { n.MemoryBarrier(b); });
    }
    void Flush() override { Note("Flush", [&](GLDrawDriver& n) { n.Flush(); }); }
    void Finish() override { Note("Finish", [&](GLDrawDriver& n) { n.Finish(); }); }
    GLSyncHandle FenceSync() override
    {
        // The handle stays null without a next driver, so code under test has to cope with a null
        // sync when only recording.
        GLSyncHandle sync = nullptr;
        Note("FenceSync", [&](GLDrawDriver& n) { sync = n.FenceSync(); });
        return sync;
    }
    // The handle is not part of the line; a test can see that a wait happened and where in the
    // sequence, but not on which sync.
    void WaitSync(GLSyncHandle s) override { Note("WaitSync", [&](GLDrawDriver& n) { n.WaitSync(s); }); }
    void DeleteSync(GLSyncHandle s) override { Note("DeleteSync", [&](GLDrawDriver& n) { n.DeleteSync(s); }); }

    // Buffers, vertex arrays, vertex attributes and queries. Without a next driver, buffers are
    // simulated in memory (names from 1 up, mappings point into the simulated storage) so that
    // uploads can be checked; the knobs below make GL fail.
    bool failGenBuffer = false;
    // Makes both map calls return null, even when a next driver has supplied a pointer. The call
    // is recorded and passed on all the same.
    bool failMap = false;
    // Makes UnmapBuffer report false whatever the next driver returned. The knobs are plain fields
    // written without the lock, so change them between calls and not while another thread is
    // calling.
    bool failUnmap = false;
    // Only acts without a next driver: every requested name then becomes 0.
    bool failGenQueries = false;
    // The one answer given for every query when there is no next driver; the simulation keeps no
    // state per query.
    std::uint32_t queryResult = 0;

    // The simulated contents of a buffer (empty when unknown).
    std::vector<unsigned char> BufferContents(std::uint32_t buffer)
    {
        // Returns a copy, which later uploads do not change. A buffer that exists but has no
        // storage yet gives the same empty result as an unknown name.
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_buffers.find(buffer);
        return it == m_buffers.end() ? std::vector<unsigned char>() : it->second;
    }
    std::size_t LiveBuffers()
    {
        // Counts simulated buffers generated and not yet deleted, which lets a test check for
        // leaks. Names handed out by a next driver are not entered here.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_buffers.size();
    }

    std::uint32_t GenBuffer() override
    {
        std::uint32_t name = 0;
        Note("GenBuffer", [&](GLDrawDriver& n) { name = n.GenBuffer(); });
        std::lock_guard<std::mutex> lock(m_mutex);
        // The failure knob concerns the simulation only. The name then stays 0, and no entry is
        // made.
        if (!m_next && !failGenBuffer) {
            name = m_nextName++;
            // Indexing the map creates an empty entry, so the buffer exists before it gets any
            // storage. Bound and LiveBuffers rely on that entry.
            m_buffers[name];
        }
        return name;
    }
    void DeleteBuffer(std::uint32_t b) override
    {
        Note(Text("DeleteBuffer %u", b), [&](GLDrawDriver& n) { n.DeleteBuffer(b); });
        // A binding that names the deleted buffer is left in place. It does no harm to later calls
        // because Bound finds no storage for it, and the name cannot come back since m_nextName
        // only counts up. Erasing 0 or an unknown name does nothing.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_buffers.erase(b);
    }
    bool IsBuffer(std::uint32_t b) override
    {
        bool result = false;
        Note(Text("IsBuffer %u", b), [&](GLDrawDriver& n) { result = n.IsBuffer(b); });
        std::lock_guard<std::mutex> lock(m_mutex);
        // In the simulation a name counts as a buffer as soon as GenBuffer has returned it,
        // whereas GL itself says so only after the first bind.
        return m_next ? result : m_buffers.count(b) != 0;
    }
    void BufferData(std::uint32_t t, std::uint64_t size, const void* data, std::uint32_t usage) override
    {
        Note(Text("BufferData 0x%X %llu 0x%X", t, static_cast<unsigned long long>(size), usage),
             [&](GLDrawDriver& n) { n.BufferData(t, size, data, usage); });
        // Store takes the lock itself, so it must be called after Note and without the lock held.
        // The usage is only recorded; it does not affect the simulated bytes.
        Store(t, size, data);
    }
    void BufferStorage(std::uint32_t t, std::uint64_t size, const void* data, std::uint32_t flags) override
    {
        Note(Text("BufferStorage 0x%X %llu 0x%X", t, static_cast<unsigned long long>(size), flags),
             [&](GLDrawDriver& n) { n.BufferStorage(t, size, data, flags); });
        Store(t, size, data);
    }
    void BufferSubData(std::uint32_t t, std::uint64_t offset, std::uint64_t size, const void* data) override
    {
        Note(Text("BufferSubData 0x%X %llu %llu", t, static_cast<unsigned long long>(offset),
                  static_cast<unsigned long long>(size)),
             [&](GLDrawDriver& n) { n.BufferSubData(t, offset, size, data); });
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<unsigned char>* storage = Bound(t);
        // An upload that does not fit is dropped whole, not clipped. In a 16-byte buffer, offset
        // 12 with size 4 is copied (16 <= 16), while offset 12 with size 8 leaves the contents
        // unchanged. A null source also copies nothing.
        if (storage && data && offset + size <= storage->size())
            std::copy_n(static_cast<const unsigned char*>(data), size, storage->data() + offset);
    }
    void* MapBufferRange(std::uint32_t t, std::uint64_t offset, std::uint64_t size, std::uint32_t access) override
    {
        void* pointer = nullptr;
        Note(Text("MapBufferRange 0x%X %llu %llu 0x%X", t, static_cast<unsigned long long>(offset),
                  static_cast<unsigned long long>(size), access),
             [&](GLDrawDriver& n) { pointer = n.MapBufferRange(t, offset, size, access); });
        std::lock_guard<std::mutex> lock(m_mutex);
        // The mapping failure is tested before anything else is looked up, and it wins over the
        // next driver's pointer.
        if (m_next || failMap)
            return failMap ? nullptr : pointer;
        std::vector<unsigned char>* storage = Bound(t);
        // The range must lie inside the storage, and a buffer without storage cannot be mapped,
        // not even for a length of zero.
        if (!storage || offset + size > storage->size() || storage->empty())
            return nullptr;
        // Points straight into the simulated bytes, so writes show up in BufferContents at once,
        // without an unmap or a flush. The pointer holds until the buffer is given new storage or
        // deleted; work on other buffers does not move it, because map nodes stay put.
        return storage->data() + offset;
    }
    void* MapBuffer(std::uint32_t t, std::uint32_t access) override
    {
        void* pointer = nullptr;
        Note(Text("MapBuffer 0x%X 0x%X", t, access), [&](GLDrawDriver& n) { pointer = n.MapBuffer(t, access); });
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_next || failMap)
            return failMap ? nullptr : pointer;
        std::vector<unsigned char>* storage = Bound(t);
        // The same direct pointer as in MapBufferRange, here to the first byte of the whole
        // buffer.
        return storage && !storage->empty() ? storage->data() : nullptr;
    }
    bool UnmapBuffer(std::uint32_t t) override
    {
        bool result = true;
        Note(Text("UnmapBuffer 0x%X", t), [&](GLDrawDriver& n) { result = n.UnmapBuffer(t); });
        // Unmapping succeeds by default in the simulation and does not check that the buffer was
        // mapped.
        return result && !failUnmap;
    }
    void FlushMappedBufferRange(std::uint32_t t, std::uint64_t offset, std::uint64_t size) override
    {
        // Record and forward only: a simulated mapping already writes to the storage itself, so
        // there is nothing to copy.
        Note(Text("FlushMappedBufferRange 0x%X %llu %llu", t, static_cast<unsigned long long>(offset),
                  static_cast<unsigned long long>(size)),
             [&](GLDrawDriver& n) { n.FlushMappedBufferRange(t, offset, size); });
    }
    void BindBufferBase(std::uint32_t t, std::uint32_t i, std::uint32_t b) override
    {
        Note(Text("BindBufferBase 0x%X %u %u", t, i, b), [&](GLDrawDriver& n) { n.BindBufferBase(t, i, b); });
    }
    std::uint32_t GenVertexArray() override
    {
        std::uint32_t name = 0;
        Note("GenVertexArray", [&](GLDrawDriver& n) { name = n.GenVertexArray(); });
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_next) {
            // Buffers, vertex arrays and queries draw on the same counter. A buffer generated
            // first gets 1 and a vertex array after it gets 2, so a name mixed up between kinds is
            // noticeable in the lines.
            name = m_nextName++;
            m_vertexArrays.push_back(name);
        }
        return name;
    }
    void DeleteVertexArray(std::uint32_t v) override
    {
        Note(Text("DeleteVertexArray %u", v), [&](GLDrawDriver& n) { n.DeleteVertexArray(v); });
        std::lock_guard<std::mutex> lock(m_mutex);
        // Removing a name that is not in the list, such as 0, changes nothing.
        m_vertexArrays.erase(std::remove(m_vertexArrays.begin(), m_vertexArrays.end(), v), m_vertexArrays.end());
    }
    bool IsVertexArray(std::uint32_t v) override
    {
        bool result = false;
        Note(Text("IsVertexArray %u", v), [&](GLDrawDriver& n) { result = n.IsVertexArray(v); });
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_next ? result : std::find(m_vertexArrays.begin(), m_vertexArrays.end(), v) != m_vertexArrays.end();
    }
    void EnableVertexAttribArray(std::uint32_t i) override
    {
        Note(Text("EnableVertexAttribArray %u", i), [&](GLDrawDriver& n) { n.EnableVertexAttribArray(i); });
    }
    void DisableVertexAttribArray(std::uint32_t i) override
    {
        Note(Text("DisableVertexAttribArray %u", i), [&](GLDrawDriver& n) { n.DisableVertexAttribArray(i); });
    }
    void VertexAttribPointer(std::uint32_t i, std::int32_t c, std::uint32_t t, bool norm, std::int32_t stride,
                             std::uint64_t offset, bool integer) override
    {
        // The order is index, component count, type, normalized flag, stride, offset. Integer
        // attributes get the suffix " int", so a float2 at index 0 reads "VertexAttribPointer 0 2
        // 0x1406 0 8 0" and an integer attribute ends in "int".
        Note(Text("VertexAttribPointer %u %d 0x%X %d %d %llu%s", i, c, t, norm, stride,
                  static_cast<unsigned long long>(offset), integer ? " int" : ""),
             [&](GLDrawDriver& n) { n.VertexAttribPointer(i, c, t, norm, stride, offset, integer); });
    }
    void GenQueries(std::int32_t count, std::uint32_t* names) override
    {
        Note(Text("GenQueries %d", count), [&](GLDrawDriver& n) { n.GenQueries(count, names); });
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only the simulated case writes names here; otherwise the next driver has already filled
        // them in. The caller's array must have room for count entries.
        if (!m_next) {
            for (std::int32_t i = 0; i < count; ++i)
                names[i] = failGenQueries ? 0 : m_nextName++;
        }
    }
    void DeleteQueries(std::int32_t count, const std::uint32_t* names) override
    {
        // The line holds the number of names but not the names themselves.
        Note(Text("DeleteQueries %d", count), [&](GLDrawDriver& n) { n.DeleteQueries(count, names); });
    }
    void BeginQuery(std::uint32_t t, std::uint32_t q) override
    {
        Note(Text("BeginQuery 0x%X %u", t, q), [&](GLDrawDriver& n) { n.BeginQuery(t, q); });
    }
    void EndQuery(std::uint32_t t) override { Note(Text("EndQuery 0x%X", t), [&](GLDrawDriver& n) { n.EndQuery(t); }); }
    void QueryCounter(std::uint32_t q, std::uint32_t t) override
    {
        Note(Text("QueryCounter %u 0x%X", q, t), [&](GLDrawDriver& n) { n.QueryCounter(q, t); });
    }
    std::uint32_t GetQueryResult(std::uint32_t q) override
    {
        std::uint32_t result = 0;
        Note(Text("GetQueryResult %u", q), [&](GLDrawDriver& n) { result = n.GetQueryResult(q); });
        std::lock_guard<std::mutex> lock(m_mutex);
        // The next driver's result wins; queryResult is used only when there is none.
        return m_next ? result : queryResult;
    }

    // Textures and targets
    void ActiveTexture(std::uint32_t u) override
    {
        Note(Text("ActiveTexture %u", u), [&](GLDrawDriver& n) { n.ActiveTexture(u); });
    }
    void BindTexture(std::uint32_t t, std::uint32_t name) override
    {
        Note(Text("BindTexture 0x%X %u", t, name), [&](GLDrawDriver& n) { n.BindTexture(t, name); });
    }
    void Uniform1i(std::int32_t l, std::int32_t v) override
    {
        Note(Text("Uniform1i %d %d", l, v), [&](GLDrawDriver& n) { n.Uniform1i(l, v); });
    }
    void BindImageTexture(std::uint32_t u, std::uint32_t t, std::uint32_t a, std::uint32_t f) override
    {
        Note(Text("BindImageTexture %u %u 0x%X 0x%X", u, t, a, f),
             [&](GLDrawDriver& n) { n.BindImageTexture(u, t, a, f); });
    }
    void InvalidateFramebuffer(std::uint32_t t, std::int32_t c, const std::uint32_t* a) override
    {
        // Attachments are appended one at a time, as in the multi-draw calls, so a long list is
        // not cut off.
        std::string line = Text("InvalidateFramebuffer 0x%X", t);
        for (std::int32_t i = 0; i < c; ++i)
            line += Text(" 0x%X", a[i]);
        Note(std::move(line), [&](GLDrawDriver& n) { n.InvalidateFramebuffer(t, c, a); });
    }
    void ClearColourBuffer(std::int32_t d, const float v[4]) override
    {
        // The parameter is really a pointer, so the caller must supply four readable floats.
        Note(Text("ClearColourBuffer %d %g %g %g %g", d, v[0], v[1], v[2], v[3]),
             [&](GLDrawDriver& n) { n.ClearColourBuffer(d, v); });
    }

private:
    // The line of a call; empty (nothing formatted) while quiet.
    template <class... Args>
    std::string Text(const char* format, Args... args) const
    {
        // Returning before the formatting is what keeps quiet mode cheap: an empty string needs no
        // allocation.
        if (m_quiet.load(std::memory_order_relaxed))
            return {};
        char line[128];
        // snprintf cuts off what does not fit and still terminates the line. The arguments go
        // through C varargs, so each must match its format after promotion: bool becomes int,
        // float becomes double, and 64-bit values are cast to unsigned long long for %llu.
        std::snprintf(line, sizeof line, format, args...);
        return line;
    }
    template <class Call>
    void Note(std::string line, Call call)
    {
        // The quiet path takes no lock at all, so the mutex does not distort a timing. This is why
        // the next driver, the flag and the counter are atomics.
        if (m_quiet.load(std::memory_order_relaxed)) {
            m_quietCalls.fetch_add(1, std::memory_order_relaxed);
            // The acquire pairs with the release store in SetNext, so the thread that calls the
            // driver also sees it fully constructed.
            if (GLDrawDriver* next = m_next.load(std::memory_order_acquire))
                call(*next);
            return;
        }
        GLDrawDriver* next;
        {
            // The lock covers the record but not the forwarded call. A slow next driver therefore
            // does not hold up other threads, and one that calls back into this object does not
            // deadlock. The price is that calls from several threads can reach the next driver in
            // another order than their lines were recorded.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_calls.push_back(std::move(line));
            next = m_next.load(std::memory_order_acquire);
        }
        if (next)
            call(*next);
    }

    // Buffers: the simulated storage of the buffer bound to target (null when none).
    std::vector<unsigned char>* Bound(std::uint32_t target)
    {
        // The caller must hold m_mutex: both maps are read here, and the returned pointer leads
        // into m_buffers. Null means that the target was never bound or that its buffer has no
        // simulated entry, as with name 0, a deleted buffer or one made by a next driver.
        auto bound = m_boundBuffers.find(target);
        if (bound == m_boundBuffers.end())
            return nullptr;
        auto it = m_buffers.find(bound->second);
        return it == m_buffers.end() ? nullptr : &it->second;
    }
    void Store(std::uint32_t target, std::uint64_t size, const void* data)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<unsigned char>* storage = Bound(target);
        if (!storage)
            return;
        // Replaces the old contents and size, and may move the bytes, which ends earlier mappings
        // of this buffer. Without data the storage reads as zeros, where GL leaves it undefined,
        // so tests get repeatable contents.
        storage->assign(static_cast<std::size_t>(size), 0);
        if (data)
            std::copy_n(static_cast<const unsigned char*>(data), size, storage->data());
    }

    // Guards the record, the simulated objects and the name counter. It is not recursive: nothing
    // called with it held may call Note or Store.
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
    // Written under the lock but also read without it on the quiet path, hence atomic.
    std::atomic<GLDrawDriver*> m_next{nullptr};
    std::atomic<bool> m_quiet{false};
    std::atomic<std::size_t> m_quietCalls{0};
    // Contents by buffer name. A std::map keeps its elements in place as others come and go, which
    // mapped pointers depend on.
    std::map<std::uint32_t, std::vector<unsigned char>> m_buffers;
    // Buffer name last bound to each target; entries are overwritten but not removed.
    std::map<std::uint32_t, std::uint32_t> m_boundBuffers;
    std::vector<std::uint32_t> m_vertexArrays;
    // Starts at 1 because 0 means "no object" in GL and is also the failure value here.
    std::uint32_t m_nextName = 1;
};

}  // namespace kor::render
