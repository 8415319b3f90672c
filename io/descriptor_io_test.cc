// The waiting reads and writes, each driven into the case it exists for: a
// pipe that is full or empty while non-blocking, and a call that a signal
// interrupts. A second thread is the peer, and acts only once the caller is
// known to be in that case, so each case is reached whatever the machine's
// load; the end-to-end tests reach them only as likely, with slow peers and
// stopped processes, and an interrupted write only through the fault shim,
// which the sanitized and the emulated builds cannot load.

#include "io/descriptor_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

// True where the thread |tid| sleeps in the kernel, as one blocked in
// read(), write() or poll() does; also where /proc cannot tell, so that a
// test there goes on, if without the certainty that the wait was reached.
bool asleep(pid_t tid) {
  char path[64];
  (void)snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(tid));
  FILE* file = fopen(path, "r");
  if (file == nullptr)
    return true;
  char line[512] = "";
  size_t got = fread(line, 1, sizeof line - 1, file);
  (void)fclose(file);  // a file of /proc, only read
  line[got] = '\0';
  // The state follows the command's name, which may hold anything but ends
  // at the last parenthesis.
  const char* end = strrchr(line, ')');
  return end == nullptr || end[1] == '\0' || end[2] == 'S';
}

void wait_until_asleep(pid_t tid) {
  while (!asleep(tid))
    std::this_thread::yield();
}

// Bytes that show where a write resumed: no stretch repeats soon.
std::string pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return bytes;
}

// Everything from |fd| to its end, as a plain blocking reader takes it.
std::string drain(int fd) {
  std::string bytes;
  char block[4096];
  for (ssize_t got; (got = read(fd, block, sizeof block)) != 0;) {
    if (got < 0) {
      if (errno == EINTR)
        continue;
      ADD_FAILURE() << "read: " << strerror(errno);
      break;
    }
    bytes.append(block, static_cast<size_t>(got));
  }
  return bytes;
}

void set_nonblocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  ASSERT_GE(flags, 0);
  ASSERT_EQ(fcntl(fd, F_SETFL, flags | O_NONBLOCK), 0);
}

struct pipe_ends {
  int read = -1;
  int write = -1;
};

pipe_ends make_pipe() {
  int ends[2] = {-1, -1};
  EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0) << strerror(errno);
  return {ends[0], ends[1]};
}

TEST(WriteAll, GoesOnWhereEachShortWriteStoppedOnAFullNonBlockingPipe) {
  pipe_ends ends = make_pipe();
  set_nonblocking(ends.write);
  int capacity = fcntl(ends.write, F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  const std::string bytes = pattern(static_cast<size_t>(capacity) * 8 + 123);
  const pid_t writer = gettid();
  std::string received;
  // The reader starts only once the pipe is full and the writer waits in
  // poll: the first write was short, the next met EAGAIN.
  std::thread reader([&] {
    for (int held = 0; held < capacity; std::this_thread::yield())
      ASSERT_EQ(ioctl(ends.read, FIONREAD, &held), 0);
    wait_until_asleep(writer);
    received = drain(ends.read);
  });
  int error = 0;
  EXPECT_TRUE(write_all(ends.write, bytes.data(), bytes.size(), &error)) << strerror(error);
  EXPECT_EQ(close(ends.write), 0);
  reader.join();
  EXPECT_EQ(received.size(), bytes.size());
  EXPECT_TRUE(received == bytes) << "the bytes arrived out of order or twice";
  EXPECT_EQ(close(ends.read), 0);
}

TEST(ReadSome, WaitsOnAnEmptyNonBlockingPipeAndSeesItsEnd) {
  pipe_ends ends = make_pipe();
  set_nonblocking(ends.read);
  const pid_t waiting = gettid();
  std::thread writer([&] {
    // Sleeping, the reader can only be in poll: a read that is not ready
    // returns at once.
    wait_until_asleep(waiting);
    int error = 0;
    EXPECT_TRUE(write_all(ends.write, "abc", 3, &error)) << strerror(error);
    EXPECT_EQ(close(ends.write), 0);
  });
  char bytes[8];
  ssize_t got = read_some(ends.read, bytes, sizeof bytes);
  writer.join();
  ASSERT_EQ(got, 3) << strerror(errno);
  EXPECT_EQ(std::string(bytes, 3), "abc");
  EXPECT_EQ(read_some(ends.read, bytes, sizeof bytes), 0);
  EXPECT_EQ(close(ends.read), 0);
}

volatile sig_atomic_t g_interrupted = 0;

void note_interruption(int /*signal*/) { g_interrupted = 1; }

// A read of an empty pipe and a write into a full one, both blocking, are
// interrupted by a signal whose handler does not restart them: each must
// try again, and then do its work whole.
TEST(ReadSomeAndWriteAll, TryAgainAfterASignalInterruptsThem) {
  struct sigaction action = {};
  struct sigaction old = {};
  action.sa_handler = note_interruption;
  (void)sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
  for (bool writing : {false, true}) {
    SCOPED_TRACE(writing ? "write_all" : "read_some");
    pipe_ends ends = make_pipe();
    int capacity = fcntl(ends.write, F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);
    const std::string full = pattern(static_cast<size_t>(capacity));
    if (writing) {
      int error = 0;
      ASSERT_TRUE(write_all(ends.write, full.data(), full.size(), &error)) << strerror(error);
    }
    g_interrupted = 0;
    const pid_t blocked = gettid();
    const pthread_t blocked_thread = pthread_self();
    std::string received;
    // Once the handler has run, a sleeping caller is in its second call.
    std::thread peer([&] {
      wait_until_asleep(blocked);
      EXPECT_EQ(pthread_kill(blocked_thread, SIGUSR1), 0);
      while (g_interrupted == 0)
        std::this_thread::yield();
      wait_until_asleep(blocked);
      if (writing) {
        received = drain(ends.read);
      } else {
        int error = 0;
        EXPECT_TRUE(write_all(ends.write, "abc", 3, &error)) << strerror(error);
      }
    });
    if (writing) {
      int error = 0;
      EXPECT_TRUE(write_all(ends.write, "abc", 3, &error)) << strerror(error);
      EXPECT_EQ(close(ends.write), 0);
      peer.join();
      EXPECT_TRUE(received == full + "abc") << "the bytes arrived out of order or twice";
    } else {
      char bytes[8];
      ssize_t got = read_some(ends.read, bytes, sizeof bytes);
      peer.join();
      ASSERT_EQ(got, 3) << strerror(errno);
      EXPECT_EQ(std::string(bytes, 3), "abc");
      EXPECT_EQ(close(ends.write), 0);
    }
    EXPECT_EQ(g_interrupted, 1);
    EXPECT_EQ(close(ends.read), 0);
  }
  ASSERT_EQ(sigaction(SIGUSR1, &old, nullptr), 0);
}

}  // namespace
