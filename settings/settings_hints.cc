// The settings hints, each worked out from what the loader hands over where
// it meets it: a byte-order mark that cJSON cannot read; where the parser
// stopped and what the text looks like there; a near miss of a missing
// member's name; what an invalid value was; a separator longer than a byte,
// the byte it spells and whether it can be shown as it is; the directory
// the file was looked for in.

#include "settings/settings_hints.h"

#include <cjson/cJSON.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "io/byte_order_mark.h"

namespace {

// A byte with A-Z folded to a-z, the one folding cJSON's name lookup makes.
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The size of UTF-8's byte-order mark where the zero-terminated |text|
// starts with it, else 0: cJSON skips that mark, so a line's columns and
// a blank text are counted after it.
size_t utf8_mark_size(const char* text) {
  const byte_order_mark& mark = utf8_byte_order_mark();
  return strncmp(text, mark.bytes, mark.size) == 0 ? mark.size : 0;
}

// Edits further apart than this make no near miss.
const size_t kNearMissEdits = 2;

// The number of edits, each a byte put in, left out or changed, or two
// neighbours swapped, that turn |a| into |b| (the optimal string alignment
// form of the Damerau-Levenshtein distance), with A-Z folded; any number
// over kNearMissEdits may be given as one more than that. Neither may be
// longer than kNearMissLongest.
size_t edit_distance(const char* a, size_t a_size, const char* b, size_t b_size) {
  size_t d[kNearMissLongest + 1][kNearMissLongest + 1];
  for (size_t i = 0; i <= a_size; ++i)
    d[i][0] = i;
  for (size_t j = 0; j <= b_size; ++j)
    d[0][j] = j;
  for (size_t i = 1; i <= a_size; ++i) {
    size_t row_least = d[i][0];
    for (size_t j = 1; j <= b_size; ++j) {
      size_t changed = d[i - 1][j - 1] + (fold(a[i - 1]) != fold(b[j - 1]));
      size_t best = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, changed});
      if (i > 1 && j > 1 && fold(a[i - 1]) == fold(b[j - 2]) && fold(a[i - 2]) == fold(b[j - 1]))
        best = std::min(best, d[i - 2][j - 2] + 1);
      d[i][j] = best;
      row_least = std::min(row_least, best);
    }
    // No row has a least value below the row before's less one, and a swap
    // reaches back two rows for one edit: past the limit, every later row
    // is past it too, and so is the distance.
    if (row_least > kNearMissEdits)
      return kNearMissEdits + 1;
  }
  return d[a_size][b_size];
}

// True when the |size| bytes at |text| are a JSON number and nothing else:
// a number put in quotes by mistake.
bool reads_as_number(const char* text, size_t size) {
  size_t at = 0;
  auto digits = [&]() {
    size_t start = at;
    while (at < size && text[at] >= '0' && text[at] <= '9')
      ++at;
    return at > start;
  };
  if (at < size && text[at] == '-')
    ++at;
  if (!digits())
    return false;
  if (at < size && text[at] == '.') {
    ++at;
    if (!digits())
      return false;
  }
  if (at < size && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < size && (text[at] == '+' || text[at] == '-'))
      ++at;
    if (!digits())
      return false;
  }
  return at == size;
}

// A hex digit's value, or -1.
int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  c = fold(c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// |value| as the byte it is where it is one of ASCII other than zero, else
// 0.
char ascii_or_none(int value) {
  return value > 0 && value < 0x80 ? static_cast<char>(value) : '\0';
}

// The ASCII byte that |escape|, the text after a backslash, spells as C
// and the shell write one: \t, \n or \r, \NNN in octal of one to three
// digits, \xHH, or \uHHHH for a character of one byte in UTF-8; else 0.
char escaped_byte(const char* escape) {
  static const char kLetters[] = "tnr";
  static const char kLettered[] = "\t\n\r";
  if (escape[0] != '\0' && escape[1] == '\0' && strchr(kLetters, escape[0]) != nullptr)
    return kLettered[strchr(kLetters, escape[0]) - kLetters];
  if (escape[0] >= '0' && escape[0] <= '7') {
    int value = 0;
    size_t at = 0;
    while (at < 3 && escape[at] >= '0' && escape[at] <= '7')
      value = value * 8 + (escape[at++] - '0');
    return escape[at] == '\0' ? ascii_or_none(value) : '\0';
  }
  size_t digits = escape[0] == 'x' ? 2 : escape[0] == 'u' ? 4 : 0;
  if (digits == 0)
    return 0;
  int value = 0;
  for (size_t i = 0; i < digits; ++i) {
    int digit = hex_value(escape[1 + i]);
    if (digit < 0)
      return 0;
    value = value * 16 + digit;
  }
  return escape[1 + digits] == '\0' ? ascii_or_none(value) : '\0';
}

// The ASCII byte that |text| spells as a word or as an escape written out
// where JSON has already read its own escapes ("\\t" is backslash and t),
// or 0 when it spells none.
char spelled_byte(const char* text) {
  struct word {
    const char* name;
    char byte;
  };
  static const word kWords[] = {{"tab", '\t'}, {"comma", ','}, {"semicolon", ';'},   {"colon", ':'},
                                {"pipe", '|'}, {"space", ' '}, {"vertical bar", '|'}};
  for (const word& w : kWords) {
    size_t i = 0;
    while (w.name[i] != '\0' && fold(text[i]) == w.name[i])
      ++i;
    if (w.name[i] == '\0' && text[i] == '\0')
      return w.byte;
  }
  return text[0] == '\\' ? escaped_byte(text + 1) : '\0';
}

// The size of the printable character of UTF-8 that the |left| bytes at
// |bytes| start with, or 0 where they start with a control character (C0,
// DEL or C1) or with no character: a byte that cannot lead one, or one cut
// short, overlong, a surrogate or past U+10FFFF.
size_t printable_character_size(const unsigned char* bytes, size_t left) {
  unsigned char lead = bytes[0];
  if (lead < 0x80)
    return lead >= 0x20 && lead != 0x7F ? 1 : 0;
  // C0, C1 and F5 to FF lead no character; C0 and C1 would only lead
  // overlong forms of ASCII.
  size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF)
    length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4)
    length = 4;
  if (length == 0 || left < length)
    return 0;
  // The second byte's range is narrower after the leads that could
  // otherwise start a C1 control (C2 80 to C2 9F), an overlong form, a
  // surrogate or a code point too large.
  unsigned char low = lead == 0xC2 || lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  if (bytes[1] < low || bytes[1] > high)
    return 0;
  for (size_t i = 2; i < length; ++i) {
    if ((bytes[i] & 0xC0) != 0x80)
      return 0;
  }
  return length;
}

// True when the |size| bytes at |text| are printable UTF-8.
bool is_printable_utf8(const char* text, size_t size) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  for (size_t at = 0; at < size;) {
    size_t length = printable_character_size(bytes + at, size - at);
    if (length == 0)
      return false;
    at += length;
  }
  return true;
}

// What cJSON skips as white space: a space and every control byte.
bool is_blank(char c) {
  unsigned char byte = static_cast<unsigned char>(c);
  return byte > 0 && byte <= ' ';
}

// True when the bytes of |text| from |at| up to its zero are blanks.
bool blank_from(const char* text, size_t at) {
  while (is_blank(text[at]))
    ++at;
  return text[at] == '\0';
}

// The last byte before |at| that is not a blank, or 0.
char before_blanks(const char* text, size_t at) {
  while (at > 0 && is_blank(text[at - 1]))
    --at;
  return at > 0 ? text[at - 1] : '\0';
}

bool is_letter(char c) { return (fold(c) >= 'a' && fold(c) <= 'z') || c == '_'; }

// True when |c| is one of the bytes of |set|; the zero byte never is.
bool one_of(char c, const char* set) { return c != '\0' && strchr(set, c) != nullptr; }

// What the string that starts at |at| shows, the parser having given up on
// it: an escape JSON lacks, or no closing quote before the end. (cJSON
// takes any four bytes after \u.)
parse_look judge_string(const char* text, size_t at) {
  for (; text[at] != '\0'; ++at) {
    if (text[at] == '"')
      return parse_look::unknown;
    if (text[at] != '\\')
      continue;
    ++at;
    if (!one_of(text[at], "\"\\/bfnrtu"))
      return parse_look::bad_escape;
  }
  return parse_look::missing_quote;
}

// What the text looks like at |stop|, where the parser gave up. cJSON
// stops one byte past the place of a member name that is not a string (so
// one past the '}' after a trailing comma, or past the opening single
// quote), at the start of a value it cannot read, just after the opening
// quote of a string it cannot end, and at the end of a text that ends
// early.
// What the text up to the parser's stop holds open there.
struct open_at_stop {
  bool in_string = false;        // the stop lies within a string
  size_t depth = 0;              // arrays and objects open
  bool string_is_value = false;  // the last string opened was a value, not a name
};

// Walks the text up to |stop|. JSON has no comments, so every quote
// outside a string opens one. The parser stops within kParserNestingLimit
// levels, so that many marks of which container is open are all it takes.
open_at_stop walk_to(const char* text, size_t stop) {
  open_at_stop open;
  bool in_array[CJSON_NESTING_LIMIT + 1] = {};
  for (size_t i = 0; i < stop; ++i) {
    char c = text[i];
    if (open.in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        open.in_string = false;
    } else if (c == '"') {
      open.in_string = true;
      open.string_is_value = in_array[open.depth] || before_blanks(text, i) == ':';
    } else if ((c == '[' || c == '{') && open.depth < kParserNestingLimit) {
      in_array[++open.depth] = c == '[';
    } else if ((c == ']' || c == '}') && open.depth > 0) {
      --open.depth;
    }
  }
  return open;
}

// True where the parser stopped at the '"' of the next member, or of the
// next value in an array, just after a value: the comma between was left
// out. A string before it must be a value, not a name without its colon.
bool comma_left_out(const char* text, size_t stop, const open_at_stop& open) {
  if (text[stop] != '"')
    return false;
  char value_end = before_blanks(text, stop);
  if (value_end == '"')
    return open.string_is_value;
  return (value_end >= '0' && value_end <= '9') || one_of(value_end, "el]}");
}

// True where a comment starts at |stop|, where a value or a comma belongs,
// or one byte before it, where a member's name does.
bool at_comment(const char* text, size_t stop) {
  char last = stop > 0 ? text[stop - 1] : '\0';
  char here = text[stop];
  return here == '#' || (here == '/' && one_of(text[stop + 1], "/*")) || last == '#' ||
         (last == '/' && one_of(here, "/*"));
}

parse_look judge_stop(const char* text, size_t stop) {
  if (blank_from(text, utf8_mark_size(text)))
    return parse_look::blank;
  open_at_stop open = walk_to(text, stop);
  if (open.in_string)
    return judge_string(text, stop);
  char last = stop > 0 ? text[stop - 1] : '\0';
  char here = text[stop];
  if ((here == '[' || here == '{') && open.depth >= kParserNestingLimit)
    return parse_look::too_deep;
  size_t close = last == '}' ? stop - 1 : stop;
  if ((text[close] == '}' || text[close] == ']') && before_blanks(text, close) == ',')
    return parse_look::trailing_comma;
  if (comma_left_out(text, stop, open))
    return parse_look::missing_comma;
  if (at_comment(text, stop))
    return parse_look::comment;
  if (last == '\'' || here == '\'')
    return parse_look::single_quote;
  // A word where a value belongs, a word just after a string closed (by a
  // quote meant to open the next one), or a name without its quote.
  if (is_letter(here) && (one_of(before_blanks(text, stop), ":[,") || last == '"'))
    return parse_look::missing_quote;
  if (is_letter(last) && one_of(before_blanks(text, stop - 1), "{,"))
    return parse_look::missing_quote;
  if (blank_from(text, stop))
    return parse_look::missing_brace;
  return parse_look::unknown;
}

}  // namespace

const size_t kParserNestingLimit = CJSON_NESTING_LIMIT;

void note_encoding(const char* text, size_t size, settings_hints* hints) {
  // UTF-8's mark has no family, and cJSON passes over it: only UTF-16's
  // and UTF-32's are told.
  bool undecided = false;
  const byte_order_mark* mark = match_byte_order_mark(text, size, true, &undecided);
  hints->encoding = mark != nullptr ? mark->family : nullptr;
}

void note_parse_stop(const char* text, size_t stop, settings_hints* hints) {
  // Past a mark of UTF-16 or UTF-32 the text is not read as it was meant,
  // and the encoding's hint says so.
  if (hints->encoding != nullptr)
    return;
  size_t line = 1;
  size_t column = 1;
  for (size_t i = std::min(utf8_mark_size(text), stop); i < stop; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++column;  // a byte that starts a character
    }
  }
  hints->parse_line = line;
  hints->parse_column = column;
  hints->look = judge_stop(text, stop);
}

// The misspelling behind a "missed" refusal. The six names lie three edits
// or more apart, so one of them is never near another. Only a name at most
// two bytes longer or shorter than a missing one can be that near, so a
// member costs at most one small fixed table per missing name, however
// long its name.
void note_near_misses(const cJSON* document, const char* const* missing, size_t missing_count,
                      settings_hints* hints) {
  for (const cJSON* member = document->child; member != nullptr; member = member->next) {
    const char* name = member->string;
    if (name == nullptr)
      continue;
    size_t size = strnlen(name, kNearMissLongest + 1);
    if (size > kNearMissLongest)
      continue;
    const char* meant = nullptr;
    size_t nearest = kNearMissEdits + 1;
    for (size_t i = 0; i < missing_count; ++i) {
      size_t missing_size = strlen(missing[i]);
      if (size + kNearMissEdits < missing_size || missing_size + kNearMissEdits < size)
        continue;
      size_t distance = edit_distance(name, size, missing[i], missing_size);
      if (distance < nearest) {
        nearest = distance;
        meant = missing[i];
      }
    }
    if (meant == nullptr)
      continue;
    if (hints->near_misses++ == 0) {
      memcpy(hints->near_miss, name, size + 1);
      hints->meant = meant;
    }
  }
}

void note_invalid(const char* name, const char* must_be, const cJSON* value,
                  settings_hints* hints) {
  invalid_member* noted = &hints->invalid[hints->invalid_count++];
  noted->name = name;
  noted->must_be = must_be;
  if (cJSON_IsNumber(value)) {
    noted->found = value_kind::number;
    noted->number = value->valuedouble;
  } else if (cJSON_IsString(value)) {
    noted->found = value_kind::string;
    noted->text_size = strlen(value->valuestring);
    size_t kept = std::min(noted->text_size, kQuotedLongest);
    memcpy(noted->text, value->valuestring, kept);
    noted->text[kept] = '\0';
    noted->reads_as_number = reads_as_number(value->valuestring, noted->text_size);
  } else if (cJSON_IsTrue(value)) {
    noted->found = value_kind::true_value;
  } else if (cJSON_IsFalse(value)) {
    noted->found = value_kind::false_value;
  } else if (cJSON_IsArray(value)) {
    noted->found = value_kind::array;
  } else if (cJSON_IsObject(value)) {
    noted->found = value_kind::object;
  } else {
    noted->found = value_kind::null;
  }
}

void note_separator(const char* separator, settings_hints* hints) {
  size_t size = strlen(separator);
  if (size <= 1)
    return;
  hints->separator_size = size;
  hints->spelled_separator = spelled_byte(separator);
  size_t kept = std::min(size, kQuotedLongest);
  memcpy(hints->separator, separator, kept);
  hints->separator[kept] = '\0';
  hints->separator_printable = is_printable_utf8(separator, size);
}

void note_directory(settings_hints* hints) {
  // The file is looked for by its bare name: the user may have run plyx
  // from another directory than the one that holds it.
  hints->directory_noted = true;
  if (getcwd(hints->directory, sizeof hints->directory) == nullptr) {
    hints->directory_error = errno;
    hints->directory[0] = '\0';
  }
}
