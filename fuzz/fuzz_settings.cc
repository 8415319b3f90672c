// Parses fuzzer-made bytes as the text of gridloom.json. A load must either
// leave every setting within its limits and refuse nothing, or be refused
// for exactly one of the documented reasons: a parse error whose rest is a
// tail of the text, or one or more members missing, or invalid, in check
// order. Each hint is given only where it is documented: an encoding for a
// text that starts with a UTF-16 or UTF-32 byte-order mark, which never
// loads; a near miss of a member refused as missing; a long separator only
// when the settings loaded, and the byte it spells only with it; where the
// parser stopped only beside a parse error without such a mark, with what
// it looks like only where the text shows it; an invalid value only for a
// member refused as invalid.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "settings/settings_hints.h"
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

// The refusal in a line, for a failure's report.
std::string describe(const settings_refusal& refusal) {
  static const char* const kKinds[] = {"none", "unread", "unparsed", "missing", "invalid"};
  std::string line = kKinds[static_cast<size_t>(refusal.kind)];
  if (refusal.rest != nullptr)
    line += std::string(", rest [") + refusal.rest + "]";
  for (size_t i = 0; i < refusal.member_count && i < kMemberCount; ++i)
    line += std::string(i == 0 ? ": " : ", ") + (refusal.members[i] ? refusal.members[i] : "null");
  return line;
}

[[noreturn]] void fail(const std::string& text, const settings_refusal& refusal, const char* why) {
  // The abort that follows is the finding; a report that cannot be written
  // takes nothing from it.
  (void)fprintf(stderr, "fuzz_settings: %s\ntext: [%s]\nrefusal: %s\n", why, text.c_str(),
                describe(refusal).c_str());
  abort();
}

// True when the refusal names one or more members, each one of the six, at
// most once and in check order.
bool members_in_check_order(const settings_refusal& refusal) {
  if (refusal.member_count == 0 || refusal.member_count > kMemberCount)
    return false;
  size_t next_member = 0;
  for (size_t at = 0; at < refusal.member_count; ++at) {
    const char* name = refusal.members[at];
    while (next_member < std::size(kMembers) &&
           (name == nullptr || strcmp(name, kMembers[next_member]) != 0))
      ++next_member;
    if (next_member == std::size(kMembers))
      return false;
    ++next_member;
  }
  return true;
}

// Where the parser stopped, in bytes into |text|, from a refusal that has
// a parse error: its rest must be the tail of the text as a C string reads
// it, since the file is read so and nothing past a zero byte is seen.
size_t parse_stop(const std::string& text, const settings_refusal& refusal) {
  const size_t seen = strlen(text.c_str());
  if (refusal.rest == nullptr || refusal.rest < text.c_str() || refusal.rest > text.c_str() + seen)
    fail(text, refusal, "a parse error whose rest is not in the text");
  return static_cast<size_t>(refusal.rest - text.c_str());
}

// The blanks of cJSON: a space and every control byte.
bool blank(char c) { return c != '\0' && static_cast<unsigned char>(c) <= ' '; }

// Where the parser stopped must be where the refusal's rest begins, and
// what it looks like must be shown by the text there.
void check_parse_stop(const std::string& text, const settings_refusal& refusal,
                      const settings_hints& hints) {
  if (hints.parse_line == 0)
    return;
  const std::string seen = text.substr(0, text.find('\0'));
  const size_t stop = parse_stop(text, refusal);
  if (hints.parse_column == 0 ||
      hints.parse_line != 1 + static_cast<size_t>(std::count(
                                  seen.begin(), seen.begin() + static_cast<long>(stop), '\n')))
    fail(text, refusal, "the parser's stop is not where the refusal's rest begins");
  const std::string before = seen.substr(0, stop);
  const std::string rest = seen.substr(stop);
  const size_t content = seen.compare(0, 3, "\xef\xbb\xbf") == 0 ? 3 : 0;
  bool shown = true;
  switch (hints.look) {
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
    case parse_look::missing_comma:
      shown = !rest.empty() && rest[0] == '"';
      break;
    case parse_look::comment:
      shown = (!rest.empty() && (rest[0] == '#' || rest[0] == '/')) ||
              (!before.empty() && (before.back() == '#' || before.back() == '/'));
      break;
    case parse_look::too_deep:
      shown = !rest.empty() && (rest[0] == '[' || rest[0] == '{');
      break;
    case parse_look::bad_escape:
      shown = rest.find('\\') != std::string::npos;
      break;
    case parse_look::missing_brace:
      shown = std::all_of(rest.begin(), rest.end(), blank);
      break;
  }
  if (!shown)
    fail(text, refusal, "what the parser's stop looks like is not in the text");
}

// The hints that show the way out of a refusal, and the byte a separator
// spells, must fit the refusal they stand beside.
void check_refusal_hints(const std::string& text, const settings_refusal& refusal,
                         const settings_hints& hints) {
  if (hints.spelled_separator != '\0' && hints.separator_size < 2)
    fail(text, refusal, "a spelled separator without a long one");
  bool parse_failed = refusal.kind == refusal_kind::unparsed;
  if ((hints.parse_line > 0) != (parse_failed && mark_encoding(text) == nullptr))
    fail(text, refusal, "the parser's stop told where it did not fail, or not where it did");
  check_parse_stop(text, refusal, hints);
  size_t refused_invalid = refusal.kind == refusal_kind::invalid ? refusal.member_count : 0;
  if (hints.invalid_count != refused_invalid)
    fail(text, refusal, "the invalid values found do not fit the invalid members");
  for (size_t i = 0; i < hints.invalid_count; ++i) {
    const invalid_member& member = hints.invalid[i];
    if (member.name == nullptr || member.must_be == nullptr)
      fail(text, refusal, "an invalid member without its name or rule");
    if (strcmp(member.name, refusal.members[i]) != 0)
      fail(text, refusal, "the invalid values found do not fit the invalid members");
  }
  if (hints.directory_noted || hints.directory[0] != '\0')
    fail(text, refusal, "a read error told where nothing was read");
}

// Each hint must be one that the text and the outcome call for.
void check_hints(const std::string& text, const settings_refusal& refusal, bool loaded,
                 const table_settings& settings, const settings_hints& hints) {
  const char* encoding = mark_encoding(text);
  if ((hints.encoding == nullptr) != (encoding == nullptr) ||
      (encoding != nullptr && strcmp(hints.encoding, encoding) != 0))
    fail(text, refusal, "the encoding hint does not fit the byte-order mark");
  if (encoding != nullptr && (loaded || refusal.kind != refusal_kind::unparsed))
    fail(text, refusal, "a text with a UTF-16 or UTF-32 mark gave no parse error");
  if (hints.separator_size == 1 || (hints.separator_size > 1 && !loaded) ||
      (hints.separator_size > 1 && settings.separator == '\0'))
    fail(text, refusal, "a long separator hinted at where there is none in use");
  check_refusal_hints(text, refusal, hints);
  if (hints.near_misses == 0) {
    if (hints.meant != nullptr || hints.near_miss[0] != '\0')
      fail(text, refusal, "a near miss named but not counted");
  } else {
    std::string name = hints.near_miss;
    if (hints.meant == nullptr || name.empty() || name.size() > kNearMissLongest || is_member(name))
      fail(text, refusal, "a near miss that is no unknown short name");
    if (loaded || refusal.kind != refusal_kind::missing ||
        std::none_of(refusal.members, refusal.members + refusal.member_count,
                     [&hints](const char* missing) { return strcmp(missing, hints.meant) == 0; }))
      fail(text, refusal, "a near miss of a member that is not missing");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);

  table_settings settings;
  settings_refusal refusal;
  settings_hints hints;
  settings_result result = parse_settings(text.c_str(), text.size(), &settings, &refusal, &hints);
  bool loaded = result == settings_result::loaded;

  if (result == settings_result::out_of_memory)
    fail(text, refusal, "out of memory reported for a small text");

  if (!loaded) {
    switch (refusal.kind) {
      case refusal_kind::none:
      case refusal_kind::unread:
        fail(text, refusal, "refused without a reason the text can give");
      case refusal_kind::unparsed:
        (void)parse_stop(text, refusal);  // checks the rest; where it lies is looked at below
        break;
      case refusal_kind::missing:
      case refusal_kind::invalid:
        if (!members_in_check_order(refusal))
          fail(text, refusal, "refused members not one each and in check order");
        break;
    }
  }
  check_hints(text, refusal, loaded, settings, hints);
  if (loaded) {
    if (refusal.kind != refusal_kind::none || refusal.member_count != 0 || refusal.rest != nullptr)
      fail(text, refusal, "loaded, yet refused");
    if (settings.cell_size < 1 || settings.column_count < 1 || settings.control_index < -1 ||
        settings.control_index >= settings.column_count)
      fail(text, refusal, "loaded settings out of their limits");
    if (settings.document == nullptr || settings.row_style == nullptr ||
        settings.cell_style == nullptr)
      fail(text, refusal, "loaded settings without their styles");
    // The styles must be readable for as long as the document lives.
    volatile size_t style_bytes = strlen(settings.row_style) + strlen(settings.cell_style);
    (void)style_bytes;
  }
  free_refusal(&refusal);
  free_settings(&settings);
  return 0;
}
