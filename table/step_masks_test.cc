// The step masks and the counts in the form this build chose (each test
// binary is built with one: SSE2, portable or 32-bit), held against a byte
// at a time.

#include "table/step_masks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>

namespace {

// The masks find_step_masks must give for the |size| bytes at |bytes|,
// found a byte at a time; nothing past |size| counts.
step_masks model_masks(const char* bytes, size_t size, char separator) {
  step_masks masks = {0, 0};
  for (size_t i = 0; i < size && i < kStepSize; ++i) {
    if (bytes[i] == separator)
      masks.separators |= step_mask{1} << i;
    if (bytes[i] == '\n')
      masks.newlines |= step_mask{1} << i;
  }
  return masks;
}

// Every length from none to a step and a bit, so that every place where a
// step can be cut short is met, each in a heap block of exactly that size,
// so that a read past it is caught under ASan and valgrind. Separators
// above 127 check that no byte's sign leaks into its neighbours.
TEST(FindStepMasks, AgreesWithAByteLoopAtEveryLength) {
  std::mt19937 random(7);
  const char alphabet[] = {';', '\n', 'a', '\0', '\x80', '\xFF', '\x7F', '\t'};
  for (char separator : {';', '\t', '\0', '\x80', '\xFF', '\n'}) {
    for (size_t size = 0; size <= kStepSize + 3; ++size) {
      for (int round = 0; round < 40; ++round) {
        std::unique_ptr<char[]> bytes(new char[size]);
        for (size_t i = 0; i < size; ++i)
          bytes[i] = round == 0 ? separator : alphabet[random() % sizeof alphabet];
        const step_masks expected = model_masks(bytes.get(), size, separator);
        const step_masks got = find_step_masks(bytes.get(), bytes.get() + size, separator);
        ASSERT_EQ(got.separators, expected.separators)
            << "separator " << int{separator} << ", " << size << " bytes, round " << round;
        ASSERT_EQ(got.newlines, expected.newlines)
            << "separator " << int{separator} << ", " << size << " bytes, round " << round;
      }
    }
  }
}

// One byte set in a step of others, at each place: a fault in one part of
// the step, or in how the parts are joined, moves or loses that bit.
TEST(FindStepMasks, PutsEachByteAtItsOwnBit) {
  for (size_t at = 0; at < kStepSize; ++at) {
    char bytes[kStepSize];
    memset(bytes, 'x', sizeof bytes);
    bytes[at] = '\n';
    EXPECT_EQ(find_in_step(bytes, ';').newlines, step_mask{1} << at) << at;
    EXPECT_EQ(find_in_step(bytes, ';').separators, step_mask{0}) << at;
    bytes[at] = ';';
    EXPECT_EQ(find_in_step(bytes, ';').separators, step_mask{1} << at) << at;
    EXPECT_EQ(find_in_step(bytes, ';').newlines, step_mask{0}) << at;
  }
}

TEST(FindHighBytes, AgreesWithAByteLoop) {
  std::mt19937 random(11);
  const char alphabet[] = {'a', '\x7F', '\x80', '\xC3', '\xFF', '\0'};
  for (int round = 0; round < 2000; ++round) {
    char bytes[64];
    uint64_t expected = 0;
    for (size_t i = 0; i < sizeof bytes; ++i) {
      bytes[i] = alphabet[random() % sizeof alphabet];
      if (static_cast<unsigned char>(bytes[i]) >= 0x80)
        expected |= uint64_t{1} << i;
    }
    ASSERT_EQ(find_high_bytes(bytes), expected) << "round " << round;
  }
}

// What count_ends must find in the |size| bytes at |bytes|, a byte at a
// time.
end_counts model_counts(const char* bytes, size_t size, char separator) {
  end_counts counts;
  for (size_t i = 0; i < size; ++i) {
    counts.ends += bytes[i] == '\n' || bytes[i] == separator ? 1 : 0;
    counts.high = counts.high || static_cast<unsigned char>(bytes[i]) >= 0x80;
  }
  return counts;
}

// What holds_mark_bytes must find in the |size| bytes at |bytes|, a byte at
// a time.
bool model_marks(const char* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] == '"' || bytes[i] == '\\' || bytes[i] == '[')
      return true;
  }
  return false;
}

// Fills the |size| bytes at |bytes| as run |run| of the test below wants
// them: random from an alphabet of every kind of byte, or plain but for
// ends at the first and last byte, or one high byte, or one mark byte (each
// of the three in turn), at the first, the last or a random place, among
// plain bytes or random ones, of which those next to a mark byte's value
// (!, #, Z, ]) are no marks.
void fill_run(char* bytes, size_t size, size_t run, char separator, std::mt19937* random) {
  const char alphabet[] = {';', '\n', 'a', '\0', '\x80', '\xFF', '\x7F', '\t', '!', '#', 'Z', ']'};
  const char marks[] = {'"', '\\', '['};
  const size_t kind = run % 8;
  // A mark byte among the others half the time.
  const bool among_others = kind > 4 && run / 24 % 2 == 0;
  for (size_t i = 0; i < size; ++i)
    bytes[i] = kind == 0 || among_others ? alphabet[(*random)() % sizeof alphabet] : 'a';
  if (size == 0 || kind == 0)
    return;
  if (kind == 4) {
    bytes[0] = separator;
    bytes[size - 1] = '\n';
    return;
  }
  const size_t place = kind % 4 == 1 ? 0 : kind % 4 == 2 ? size - 1 : (*random)() % size;
  bytes[place] = kind < 4 ? '\xC3' : marks[run / 8 % sizeof marks];
}

// Every length from none to three batches and a step, so that every tail a
// batch, a word or a vector can leave is met, from every offset within a
// step, each run at the end of a heap block of exactly its size, so that a
// read past it is caught under ASan and valgrind. A part of the run that is
// not looked at, by count_ends or holds_mark_bytes, loses a count, the high
// byte or the mark byte.
TEST(CountEnds, AgreesWithAByteLoopAtEveryLengthAndOffset) {
  std::mt19937 random(240);
  for (char separator : {';', '\n', '\x80', '\0', '['}) {
    for (size_t size = 0; size <= 3 * kCountBatch + kStepSize; ++size) {
      for (size_t offset = 0; offset < kStepSize; ++offset) {
        std::unique_ptr<char[]> block(new char[offset + size]);
        char* bytes = block.get() + offset;
        fill_run(bytes, size, size * kStepSize + offset, separator, &random);
        const end_counts expected = model_counts(bytes, size, separator);
        const end_counts got = count_ends(bytes, size, separator);
        ASSERT_EQ(got.ends, expected.ends)
            << "separator " << int{separator} << ", " << size << " bytes at " << offset;
        ASSERT_EQ(got.high, expected.high)
            << "separator " << int{separator} << ", " << size << " bytes at " << offset;
        ASSERT_EQ(holds_mark_bytes(bytes, size), model_marks(bytes, size))
            << "separator " << int{separator} << ", " << size << " bytes at " << offset;
      }
    }
  }
}

}  // namespace
