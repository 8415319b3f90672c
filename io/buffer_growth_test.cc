// Buffer growth: the capacity each request ends with, the sizes that would
// overflow, and the room asked for alone, taken under a real address space
// limit where doubling cannot be had.

#include "io/buffer_growth.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A buffer of |capacity| bytes and |extra| past them, the first |used|
// filled with a pattern that growth must keep.
char* filled_buffer(size_t capacity, size_t used, size_t extra) {
  char* bytes = static_cast<char*>(malloc(capacity + extra));
  for (size_t i = 0; i < used; ++i)
    bytes[i] = static_cast<char>('a' + i % 26);
  return bytes;
}

bool pattern_kept(const char* bytes, size_t used) {
  for (size_t i = 0; i < used; ++i) {
    if (bytes[i] != static_cast<char>('a' + i % 26))
      return false;
  }
  return true;
}

TEST(GrowBuffer, GrowsToTheLargerOfDoubleAndTheRoomAsked) {
  struct growth_case {
    const char* name;
    size_t capacity, used, wanted, extra;
    size_t grown;  // the capacity after
  };
  const growth_case cases[] = {
      {"room already", 100, 50, 50, 8, 100},
      {"nothing wanted", 100, 100, 0, 0, 100},
      {"one byte short doubles", 100, 100, 1, 8, 200},
      {"more than double takes what is asked", 100, 90, 500, 8, 590},
      {"a first buffer takes what is asked", 0, 0, 4096, 1, 4096},
      {"a first buffer with no room asked", 0, 0, 0, 0, 0},
  };
  for (const growth_case& c : cases) {
    SCOPED_TRACE(c.name);
    char* bytes = c.capacity + c.extra > 0 ? filled_buffer(c.capacity, c.used, c.extra) : nullptr;
    char* before = bytes;
    size_t capacity = c.capacity;
    ASSERT_TRUE(grow_buffer(&bytes, &capacity, c.used, c.wanted, c.extra));
    EXPECT_EQ(capacity, c.grown);
    if (c.grown == c.capacity) {
      EXPECT_EQ(bytes, before);
    }
    EXPECT_TRUE(pattern_kept(bytes, c.used));
    // The room and the extra bytes are the buffer's: the sanitizers see a
    // write past what was allocated.
    if (capacity + c.extra > 0)
      memset(bytes + c.used, 0, capacity + c.extra - c.used);
    free(bytes);
  }
}

TEST(GrowBuffer, RefusesASizeThatOverflowsAndKeepsTheBuffer) {
  struct overflow_case {
    const char* name;
    size_t wanted, extra;
  };
  const size_t used = 100;
  const overflow_case cases[] = {
      {"used and wanted", SIZE_MAX - used + 1, 0},
      {"the room asked and the extra", SIZE_MAX - used - 4, 8},
  };
  for (const overflow_case& c : cases) {
    SCOPED_TRACE(c.name);
    char* bytes = filled_buffer(used, used, c.extra);
    char* before = bytes;
    size_t capacity = used;
    EXPECT_FALSE(grow_buffer(&bytes, &capacity, used, c.wanted, c.extra));
    EXPECT_EQ(bytes, before);
    EXPECT_EQ(capacity, used);
    EXPECT_TRUE(pattern_kept(bytes, used));
    free(bytes);
  }
}

// The sanitizers' allocator reserves its memory up front and aborts rather
// than fail an allocation, so an address space limit says nothing there.
#if defined(__SANITIZE_ADDRESS__)
#define PLYX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLYX_SANITIZED 1
#endif
#endif

// The megabytes of address space the process holds, or 0 if unknown.
size_t address_space_mib() {
  FILE* statm = fopen("/proc/self/statm", "r");
  if (statm == nullptr)
    return 0;
  unsigned long pages = 0;
  int got = fscanf(statm, "%lu", &pages);
  (void)fclose(statm);  // only read
  if (got != 1)
    return 0;
  return static_cast<size_t>(pages) * static_cast<size_t>(sysconf(_SC_PAGESIZE)) >> 20;
}

// Where the address space has room for the buffer grown to what is asked
// but not doubled, growth still succeeds, with just that room. In a child,
// under a limit of its own: exit status 0 when it does, 77 when the limit
// does not hold (an emulator that runs the test ignores it), else 1.
TEST(GrowBuffer, TakesJustTheRoomAskedWhereDoublingFindsNoMemory) {
#ifdef PLYX_SANITIZED
  GTEST_SKIP() << "the sanitizers' allocator ignores an address space limit";
#else
  const size_t mib = size_t{1} << 20;
  const size_t start = 32 * mib;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char* bytes = filled_buffer(start, start, 0);
    size_t held = address_space_mib();
    if (bytes == nullptr || held == 0)
      _exit(1);
    // Room for 24 MiB more: the 8 asked for fit, the 32 of doubling do not.
    rlim_t limit = static_cast<rlim_t>(held + 24) * mib;
    struct rlimit space = {limit, limit};
    if (setrlimit(RLIMIT_AS, &space) != 0)
      _exit(1);
    void* probe = malloc(48 * mib);
    if (probe != nullptr)
      _exit(77);
    size_t capacity = start;
    bool grown = grow_buffer(&bytes, &capacity, start, 8 * mib, 64);
    _exit(grown && capacity == start + 8 * mib && pattern_kept(bytes, start) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77)
    GTEST_SKIP() << "the address space limit does not hold here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

}  // namespace
