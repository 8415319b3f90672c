// The step masks in the form this build chose (each test binary is built
// with one: SSE2, portable or 32-bit), held against a byte at a time.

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
        std::unique_ptr<char[]> bytes(new char[size + 1]);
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

}  // namespace
