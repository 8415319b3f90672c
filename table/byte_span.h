#ifndef PLYX_TABLE_BYTE_SPAN_H_
#define PLYX_TABLE_BYTE_SPAN_H_

// The one way the table's units hand each other bytes: a block of input,
// the rows at hand, a piece of mark-up. A span is counted, never
// terminated, since a zero byte is data.

#include <cstddef>

/// Bytes that lie together: of the input, or of mark-up.
struct byte_span {
  const char* bytes = nullptr;
  size_t size = 0;
};

#endif  // PLYX_TABLE_BYTE_SPAN_H_
