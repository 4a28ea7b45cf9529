#pragma once

#include <cstddef>
#include <cstdint>

namespace kor::core {
struct CallStackFrame;
}

// Module and symbol look-up for call stacks. It reads /proc/self/maps and the modules' ELF
// symbol tables with plain system calls into fixed buffers: no heap and no lock, so that it can
// run inside the crash handler while other threads hold the loader's or the heap's locks.
// Source lines would need the debug information, which is not read: frames carry the module's
// file name and line 0.
namespace kor::core::crash {

// Module paths longer than this are not looked into; kept small so that the crash handler fits
// on a small signal stack.
constexpr std::size_t kMaxPath = 1024;

struct MappingInfo {
    uint64_t start = 0;  // the mapping that holds the address
    uint64_t end = 0;
    uint64_t base = 0;   // load address of the module (its mapping at file offset 0)
    bool isModule = false;  // a file, or a named kernel mapping such as "[vdso]"
    bool isFile = false;
    bool isReadable = false;
    bool isExecutable = false;
    char path[kMaxPath] = {};
};

// Finds the mapping that holds address; false when none does.
bool FindMapping(uint64_t address, MappingInfo& out);

// One module file mapped read-only, with its symbol table (.symtab, else .dynsym).
class ElfSymbols {
public:
    ElfSymbols() = default;
    ~ElfSymbols();
    ElfSymbols(const ElfSymbols&) = delete;
    ElfSymbols& operator=(const ElfSymbols&) = delete;

    bool Open(const char* path);
    void Close();
    bool IsOpen() const { return m_image != nullptr; }
    // Symbol values are absolute addresses (a fixed-address executable), not module-relative.
    bool HasAbsoluteAddresses() const { return m_absolute; }

    // The function that holds value (module-relative, or absolute for a fixed-address
    // executable): its name and start. The name points into the mapped file.
    bool Lookup(uint64_t value, const char*& name, uint64_t& start) const;

    std::size_t GetSymbolCount() const { return m_symbolCount; }
    // Name of symbol i when it is a defined function; null otherwise.
    const char* GetFunctionName(std::size_t index) const;

private:
    const char* SymbolName(uint32_t offset) const;

    const unsigned char* m_image = nullptr;
    std::size_t m_size = 0;
    const unsigned char* m_symbols = nullptr;
    std::size_t m_symbolCount = 0;
    const char* m_strings = nullptr;
    std::size_t m_stringsSize = 0;
    bool m_absolute = false;
};

// Resolves return addresses into frames, keeping a few module files mapped between look-ups.
// Meant to live on the stack for the rendering of one call stack (about 4 KB).
class SymbolResolver {
public:
    // Fills frame for address; absoluteStart receives the function's start address (0 when
    // unknown), which identifies the entry function. A return address is looked up one byte
    // back, inside its call instruction; a program counter (the faulting instruction) as is.
    void Resolve(uint64_t address, bool isReturnAddress, CallStackFrame& frame, uint64_t& absoluteStart);

private:
    ElfSymbols* SymbolsFor(const char* path);

    struct Slot {
        ElfSymbols symbols;
        char path[kMaxPath] = {};
        bool failed = false;
        uint64_t lastUse = 0;
    };
    Slot m_slots[3];
    uint64_t m_uses = 0;
};

// The absolute start address of the function holding address; false when no symbol covers it.
bool FindFunctionStart(uint64_t address, uint64_t& start);

// The module base of the program itself (cached after the first call).
uint64_t ProgramModuleBase();

}  // namespace kor::core::crash
