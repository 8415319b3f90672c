// The byte-order marks (see byte_order_mark.h) and the match of a text's
// start against them.

#include "io/byte_order_mark.h"

#include <cstring>

// The table is tried in order and the first whole match wins, so the order decides the result;
// utf8_byte_order_mark() also relies on entry 0.
const byte_order_mark kByteOrderMarks[kByteOrderMarkCount] = {
    {"\xEF\xBB\xBF", 3, nullptr, nullptr},         {"\xFF\xFE\x00\x00", 4, "UTF-32LE", "UTF-32"},
    {"\x00\x00\xFE\xFF", 4, "UTF-32BE", "UTF-32"}, {"\xFF\xFE", 2, "UTF-16LE", "UTF-16"},
    {"\xFE\xFF", 2, "UTF-16BE", "UTF-16"},
};

const byte_order_mark* match_byte_order_mark(const char* bytes, size_t size, bool ended,
                                             bool* undecided) {
  *undecided = false;
  for (const byte_order_mark& mark : kByteOrderMarks) {
    // Comparing zero bytes succeeds, so an empty text that may still grow comes out undecided.
    if (memcmp(bytes, mark.bytes, size < mark.size ? size : mark.size) != 0)
      continue;
    if (size >= mark.size)
      return &mark;
    // FF FE alone stops here as a possible UTF-32LE mark; once the text has ended, the loop goes
    // on and matches UTF-16LE.
    if (!ended) {
      *undecided = true;
      return nullptr;
    }
  }
  return nullptr;
}
