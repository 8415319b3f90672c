// Loading gridloom.json: the file read whole, parsed by cJSON and each
// member checked against its rule, a refusal's messages gathered and
// written out at once; and, beside them, what looks like a slip noted for
// the caller: a byte-order mark cJSON cannot read, a near miss of a
// member's name, where the parser stopped and what the text looks like
// there, what an invalid value was, a separator longer than a byte and the
// byte it spells.

#include "settings/table_settings.h"

#include <cjson/cJSON.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "io/buffer_growth.h"
#include "io/byte_order_mark.h"
#include "io/descriptor_io.h"

namespace {

const char kSettingsFile[] = "gridloom.json";
// The least room for a read of the settings file: its buffer's step where
// it cannot double.
const size_t kReadRoom = 65536;

// True when |item| is a number whose integer part lies in [low, high].
bool integer_part_within(const cJSON* item, double low, double high) {
  if (!cJSON_IsNumber(item))
    return false;
  double whole = std::trunc(item->valuedouble);
  return whole >= low && whole <= high;
}

// What the value of a member must be, judged in |document|, which has every
// member. The checks look at valuedouble: cJSON clamps valueint to the int
// range, so 1e10 would pass as INT_MAX.
bool is_size(const cJSON* value, const cJSON* /*document*/) {
  return integer_part_within(value, 1, INT32_MAX);
}

// control_column is judged against column_count only when that is valid
// itself; otherwise column_count's own message says what is wrong, and
// control_column needs only be a number.
bool is_column(const cJSON* value, const cJSON* document) {
  const cJSON* column_count = cJSON_GetObjectItem(document, "column_count");
  double last = is_size(column_count, document) ? std::trunc(column_count->valuedouble) : HUGE_VAL;
  return integer_part_within(value, -HUGE_VAL, last);
}

bool is_text(const cJSON* value, const cJSON* /*document*/) { return cJSON_IsString(value) != 0; }

struct member_rule {
  const char* name;
  bool (*valid)(const cJSON* value, const cJSON* document);
  const char* must_be;  // what valid asks for, told to the user
};

const char kSizeRule[] = "a number from 1 to 2147483647";
const char kTextRule[] = "a string";

// The members in the order they are checked and reported.
const member_rule kMembers[] = {
    {"cell_size", is_size, kSizeRule},
    {"column_count", is_size, kSizeRule},
    {"control_column", is_column, "a number no greater than column_count (0 or less for none)"},
    {"separator", is_text, kTextRule},
    {"cell_style", is_text, kTextRule},
    {"row_style", is_text, kTextRule},
};
static_assert(std::size(kMembers) == kMemberCount, "kMemberCount counts the members");

// cJSON cannot tell a failed allocation from bad text: both make
// cJSON_Parse return null. Its allocator hook notes the one case here.
bool g_parser_out_of_memory = false;

void* parser_malloc(size_t size) {
  void* p = malloc(size);
  if (p == nullptr)
    g_parser_out_of_memory = true;
  return p;
}

// Reads the whole of |path| into |*text|, zero-terminated, and its length
// into |*text_size|. Returns 0, or the errno of the failure.
int read_whole_file(const char* path, char** text, size_t* text_size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return errno;
  char* bytes = nullptr;
  size_t size = 0;
  size_t capacity = 0;
  int error = 0;
  for (;;) {
    // The one byte past the capacity is for the terminator.
    if (!grow_buffer(&bytes, &capacity, size, kReadRoom, 1)) {
      error = ENOMEM;
      break;
    }
    ssize_t got = read_some(fd, bytes + size, capacity - size);
    if (got < 0) {
      error = errno;
      break;
    }
    if (got == 0)
      break;
    size += static_cast<size_t>(got);
  }
  // Only read: the bytes are had, and the close has nothing to lose.
  (void)close(fd);
  if (error != 0) {
    free(bytes);
    return error;
  }
  bytes[size] = '\0';
  *text = bytes;
  *text_size = size;
  return 0;
}

// Adds |size| bytes to |messages|. Where memory runs out the messages are
// marked incomplete and nothing more is added, so that a message cut short
// is never shown as if it were whole.
void add_bytes(settings_messages* messages, const char* bytes, size_t size) {
  if (messages->incomplete || size == 0)
    return;
  if (!grow_buffer(&messages->text, &messages->capacity, messages->size, size, 0)) {
    messages->incomplete = true;
    return;
  }
  memcpy(messages->text + messages->size, bytes, size);
  messages->size += size;
}

// Adds the texts, in order, as one message line.
void add_message(settings_messages* messages, std::initializer_list<const char*> texts) {
  for (const char* text : texts)
    add_bytes(messages, text, strlen(text));
}

// The encoding whose byte-order mark starts the |size| bytes at |text|,
// whichever its byte order, or null (for UTF-8's mark too, which cJSON
// refuses as any other stray bytes).
const char* byte_order_mark_encoding(const char* text, size_t size) {
  bool undecided = false;
  const byte_order_mark* mark = match_byte_order_mark(text, size, true, &undecided);
  return mark != nullptr ? mark->family : nullptr;
}

// A byte with A-Z folded to a-z, the one folding cJSON's name lookup makes.
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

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

// Notes in |warnings| the top-level members of |document|, an object, whose
// names are none of the six but lie within two edits of a missing one: the
// misspelling behind a "missed" message. The six names lie three edits or
// more apart, so one of them is never near another. Only a name at most two
// bytes longer or shorter than a missing one can be that near, so a member
// costs at most one small fixed table per missing name, however long its
// name.
void note_near_misses(const cJSON* document, settings_warnings* warnings) {
  bool missing[std::size(kMembers)];
  for (size_t i = 0; i < std::size(kMembers); ++i)
    missing[i] = cJSON_GetObjectItem(document, kMembers[i].name) == nullptr;
  for (const cJSON* member = document->child; member != nullptr; member = member->next) {
    const char* name = member->string;
    if (name == nullptr)
      continue;
    size_t size = strnlen(name, kNearMissLongest + 1);
    if (size > kNearMissLongest)
      continue;
    const char* meant = nullptr;
    size_t nearest = kNearMissEdits + 1;
    for (size_t i = 0; i < std::size(kMembers); ++i) {
      size_t member_size = strlen(kMembers[i].name);
      if (!missing[i] || size + kNearMissEdits < member_size || member_size + kNearMissEdits < size)
        continue;
      size_t distance = edit_distance(name, size, kMembers[i].name, member_size);
      if (distance < nearest) {
        nearest = distance;
        meant = kMembers[i].name;
      }
    }
    if (meant == nullptr)
      continue;
    if (warnings->near_misses++ == 0) {
      memcpy(warnings->near_miss, name, size + 1);
      warnings->meant = meant;
    }
  }
}

// Checks that |document| has all six members, whatever their values:
// adds to |messages| a line for each one it lacks, in check order, and
// returns true when none is missing.
bool check_settings(const cJSON* document, settings_messages* messages) {
  // A top level that is not an object has no members at all.
  bool is_object = cJSON_IsObject(document) != 0;
  bool all_present = true;
  for (const member_rule& rule : kMembers) {
    if (!is_object || cJSON_GetObjectItem(document, rule.name) == nullptr) {
      add_message(messages, {"Parameter ", rule.name, " missed.\n"});
      all_present = false;
    }
  }
  return all_present;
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

// Notes what |value|, which breaks |rule|, is, so that the user can be told
// the rule beside what was found.
void note_invalid(const member_rule& rule, const cJSON* value, settings_warnings* warnings) {
  invalid_member* noted = &warnings->invalid[warnings->invalid_count++];
  noted->name = rule.name;
  noted->must_be = rule.must_be;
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

// A hex digit's value, or -1.
int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  c = fold(c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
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
  if (text[0] != '\\')
    return 0;
  if (text[1] == 't' && text[2] == '\0')
    return '\t';
  // \xHH, or \uHHHH for a character of one byte in UTF-8.
  size_t digits = text[1] == 'x' ? 2 : text[1] == 'u' ? 4 : 0;
  if (digits == 0)
    return 0;
  int value = 0;
  for (size_t i = 0; i < digits; ++i) {
    int digit = hex_value(text[2 + i]);
    if (digit < 0)
      return 0;
    value = value * 16 + digit;
  }
  return text[2 + digits] == '\0' && value > 0 && value < 0x80 ? static_cast<char>(value) : '\0';
}

// Checks every member, all present by now, against its limits, reporting
// each one that breaks them, and fills |settings| when all hold.
bool take_valid_settings(const cJSON* document, table_settings* settings,
                         settings_messages* messages, settings_warnings* warnings) {
  bool all_valid = true;
  for (const member_rule& rule : kMembers) {
    const cJSON* value = cJSON_GetObjectItem(document, rule.name);
    if (!rule.valid(value, document)) {
      add_message(messages, {"Parameter ", rule.name, " invalid.\n"});
      note_invalid(rule, value, warnings);
      all_valid = false;
    }
  }
  if (!all_valid)
    return false;

  // Within the limits of cell_size and column_count valueint is the exact
  // integer part. control_column has no lower limit, so cJSON may have
  // clamped its valueint to INT_MIN, which reads as none all the same.
  const cJSON* cell_size = cJSON_GetObjectItem(document, "cell_size");
  const cJSON* column_count = cJSON_GetObjectItem(document, "column_count");
  const cJSON* control_column = cJSON_GetObjectItem(document, "control_column");
  const cJSON* separator = cJSON_GetObjectItem(document, "separator");
  const cJSON* cell_style = cJSON_GetObjectItem(document, "cell_style");
  const cJSON* row_style = cJSON_GetObjectItem(document, "row_style");
  settings->cell_size = cell_size->valueint;
  settings->column_count = column_count->valueint;
  settings->control_index = control_column->valueint <= 0 ? -1 : control_column->valueint - 1;
  settings->separator = separator->valuestring[0];
  size_t separator_size = strlen(separator->valuestring);
  warnings->separator_size = separator_size > 1 ? separator_size : 0;
  if (separator_size > 1)
    warnings->spelled_separator = spelled_byte(separator->valuestring);
  settings->cell_style = cell_style->valuestring;
  settings->row_style = row_style->valuestring;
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
parse_look judge_stop(const char* text, size_t stop) {
  size_t start = strncmp(text, "\xef\xbb\xbf", 3) == 0 ? 3 : 0;
  if (blank_from(text, start))
    return parse_look::blank;
  // JSON has no comments, so every quote outside a string opens one.
  bool in_string = false;
  for (size_t i = 0; i < stop; ++i) {
    if (in_string && text[i] == '\\')
      ++i;
    else if (text[i] == '"')
      in_string = !in_string;
  }
  if (in_string)
    return judge_string(text, stop);
  char last = stop > 0 ? text[stop - 1] : '\0';
  char here = text[stop];
  size_t close = last == '}' ? stop - 1 : stop;
  if ((text[close] == '}' || text[close] == ']') && before_blanks(text, close) == ',')
    return parse_look::trailing_comma;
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

// Notes in |warnings| where the parser stopped, at |stop| bytes into
// |text|: its line and column and what the text looks like there.
void note_parse_stop(const char* text, size_t stop, settings_warnings* warnings) {
  // Past a mark of UTF-16 or UTF-32 the text is not read as it was meant,
  // and the encoding's warning says so.
  if (warnings->encoding != nullptr)
    return;
  size_t line = 1;
  size_t column = 1;
  size_t start = strncmp(text, "\xef\xbb\xbf", 3) == 0 ? 3 : 0;
  for (size_t i = std::min(start, stop); i < stop; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++column;  // a byte that starts a character
    }
  }
  warnings->parse_line = line;
  warnings->parse_column = column;
  warnings->look = judge_stop(text, stop);
}

}  // namespace

settings_result parse_settings(const char* text, size_t size, table_settings* settings,
                               settings_messages* messages, settings_warnings* warnings) {
  warnings->encoding = byte_order_mark_encoding(text, size);
  cJSON_Hooks hooks = {parser_malloc, free};
  cJSON_InitHooks(&hooks);
  g_parser_out_of_memory = false;

  cJSON* document = cJSON_Parse(text);
  if (document == nullptr) {
    if (g_parser_out_of_memory)
      return settings_result::out_of_memory;
    const char* rest = cJSON_GetErrorPtr();
    add_message(messages, {"Error before: [", rest != nullptr ? rest : "", "]\n"});
    if (rest != nullptr && rest >= text && rest <= text + size)
      note_parse_stop(text, static_cast<size_t>(rest - text), warnings);
  } else if (!check_settings(document, messages)) {
    if (cJSON_IsObject(document))
      note_near_misses(document, warnings);
    cJSON_Delete(document);
  } else if (take_valid_settings(document, settings, messages, warnings)) {
    settings->document = document;
    return settings_result::loaded;
  } else {
    cJSON_Delete(document);
  }
  return messages->incomplete ? settings_result::out_of_memory : settings_result::refused;
}

settings_result load_settings(table_settings* settings, settings_warnings* warnings) {
  settings_messages messages;
  settings_result result = settings_result::refused;
  char* text = nullptr;
  size_t size = 0;
  int error = read_whole_file(kSettingsFile, &text, &size);
  if (error == 0) {
    result = parse_settings(text, size, settings, &messages, warnings);
    free(text);
  } else if (error == ENOMEM) {
    result = settings_result::out_of_memory;
  } else {
    add_message(&messages, {"Cannot read ", kSettingsFile, ": ", strerror(error), "\n"});
    // The file is looked for by its bare name: the user may have run plyx
    // from another directory than the one that holds it.
    warnings->read_error = error;
    if (getcwd(warnings->directory, sizeof warnings->directory) == nullptr) {
      warnings->directory_error = errno;
      warnings->directory[0] = '\0';
    }
    if (messages.incomplete)
      result = settings_result::out_of_memory;
  }
  // The messages go out whole, through the same waiting write as the table,
  // so that a non-blocking stdout cannot cut them short. One that cannot be
  // delivered changes nothing: the run fails anyway.
  if (result == settings_result::refused) {
    int ignored = 0;
    (void)write_all(STDOUT_FILENO, messages.text, messages.size, &ignored);
  }
  free_messages(&messages);
  return result;
}

void free_messages(settings_messages* messages) {
  free(messages->text);
  *messages = settings_messages();
}

void free_settings(table_settings* settings) {
  cJSON_Delete(settings->document);
  settings->document = nullptr;
  settings->row_style = "";
  settings->cell_style = "";
}
