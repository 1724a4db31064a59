// Private root prefix of a fuzz target: one temporary tree per process,
// made in LLVMFuzzerInitialize, so that no input ever reaches the real
// /usr/qxserver or /var/qxserver. The tree goes with the process.
#ifndef QX_FUZZROOT_H
#define QX_FUZZROOT_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzzroot {

inline std::string& dir()
{
    static std::string root;
    return root;
}

inline int removeOne(const char* path, const struct stat*, int, struct FTW*)
{
    remove(path);
    return 0;
}

inline void removeTree()
{
    if (!dir().empty())
        nftw(dir().c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
}

// Creates the tree (on /dev/shm when there is one: inputs that go through a
// file then cost no disk) with the given subdirectories ("usr/qxserver/etc"),
// sets QX_ROOT to it and returns it. Aborts when it cannot.
inline const std::string& make(std::initializer_list<const char*> subdirs)
{
    struct stat st;
    std::string tmpl = (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0)
                           ? "/dev/shm/qx-fuzz.XXXXXX"
                           : "/tmp/qx-fuzz.XXXXXX";
    if (mkdtemp(&tmpl[0]) == nullptr)
        abort();
    dir() = tmpl;
    atexit(removeTree);
    for (const char* sub : subdirs) {
        std::string path = tmpl + "/" + sub;
        for (size_t i = tmpl.size() + 1; i <= path.size(); ++i)
            if (i == path.size() || path[i] == '/')
                mkdir(path.substr(0, i).c_str(), 0755);
    }
    setenv("QX_ROOT", tmpl.c_str(), 1);
    return dir();
}

// Replaces the file at path with the bytes of the input (no sync: the tree
// is private and short-lived). Aborts when it cannot.
inline void writeFile(const std::string& path, const void* data, size_t size)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        abort();
    if (size > 0 && fwrite(data, 1, size, f) != size)
        abort();
    if (fclose(f) != 0)
        abort();
}

// Log lines of the code under test go nowhere: a fuzz run makes millions.
inline void quietSink(int, const char*) {}

// The next line of input from *from on (without its line feed); *from moves
// past it.
inline std::string line(const std::string& input, size_t* from)
{
    size_t nl = input.find('\n', *from);
    std::string out = input.substr(*from, nl == std::string::npos ? std::string::npos : nl - *from);
    *from = nl == std::string::npos ? input.size() : nl + 1;
    return out;
}

}   // namespace fuzzroot

#endif
