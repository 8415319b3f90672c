#ifndef PLYX_TABLE_STEP_MASKS_H_
#define PLYX_TABLE_STEP_MASKS_H_

// The masks of a step and the counts of a run of bytes, the two ways the
// table's units look at many bytes at once.
//
// A mask has one bit per byte, bit i for byte i on every machine. The masks
// of separators and newlines cover a step, kStepSize bytes (64, or 32 where
// registers hold no more), from which the field finder takes the ends of
// fields; the mask of high bytes covers 64 bytes on every machine, and the
// row checks' UTF-8 check looks only at the bytes it names.
//
// A count (count_ends) tells how many bytes of a run are a newline or the
// separator, and whether any is 0x80 or more: the row checks clear a block
// of clean rows with it (row_checks.h), and walk a block only where it is
// off, or holds such a byte or one of the mark bytes, '"', '\\' and '['
// (holds_mark_bytes). The high bit costs an OR a vector or a word; the mark
// bytes are left to memchr, which stops at the first, so a clean block pays
// only those.
//
// Each has three forms, chosen here once, at compile time:
//   SSE2      16 bytes compared at once, their high bits gathered by
//             movemask (every x86-64 machine has it);
//   portable  a machine word of 64 bits compared at once with carry-free
//             arithmetic, its high bits gathered with a multiply;
//   32-bit    the same with words and steps of 32 bits, where registers
//             hold no more (i386, armhf), so that no arithmetic spans two.
// PLYX_PORTABLE_SCAN gives an SSE2 machine the portable form, and with
// PLYX_32BIT_STEP too a 64-bit one the 32-bit form, so that the tests of
// each form run on any machine that builds them.

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(PLYX_PORTABLE_SCAN)
#include <emmintrin.h>
#endif

/// One bit per byte of a step: a machine word, 64 bits where registers
/// hold that many, 32 where they do not. (x86 always has SSE2 at 64 bits.)
#if UINTPTR_MAX > 0xffffffff && !defined(PLYX_32BIT_STEP)
using step_mask = uint64_t;
#else
using step_mask = uint32_t;
#endif

/// The bytes one step looks at.
constexpr size_t kStepSize = 8 * sizeof(step_mask);

/// The index of the lowest bit set in |mask|, which must not be zero.
inline int lowest_bit(uint64_t mask) { return __builtin_ctzll(mask); }
inline int lowest_bit(uint32_t mask) { return __builtin_ctz(mask); }

/// The positions of the separators and the newlines in one step.
struct step_masks {
  step_mask separators;
  step_mask newlines;
};

/// What count_ends finds in a run of bytes.
struct end_counts {
  int64_t ends = 0;   ///< the bytes that are a newline or the separator
  bool high = false;  ///< whether any byte is 0x80 or more
};

/// The mark bytes: every CSV quote, backslash escape and tag of the table
/// starts with one, so a run without them holds none of those.
constexpr char kQuoteMark = '"';
constexpr char kEscapeMark = '\\';
constexpr char kTagMark = '[';

/// The bytes of a batch, whole 16-byte vectors that the SSE2 form counts
/// together; what is left after the whole batches, fewer than 240 bytes, is
/// counted a byte at a time (the word forms count whole words instead, and
/// leave fewer than a word). 240 is the largest multiple of 16 that a byte
/// can count to, so the count of that tail fits a byte, which lets the
/// compiler compare and add many bytes of it in one vector instruction.
constexpr size_t kCountBatch = 240;

/// Whether any of the |size| bytes at |bytes| is a mark byte. The C
/// library's memchr looks for each in the widest vectors the machine has
/// (AVX2 where there is, SSE2 on i386, NEON on arm) and stops at the first
/// it finds, all the sign needs: three passes of it over a run cost fewer
/// instructions than three more patterns compared in the count's own loop,
/// and in the word forms a fraction of them.
inline bool holds_mark_bytes(const char* bytes, size_t size) {
  return memchr(bytes, kQuoteMark, size) != nullptr ||
         memchr(bytes, kEscapeMark, size) != nullptr || memchr(bytes, kTagMark, size) != nullptr;
}

/// count_ends a byte at a time, for the tail of a run that the forms below
/// leave, fewer than kCountBatch bytes, added to |counts|. Counting the
/// separators with the newlines, and ORing the bytes, each cost one
/// instruction more a vector than a count of newlines alone.
inline void count_tail_ends(const char* bytes, size_t size, char separator, end_counts* counts) {
  unsigned char in_tail = 0;
  unsigned char high = 0;
  for (size_t i = 0; i < size; ++i) {
    in_tail = static_cast<unsigned char>(in_tail + (bytes[i] == '\n' || bytes[i] == separator));
    high = static_cast<unsigned char>(high | static_cast<unsigned char>(bytes[i]));
  }
  counts->ends += in_tail;
  counts->high = counts->high || high >= 0x80;
}

#if defined(__SSE2__) && !defined(PLYX_PORTABLE_SCAN)

/// The separators and newlines of the kStepSize bytes at |bytes|.
inline step_masks find_in_step(const char* bytes, char separator) {
  const __m128i separator_bytes = _mm_set1_epi8(separator);
  const __m128i newline_bytes = _mm_set1_epi8('\n');
  step_mask separators = 0;
  step_mask newlines = 0;
  // movemask sets 16 bits; read as 32, the compiler adds no zero extension.
  for (size_t part = 0; part < kStepSize / 16; ++part) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
    separators |=
        step_mask{static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, separator_bytes)))}
        << (16 * part);
    newlines |=
        step_mask{static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, newline_bytes)))}
        << (16 * part);
  }
  return {separators, newlines};
}

/// Bit i set where byte i of the 64 at |bytes| is 0x80 or more.
inline uint64_t find_high_bytes(const char* bytes) {
  uint64_t mask = 0;
  for (size_t part = 0; part < 64; part += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + part));
    mask |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(chunk))} << part;
  }
  return mask;
}

/// The newlines and separators of the |size| bytes at |bytes| (a separator
/// that is a newline counted once), and whether any byte is 0x80 or more:
/// the whole batches written out in vectors, as the compiler's form of a
/// byte loop over them cannot know that a batch is whole and tests after
/// every vector whether it was the last; the rest a byte at a time.
inline end_counts count_ends(const char* bytes, size_t size, char separator) {
  end_counts counts;
  const __m128i newline_bytes = _mm_set1_epi8('\n');
  const __m128i separator_bytes = _mm_set1_epi8(separator);
  __m128i high = _mm_setzero_si128();
  for (; size >= kCountBatch; bytes += kCountBatch, size -= kCountBatch) {
    __m128i ends = _mm_setzero_si128();
    for (size_t part = 0; part < kCountBatch; part += 16) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + part));
      ends = _mm_sub_epi8(ends, _mm_or_si128(_mm_cmpeq_epi8(chunk, newline_bytes),
                                             _mm_cmpeq_epi8(chunk, separator_bytes)));
      high = _mm_or_si128(high, chunk);
    }
    const __m128i sums = _mm_sad_epu8(ends, _mm_setzero_si128());
    counts.ends += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
  }
  counts.high = _mm_movemask_epi8(high) != 0;
  count_tail_ends(bytes, size, separator, &counts);
  return counts;
}

#else

/// Bits of every byte of a word: the lowest, the seven low ones, the high
/// one.
constexpr step_mask kEveryByte = static_cast<step_mask>(0x0101010101010101);
constexpr step_mask kLowBits = static_cast<step_mask>(0x7f7f7f7f7f7f7f7f);
constexpr step_mask kHighBits = static_cast<step_mask>(0x8080808080808080);

/// The high bit of every byte of |word| that equals the byte of |pattern|
/// repeated; exact, as no carry crosses from one byte into the next.
inline step_mask matching_bytes(step_mask word, step_mask pattern) {
  step_mask differ = word ^ pattern;
  return ~(((differ & kLowBits) + kLowBits) | differ) & ~kLowBits;
}

/// Gathers the high bits of a word's bytes into its low bits, byte i to bit
/// i: the multiply moves each to its place, and no two products meet, so
/// no carry disturbs them.
inline uint64_t gather_high_bits(uint64_t high_bits) {
  return ((high_bits >> 7) * 0x0102040810204080) >> 56;
}
inline uint32_t gather_high_bits(uint32_t high_bits) {
  return (((high_bits >> 7) * 0x00204081) >> 21) & 0xf;
}

inline uint64_t swap_bytes(uint64_t word) { return __builtin_bswap64(word); }
inline uint32_t swap_bytes(uint32_t word) { return __builtin_bswap32(word); }

/// The word of the |sizeof(step_mask)| bytes at |bytes|, byte i in bits 8i
/// to 8i + 7 whatever the machine's byte order.
inline step_mask load_word(const char* bytes) {
  step_mask word;
  memcpy(&word, bytes, sizeof word);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = swap_bytes(word);
#endif
  return word;
}

/// The separators and newlines of the kStepSize bytes at |bytes|, a word at
/// a time; the portable form of the same masks.
inline step_masks find_in_step(const char* bytes, char separator) {
  // The separator is taken as unsigned: as a negative char, one above 127
  // would not repeat into every byte.
  const step_mask separator_bytes = kEveryByte * static_cast<unsigned char>(separator);
  const step_mask newline_bytes = kEveryByte * step_mask{'\n'};
  step_mask separators = 0;
  step_mask newlines = 0;
  for (size_t part = 0; part < kStepSize / sizeof(step_mask); ++part) {
    const step_mask word = load_word(bytes + sizeof(step_mask) * part);
    separators |= gather_high_bits(matching_bytes(word, separator_bytes))
                  << (sizeof(step_mask) * part);
    newlines |= gather_high_bits(matching_bytes(word, newline_bytes)) << (sizeof(step_mask) * part);
  }
  return {separators, newlines};
}

/// Bit i set where byte i of the 64 at |bytes| is 0x80 or more, a word at
/// a time.
inline uint64_t find_high_bytes(const char* bytes) {
  uint64_t mask = 0;
  for (size_t part = 0; part < 64; part += sizeof(step_mask)) {
    const step_mask word = load_word(bytes + part);
    mask |= uint64_t{gather_high_bits(word & kHighBits)} << part;
  }
  return mask;
}

/// The newlines and separators of the |size| bytes at |bytes| (a separator
/// that is a newline counted once) and whether any byte is 0x80 or more, a
/// word at a time, where a byte loop would cost a compare and an add for
/// each byte and each kind (i386 has no vectors to spread them over). A
/// byte that matches has its high bit set by matching_bytes; moved to the
/// byte's low bit, the multiply adds up every byte of the word in its top
/// byte, which holds at most 8. Neither the sum nor the ORs mind the byte
/// order, so the word is taken as it lies.
///
/// The loop sums into a size_t, which holds any count of the run's bytes,
/// and adds it to the 64-bit count once: on i386 a 64-bit sum would take two
/// of the eight registers, and the compiler would then reload a pattern and
/// the loop's end from the stack for every word.
inline end_counts count_ends(const char* bytes, size_t size, char separator) {
  end_counts counts;
  const step_mask separator_bytes = kEveryByte * static_cast<unsigned char>(separator);
  const step_mask newline_bytes = kEveryByte * step_mask{'\n'};
  const int top_byte = 8 * (static_cast<int>(sizeof(step_mask)) - 1);
  step_mask high = 0;
  size_t in_words = 0;
  for (; size >= sizeof(step_mask); bytes += sizeof(step_mask), size -= sizeof(step_mask)) {
    step_mask word;
    memcpy(&word, bytes, sizeof word);
    high |= word;
    const step_mask ends =
        matching_bytes(word, separator_bytes) | matching_bytes(word, newline_bytes);
    in_words += static_cast<size_t>(((ends >> 7) * kEveryByte) >> top_byte);
  }
  counts.ends = static_cast<int64_t>(in_words);
  counts.high = (high & kHighBits) != 0;
  count_tail_ends(bytes, size, separator, &counts);
  return counts;
}

#endif

/// The masks of the step that starts at |from|, of which nothing at or past
/// |end| is read: a step that would run past it is looked at in a copy,
/// and its masks hold no bit past the end.
inline step_masks find_step_masks(const char* from, const char* end, char separator) {
  const size_t available = static_cast<size_t>(end - from);
  if (available >= kStepSize)
    return find_in_step(from, separator);
  char copy[kStepSize] = {};
  memcpy(copy, from, available);
  const step_masks masks = find_in_step(copy, separator);
  const step_mask inside = (step_mask{1} << available) - 1;
  return {masks.separators & inside, masks.newlines & inside};
}

#endif  // PLYX_TABLE_STEP_MASKS_H_
