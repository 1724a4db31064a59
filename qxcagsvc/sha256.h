// SHA-256 of a byte block, for the log line of a firmware image applied.
#ifndef QX_CAGSVC_SHA256_H
#define QX_CAGSVC_SHA256_H

#include <cstddef>
#include <string>

// The digest as 64 lowercase hex digits.
std::string Sha256Hex(const void* pbData, size_t cbData);

#endif
