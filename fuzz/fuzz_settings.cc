// Parses fuzzer-made bytes as the text of gridloom.json. A load must either
// leave every setting within its limits and print nothing, or print exactly
// one of the documented kinds of message: one "Error before" line holding a
// tail of the text, or one or more "missed" or "invalid" lines in check
// order. Each warning is given only where it is documented: an encoding for
// a text that starts with a UTF-16 or UTF-32 byte-order mark, which never
// loads; a near miss beside the "missed" line of the member it names; a
// long separator only when the settings loaded, and the byte it spells only
// with it; where the parser stopped only beside an "Error before" line
// without such a mark, with what it looks like only where the text shows
// it; an invalid value only for a member with an "invalid" line.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "settings/table_settings.h"

namespace {

const char* const kMembers[] = {"cell_size", "column_count", "control_column",
                                "separator", "cell_style",   "row_style"};

// The encoding whose byte-order mark starts |text|, or null.
const char* mark_encoding(const std::string& text) {
  if (text.compare(0, 4, std::string("\xff\xfe\0\0", 4)) == 0 ||
      text.compare(0, 4, std::string("\0\0\xfe\xff", 4)) == 0)
    return "UTF-32";
  if (text.compare(0, 2, "\xff\xfe") == 0 || text.compare(0, 2, "\xfe\xff") == 0)
    return "UTF-16";
  return nullptr;
}

// True when |name| is one of the six, letters A-Z taken as a-z.
bool is_member(const std::string& name) {
  std::string folded = name;
  for (char& c : folded)
    c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return std::any_of(std::begin(kMembers), std::end(kMembers),
                     [&folded](const char* member) { return folded == member; });
}

[[noreturn]] void fail(const std::string& text, const std::string& messages, const char* why) {
  fprintf(stderr, "fuzz_settings: %s\ntext: [%s]\nmessages: [%s]\n", why, text.c_str(),
          messages.c_str());
  abort();
}

// True when |messages| is one or more lines "Parameter <member> <verdict>.",
// each member at most once and in check order.
bool member_lines(const std::string& messages, const char* verdict) {
  size_t at = 0;
  size_t next_member = 0;
  while (at < messages.size()) {
    bool matched = false;
    for (size_t i = next_member; i < std::size(kMembers) && !matched; ++i) {
      std::string line = std::string("Parameter ") + kMembers[i] + " " + verdict + ".\n";
      if (messages.compare(at, line.size(), line) == 0) {
        at += line.size();
        next_member = i + 1;
        matched = true;
      }
    }
    if (!matched)
      return false;
  }
  return at > 0;
}

// True when |messages| is "Error before: [<tail of text>]".
bool parse_error_line(const std::string& text, const std::string& messages) {
  const std::string head = "Error before: [";
  const std::string tail = "]\n";
  if (messages.size() < head.size() + tail.size() || messages.compare(0, head.size(), head) != 0 ||
      messages.compare(messages.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  std::string rest = messages.substr(head.size(), messages.size() - head.size() - tail.size());
  // The file is read as a C string, so nothing past a zero byte is seen.
  std::string seen = text.substr(0, text.find('\0'));
  return rest.size() <= seen.size() &&
         seen.compare(seen.size() - rest.size(), rest.size(), rest) == 0;
}

// The blanks of cJSON: a space and every control byte.
bool blank(char c) { return c != '\0' && static_cast<unsigned char>(c) <= ' '; }

// Where the parser stopped must be where the "Error before" line says, and
// what it looks like must be shown by the text there.
void check_parse_stop(const std::string& text, const std::string& messages,
                      const settings_warnings& warnings) {
  if (warnings.parse_line == 0)
    return;
  const std::string seen = text.substr(0, text.find('\0'));
  // "Error before: [" and "]\n" around the rest of the text.
  const size_t stop = seen.size() - (messages.size() - 17);
  if (warnings.parse_column == 0 ||
      warnings.parse_line != 1 + static_cast<size_t>(std::count(
                                     seen.begin(), seen.begin() + static_cast<long>(stop), '\n')))
    fail(text, messages, "the parser's stop is not where the message shows it");
  const std::string before = seen.substr(0, stop);
  const std::string rest = seen.substr(stop);
  const size_t content = seen.compare(0, 3, "\xef\xbb\xbf") == 0 ? 3 : 0;
  bool shown = true;
  switch (warnings.look) {
    case parse_look::unknown:
    case parse_look::missing_quote:
      break;
    case parse_look::blank:
      shown = std::all_of(seen.begin() + static_cast<long>(std::min(content, seen.size())),
                          seen.end(), blank);
      break;
    case parse_look::trailing_comma: {
      // A comma, blanks, and the '}' just before the stop or the ']' at it.
      size_t close = !before.empty() && before.back() == '}' ? stop - 1 : stop;
      size_t comma = close;
      while (comma > 0 && blank(seen[comma - 1]))
        --comma;
      shown = close < seen.size() && (seen[close] == '}' || seen[close] == ']') && comma > 0 &&
              seen[comma - 1] == ',';
      break;
    }
    case parse_look::single_quote:
      shown = (!before.empty() && before.back() == '\'') || (!rest.empty() && rest[0] == '\'');
      break;
    case parse_look::bad_escape:
      shown = rest.find('\\') != std::string::npos;
      break;
    case parse_look::missing_brace:
      shown = std::all_of(rest.begin(), rest.end(), blank);
      break;
  }
  if (!shown)
    fail(text, messages, "what the parser's stop looks like is not in the text");
}

// The hints that show the way out of a refusal, and the byte a separator
// spells, must fit the messages they stand beside.
void check_hints(const std::string& text, const std::string& messages, bool loaded,
                 const settings_warnings& warnings) {
  if (warnings.spelled_separator != '\0' && warnings.separator_size < 2)
    fail(text, messages, "a spelled separator without a long one");
  bool parse_failed = !loaded && parse_error_line(text, messages);
  if ((warnings.parse_line > 0) != (parse_failed && mark_encoding(text) == nullptr))
    fail(text, messages, "the parser's stop told where it did not fail, or not where it did");
  check_parse_stop(text, messages, warnings);
  std::string invalid_lines;
  for (size_t i = 0; i < warnings.invalid_count; ++i) {
    const invalid_member& member = warnings.invalid[i];
    if (member.name == nullptr || member.must_be == nullptr)
      fail(text, messages, "an invalid member without its name or rule");
    invalid_lines += std::string("Parameter ") + member.name + " invalid.\n";
  }
  if (invalid_lines != (member_lines(messages, "invalid") ? messages : ""))
    fail(text, messages, "the invalid values found do not fit the invalid lines");
  if (warnings.read_error != 0 || warnings.directory[0] != '\0')
    fail(text, messages, "a read error told where nothing was read");
}

// Each warning must be one that the text and the outcome call for.
void check_warnings(const std::string& text, const std::string& messages, bool loaded,
                    const table_settings& settings, const settings_warnings& warnings) {
  const char* encoding = mark_encoding(text);
  if ((warnings.encoding == nullptr) != (encoding == nullptr) ||
      (encoding != nullptr && strcmp(warnings.encoding, encoding) != 0))
    fail(text, messages, "the encoding warning does not fit the byte-order mark");
  if (encoding != nullptr && (loaded || !parse_error_line(text, messages)))
    fail(text, messages, "a text with a UTF-16 or UTF-32 mark gave no parse error");
  if (warnings.separator_size == 1 || (warnings.separator_size > 1 && !loaded) ||
      (warnings.separator_size > 1 && settings.separator == '\0'))
    fail(text, messages, "a long separator warned of where there is none in use");
  check_hints(text, messages, loaded, warnings);
  if (warnings.near_misses == 0) {
    if (warnings.meant != nullptr || warnings.near_miss[0] != '\0')
      fail(text, messages, "a near miss named but not counted");
  } else {
    std::string name = warnings.near_miss;
    if (warnings.meant == nullptr || name.empty() || name.size() > kNearMissLongest ||
        is_member(name))
      fail(text, messages, "a near miss that is no unknown short name");
    std::string missed = std::string("Parameter ") + warnings.meant + " missed.\n";
    if (loaded || !member_lines(messages, "missed") || messages.find(missed) == std::string::npos)
      fail(text, messages, "a near miss of a member that is not missing");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);

  table_settings settings;
  settings_messages gathered;
  settings_warnings warnings;
  settings_result result =
      parse_settings(text.c_str(), text.size(), &settings, &gathered, &warnings);
  std::string messages = gathered.size > 0 ? std::string(gathered.text, gathered.size) : "";
  free_messages(&gathered);
  bool loaded = result == settings_result::loaded;

  if (result == settings_result::out_of_memory)
    fail(text, messages, "out of memory reported for a small text");

  check_warnings(text, messages, loaded, settings, warnings);
  if (loaded) {
    if (!messages.empty())
      fail(text, messages, "loaded, yet printed a message");
    if (settings.cell_size < 1 || settings.column_count < 1 || settings.control_index < -1 ||
        settings.control_index >= settings.column_count)
      fail(text, messages, "loaded settings out of their limits");
    if (settings.document == nullptr || settings.row_style == nullptr ||
        settings.cell_style == nullptr)
      fail(text, messages, "loaded settings without their styles");
    // The styles must be readable for as long as the document lives.
    volatile size_t style_bytes = strlen(settings.row_style) + strlen(settings.cell_style);
    (void)style_bytes;
  } else if (!parse_error_line(text, messages) && !member_lines(messages, "missed") &&
             !member_lines(messages, "invalid")) {
    fail(text, messages, "failed without a documented message");
  }
  free_settings(&settings);
  return 0;
}
