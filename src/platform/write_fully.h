#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace murv {

// Writes all of data to fd (at offset, when one is given), going on after a signal and
// after a short write. False on the first other failure, with errno as that call left it,
// so that each caller can tell its own failures apart.
inline bool WriteFully(int fd, const void* data, size_t size,
                       std::optional<uint64_t> offset = std::nullopt) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t written = offset ? pwrite(fd, bytes, size, static_cast<off_t>(*offset))
                                   : write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
    if (offset) *offset += static_cast<uint64_t>(written);
  }
  return true;
}

}  // namespace murv
