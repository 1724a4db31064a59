// Whole-file rewrites that never leave a half-written file behind.
#ifndef QX_SAFEFILE_H
#define QX_SAFEFILE_H

#include <string>
#include <sys/types.h>

// The temporary file of a rewrite is the path with this suffix; writers of
// one file wait for each other on it at most kSafeRewriteLockMs.
const char kSafeRewriteSuffix[] = ".tmp";
enum { kSafeRewriteLockMs = 5000 };

// Replaces the file at path with contents: written to the file's temporary
// file in the same directory, flushed, fsync'd and renamed over the old one.
// The old file's permission bits are kept; a new file gets newFileMode.
// Returns 0, or the errno of the step that failed, in which case the old file
// is untouched (ETIMEDOUT: another writer of the file held it too long;
// EPERM: the temporary name is taken by something that is not a plain file
// of the caller or of root). A writer killed midway leaves at most the one
// temporary file, which the next rewrite of the file takes over.
int safeRewrite(const std::string& path, const std::string& contents, mode_t newFileMode = 0644);

// The directory that holds path: "." for a bare name, "/" for a name at the root.
std::string directoryOf(const std::string& path);

// Makes a rename or a new name in path's directory durable: fsyncs the
// directory (through sync when one is given, as tests do to make it fail).
// Returns 0 or the errno of the open or the sync; a file system that cannot
// sync directories (EINVAL) counts as success.
int syncDirectoryOf(const std::string& path, int (*sync)(int) = nullptr);

// Reads the whole file into contents. Returns 0 or an errno (ENOENT when absent).
int readWholeFile(const std::string& path, std::string& contents);

#endif
