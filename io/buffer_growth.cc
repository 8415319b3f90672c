// Buffer growth: every sum is checked before it is made, so that no size
// wraps round to a small buffer.

#include "io/buffer_growth.h"

#include <cstdint>
#include <cstdlib>

namespace {

// The buffer of |capacity| bytes and |extra| past them, reallocated; null
// where the sum overflows or no memory is left.
char* reallocate(char* bytes, size_t capacity, size_t extra) {
  if (capacity > SIZE_MAX - extra)
    return nullptr;
  return static_cast<char*>(realloc(bytes, capacity + extra));
}

}  // namespace

bool grow_buffer(char** bytes, size_t* capacity, size_t used, size_t wanted, size_t extra) {
  if (wanted > SIZE_MAX - used)
    return false;
  const size_t needed = used + wanted;
  if (needed <= *capacity)
    return true;
  const size_t doubled = *capacity <= SIZE_MAX / 2 ? *capacity * 2 : SIZE_MAX;
  size_t grown_capacity = doubled > needed ? doubled : needed;
  char* grown = reallocate(*bytes, grown_capacity, extra);
  if (grown == nullptr && grown_capacity > needed) {
    grown_capacity = needed;
    grown = reallocate(*bytes, grown_capacity, extra);
  }
  if (grown == nullptr)
    return false;
  *bytes = grown;
  *capacity = grown_capacity;
  return true;
}
