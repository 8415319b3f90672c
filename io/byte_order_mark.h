#ifndef PLYX_IO_BYTE_ORDER_MARK_H_
#define PLYX_IO_BYTE_ORDER_MARK_H_

// The byte-order marks that may start a text, for everything that looks
// for one: the row reader at the start of the input, the settings loader
// at the start of gridloom.json, and the judgement of an old output.

#include <cstddef>

/// A byte-order mark (BOM) and the encoding it shows.
struct byte_order_mark {
  const char* bytes;
  size_t size;
  /// Null for UTF-8, whose BOM is dropped; else the encoding the BOM
  /// shows, whose text is not bytes of a table and is refused.
  const char* encoding;
  const char* family;  ///< the encoding whichever its byte order, as iconv names it
};

/// Every mark, UTF-8's first. Where one mark starts another, the longer
/// comes first: FF FE 00 00 is UTF-32LE, not UTF-16LE text that begins
/// with a zero character.
extern const byte_order_mark kByteOrderMarks[5];

/// UTF-8's mark, EF BB BF.
inline const byte_order_mark& utf8_byte_order_mark() { return kByteOrderMarks[0]; }

/// The mark that the first |size| bytes at |bytes| start with, or null.
/// Sets |*undecided| where they are the start of a mark that more bytes
/// could complete, which a text that has |ended| cannot.
const byte_order_mark* match_byte_order_mark(const char* bytes, size_t size, bool ended,
                                             bool* undecided);

#endif  // PLYX_IO_BYTE_ORDER_MARK_H_
