#include "symbols.h"

#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>

namespace {

// The load bias of the program itself (the first object dl_iterate_phdr reports).
int firstObject(struct dl_phdr_info* info, size_t, void* data)
{
    *static_cast<uintptr_t*>(data) = info->dlpi_addr;
    // A nonzero result ends the iteration, so later shared libraries cannot overwrite the bias.
    return 1;
}

// "ns::getName(int, SnmpValue*, SnmpOid const&)" -> "getName".
std::string bareName(const std::string& demangled)
{
    std::string s = demangled;
    if (!s.empty() && s.back() == ')') {
        // Scanning backwards with a depth count finds the parenthesis that opens the whole
        // parameter list, even for "f(void (*)(int))", which becomes "f". The list must go before
        // the "::" search, or a qualified parameter type would be taken for the name.
        int depth = 0;
        for (size_t i = s.size(); i-- > 0;) {
            if (s[i] == ')')
                ++depth;
            else if (s[i] == '(' && --depth == 0) {
                s.erase(i);
                break;
            }
        }
    }
    size_t colon = s.rfind("::");
    if (colon != std::string::npos)
        s.erase(0, colon + 2);
    return s;
}

std::string demangle(const char* mangled)
{
    // Only C++ names are mangled; some C names (AsrUsable...) send the
    // demangler into an endless parse.
    if (strncmp(mangled, "_Z", 2) != 0)
        return mangled;
    int status = 0;
    char* text = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    if (status != 0 || text == nullptr)
        return mangled;
    std::string out(text);
    free(text);
    return bareName(out);
}

}   // namespace

struct SymbolTable::Impl {
    std::map<uintptr_t, std::string> names;   // run-time address -> bare function name
};

SymbolTable::SymbolTable() : impl(new Impl) {}

SymbolTable::~SymbolTable()
{
    delete impl;
}

// Reads the full symbol table (.symtab, local symbols included) of the running
// program: getters often live in unnamed namespaces, which the dynamic symbol
// table never lists.
bool SymbolTable::load()
{
    int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof(Elf64_Ehdr))) {
        close(fd);
        return false;
    }
    size_t size = static_cast<size_t>(st.st_size);
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED)
        return false;
    const unsigned char* base = static_cast<const unsigned char*>(map);
    const Elf64_Ehdr* eh = reinterpret_cast<const Elf64_Ehdr*>(base);
    bool ok = memcmp(eh->e_ident, ELFMAG, SELFMAG) == 0 && eh->e_ident[EI_CLASS] == ELFCLASS64 && eh->e_shoff != 0 &&
              eh->e_shoff + uint64_t(eh->e_shnum) * sizeof(Elf64_Shdr) <= size;
    uintptr_t bias = 0;
    dl_iterate_phdr(firstObject, &bias);
    if (ok) {
        const Elf64_Shdr* sh = reinterpret_cast<const Elf64_Shdr*>(base + eh->e_shoff);
        ok = false;
        for (unsigned i = 0; i < eh->e_shnum; ++i) {
            if (sh[i].sh_type != SHT_SYMTAB || sh[i].sh_link >= eh->e_shnum)
                continue;
            const Elf64_Shdr& strs = sh[sh[i].sh_link];
            if (sh[i].sh_offset + sh[i].sh_size > size || strs.sh_offset + strs.sh_size > size)
                continue;
            const Elf64_Sym* syms = reinterpret_cast<const Elf64_Sym*>(base + sh[i].sh_offset);
            size_t count = sh[i].sh_size / sizeof(Elf64_Sym);
            const char* names = reinterpret_cast<const char*>(base + strs.sh_offset);
            for (size_t k = 0; k < count; ++k) {
                if (ELF64_ST_TYPE(syms[k].st_info) != STT_FUNC || syms[k].st_value == 0 ||
                    syms[k].st_name >= strs.sh_size)
                    continue;
                uintptr_t address = bias + syms[k].st_value;
                if (impl->names.count(address) == 0)
                    impl->names[address] = demangle(names + syms[k].st_name);
            }
            ok = true;
        }
    }
    munmap(map, size);
    return ok;
}

std::string SymbolTable::nameOf(const void* function) const
{
    auto it = impl->names.find(reinterpret_cast<uintptr_t>(function));
    // Only a function's exact start address matches, not one inside its body.
    return it == impl->names.end() ? std::string() : it->second;
}
