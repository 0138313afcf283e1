// Overwriting buffers that held biometric data in clear (unscrambled
// templates) before they are freed or go out of scope.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fv {

// Zeroes length bytes through a volatile pointer, so that the compiler
// cannot drop the stores as dead.
inline void wipe(std::uint8_t *data, std::size_t length) {
  volatile std::uint8_t *p = data;
  for (std::size_t i = 0; i < length; ++i) p[i] = 0;
}

}  // namespace fv
