#ifndef PLYX_TABLE_STEP_MASKS_H_
#define PLYX_TABLE_STEP_MASKS_H_

// The masks of a step: kStepSize bytes looked at together, one bit per
// byte, bit i for byte i on every machine. The field finder takes the
// ends of fields from the masks of separators and newlines; the reader's
// UTF-8 check looks only at the bytes the mask of high bytes names.
//
// Each mask has three forms, chosen at compile time:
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

#else

/// The high bit of every byte of |word| that equals the byte of |pattern|
/// repeated; exact, as no carry crosses from one byte into the next.
inline step_mask matching_bytes(step_mask word, step_mask pattern) {
  const step_mask low_bits = static_cast<step_mask>(0x7f7f7f7f7f7f7f7f);
  step_mask differ = word ^ pattern;
  return ~(((differ & low_bits) + low_bits) | differ) & ~low_bits;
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
  // Unsigned throughout: the constant alone is a signed 64-bit number, and a
  // separator above 127 would overflow it.
  const step_mask every_byte = static_cast<step_mask>(0x0101010101010101);
  const step_mask separator_bytes = every_byte * static_cast<unsigned char>(separator);
  const step_mask newline_bytes = every_byte * step_mask{'\n'};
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
    mask |= uint64_t{gather_high_bits(word & static_cast<step_mask>(0x8080808080808080))} << part;
  }
  return mask;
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
