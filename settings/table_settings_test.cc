#include "settings/table_settings.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

struct parsed {
  bool ok = false;
  std::string messages;
  table_settings settings;
  settings_warnings warnings;
};

parsed parse(const std::string& text) {
  parsed result;
  settings_messages messages;
  settings_result outcome =
      parse_settings(text.c_str(), text.size(), &result.settings, &messages, &result.warnings);
  EXPECT_NE(outcome, settings_result::out_of_memory);
  EXPECT_FALSE(messages.incomplete);
  result.ok = outcome == settings_result::loaded;
  if (messages.size > 0)
    result.messages.assign(messages.text, messages.size);
  free_messages(&messages);
  return result;
}

struct member_text {
  std::string name;
  std::string value;
};

// A valid document with the given members' texts replaced.
std::string with(std::initializer_list<member_text> replaced) {
  const char* names[] = {"cell_size", "column_count", "control_column",
                         "separator", "row_style",    "cell_style"};
  const char* values[] = {"64", "3", "0", "\";\"", "\"r\"", "\"c\""};
  std::string text = "{";
  for (int i = 0; i < 6; ++i) {
    std::string value = values[i];
    for (const member_text& member : replaced) {
      if (member.name == names[i])
        value = member.value;
    }
    text += std::string(i ? "," : "") + "\"" + names[i] + "\":" + value;
  }
  return text + "}";
}

std::string with(const std::string& name, const std::string& value) {
  return with({{name, value}});
}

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
  EXPECT_STREQ(p.settings.row_style, "a\"b");
  EXPECT_STREQ(p.settings.cell_style, "x]]y");
  free_settings(&p.settings);
}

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
  for (const char* value : {"0", "0.9", "-0.5", "-1", "-2147483647", "-2147483648", "-1e300"}) {
    parsed p = parse(with("control_column", value));
    ASSERT_TRUE(p.ok) << value << ": " << p.messages;
    EXPECT_EQ(p.settings.control_index, -1) << value;
    free_settings(&p.settings);
  }
}

TEST(ParseSettings, ReportsEveryMissingMemberInCheckOrder) {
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
  const char* all_six =
      "Parameter cell_size missed.\nParameter column_count missed.\n"
      "Parameter control_column missed.\nParameter separator missed.\n"
      "Parameter cell_style missed.\nParameter row_style missed.\n";
  for (const auto& c : cases) {
    parsed p = parse(c.text);
    EXPECT_FALSE(p.ok) << c.text;
    EXPECT_EQ(p.messages, c.messages ? c.messages : all_six) << c.text;
  }
}

TEST(ParseSettings, ParseErrorShowsTheRestOfTheText) {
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
  parsed p = parse(
      "{\"cell_size\": 0, \"column_count\": 2, \"control_column\": 3,"
      " \"separator\": 1, \"row_style\": null, \"cell_style\": 2}");
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(p.messages,
            "Parameter cell_size invalid.\nParameter control_column invalid.\n"
            "Parameter separator invalid.\nParameter cell_style invalid.\n"
            "Parameter row_style invalid.\n");
}

}  // namespace
