#ifndef PLYX_IO_BYTE_ORDER_MARK_H_
#define PLYX_IO_BYTE_ORDER_MARK_H_

// The byte-order marks that may start a text, for everything that looks
// for one: the row reader at the start of the input, the settings hints
// at the start of gridloom.json, and the judgement of an old output.

#include <cstddef>

/// A byte-order mark (BOM) and the encoding it shows.
struct byte_order_mark {
  const char* bytes;
  size_t size;
  /// The encoding the mark shows, as iconv names it; null for UTF-8, whose
  /// text is the bytes plyx reads (the reader drops its mark, and refuses
  /// the text of any other).
  const char* encoding;
  /// The encoding whichever its byte order (UTF-16, UTF-32); null for UTF-8.
  const char* family;
};

/// Every mark, UTF-8's first. Where one mark starts another, the longer
/// comes first: FF FE 00 00 is UTF-32LE, not UTF-16LE text that begins
/// with a zero character.
constexpr size_t kByteOrderMarkCount = 5;
extern const byte_order_mark kByteOrderMarks[kByteOrderMarkCount];

/// UTF-8's mark, EF BB BF.
inline const byte_order_mark& utf8_byte_order_mark() { return kByteOrderMarks[0]; }

/// The mark that the first |size| bytes at |bytes| start with, or null.
/// Sets |*undecided| where they are the start of a mark that more bytes
/// could complete, which a text that has |ended| cannot.
const byte_order_mark* match_byte_order_mark(const char* bytes, size_t size, bool ended,
                                             bool* undecided);

#endif  // PLYX_IO_BYTE_ORDER_MARK_H_
