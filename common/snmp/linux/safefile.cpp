/*
 * Replaces a file through a temporary one and a rename, and reads a file into a string. In
 * safeRewrite, err keeps the first failure; the steps after it are skipped except for closing and
 * removing the temporary file.
 */
#include "safefile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// write may take only part of the data, so the loop advances by what was accepted and repeats an
// interrupted call.
int writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

std::string directoryOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

} // namespace

int safeRewrite(const std::string& path, const std::string& contents, mode_t newFileMode)
{
    mode_t mode = newFileMode;
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    else if (errno != ENOENT)
        return errno;

    // The temporary file sits beside the target because rename cannot cross file systems.
    std::string tmpl = path + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0)
        return errno;
    int err = writeAll(fd, contents.data(), contents.size());
    // mkstemp creates the file readable and writable by its owner only, so the wanted mode is set
    // explicitly.
    if (err == 0 && fchmod(fd, mode) != 0)
        err = errno;
    // The data must reach the disk before the new name points to it.
    if (err == 0 && fsync(fd) != 0)
        err = errno;
    if (close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && rename(name.data(), path.c_str()) != 0)
        err = errno;
    if (err != 0) {
        unlink(name.data());
        return err;
    }
    // Make the rename itself durable.
    int dir = open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new file is already in place, so a failure here is not reported.
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return 0;
}

int readWholeFile(const std::string& path, std::string& contents)
{
    contents.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    char buffer[8192];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Saved first because close may overwrite errno.
            int err = errno;
            close(fd);
            return err;
        }
        if (n == 0)
            break;
        contents.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return 0;
}
