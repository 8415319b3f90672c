// The settings parser from text to result: what loads and how, each
// refusal in its order, and the hints noted beside them.

#include "settings/table_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "settings/settings_hints.h"

namespace {

// The refusal as the program writes it to stdout, so that each case's
// expectation reads as the user is told it.
std::string refusal_lines(const settings_refusal& refusal) {
  std::string lines;
  switch (refusal.kind) {
    case refusal_kind::none:
      break;
    case refusal_kind::unread:
      lines = std::string("Cannot read gridloom.json: ") + strerror(refusal.read_error) + "\n";
      break;
    case refusal_kind::unparsed:
      lines = std::string("Error before: [") + (refusal.rest ? refusal.rest : "") + "]\n";
      break;
    case refusal_kind::missing:
    case refusal_kind::invalid:
      for (size_t i = 0; i < refusal.member_count; ++i)
        lines += std::string("Parameter ") + refusal.members[i] +
                 (refusal.kind == refusal_kind::missing ? " missed.\n" : " invalid.\n");
      break;
  }
  return lines;
}

struct parsed {
  bool ok = false;
  std::string messages;  ///< the refusal's lines
  table_settings settings;
  settings_hints hints;
};

parsed parse(const std::string& text) {
  parsed result;
  settings_refusal refusal;
  settings_result outcome =
      parse_settings(text.c_str(), text.size(), &result.settings, &refusal, &result.hints);
  EXPECT_NE(outcome, settings_result::out_of_memory);
  result.ok = outcome == settings_result::loaded;
  EXPECT_EQ(refusal.kind == refusal_kind::none, result.ok) << text;
  result.messages = refusal_lines(refusal);
  free_refusal(&refusal);
  return result;
}

// The messages of a document that has none of the six members.
const char kAllSixMissed[] =
    "Parameter cell_size missed.\nParameter column_count missed.\n"
    "Parameter control_column missed.\nParameter separator missed.\n"
    "Parameter cell_style missed.\nParameter row_style missed.\n";

// A replacement for one member of the valid document. The value is JSON source, not a plain value:
// a string needs its own quotes, so "\"64\"" gives a string and "64" a number.
struct member_text {
  std::string name;
  std::string value;
};

// A valid document with the given members' texts replaced.
std::string with(std::initializer_list<member_text> replaced) {
  const char* names[] = {"cell_size", "column_count", "control_column",
                         "separator", "row_style",    "cell_style"};
  // Paired with names by index, so the two arrays must keep the same order. The column_count of 3
  // is also what replaced control_column values are judged against: 3.5 passes and 4 does not.
  const char* values[] = {"64", "3", "0", "\";\"", "\"r\"", "\"c\""};
  std::string text = "{";
  for (int i = 0; i < 6; ++i) {
    std::string value = values[i];
    // The last replacement of a name wins, and a name that is none of the six changes nothing, so
    // a misspelt one would leave the document valid.
    for (const member_text& member : replaced) {
      if (member.name == names[i])
        value = member.value;
    }
    // The comma goes before every member but the first, which leaves none before the closing
    // brace. With cell_size replaced by 0, the text starts {"cell_size":0,"column_count":3.
    text += std::string(i ? "," : "") + "\"" + names[i] + "\":" + value;
  }
  return text + "}";
}

std::string with(const std::string& name, const std::string& value) {
  return with({{name, value}});
}

// Pins the conversions: 80.9 loses its fraction and becomes 80, the one-based control column 2
// becomes index 1, and of the separator's two bytes only the tab is kept. An unknown member and
// text after the closing brace do no harm.
TEST(ParseSettings, FillsEveryMember) {
  parsed p = parse(
      "{\"cell_size\": 80.9, \"column_count\": 4, \"control_column\": 2,"
      " \"separator\": \"\\t;\", \"row_style\": \"a\\\"b\", \"cell_style\": \"x]]y\","
      " \"extra\": [1, 2]} trailing text is not looked at");
  ASSERT_TRUE(p.ok) << p.messages;
  EXPECT_EQ(p.messages, "");
  EXPECT_EQ(p.settings.cell_size, 80);
  EXPECT_EQ(p.settings.column_count, 4);
  EXPECT_EQ(p.settings.control_index, 1);
  EXPECT_EQ(p.settings.separator, '\t');
  // The styles point into the parsed document, so they are compared before free_settings; the
  // escaped quote has been decoded by then.
  EXPECT_STREQ(p.settings.row_style, "a\"b");
  EXPECT_STREQ(p.settings.cell_style, "x]]y");
  free_settings(&p.settings);
}

// The first column_count in file order, 2, counts although its case differs from the exact
// spelling that follows with 7. An empty separator is accepted and comes out as a zero byte.
TEST(ParseSettings, NamesIgnoreCaseAndTheFirstOfTwoCounts) {
  parsed p = parse(
      "{\"CELL_SIZE\": 10, \"Column_Count\": 2, \"column_count\": 7, \"control_COLUMN\": 0,"
      " \"SEPARATOR\": \"\", \"Row_Style\": \"r\", \"CELL_style\": \"c\"}");
  ASSERT_TRUE(p.ok) << p.messages;
  EXPECT_EQ(p.settings.cell_size, 10);
  EXPECT_EQ(p.settings.column_count, 2);
  EXPECT_EQ(p.settings.control_index, -1);
  EXPECT_EQ(p.settings.separator, '\0');
  free_settings(&p.settings);
}

TEST(ParseSettings, ControlColumnOfZeroOrLessMeansNone) {
  // The index is the column less one, but every value here must give exactly -1, not -2 for -1.
  // Taking one from -2147483648 would overflow an int32_t, and -1e300 does not fit one at all.
  for (const char* value : {"0", "0.9", "-0.5", "-1", "-2147483647", "-2147483648", "-1e300"}) {
    parsed p = parse(with("control_column", value));
    ASSERT_TRUE(p.ok) << value << ": " << p.messages;
    EXPECT_EQ(p.settings.control_index, -1) << value;
    free_settings(&p.settings);
  }
}

TEST(ParseSettings, ReportsEveryMissingMemberInCheckOrder) {
  // Null messages stand for kAllSixMissed: an array, a number, a string or a nested object offers
  // no such member at the top level. In the second case separator is null and row_style a number,
  // yet neither is called invalid: while members are missing, only those are reported.
  struct {
    const char* text;
    const char* messages;
  } cases[] = {
      {R"({"cell_size": 1, "column_count": 1, "control_column": 0, "separator": ";"})",
       "Parameter cell_style missed.\nParameter row_style missed.\n"},
      {R"({"separator": null, "row_style": 1})",
       "Parameter cell_size missed.\nParameter column_count missed.\n"
       "Parameter control_column missed.\nParameter cell_style missed.\n"},
      {R"([{"cell_size": 1}])", nullptr},
      {"42", nullptr},
      {R"("cell_size")", nullptr},
      {R"({"settings": {"cell_size": 1}})", nullptr},
  };
  for (const auto& c : cases) {
    parsed p = parse(c.text);
    EXPECT_FALSE(p.ok) << c.text;
    EXPECT_EQ(p.messages, c.messages ? c.messages : kAllSixMissed) << c.text;
  }
}

TEST(ParseSettings, ParseErrorShowsTheRestOfTheText) {
  // The message shows the text from where the parser stopped. In the last case that is the 3,
  // where a colon was due; blanks are skipped first, so a text of nothing else shows an empty
  // rest.
  struct {
    const char* text;
    const char* messages;
  } cases[] = {
      {"", "Error before: []\n"},
      {" \n\t \r\n", "Error before: []\n"},
      // Missing members are not looked up once the parse failed.
      {"{\"cell_size\": 64,\n \"column_count\" 3,\n}\n", "Error before: [3,\n}\n]\n"},
  };
  for (const auto& c : cases) {
    parsed p = parse(c.text);
    EXPECT_FALSE(p.ok) << c.text;
    EXPECT_EQ(p.messages, c.messages) << c.text;
  }
}

TEST(ParseSettings, RejectsValuesOutsideTheLimits) {
  // Each value replaces one member of a valid document, so exactly one message is due. Fractions
  // are dropped before the lower limit is applied: 0.99 counts as 0 and is refused. 2147483648 is
  // one more than an int32_t holds.
  struct {
    const char* name;
    const char* value;
  } invalid[] = {
      {"cell_size", "0"},          {"cell_size", "0.99"},
      {"cell_size", "-5"},         {"cell_size", "2147483648"},
      {"cell_size", "1e10"},       {"cell_size", "\"64\""},
      {"cell_size", "null"},       {"column_count", "0"},
      {"column_count", "true"},    {"column_count", "2147483648"},
      {"control_column", "4"},     {"control_column", "1e300"},
      {"control_column", "\"1\""}, {"control_column", "null"},
      {"separator", "59"},         {"separator", "null"},
      {"separator", "[\";\"]"},    {"row_style", "{}"},
      {"cell_style", "false"},
  };
  for (const auto& c : invalid) {
    parsed p = parse(with(c.name, c.value));
    EXPECT_FALSE(p.ok) << c.name << "=" << c.value;
    EXPECT_EQ(p.messages, std::string("Parameter ") + c.name + " invalid.\n")
        << c.name << "=" << c.value;
  }

  // The accepted side of the same limits: 2147483647.9 still fits once its fraction is dropped,
  // and 3.5 counts as 3, the last of the three columns.
  struct {
    const char* name;
    const char* value;
  } valid[] = {
      {"cell_size", "1"},        {"cell_size", "2147483647.9"}, {"column_count", "2147483647"},
      {"control_column", "3.5"}, {"separator", "\"\""},
  };
  for (const auto& c : valid) {
    parsed p = parse(with(c.name, c.value));
    EXPECT_TRUE(p.ok) << c.name << "=" << c.value << ": " << p.messages;
    free_settings(&p.settings);
  }
}

TEST(ParseSettings, JudgesControlColumnAgainstAValidColumnCountOnly) {
  // With an invalid column_count there is no upper limit to hold control_column to, so 99 draws no
  // message of its own. Its type is still checked: the string "1" is reported even beside a null
  // column_count.
  struct {
    const char* column_count;
    const char* control_column;
    const char* messages;
  } cases[] = {
      {"3", "4", "Parameter control_column invalid.\n"},
      {"-5", "0", "Parameter column_count invalid.\n"},
      {"\"3\"", "99", "Parameter column_count invalid.\n"},
      {"0", "-1e300", "Parameter column_count invalid.\n"},
      {"2147483648", "2147483648", "Parameter column_count invalid.\n"},
      {"null", "\"1\"", "Parameter column_count invalid.\nParameter control_column invalid.\n"},
  };
  for (const auto& c : cases) {
    parsed p =
        parse(with({{"column_count", c.column_count}, {"control_column", c.control_column}}));
    EXPECT_FALSE(p.ok) << c.column_count << ", " << c.control_column;
    EXPECT_EQ(p.messages, c.messages) << c.column_count << ", " << c.control_column;
  }
}

TEST(ParseSettings, ReportsEveryInvalidMemberInCheckOrder) {
  // Here column_count is valid, so control_column 3 is beyond its 2 columns. The messages put
  // cell_style before row_style although the file has them the other way round: the check order
  // decides, not the file's.
  parsed p = parse(
      "{\"cell_size\": 0, \"column_count\": 2, \"control_column\": 3,"
      " \"separator\": 1, \"row_style\": null, \"cell_style\": 2}");
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(p.messages,
            "Parameter cell_size invalid.\nParameter control_column invalid.\n"
            "Parameter separator invalid.\nParameter cell_style invalid.\n"
            "Parameter row_style invalid.\n");
}

// A hint's name, which may be absent, in a form EXPECT_EQ can compare.
std::string name_or_none(const char* name) { return name != nullptr ? name : "(none)"; }

// A valid document with the member |name| under the name |as| instead.
std::string renamed(const std::string& name, const std::string& as) {
  std::string text = with({});
  // The quotes are part of the search so that only a whole name matches, and at + 1 steps over the
  // opening one. The name must be one of the six, as the result of find is used unchecked.
  size_t at = text.find("\"" + name + "\"");
  return text.replace(at + 1, name.size(), as);
}

TEST(SettingsHints, NamesANearMissOfAMissingMember) {
  struct {
    const char* member;  // renamed, and so missing
    const char* as;
    const char* meant;  // null: no near miss
  } cases[] = {
      {"column_count", "colum_count", "column_count"},           // one left out
      {"column_count", "column__count", "column_count"},         // one put in
      {"separator", "seperator", "separator"},                   // one changed
      {"separator", "sepaartor", "separator"},                   // neighbours swapped
      {"separator", "sepratro", "separator"},                    // left out, swapped
      {"column_count", "COLUM_COUNT", "column_count"},           // case aside
      {"column_count", "Column-Count", "column_count"},          // case aside
      {"row_style", "rowstyl", "row_style"},                     // two left out
      {"row_style", "row_styles_", "row_style"},                 // two put in
      {"control_column", "xcontrol_columnx", "control_column"},  // the longest near
      {"control_column", "xcontrol_columnxx", nullptr},          // three put in
      {"cell_size", "cel_sz", nullptr},                          // three left out
      {"cell_size", "sizecell_", nullptr},
      {"cell_style", "cell_size_", nullptr},           // near cell_size, present
      {"row_style", "cell_style", nullptr},            // a duplicate, not a miss
      {"separator", "s\xc3\xa9parator", "separator"},  // two bytes for one
      {"separator", "s\xc3\xa9parat\xc3\xb6r", nullptr},
      {"cell_size", "ecll_size", "cell_size"},   // the first two swapped
      {"cell_size", "ecll_sizee", "cell_size"},  // and one put in
      {"cell_size", "ecll_siez", "cell_size"},   // and two more swapped
      {"cell_size", "ecll_sizeee", nullptr},     // and two put in: three edits
  };
  for (const auto& c : cases) {
    parsed p = parse(renamed(c.member, c.as));
    EXPECT_FALSE(p.ok) << c.as;
    EXPECT_EQ(p.messages, std::string("Parameter ") + c.member + " missed.\n") << c.as;
    EXPECT_EQ(p.hints.near_misses, c.meant ? 1U : 0U) << c.as;
    EXPECT_STREQ(p.hints.near_miss, c.meant ? c.as : "") << c.as;
    EXPECT_EQ(name_or_none(p.hints.meant), name_or_none(c.meant)) << c.as;
  }
}

TEST(SettingsHints, NearMissesAreCountedAndTheFirstKept) {
  struct {
    std::string text;
    size_t near_misses;
    const char* near_miss;
    const char* meant;
  } cases[] = {
      // In file order, the first of several; each is near its own member.
      {R"({"cell_siz": 1, "colum_count": 1, "control_column": 0, "separatr": ";",)"
       R"( "cell_style": "c", "row_style": "r"})",
       3, "cell_siz", "cell_size"},
      // Two near one missing member are both counted.
      {R"({"cell_size": 1, "column_count": 1, "control_column": 0, "separator": ";",)"
       R"( "cell_styl": "c", "Cel_Style": "c", "row_style": "r"})",
       2, "cell_styl", "cell_style"},
      // The nearer of two missing members is named: cell_style (1), not
      // row_style (4); a name as near to both takes the first in check order.
      {R"({"cell_size": 1, "column_count": 1, "control_column": 0, "separator": ";",)"
       R"( "cell_styl": "c"})",
       1, "cell_styl", "cell_style"},
      {R"({"cell_size": 1, "column_count": 1, "control_column": 0, "separator": ";",)"
       R"( "cel_style": "c", "rowstyle": "r"})",
       2, "cel_style", "cell_style"},
      // Only the top level counts, as in the lookup.
      {R"({"settings": {"cell_siz": 1}, "cell_sizes": [{"column_count": 1}]})", 1, "cell_sizes",
       "cell_size"},
      // Where every member is present an unknown name is left alone.
      {with({}).substr(0, with({}).size() - 1) + R"(, "colum_count": 1})", 0, "", nullptr},
      // Not an object, or not JSON: no members to look at.
      {R"(["colum_count"])", 0, "", nullptr},
      {R"({"colum_count": 3,)", 0, "", nullptr},
  };
  for (const auto& c : cases) {
    parsed p = parse(c.text);
    EXPECT_FALSE(p.ok && c.meant != nullptr) << c.text;
    EXPECT_EQ(p.hints.near_misses, c.near_misses) << c.text;
    EXPECT_STREQ(p.hints.near_miss, c.near_miss) << c.text;
    EXPECT_EQ(name_or_none(p.hints.meant), name_or_none(c.meant)) << c.text;
    if (p.ok)
      free_settings(&p.settings);
  }
}

TEST(SettingsHints, NotesASeparatorLongerThanOneByte) {
  struct {
    const char* value;
    char separator;
    size_t size;  // 0: no hint
  } cases[] = {
      {R"(";")", ';', 0},         {R"("\t")", '\t', 0},
      {R"("\u0009")", '\t', 0},   {R"("")", '\0', 0},
      {R"(";\u0000,")", ';', 0},  // the string ends at the zero
      {R"("tab")", 't', 3},       {R"(", ")", ',', 2},
      {R"("\t\t")", '\t', 2},     {"\"\xe2\x86\x92\"", '\xe2', 3},  // one character of three bytes
      {R"("\u00e9")", '\xc3', 2},                                   // one character of two bytes
  };
  for (const auto& c : cases) {
    parsed p = parse(with("separator", c.value));
    ASSERT_TRUE(p.ok) << c.value << ": " << p.messages;
    EXPECT_EQ(p.settings.separator, c.separator) << c.value;
    EXPECT_EQ(p.hints.separator_size, c.size) << c.value;
    free_settings(&p.settings);
  }
  // A refused file has no separator in use.
  parsed p = parse(with({{"separator", "\"tab\""}, {"cell_size", "0"}}));
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(p.hints.separator_size, 0U);
}

TEST(SettingsHints, NamesTheEncodingOfAByteOrderMark) {
  using namespace std::string_literals;
  struct {
    std::string text;
    const char* encoding;
    const char* messages;
  } cases[] = {
      {"\xff\xfe{\0\"\0"s, "UTF-16", "Error before: [\xff\xfe{]\n"},
      {"\xfe\xff\0{\0\""s, "UTF-16", "Error before: [\xfe\xff]\n"},
      {"\xff\xfe"s, "UTF-16", "Error before: [\xff\xfe]\n"},
      {"\xff\xfe\0\0{\0\0\0"s, "UTF-32", "Error before: [\xff\xfe]\n"},
      {"\0\0\xfe\xff\0\0\0{"s, "UTF-32", "Error before: []\n"},
      {"\xff\xfe\0"s, "UTF-16", "Error before: [\xff\xfe]\n"},  // too short for UTF-32
      {"\xff{}"s, nullptr, "Error before: [\xff{}]\n"},
      {"\xfe"s, nullptr, "Error before: [\xfe]\n"},
      {"\0\0\xfe"s, nullptr, "Error before: []\n"},
      // Bytes that only start like a mark, or have one of its bytes in its
      // place: each test of a mark's bytes must hold.
      {"\xfe\xfe{}"s, nullptr, "Error before: [\xfe\xfe{}]\n"},  // FE first
      {"\xfe{}"s, nullptr, "Error before: [\xfe{}]\n"},
      {"\xff\xff{}"s, nullptr, "Error before: [\xff\xff{}]\n"},  // FF second
      {"\x01\xff{}"s, nullptr, "Error before: [\xff{}]\n"},      // cJSON skips a control byte
      {"\0\0\xfe\xfe"s, nullptr, "Error before: []\n"},          // 00 00 FE
      {"\0\0\xfe\x01"s, nullptr, "Error before: []\n"},
      {"\0\0\x01\xff"s, nullptr, "Error before: []\n"},  // FF fourth
      {"\x01\0\xfe\xff"s, nullptr, "Error before: []\n"},
      {"\0\x01\xfe\xff"s, nullptr, "Error before: []\n"},
      {"\xff\xfe\0\x01"s, "UTF-16", "Error before: [\xff\xfe]\n"},  // UTF-16's, not UTF-32's
      {"\xef\xbb\xbf{}"s, nullptr, nullptr},                        // UTF-8's mark is skipped
  };
  for (const auto& c : cases) {
    parsed p = parse(c.text);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.messages, c.messages ? c.messages : kAllSixMissed) << c.text;
    EXPECT_EQ(name_or_none(p.hints.encoding), name_or_none(c.encoding)) << c.text;
  }
}

TEST(SettingsHints, TellsWhereTheParserStoppedAndWhatItLooksLike) {
  using namespace std::string_literals;
  struct {
    std::string text;
    size_t line;
    size_t column;
    parse_look look;
  } cases[] = {
      {"", 1, 1, parse_look::blank},
      {" \n\t \r\n"s, 3, 1, parse_look::blank},
      {"\xef\xbb\xbf  "s, 1, 3, parse_look::blank},
      // cJSON stops one past the '}' where it wants a name, at the ']'
      // where it wants a value.
      {R"({ "cell_size": 1, })", 1, 20, parse_look::trailing_comma},
      {"{\n  \"cell_size\": 1,\n}\n", 3, 2, parse_look::trailing_comma},
      {R"({"a": [1, 2, ], "b": 1})", 1, 14, parse_look::trailing_comma},
      {R"({"a": {"b": 1,}})", 1, 16, parse_look::trailing_comma},
      {R"({'cell_size': 1})", 1, 3, parse_look::single_quote},
      {R"({"separator": ';'})", 1, 15, parse_look::single_quote},
      {R"({cell_size": 1})", 1, 3, parse_look::missing_quote},  // not opened
      {R"({"a": 1, b": 1})", 1, 11, parse_look::missing_quote},
      {R"({"cell_size: 1, "b": 1})", 1, 18, parse_look::missing_quote},  // not closed
      {R"({"separator": ";, "row_style": "r"})", 1, 20, parse_look::missing_quote},
      {R"({"separator": ";})", 1, 16, parse_look::missing_quote},       // not closed at the end
      {R"({"cell_size": sixteen})", 1, 15, parse_look::missing_quote},  // never quoted
      {R"({"separator": "\x09"})", 1, 16, parse_look::bad_escape},
      {R"({"separator": "\u00g9", "a": "\x09"})", 1, 31, parse_look::bad_escape},
      {R"({"separator": "\'"})", 1, 16, parse_look::bad_escape},
      {"{\"cell_size\": 1", 1, 16, parse_look::missing_brace},
      {"{\"a\": [1,\n2\n", 3, 1, parse_look::missing_brace},
      {"{\"a\": 1,", 1, 9, parse_look::missing_brace},
      {" \x01\x02 ", 1, 5, parse_look::blank},    // as cJSON sees it
      {R"({"a" 1})", 1, 6, parse_look::unknown},  // a colon left out
      // A '"' where a comma belongs: after a value, never after a name.
      {R"({"a": 1 "b": 2})", 1, 9, parse_look::missing_comma},
      {"{\"a\": \"x\\\"\"\n  \"b\": 2}", 2, 3, parse_look::missing_comma},
      {R"({"a": [1] "b": 2})", 1, 11, parse_look::missing_comma},
      {R"({"c": true "d": 1})", 1, 12, parse_look::missing_comma},
      {R"({"a": {"b": null} "c": 1})", 1, 19, parse_look::missing_comma},
      {R"(["a" "b"])", 1, 6, parse_look::missing_comma},
      {R"({"a" "b": 1})", 1, 6, parse_look::unknown},  // a colon left out
      // cJSON stops at a comment where a value or a comma belongs, one past
      // its first byte where a name does.
      {"{ // c\n\"a\": 1}", 1, 4, parse_look::comment},
      {"{\"a\": 1 // c\n}", 1, 9, parse_look::comment},
      {"{\"a\": 1, # c\n\"b\": 2}", 1, 11, parse_look::comment},
      {R"({"a": /* c */ 1})", 1, 7, parse_look::comment},
      {"# c\n{}", 1, 1, parse_look::comment},
      {R"({"a": 1 / 2})", 1, 9, parse_look::unknown},
      {R"({"a": -})", 1, 7, parse_look::unknown},
      // Columns count characters: a byte-order mark is none, a character
      // of two bytes is one, a tab is one.
      {"\xef\xbb\xbf{\n\t\"\xc3\xa9\": x}"s, 2, 7, parse_look::missing_quote},
  };
  for (const auto& c : cases) {
    parsed p = parse(c.text);
    ASSERT_FALSE(p.ok) << c.text;
    EXPECT_EQ(p.messages.compare(0, 14, "Error before: "), 0) << c.text;
    EXPECT_EQ(p.hints.parse_line, c.line) << c.text;
    EXPECT_EQ(p.hints.parse_column, c.column) << c.text;
    EXPECT_EQ(static_cast<int>(p.hints.look), static_cast<int>(c.look)) << c.text;
  }
  // One more array or object than the parser nests, whatever holds them;
  // one fewer, left open, is only cut short.
  const std::string deep(kParserNestingLimit, '[');
  for (const std::string& text :
       {deep + "[", std::string(kParserNestingLimit - 1, '[') + "{\"a\": {",
        R"({"a": "[[", "b": )" + deep + "1"}) {
    parsed p = parse(text);
    ASSERT_FALSE(p.ok);
    EXPECT_EQ(static_cast<int>(p.hints.look), static_cast<int>(parse_look::too_deep)) << text;
  }
  // As deep as it takes, left open, is only cut short; closed again, what
  // opens after it is not too deep.
  for (const auto& [text, look] :
       {std::pair{deep, parse_look::missing_brace},
        std::pair{deep + std::string(kParserNestingLimit - 1, ']') + " [", parse_look::unknown}}) {
    parsed p = parse(text);
    ASSERT_FALSE(p.ok);
    EXPECT_EQ(static_cast<int>(p.hints.look), static_cast<int>(look)) << text.substr(0, 20);
  }
  // Past a mark of UTF-16 or UTF-32 the encoding's hint tells why.
  parsed p = parse("\xff\xfe{\0\"\0"s);
  EXPECT_EQ(p.hints.parse_line, 0U);
  // A text that parses, or fails later, stopped nowhere.
  for (const std::string& text : {with({}), with("cell_size", "0"), std::string("{}")}) {
    p = parse(text);
    EXPECT_EQ(p.hints.parse_line, 0U) << text;
    if (p.ok)
      free_settings(&p.settings);
  }
}

TEST(SettingsHints, TellsTheRuleAndTheValueOfAnInvalidMember) {
  const char* const size = "a number from 1 to 2147483647";
  const char* const text = "a string";
  struct {
    const char* name;
    const char* value;
    const char* must_be;
    value_kind found;
    bool reads_as_number;
    double number;
    const char* text;
    size_t text_size;
  } cases[] = {
      {"cell_size", "\"65536\"", size, value_kind::string, true, 0, "65536", 5},
      {"cell_size", "\"-1.5e3\"", size, value_kind::string, true, 0, "-1.5e3", 6},
      {"column_count", "\"3 \"", size, value_kind::string, false, 0, "3 ", 2},
      {"column_count", "\"\"", size, value_kind::string, false, 0, "", 0},
      {"column_count", "\"1.\"", size, value_kind::string, false, 0, "1.", 2},
      {"cell_size", "\"0123456789abcdef0123456789abcdefXYZ\"", size, value_kind::string, false, 0,
       "0123456789abcdef0123456789abcdef", 35},
      {"cell_size", "0.5", size, value_kind::number, false, 0.5, "", 0},
      {"column_count", "2147483648", size, value_kind::number, false, 2147483648.0, "", 0},
      {"control_column", "4", "a number no greater than column_count (0 or less for none)",
       value_kind::number, false, 4, "", 0},
      {"separator", "59", text, value_kind::number, false, 59, "", 0},
      {"cell_size", "true", size, value_kind::true_value, false, 0, "", 0},
      {"cell_style", "false", text, value_kind::false_value, false, 0, "", 0},
      {"row_style", "null", text, value_kind::null, false, 0, "", 0},
      {"separator", "[\";\"]", text, value_kind::array, false, 0, "", 0},
      {"cell_style", "{}", text, value_kind::object, false, 0, "", 0},
      // A quoted text reads as a number only whole: one that a number only
      // starts, or one cut short after its e, does not.
      {"cell_size", "\"12x3\"", size, value_kind::string, false, 0, "12x3", 4},
      {"column_count", "\"16-3\"", size, value_kind::string, false, 0, "16-3", 4},
      {"control_column", "\"1e\"", "a number no greater than column_count (0 or less for none)",
       value_kind::string, false, 0, "1e", 2},
      {"cell_size", "\"1e+\"", size, value_kind::string, false, 0, "1e+", 3},
      {"column_count", "\"12\"", size, value_kind::string, true, 0, "12", 2},
      {"control_column", "\"1e3\"", "a number no greater than column_count (0 or less for none)",
       value_kind::string, true, 0, "1e3", 3},
  };
  for (const auto& c : cases) {
    parsed p = parse(with(c.name, c.value));
    ASSERT_FALSE(p.ok) << c.value;
    ASSERT_EQ(p.hints.invalid_count, 1U) << c.value;
    const invalid_member& found = p.hints.invalid[0];
    EXPECT_STREQ(found.name, c.name) << c.value;
    EXPECT_STREQ(found.must_be, c.must_be) << c.value;
    EXPECT_EQ(static_cast<int>(found.found), static_cast<int>(c.found)) << c.value;
    EXPECT_EQ(found.number, c.number) << c.value;
    EXPECT_STREQ(found.text, c.text) << c.value;
    EXPECT_EQ(found.text_size, c.text_size) << c.value;
    EXPECT_EQ(found.reads_as_number, c.reads_as_number) << c.value;
  }
  // Every invalid member, in check order; none where all are valid.
  parsed p = parse(with({{"row_style", "1"}, {"cell_size", "0"}, {"separator", "null"}}));
  ASSERT_EQ(p.hints.invalid_count, 3U);
  EXPECT_STREQ(p.hints.invalid[0].name, "cell_size");
  EXPECT_STREQ(p.hints.invalid[1].name, "separator");
  EXPECT_STREQ(p.hints.invalid[2].name, "row_style");
  p = parse(with({}));
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.hints.invalid_count, 0U);
  free_settings(&p.settings);
}

TEST(SettingsHints, NamesTheByteThatASeparatorSpells) {
  struct {
    const char* value;  // JSON
    char spelled;       // 0: none
  } cases[] = {
      {R"("tab")", '\t'},
      {R"("TAB")", '\t'},
      {R"("Comma")", ','},
      {R"("semicolon")", ';'},
      {R"("colon")", ':'},
      {R"("pipe")", '|'},
      {R"("vertical bar")", '|'},
      {R"("space")", ' '},
      {R"("\\t")", '\t'},
      {R"("\\x09")", '\t'},
      {R"("\\X09")", 0},
      {R"("\\x2c")", ','},
      {R"("\\x7C")", '|'},
      {R"("\\u0009")", '\t'},
      {R"("\\u003B")", ';'},
      {R"("\\x41")", 'A'},
      {R"("\\x00")", 0},
      {R"("\\x80")", 0},
      {R"("\\u00e9")", 0},
      {R"("\\x0")", 0},
      {R"("\\x091")", 0},
      {R"("\\xg9")", 0},
      {R"("\\t\\t")", 0},
      {R"("\\n")", '\n'},
      {R"("tabs")", 0},
      {R"("ta")", 0},
      {R"(", ")", 0},
      {R"("\t\t")", 0},
      {R"("\\r")", '\r'},
      {R"("\\011")", '\t'},
      {R"("\\11")", '\t'},
      {R"("\\054")", ','},
      {R"("\\001")", 1},
      {R"("\\177")", 0x7F},
      {R"("\\000")", 0},
      {R"("\\200")", 0},
      {R"("\\0111")", 0},
      {R"("\\018")", 0},
      {R"("\\v")", 0},
      {R"(";t")", 0},
      {R"("ax41")", 0},
  };
  for (const auto& c : cases) {
    parsed p = parse(with("separator", c.value));
    ASSERT_TRUE(p.ok) << c.value << ": " << p.messages;
    EXPECT_GT(p.hints.separator_size, 1U) << c.value;
    EXPECT_EQ(p.hints.spelled_separator, c.spelled) << c.value;
    free_settings(&p.settings);
  }
  // Only a separator in use is judged.
  parsed p = parse(with({{"separator", R"("tab")"}, {"cell_size", "0"}}));
  EXPECT_EQ(p.hints.spelled_separator, '\0');
}

TEST(SettingsHints, KeepsALongSeparatorAndWhetherItIsPrintable) {
  struct {
    const char* value;  // JSON
    const char* kept;
    bool printable;
  } cases[] = {
      {R"(", ")", ", ", true},
      {R"("→")", "→", true},
      {R"("\u00e9;")", "\xc3\xa9;", true},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80", true},  // four bytes
      {R"("\t\t")", "\t\t", false},
      {R"("a\u007f")", "a\x7f", false},
      {R"("\u0085")", "\xc2\x85", false},                   // C1's next line
      {R"("\u00a0")", "\xc2\xa0", true},                    // the first past C1
      {"\"\xe2\x86\"", "\xe2\x86", false},                  // cut short
      {"\"\xc0\xbb\"", "\xc0\xbb", false},                  // overlong
      {"\"\xed\xa0\x80\"", "\xed\xa0\x80", false},          // a surrogate
      {"\"\xf4\x90\x80\x80\"", "\xf4\x90\x80\x80", false},  // past U+10FFFF
      {R"("0123456789abcdef0123456789abcdefXYZ")", "0123456789abcdef0123456789abcdef", true},
  };
  for (const auto& c : cases) {
    parsed p = parse(with("separator", c.value));
    ASSERT_TRUE(p.ok) << c.value << ": " << p.messages;
    EXPECT_STREQ(p.hints.separator, c.kept) << c.value;
    EXPECT_EQ(p.hints.separator_printable, c.printable) << c.value;
    free_settings(&p.settings);
  }
}

TEST(SettingsHints, NoneForACleanFile) {
  parsed p = parse(
      "\xef\xbb\xbf{\"CELL_SIZE\": 10, \"column_count\": 2, \"control_column\": 0, "
      "\"separator\": \"\\t\", \"row_style\": \"r\", \"cell_style\": \"c\", "
      "\"cell_size\": 0, \"colum_count\": 9, \"title\": \"a table of parts\"}");
  ASSERT_TRUE(p.ok) << p.messages;
  EXPECT_EQ(p.hints.encoding, nullptr);
  EXPECT_EQ(p.hints.separator_size, 0U);
  EXPECT_EQ(p.hints.near_misses, 0U);
  EXPECT_EQ(p.hints.meant, nullptr);
  EXPECT_EQ(p.hints.spelled_separator, '\0');
  EXPECT_EQ(p.hints.parse_line, 0U);
  EXPECT_EQ(p.hints.invalid_count, 0U);
  EXPECT_FALSE(p.hints.directory_noted);
  free_settings(&p.settings);
}

}  // namespace
