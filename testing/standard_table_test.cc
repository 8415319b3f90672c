// The standard table's bytes are the ones that the instruction guard's
// limits and make bench's figures were measured on: a generator that drifts
// would move them all without a test failing, so its rows are pinned here.

#include "testing/standard_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Each field's rule at the rows where it turns: the mark on every 7th row,
// the word on every 3rd, the name past seven digits.
TEST(StandardTable, RowsFollowTheRulesOfTheirFields) {
  std::string rows;
  for (uint64_t number : {1, 3, 7, 21, 10000000})
    append_standard_row(number, &rows);
  EXPECT_EQ(rows,
            "-;item-0000001;7919;closed\n"
            "-;item-0000003;23757;open\n"
            "*;item-0000007;55433;closed\n"
            "*;item-0000021;66296;open\n"
            "-;item-10000000;24372;closed\n");
}

// The 20,000 rows that the instruction guard measures, from the first row
// on and no more.
TEST(StandardTable, TheGuardsTableHoldsItsBytes) {
  const std::string table = standard_table_of_size(544454);
  const std::string first = "-;item-0000001;7919;closed\n";
  const std::string last = "-;item-0020000;75251;closed\n";
  ASSERT_EQ(table.size(), 544454U);
  EXPECT_EQ(table.substr(0, first.size()), first);
  EXPECT_EQ(table.substr(table.size() - last.size()), last);
}

}  // namespace
