// The output buffer: what it does with a failed write; and which first
// bytes of a file are a table's.

#include "table/table_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "table/row_paths.h"
#include "table/test_support.h"

namespace {

TEST(FlushWriter, KeepsTheFirstWriteErrorAndWritesNothingMore) {
  // After the first write a file takes the place of /dev/full, so the
  // descriptor would take bytes again. None may reach it: neither what the
  // buffer holds nor a piece too large for the buffer, which would go out
  // directly.
  int fd = open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  table_settings settings = make_settings(1);
  table_writer writer;
  ASSERT_TRUE(start_writer(settings, fd, 16, &writer));
  write_table_opener(&writer);
  EXPECT_EQ(writer.error, ENOSPC);

  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(dup2(fileno(file), fd), fd);
  std::string field(100, 'f');
  write_read_row(plan_rows(settings, writer), table_row{field.data(), field.size()}, &writer);
  write_table_closer(&writer);
  EXPECT_FALSE(flush_writer(&writer));
  EXPECT_EQ(writer.error, ENOSPC);
  EXPECT_EQ(lseek(fd, 0, SEEK_END), 0);
  free_writer(&writer);
  (void)close(fd);
  (void)fclose(file);
}

// Which first bytes of a file are an earlier table: whole, cut short (a
// run stopped, a file of a few bytes), behind a UTF-8 BOM or with CR LF, as
// an editor saves it; any other byte is someone's data.
TEST(MatchTableStart, TellsATablesOpeningLineWholeOrCutShort) {
  const std::string line(kTableOpener, kTableOpenerSize - 1);
  const std::string bom = "\xEF\xBB\xBF";
  const struct {
    std::string bytes;
    table_start start;
  } cases[] = {
      {"", table_start::cut_short},
      {"[", table_start::cut_short},
      {"\xEF\xBB", table_start::cut_short},
      {bom, table_start::cut_short},
      {bom + "[[tab", table_start::cut_short},
      {line, table_start::cut_short},
      {line + "\r", table_start::cut_short},
      {line + "\n", table_start::opening},
      {line + "\n[[row]]", table_start::opening},
      {line + "\r\n", table_start::opening},
      {bom + line + "\n", table_start::opening},
      {bom + line + "\r\n[[row]]", table_start::opening},
      {"x", table_start::other},
      {"\xEF\xBBx", table_start::other},
      {"[[table]]\n", table_start::other},
      {line + " \n", table_start::other},
      {line + "\rx", table_start::other},
      {line + "x", table_start::other},
      {bom + bom + line + "\n", table_start::other},
      {"\n" + line + "\n", table_start::other},
  };
  for (const auto& c : cases)
    EXPECT_EQ(match_table_start(c.bytes.data(), c.bytes.size()), c.start) << '"' << c.bytes << '"';
}

}  // namespace
