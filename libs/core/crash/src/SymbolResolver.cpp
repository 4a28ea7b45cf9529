/*
 * Turns code addresses into function names, offsets and module names. Resolve finds the mapping
 * around an address in /proc/self/maps, opens that module's ELF file through a small cache of
 * slots, searches its symbol table and shortens the demangled name. FindFunctionStart takes the
 * same path with an ElfSymbols of its own that it closes on return. ELF files are mapped read-only
 * and maps lines are read into fixed buffers. Names found in a symbol table point into the mapped
 * file, so they must be used before that file is closed.
 */
#include "core/crash/src/SymbolResolver.h"

#include "core/crash/CallStack.h"
#include "core/crash/src/CallStackText.h"
#include "core/crash/src/Demangle.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace kor::core::crash {
namespace {

// One parsed line of /proc/self/maps.
struct MapsLine {
    // The range is half open: end is the first address after the mapping.
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t offset = 0;
    uint64_t inode = 0;
    unsigned long device = 0;  // major << 32 | minor
    // Parse copies four characters; the fifth stays zero and ends the string.
    char perms[5] = {};
    // Points into the reader's line buffer, so it holds only until the next line is read or the
    // reader is destroyed.
    const char* path = "";
};

// Reads /proc/self/maps line by line with read(2) into fixed buffers.
class MapsReader {
public:
    // If the open fails, m_fd is negative and the first Next returns false, just as at the end of
    // the file.
    MapsReader() { m_fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC); }
    ~MapsReader()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    MapsReader(const MapsReader&) = delete;
    MapsReader& operator=(const MapsReader&) = delete;

    // Lines that do not parse are skipped; false means there is no more input.
    bool Next(MapsLine& line)
    {
        for (;;) {
            if (!ReadLine())
                return false;
            if (Parse(line))
                return true;
        }
    }

    // Speaks of the line read last, so ask before calling Next again.
    bool WasCut() const { return m_cut; }

private:
    // Refills the buffer as needed, so a line may span several reads. An over-long line is cut but
    // still consumed up to its newline, which keeps the next line aligned. A last line without a
    // newline is still returned.
    bool ReadLine()
    {
        std::size_t length = 0;
        bool overflow = false;
        for (;;) {
            if (m_begin == m_end) {
                if (m_fd < 0)
                    return false;
                ssize_t got;
                do {
                    got = read(m_fd, m_buffer, sizeof m_buffer);
                } while (got < 0 && errno == EINTR);
                // A read error is treated as the end of the file. Setting m_fd to -1 makes later
                // calls stop at once and keeps the destructor from closing the descriptor twice.
                if (got <= 0) {
                    close(m_fd);
                    m_fd = -1;
                    if (length == 0)
                        return false;
                    break;
                }
                m_begin = 0;
                m_end = static_cast<std::size_t>(got);
            }
            const char c = m_buffer[m_begin++];
            if (c == '\n')
                break;
            if (length + 1 < sizeof m_line)
                m_line[length++] = c;
            else
                overflow = true;
        }
        m_line[length] = '\0';
        m_cut = overflow;
        return true;
    }

    // Moves p past the digits and fails if there were none. For "7f" the value goes from 7 to 7 *
    // 16 + 15 = 127.
    static bool ParseHex(const char*& p, uint64_t& value)
    {
        value = 0;
        const char* start = p;
        for (;; ++p) {
            const char c = *p;
            unsigned digit;
            if (c >= '0' && c <= '9')
                digit = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<unsigned>(c - 'A' + 10);
            else
                break;
            value = value << 4 | digit;
        }
        return p != start;
    }

    static bool ParseDecimal(const char*& p, uint64_t& value)
    {
        value = 0;
        const char* start = p;
        while (*p >= '0' && *p <= '9')
            value = value * 10 + static_cast<uint64_t>(*p++ - '0');
        return p != start;
    }

    static void SkipSpaces(const char*& p)
    {
        while (*p == ' ' || *p == '\t')
            ++p;
    }

    static bool SkipField(const char*& p)
    {
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t')
            ++p;
        return p != start;
    }

    // "start-end perms offset major:minor inode   path"
    bool Parse(MapsLine& line) const
    {
        const char* p = m_line;
        uint64_t major = 0, minor = 0;
        // On a line that ends early, *p is the terminator, the comparison fails and the method
        // returns, so p is not read beyond the buffer.
        if (!ParseHex(p, line.start) || *p++ != '-' || !ParseHex(p, line.end))
            return false;
        SkipSpaces(p);
        const char* perms = p;
        if (!SkipField(p) || p - perms < 4)
            return false;
        std::memcpy(line.perms, perms, 4);
        SkipSpaces(p);
        if (!ParseHex(p, line.offset))
            return false;
        SkipSpaces(p);
        if (!ParseHex(p, major) || *p++ != ':' || !ParseHex(p, minor))
            return false;
        SkipSpaces(p);
        if (!ParseDecimal(p, line.inode))
            return false;
        // The path is the whole rest of the line, spaces included, and is empty for an anonymous
        // mapping.
        SkipSpaces(p);
        // The numbers are hexadecimal: "08:01" becomes 0x800000001.
        line.device = static_cast<unsigned long>(major << 32 | minor);
        line.path = p;
        return true;
    }

    int m_fd = -1;
    char m_buffer[2048];
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    char m_line[kMaxPath + 256];
    bool m_cut = false;
};

// Cuts the text to fit and always terminates it; capacity must be at least 1.
void CopyString(char* out, std::size_t capacity, const char* text)
{
    std::size_t length = std::strlen(text);
    if (length >= capacity)
        length = capacity - 1;
    std::memcpy(out, text, length);
    out[length] = '\0';
}

// Checking offset first keeps size - offset from wrapping, whatever offset the file gives. The
// copy also removes any need for the data to be aligned.
template <class T>
bool ReadStruct(const unsigned char* image, std::size_t size, uint64_t offset, T& out)
{
    if (offset > size || sizeof(T) > size - offset)
        return false;
    std::memcpy(&out, image + offset, sizeof(T));
    return true;
}

// Zero means the base is not known yet.
std::atomic<uint64_t> g_programBase{0};

}  // namespace

// Fills out for the mapping that contains address, or returns false with out reset. A first pass
// finds the mapping; a second one, needed only for a file mapped at a nonzero offset, looks for
// the module base.
bool FindMapping(uint64_t address, MappingInfo& out)
{
    out = MappingInfo{};
    uint64_t inode = 0;
    unsigned long device = 0;
    uint64_t offset = 0;
    {
        MapsReader reader;
        MapsLine line;
        bool found = false;
        while (reader.Next(line)) {
            if (address >= line.start && address < line.end) {
                found = true;
                break;
            }
        }
        if (!found)
            return false;
        if (reader.WasCut())
            line.path = "";  // an over-long path would name the wrong file
        out.start = line.start;
        out.end = line.end;
        out.base = line.start;
        inode = line.inode;
        device = line.device;
        offset = line.offset;
        out.isReadable = line.perms[0] == 'r';
        out.isExecutable = line.perms[2] == 'x';
        // An emptied path fails this test and the next, so a mapping whose path was cut is neither
        // a file nor a module.
        out.isFile = inode != 0 && line.path[0] == '/';
        out.isModule = out.isFile || line.path[0] == '[';
        if (out.isModule) {
            // The path must be copied here, before the reader that owns it goes out of scope.
            CopyString(out.path, sizeof out.path, line.path);
            if (out.isModule && !out.isFile && std::strncmp(line.path, "[stack", 6) == 0)
                out.isModule = false;  // stacks and the heap are not modules
            if (std::strcmp(line.path, "[heap]") == 0)
                out.isModule = false;
        }
    }
    if (!out.isFile || offset == 0)
        return true;
    // The module base is its first mapping, the one at file offset 0: the nearest below the
    // address, as the same file may be mapped again elsewhere (as by ElfSymbols).
    out.base = out.start - offset;
    // Stays zero if no first mapping turns up, and then the estimate above stands: start
    // 0x7f0000025000 at offset 0x25000 gives base 0x7f0000000000.
    uint64_t nearest = 0;
    // A new reader starts again from the top of the maps, as the first mapping normally precedes
    // the one found.
    MapsReader reader;
    MapsLine line;
    while (reader.Next(line)) {
        if (line.inode == inode && line.device == device && line.offset == 0 && line.start <= address &&
            line.start > nearest)
            nearest = line.start;
    }
    if (nearest)
        out.base = nearest;
    return true;
}

ElfSymbols::~ElfSymbols() { Close(); }

// May be called at any time, also when nothing is open. It invalidates every name pointer this
// object has handed out.
void ElfSymbols::Close()
{
    if (m_image)
        munmap(const_cast<unsigned char*>(m_image), m_size);
    m_image = nullptr;
    m_size = 0;
    m_symbols = nullptr;
    m_symbolCount = 0;
    m_strings = nullptr;
    m_stringsSize = 0;
    m_absolute = false;
}

// Replaces whatever was open. On success the symbol and string tables are known to lie inside the
// mapped file, which the lookups rely on; on failure the object is left closed.
bool ElfSymbols::Open(const char* path)
{
    Close();
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    if (fstat(fd, &info) != 0 || info.st_size < static_cast<off_t>(sizeof(Elf64_Ehdr))) {
        close(fd);
        return false;
    }
    const std::size_t size = static_cast<std::size_t>(info.st_size);
    void* image = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    // The mapping stays valid without the descriptor.
    close(fd);
    if (image == MAP_FAILED)
        return false;
    m_image = static_cast<const unsigned char*>(image);
    m_size = size;

    Elf64_Ehdr header;
    // Section headers are indexed below in steps of sizeof(Elf64_Shdr), so the entry size the file
    // states must match.
    if (!ReadStruct(m_image, m_size, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0) {
        Close();
        return false;
    }
    // In an ET_EXEC file symbol values are final addresses; in other modules they are relative to
    // the load base.
    m_absolute = header.e_type == ET_EXEC;

    Elf64_Shdr table{};
    bool haveTable = false;
    // The full symbol table is preferred because it also lists local functions. A stripped file
    // usually keeps only the dynamic one, which the second pass accepts.
    for (uint32_t pass = 0; pass < 2 && !haveTable; ++pass) {
        const uint32_t wanted = pass == 0 ? SHT_SYMTAB : SHT_DYNSYM;
        for (uint32_t i = 0; i < header.e_shnum; ++i) {
            Elf64_Shdr section;
            if (!ReadStruct(m_image, m_size, header.e_shoff + uint64_t{i} * sizeof(Elf64_Shdr), section))
                break;
            if (section.sh_type == wanted && section.sh_entsize == sizeof(Elf64_Sym)) {
                table = section;
                haveTable = true;
                break;
            }
        }
    }
    Elf64_Shdr strings;
    // A symbol table's sh_link is the section index of its string table. The sizes are compared by
    // subtraction, since adding offset and size could wrap.
    if (!haveTable || table.sh_link >= header.e_shnum ||
        !ReadStruct(m_image, m_size, header.e_shoff + uint64_t{table.sh_link} * sizeof(Elf64_Shdr), strings) ||
        strings.sh_type != SHT_STRTAB || table.sh_offset > m_size || table.sh_size > m_size - table.sh_offset ||
        strings.sh_offset > m_size || strings.sh_size > m_size - strings.sh_offset) {
        Close();
        return false;
    }
    m_symbols = m_image + table.sh_offset;
    // The division drops an incomplete entry at the end.
    m_symbolCount = table.sh_size / sizeof(Elf64_Sym);
    m_strings = reinterpret_cast<const char*>(m_image + strings.sh_offset);
    m_stringsSize = strings.sh_size;
    return true;
}

// Returns null unless the name ends inside the string table, so callers can treat the result as an
// ordinary C string.
const char* ElfSymbols::SymbolName(uint32_t offset) const
{
    if (offset >= m_stringsSize)
        return nullptr;
    if (!std::memchr(m_strings + offset, '\0', m_stringsSize - offset))
        return nullptr;
    return m_strings + offset;
}

const char* ElfSymbols::GetFunctionName(std::size_t index) const
{
    if (index >= m_symbolCount)
        return nullptr;
    Elf64_Sym symbol;
    std::memcpy(&symbol, m_symbols + index * sizeof(Elf64_Sym), sizeof symbol);
    const unsigned type = ELF64_ST_TYPE(symbol.st_info);
    // Undefined symbols are imports whose code lives in another module.
    if ((type != STT_FUNC && type != STT_GNU_IFUNC) || symbol.st_shndx == SHN_UNDEF)
        return nullptr;
    return SymbolName(symbol.st_name);
}

// Scans the whole table, which need not be sorted. With A at 0x100 of size 0x80 and B at 0x140 of
// size 0x20, value 0x150 lies in both and gives B, while 0x170 is past B's end and gives A. It can
// succeed with an empty name, so callers must check for that.
bool ElfSymbols::Lookup(uint64_t value, const char*& name, uint64_t& start) const
{
    bool haveContaining = false;
    bool haveNearest = false;
    Elf64_Sym best{};
    for (std::size_t i = 0; i < m_symbolCount; ++i) {
        Elf64_Sym symbol;
        std::memcpy(&symbol, m_symbols + i * sizeof(Elf64_Sym), sizeof symbol);
        const unsigned type = ELF64_ST_TYPE(symbol.st_info);
        if ((type != STT_FUNC && type != STT_GNU_IFUNC) || symbol.st_shndx == SHN_UNDEF || symbol.st_value > value)
            continue;
        if (symbol.st_size > 0 && value - symbol.st_value < symbol.st_size) {
            // Prefer the innermost containing symbol, and a named one among aliases.
            if (!haveContaining || symbol.st_value > best.st_value ||
                (symbol.st_value == best.st_value && best.st_name == 0)) {
                best = symbol;
                haveContaining = true;
            }
        } else if (symbol.st_size == 0 && !haveContaining && (!haveNearest || symbol.st_value > best.st_value)) {
            // A symbol without a size has no end to test, so the closest one at or below value
            // serves as a fallback. A containing symbol replaces it even if that one starts lower.
            best = symbol;
            haveNearest = true;
        }
    }
    if (!haveContaining && !haveNearest)
        return false;
    const char* text = SymbolName(best.st_name);
    name = text ? text : "";
    start = best.st_value;
    return true;
}

// Returns the cached symbols for path, or opens the file in the least recently used slot. The
// pointer, and names taken from it, last only until a later call reuses that slot.
ElfSymbols* SymbolResolver::SymbolsFor(const char* path)
{
    ++m_uses;
    Slot* oldest = &m_slots[0];
    for (Slot& slot : m_slots) {
        // A lastUse of zero marks a slot never used; such slots also compare as oldest and are
        // filled first.
        if (slot.lastUse && std::strcmp(slot.path, path) == 0) {
            slot.lastUse = m_uses;
            return slot.failed ? nullptr : &slot.symbols;
        }
        if (slot.lastUse < oldest->lastUse)
            oldest = &slot;
    }
    CopyString(oldest->path, sizeof oldest->path, path);
    oldest->lastUse = m_uses;
    // Failure is remembered too, so a file that cannot be read is not opened again for each frame
    // while it keeps its slot.
    oldest->failed = !oldest->symbols.Open(path);
    return oldest->failed ? nullptr : &oldest->symbols;
}

// Fills frame in one of three ways: a named symbol gives the function and module-relative
// addresses, a nameless one leaves the function empty, and no symbol puts an error text in its
// place. Only the first sets absoluteStart.
void SymbolResolver::Resolve(uint64_t address, bool isReturnAddress, CallStackFrame& frame, uint64_t& absoluteStart)
{
    frame = CallStackFrame{};
    frame.address = address;
    absoluteStart = 0;
    // Look inside the call instruction: a return address may already be the next function.
    const uint64_t lookup = address && isReturnAddress ? address - 1 : address;
    MappingInfo module;
    const bool known = FindMapping(lookup, module) && module.isModule;

    const char* name = nullptr;
    uint64_t start = 0;
    bool found = false;
    if (known && module.isFile) {
        if (ElfSymbols* symbols = SymbolsFor(module.path)) {
            // Brings the address into the form the symbol table uses. With base 0x7f0000000000,
            // lookup 0x7f0000001233 becomes 0x1233.
            const uint64_t value = symbols->HasAbsoluteAddresses() ? lookup : lookup - module.base;
            found = symbols->Lookup(value, name, start);
            // From here start is relative to the module in both cases: 0x401000 with base 0x400000
            // becomes 0x1000.
            if (found && symbols->HasAbsoluteAddresses())
                start -= module.base;
        }
    }

    if (found && name && name[0]) {
        DemangleName(name, frame.function, sizeof frame.function);
        ShortenFunctionNameInPlace(frame.function);
        // The original address is reported, not the one moved back for the search.
        frame.address = address - module.base;
        frame.symbolStart = start;
        absoluteStart = module.base + start;
    } else if (found) {
        frame.address = address - ProgramModuleBase();
    } else {
        // No module, or no symbol covers the address.
        const int code = known ? ENODATA : EFAULT;
        // This call returns fixed text without translating it, and null for an unknown code. The
        // 19-character prefix and at most 492 more make 511, plus the terminator. The frame keeps
        // its absolute address here.
        const char* text = strerrordesc_np(code);
        if (text && text[0])
            std::snprintf(frame.function, sizeof frame.function, "SymFromAddr error: %.*s", 492, text);
        else
            std::snprintf(frame.function, sizeof frame.function, "SymFromAddr error: Error (%d)", code);
    }

    if (known) {
        const char* fileName = module.path;
        // Keeps what follows the last separator: "/usr/lib/libc.so.6" gives "libc.so.6", and a
        // name such as "[vdso]" stays whole.
        for (const char* p = module.path; *p; ++p) {
            if (*p == '/' || *p == '\\' || *p == ':')
                fileName = p + 1;
        }
        CopyString(frame.file, sizeof frame.file, fileName);
    } else {
        CopyString(frame.file, sizeof frame.file, "?");
    }
}

// Takes an absolute address and gives an absolute start. The address is looked up as it is, so a
// return address must be adjusted by the caller; start is left alone on failure.
bool FindFunctionStart(uint64_t address, uint64_t& start)
{
    MappingInfo module;
    if (!FindMapping(address, module) || !module.isFile)
        return false;
    ElfSymbols symbols;
    if (!symbols.Open(module.path))
        return false;
    const char* name = nullptr;
    const uint64_t value = symbols.HasAbsoluteAddresses() ? address : address - module.base;
    if (!symbols.Lookup(value, name, start))
        return false;
    // The table gave a module-relative value; an absolute one needs no base.
    if (!symbols.HasAbsoluteAddresses())
        start += module.base;
    return true;
}

// The base of the module that contains this very function. Threads that race here work out the
// same value on their own, so relaxed ordering is enough. If the mapping is not found, zero is
// stored and the next call tries again.
uint64_t ProgramModuleBase()
{
    uint64_t base = g_programBase.load(std::memory_order_relaxed);
    if (base)
        return base;
    MappingInfo module;
    if (FindMapping(reinterpret_cast<uint64_t>(&ProgramModuleBase), module))
        base = module.base;
    g_programBase.store(base, std::memory_order_relaxed);
    return base;
}

}  // namespace kor::core::crash
