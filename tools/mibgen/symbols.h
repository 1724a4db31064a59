// Function names of the running program, looked up by address.
#ifndef QX_MIBGEN_SYMBOLS_H
#define QX_MIBGEN_SYMBOLS_H

#include <string>

class SymbolTable {
public:
    SymbolTable();
    ~SymbolTable();
    SymbolTable(const SymbolTable&) = delete;
    SymbolTable& operator=(const SymbolTable&) = delete;
    // False when the program's symbol table cannot be read (a stripped build).
    bool load();
    // The unqualified name of the function at that address, or "".
    std::string nameOf(const void* function) const;

private:
    struct Impl;
    Impl* impl;
};

#endif
