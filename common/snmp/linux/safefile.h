// Whole-file rewrites that never leave a half-written file behind.
#ifndef QX_SAFEFILE_H
#define QX_SAFEFILE_H

#include <string>
#include <sys/types.h>

// Replaces the file at path with contents: written to a temporary file in the
// same directory, flushed, fsync'd and renamed over the old one. The old
// file's permission bits are kept; a new file gets newFileMode. Returns 0, or
// the errno of the step that failed, in which case the old file is untouched.
int safeRewrite(const std::string& path, const std::string& contents, mode_t newFileMode = 0644);

// Reads the whole file into contents. Returns 0 or an errno (ENOENT when absent).
int readWholeFile(const std::string& path, std::string& contents);

#endif
