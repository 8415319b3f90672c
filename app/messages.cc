// Every message's phrasing: each fault, refusal and warning turned into its
// line, with the bytes it quotes made readable on a terminal, and the line
// formatted whole before its one write.

#include "app/messages.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "io/descriptor_io.h"

namespace {

const size_t kMessageSize = 512;

// Formats |format| with |arguments| into |stack| or, where the text is too
// long for it (it may quote an argument or a name), into a buffer of its
// size, formatted again; the caller frees a text that is not |stack|.
// Returns the text and its size in |*size|, or null with errno set.
char* format_text(char (&stack)[kMessageSize], size_t* size, const char* format,
                  va_list arguments) {
  va_list again;
  va_copy(again, arguments);
  char* text = stack;
  int length = vsnprintf(stack, sizeof stack, format, arguments);
  if (length >= 0 && static_cast<size_t>(length) >= sizeof stack) {
    text = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
    if (text != nullptr && vsnprintf(text, static_cast<size_t>(length) + 1, format, again) < 0) {
      free(text);
      text = nullptr;
    }
  }
  va_end(again);
  if (length < 0)
    text = nullptr;
  *size = text != nullptr ? static_cast<size_t>(length) : 0;
  return text;
}

// Writes the |size| bytes at |bytes| into |text| as they can be read on a
// terminal: a printable ASCII byte as itself, a control byte as \xHH, so
// that a warning quoting them stays one line, and a byte of 0x80 or more as
// itself where |keep_high| (a name in UTF-8 reads best as it is), else as
// \xHH. |text| has room for 4 * size + 1.
void readable(const char* bytes, size_t size, char* text, bool keep_high) {
  for (size_t i = 0; i < size; ++i) {
    unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if ((byte >= 0x20 && byte < 0x7F) || (keep_high && byte >= 0x80))
      *text++ = static_cast<char>(byte);
    else
      text += snprintf(text, 5, "\\x%02X", byte);
  }
  *text = '\0';
}

// True where |name| holds a control byte, which written as it is would
// split a message's line or reach the terminal as a command.
bool has_control_byte(const char* name) {
  for (const char* byte = name; *byte != '\0'; ++byte) {
    unsigned char c = static_cast<unsigned char>(*byte);
    if (c < 0x20 || c == 0x7F)
      return true;
  }
  return false;
}

// A name as a message shows it: |text|, which is the name itself or
// |quoted|, a copy quoted that free_shown_name frees.
struct shown_name {
  const char* text;
  char* quoted;
};

// Quotes |name| as the shell reads it back and as ls(1) writes it: in
// single quotes, a quote as '\'', and each run of control bytes in $'...'
// with C's escapes, octal where C has none. Returns the text, to be freed,
// or null where memory cannot be had.
char* quote_name(const char* name) {
  // At most 7 bytes for each byte of the name ('$'\ooo for a control byte
  // after a quoted run), and the two quotes around.
  size_t size = strlen(name);
  char* text = static_cast<char*>(malloc(7 * size + 3));
  if (text == nullptr)
    return nullptr;
  static const char kEscapes[] = "abtnvfr";  // bytes 7 to 13
  char* out = text;
  *out++ = '\'';
  bool in_control_run = false;
  for (const char* byte = name; *byte != '\0'; ++byte) {
    unsigned char c = static_cast<unsigned char>(*byte);
    bool control = c < 0x20 || c == 0x7F;
    if (control) {
      if (!in_control_run)
        out = stpcpy(out, "'$'");
      in_control_run = true;
      if (c >= 7 && c <= 13)
        out += snprintf(out, 3, "\\%c", kEscapes[c - 7]);
      else
        out += snprintf(out, 5, "\\%03o", c);
      continue;
    }
    // A quote closes the run before it either way, and opens a quoted one.
    if (c == '\'') {
      out = stpcpy(out, "'\\''");
    } else {
      if (in_control_run)
        out = stpcpy(out, "''");
      *out++ = static_cast<char>(c);
    }
    in_control_run = false;
  }
  *out++ = '\'';
  *out = '\0';
  return text;
}

// The name as it is where it holds no control byte, else quoted; where
// memory for the quotes cannot be had, a word in its place, as the name
// must not go out raw.
shown_name show_name(const char* name) {
  if (!has_control_byte(name))
    return {name, nullptr};
  char* quoted = quote_name(name);
  return {quoted != nullptr ? quoted : "(a name with control bytes)", quoted};
}

void free_shown_name(shown_name* name) {
  free(name->quoted);
  name->quoted = nullptr;
}

// Writes a message whole, waiting out a non-blocking stream as the table
// does. Returns 0, or the errno of the failed write.
__attribute__((format(printf, 2, 3))) int write_message(int fd, const char* format, ...) {
  char buffer[kMessageSize];
  size_t size = 0;
  va_list arguments;
  va_start(arguments, format);
  char* message = format_text(buffer, &size, format, arguments);
  va_end(arguments);
  if (message == nullptr)
    return errno;
  int error = 0;
  // The errno of a failed write is in error, which is what is returned.
  (void)write_all(fd, message, size, &error);
  if (message != buffer)
    free(message);
  return error;
}

// Writes a message about the file |name| to stderr, after "plyx: NAME: ",
// or after "plyx: " alone where |name| is null (a standard stream, which
// has no name of its own), as the other tools do: under xargs -P or make
// -j the line tells which run it is of. A name that holds a control byte
// is quoted as the shell reads it back, so that the message stays one
// line. It goes out in one write, so that the lines of runs side by side
// never mix.
__attribute__((format(printf, 2, 3))) void tell(const char* name, const char* format, ...) {
  char buffer[kMessageSize];
  size_t size = 0;
  va_list arguments;
  va_start(arguments, format);
  char* text = format_text(buffer, &size, format, arguments);
  va_end(arguments);
  // A message that cannot be formatted or written has nowhere else to go:
  // the run's status still tells whether it failed.
  if (text == nullptr)
    return;
  // The caller's text, formatted apart, is joined to its lead by
  // write_message.
  shown_name shown = show_name(name != nullptr ? name : "");
  (void)write_message(STDERR_FILENO, "plyx: %s%s%s", shown.text, name != nullptr ? ": " : "", text);
  free_shown_name(&shown);
  if (text != buffer)
    free(text);
}

// Tells |message| about the file |name| (null for a standard stream), with
// the text of |error| where it is not 0. Faults go to stderr, where they
// cannot end up inside a table on stdout; only the usage line and the
// settings messages go to stdout.
void tell_fault(const char* name, const char* message, int error) {
  if (error != 0)
    tell(name, "%s: %s\n", message, strerror(error));
  else
    tell(name, "%s\n", message);
}

// What the parser's stop looks like, as the end of its line, into |text|
// of |size| bytes.
void look_phrase(parse_look look, char* text, size_t size) {
  const char* phrase = "";
  switch (look) {
    case parse_look::unknown:
      break;
    case parse_look::blank:
      phrase = "; the file is empty or blank";
      break;
    case parse_look::trailing_comma:
      phrase = "; it looks like a comma before '}' or ']' (JSON allows none after the last member)";
      break;
    case parse_look::missing_comma:
      phrase =
          "; it looks like a missing comma before this '\"' (JSON puts one between members, "
          "and between the values of an array)";
      break;
    case parse_look::single_quote:
      phrase = "; it looks like single quotes (JSON takes double quotes around names and strings)";
      break;
    case parse_look::missing_quote:
      phrase =
          "; it looks like a missing double quote (a name or string not opened or not closed "
          "by \")";
      break;
    case parse_look::bad_escape:
      phrase =
          "; it looks like an escape that JSON lacks (a tab is written \\t, another "
          "character \\u and four hex digits)";
      break;
    case parse_look::comment:
      phrase = "; it looks like a comment (JSON has none: remove it)";
      break;
    case parse_look::too_deep:
      // The parser's own limit, so that the line stays true of the cJSON
      // the program is built with.
      (void)snprintf(text, size,
                     "; the JSON is nested deeper than the parser takes (at most %zu levels of "
                     "arrays and objects)",
                     kParserNestingLimit);
      return;
    case parse_look::missing_brace:
      phrase = "; it looks like a missing '}' or ']' (the text ends before the JSON value does)";
      break;
  }
  (void)snprintf(text, size, "%s", phrase);
}

// How a value of |kind| other than a number or a string is told.
const char* kind_phrase(value_kind kind) {
  switch (kind) {
    case value_kind::true_value:
      return "true";
    case value_kind::false_value:
      return "false";
    case value_kind::array:
      return "an array";
    case value_kind::object:
      return "an object";
    case value_kind::number:
    case value_kind::string:
    case value_kind::null:
      break;
  }
  return "null";
}

// Tells on stderr the rule that an invalid member breaks and what was found.
void tell_invalid(const invalid_member& member) {
  if (member.found == value_kind::number) {
    tell("gridloom.json", "%s must be %s; found the number %.15g\n", member.name, member.must_be,
         member.number);
  } else if (member.found == value_kind::string) {
    char text[4 * kQuotedLongest + 1];
    readable(member.text, strlen(member.text), text, true);
    tell("gridloom.json", "%s must be %s; found the string \"%s%s\"%s\n", member.name,
         member.must_be, text, member.text_size > kQuotedLongest ? "..." : "",
         member.reads_as_number ? " (a number is written without quotes)" : "");
  } else {
    tell("gridloom.json", "%s must be %s; found %s\n", member.name, member.must_be,
         kind_phrase(member.found));
  }
}

// The room for a spelled separator's name and for its JSON.
const size_t kSpelledSize = 24;

// Writes into |name| what the user is told a separator that a word or an
// escape spelled is, and into |json| how JSON writes it, quotes included;
// each has room for kSpelledSize bytes.
void spelled_separator(char byte, char* name, char* json) {
  static const struct {
    char byte;
    const char* name;
    const char* json;  // JSON's own escape, where it has one
  } kNames[] = {{'\t', "a tab", R"("\t")"},
                {'\n', "a newline", R"("\n")"},
                {'\r', "a carriage return", R"("\r")"},
                {',', "a comma", nullptr},
                {';', "a semicolon", nullptr},
                {':', "a colon", nullptr},
                {'|', "a pipe", nullptr},
                {' ', "a space", nullptr}};
  char shown[5];
  readable(&byte, 1, shown, false);
  (void)snprintf(name, kSpelledSize, "'%s'", shown);
  if (byte == '"' || byte == '\\')
    (void)snprintf(json, kSpelledSize, R"("\%c")", byte);
  else if (byte < 0x20 || byte == 0x7F)
    (void)snprintf(json, kSpelledSize, R"("\u%04X")", static_cast<unsigned char>(byte));
  else
    (void)snprintf(json, kSpelledSize, "\"%c\"", byte);
  for (const auto& known : kNames) {
    if (known.byte != byte)
      continue;
    (void)snprintf(name, kSpelledSize, "%s", known.name);
    if (known.json != nullptr)
      (void)snprintf(json, kSpelledSize, "%s", known.json);
  }
}

// True for the bytes that a basic regular expression of sed, with '/' as
// its delimiter, takes for more than themselves.
bool one_of_sed_specials(unsigned char byte) {
  return byte != '\0' && strchr("\\/.*[]^$", byte) != nullptr;
}

// The room for the pattern of the sed(1) command that puts a one-byte
// separator in place of a longer one: four bytes at most for each byte
// kept ('\'' for a quote, \xHH for a byte not shown as it is), and the
// zero after them.
const size_t kSedPatternSize = 4 * kQuotedLongest + 1;

// Writes into |pattern| the separator of |hints| as the pattern of
// sed 's/PATTERN/\t/g' matches it, within the single quotes a shell takes
// it in: the bytes of printable UTF-8 as they are, a quote closed, escaped
// and opened again, the bytes special to sed's pattern or its '/' escaped,
// and other bytes as GNU sed's \t, \n, \r or \xHH. A separator longer than
// the bytes kept is shown as SEP, for the user to write out.
void sed_pattern(const settings_hints& hints, char* pattern) {
  if (hints.separator_size > kQuotedLongest) {
    (void)snprintf(pattern, kSedPatternSize, "SEP");
    return;
  }
  char* out = pattern;
  for (size_t i = 0; i < hints.separator_size; ++i) {
    unsigned char byte = static_cast<unsigned char>(hints.separator[i]);
    if (byte == '\'') {
      out = stpcpy(out, "'\\''");
    } else if (one_of_sed_specials(byte)) {
      *out++ = '\\';
      *out++ = static_cast<char>(byte);
    } else if ((byte >= 0x20 && byte < 0x7F) || (byte >= 0x80 && hints.separator_printable)) {
      *out++ = static_cast<char>(byte);
    } else if (byte == '\t' || byte == '\n' || byte == '\r') {
      *out++ = '\\';
      *out++ = byte == '\t' ? 't' : byte == '\n' ? 'n' : 'r';
    } else {
      out += snprintf(out, 5, "\\x%02X", byte);
    }
  }
  *out = '\0';
}

// The lines of |refusal| as they go to stdout, joined into |stack| where
// they fit, else into memory of their size, which the caller frees; their
// size in |*size|. Null where that memory cannot be had: a refusal cut
// short must never be shown as if it were whole. A parse error's line
// quotes the rest of the text, which may be as large as the file.
char* refusal_text(const settings_refusal& refusal, char (&stack)[kMessageSize], size_t* size) {
  // Three pieces a line, one line a member at most.
  const char* pieces[3 * kMemberCount];
  size_t count = 0;
  auto add = [&pieces, &count](const char* piece) { pieces[count++] = piece; };
  switch (refusal.kind) {
    case refusal_kind::none:
      break;
    case refusal_kind::unread:
      add("Cannot read gridloom.json: ");
      add(strerror(refusal.read_error));
      add("\n");
      break;
    case refusal_kind::unparsed:
      add("Error before: [");
      add(refusal.rest != nullptr ? refusal.rest : "");
      add("]\n");
      break;
    case refusal_kind::missing:
    case refusal_kind::invalid:
      for (size_t i = 0; i < refusal.member_count; ++i) {
        add("Parameter ");
        add(refusal.members[i]);
        add(refusal.kind == refusal_kind::missing ? " missed.\n" : " invalid.\n");
      }
      break;
  }
  size_t sizes[std::size(pieces)];
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) {
    sizes[i] = strlen(pieces[i]);
    total += sizes[i];
  }
  char* text = total <= sizeof stack ? stack : static_cast<char*>(malloc(total));
  if (text == nullptr)
    return nullptr;
  char* end = text;
  for (size_t i = 0; i < count; ++i) {
    memcpy(end, pieces[i], sizes[i]);
    end += sizes[i];
  }
  *size = total;
  return text;
}

// The tail of a warning about the first of |rows| rows, into |text|: how
// many more there were, if any.
void more_rows(int64_t rows, char* text, size_t size) {
  const int64_t more = rows - 1;
  text[0] = '\0';
  if (more > 0)
    (void)snprintf(text, size, ", as %s %" PRId64 " more %s", more == 1 ? "does" : "do", more,
                   more == 1 ? "row" : "rows");
}

}  // namespace

int write_usage() { return write_message(STDOUT_FILENO, "Usage: plyx <file name>\n"); }

void tell_no_placeholder(int fd, int error) {
  tell(nullptr, "no placeholder for the closed standard %s: %s\n",
       fd == STDIN_FILENO ? "input" : "output", strerror(error));
}

void tell_extra_operand(const char* name) {
  // A quoted name brings its own quotes.
  shown_name shown = show_name(name);
  tell(nullptr, shown.quoted != nullptr ? "extra operand %s; %s\n" : "extra operand '%s'; %s\n",
       shown.text,
       "plyx converts one file a run; to convert many, see \"Many files\" in EXAMPLES of "
       "plyx(1)");
  free_shown_name(&shown);
}

void tell_out_of_memory() { tell_fault(nullptr, "out of memory", 0); }

void tell_write_fault(const char* name, int error) {
  tell_fault(name, "cannot write output", error);
}

void tell_refusal(stream_status status, int error, const run_names& names) {
  switch (status) {
    case stream_status::ok:
    case stream_status::cannot_open:
      return;
    case stream_status::input_closed:
      tell_fault(nullptr, "input is a closed standard stream", 0);
      return;
    case stream_status::output_closed:
      tell_fault(nullptr, "output is a closed standard stream", 0);
      return;
    case stream_status::same_file:
      tell_fault(nullptr, "input and output are the same file", 0);
      return;
    case stream_status::same_emptied_file:
      // One message, so that its two lines go out in one write.
      tell(nullptr,
           "input and output are the same file\n"
           "plyx: it is empty: the shell's > emptied it before plyx started, and its table is "
           "lost unless kept elsewhere; write to a new name, then mv: "
           "plyx IN > NEW && mv NEW IN\n");
      return;
    case stream_status::cannot_stat_input:
      tell_fault(names.input, "cannot stat input", error);
      return;
    case stream_status::cannot_stat_output:
      tell_fault(names.output, "cannot stat output", error);
      return;
    case stream_status::cannot_empty_output:
    case stream_status::cannot_make_output:
      tell_write_fault(names.output, error);
      return;
    case stream_status::link_refused:
      tell_fault(names.output, "cannot open output", error);
      return;
    case stream_status::input_is_page:
      tell(names.input,
           "is a page plyx wrote (it starts with the table's opening line), not a table; "
           "nothing was written\n");
      return;
    case stream_status::not_a_table: {
      shown_name shown = show_name(names.output);
      // The usual causes first and the overwrite last: given as the one way
      // out, > NAME destroyed what the file held, such as the second table
      // that `plyx *.txt` named as the output.
      tell(names.output,
           "does not hold a plyx table, so it is left as it is; the usual causes are a glob "
           "that named two tables (plyx *.txt) or swapped operands (the input comes first, "
           "the output second)\n"
           "plyx: to turn each file into a page of its own: "
           "for f in *.txt; do plyx \"$f\" \"${f%%.txt}.wiki\"; done\n"
           "plyx: to write over %s all the same, on purpose: plyx IN > %s\n",
           shown.text, shown.text);
      free_shown_name(&shown);
      return;
    }
  }
}

void tell_render_fault(const render_result& result, const table_settings& settings,
                       const run_names& names) {
  switch (result.status) {
    case render_status::done:
      return;
    case render_status::wrong_encoding:
      tell(names.input,
           "input is %s (it starts with its byte-order mark); convert it to UTF-8 first: "
           "iconv -f %s -t UTF-8\n",
           result.encoding->encoding, result.encoding->family);
      return;
    case render_status::field_too_long:
      tell(names.input,
           "field %" PRId64 " of row %" PRId64 " (line %" PRId64 ") is longer than %" PRId32
           " bytes\n",
           result.field, result.row, result.line, settings.cell_size - 1);
      return;
    case render_status::read_failed:
      tell_fault(names.input, "cannot read input", result.error);
      return;
    case render_status::write_failed:
      tell_write_fault(names.output, result.error);
      return;
    case render_status::out_of_memory:
      tell_out_of_memory();
      return;
  }
}

bool tell_settings_refusal(const settings_refusal& refusal, const settings_hints& hints,
                           const table_settings& settings) {
  // Zeroed, as gcc cannot tell that the pieces always fill what is written.
  char buffer[kMessageSize] = {};
  size_t size = 0;
  char* text = refusal_text(refusal, buffer, &size);
  if (text == nullptr)
    return false;
  // The refusal goes out whole, through the same waiting write as the
  // table, so that a non-blocking stdout cannot cut it short. One that
  // cannot be delivered changes nothing: the run fails anyway.
  int ignored = 0;
  (void)write_all(STDOUT_FILENO, text, size, &ignored);
  if (text != buffer)
    free(text);
  tell_settings_hints(hints, settings);
  // Where stdout is a file or a pipe, the terminal would show no word of
  // why the run failed.
  if (isatty(STDOUT_FILENO) == 0)
    tell(nullptr, "gridloom.json not loaded; the reason went to standard output\n");
  return true;
}

void tell_settings_hints(const settings_hints& hints, const table_settings& settings) {
  if (hints.encoding != nullptr)
    tell(nullptr,
         "warning: gridloom.json starts with the byte-order mark of %s; "
         "iconv -f %s -t UTF-8 turns it into UTF-8\n",
         hints.encoding, hints.encoding);
  if (hints.parse_line > 0) {
    char look[kMessageSize];
    look_phrase(hints.look, look, sizeof look);
    tell("gridloom.json", "the JSON parser stopped at line %zu, column %zu%s\n", hints.parse_line,
         hints.parse_column, look);
  }
  if (hints.near_misses > 0) {
    char name[4 * kNearMissLongest + 1];
    readable(hints.near_miss, strlen(hints.near_miss), name, false);
    if (hints.near_misses == 1)
      tell(nullptr, "warning: member '%s' is not known; did you mean '%s'?\n", name, hints.meant);
    else
      tell(nullptr,
           "warning: member '%s' is not known; did you mean '%s'? (%zu near misses in all)\n", name,
           hints.meant, hints.near_misses);
  }
  for (size_t i = 0; i < hints.invalid_count; ++i)
    tell_invalid(hints.invalid[i]);
  if (hints.separator_size > 0) {
    char used[5];
    readable(&settings.separator, 1, used, false);
    // A word or an escape written out is most often meant as the byte it
    // spells: the line says how JSON writes that byte.
    // Fields are split at one byte: a longer separator is put out of the
    // way by a tab, which tables seldom hold, and sed.
    if (hints.spelled_separator == '\0') {
      char pattern[kSedPatternSize];
      sed_pattern(hints, pattern);
      tell(nullptr,
           "warning: the separator has %zu bytes; only its first, '%s', is used; for fields "
           "split at one byte, put a tab in its place: sed 's/%s/\\t/g' IN | plyx, with "
           "\"separator\": \"\\t\"\n",
           hints.separator_size, used, pattern);
    } else {
      char name[kSpelledSize];
      char json[kSpelledSize];
      spelled_separator(hints.spelled_separator, name, json);
      tell(nullptr,
           "warning: the separator has %zu bytes; only its first, '%s', is used; "
           "for %s, write \"separator\": %s\n",
           hints.separator_size, used, name, json);
    }
  }
  if (hints.directory_noted) {
    if (hints.directory_error == 0) {
      char directory[4 * sizeof hints.directory + 1];
      readable(hints.directory, strlen(hints.directory), directory, true);
      tell(nullptr, "gridloom.json is read from the directory plyx runs in, here %s\n", directory);
    } else {
      tell(nullptr,
           "gridloom.json is read from the directory plyx runs in, whose name cannot be "
           "had: %s\n",
           strerror(hints.directory_error));
    }
  }
}

void tell_row_warnings(const row_warnings& warnings, const table_settings& settings,
                       const char* input_name) {
  if (warnings.page)
    tell(input_name,
         "warning: input is a page plyx wrote (it starts with the table's opening line), "
         "not a table\n");
  // Text of two or four bytes a character read as bytes shows signs of
  // its own that say nothing of use.
  if (warnings.unmarked_encoding != nullptr) {
    tell(input_name,
         "warning: input looks like %s without a byte-order mark (its first line has zero "
         "bytes between the characters); convert it to UTF-8 first: iconv -f %s -t UTF-8\n",
         warnings.unmarked_encoding, warnings.unmarked_encoding);
    return;
  }
  if (warnings.lone_carriage_returns)
    tell(input_name,
         "warning: row 1 (line 1) has carriage returns and the input no newline: old Mac "
         "line ends, which tr '\\r' '\\n' turns into newlines\n");
  if (warnings.separator_missing) {
    char separator[5];
    readable(&settings.separator, 1, separator, false);
    if (warnings.separator_found == '\0') {
      tell(input_name,
           "warning: the separator '%s' does not occur in the input, so its lines all run into "
           "the first field; write the byte between its fields as \"separator\" in "
           "gridloom.json\n",
           separator);
    } else {
      char name[kSpelledSize];
      char json[kSpelledSize];
      spelled_separator(warnings.separator_found, name, json);
      tell(input_name,
           "warning: the separator '%s' does not occur in the input, so its lines all run into "
           "the first field; %s occurs on every line as often as %" PRId32
           " columns need: write \"separator\": %s in gridloom.json\n",
           separator, name, settings.column_count, json);
    }
  }
  if (warnings.record_separators)
    tell(input_name,
         "warning: row 1 (line 1) has byte 1E before the first newline: records ended by 1E, as "
         "sqlite3 -ascii writes them, run into one row; tr '\\036' '\\n' turns them into "
         "newlines (and \"separator\": \"\\u001f\" splits sqlite's fields)\n");
  if (warnings.empty_input)
    tell(input_name,
         "warning: input is empty: the table has no rows; most often a step before failed after "
         "the shell's > had made the file: with step > in.txt && plyx in.txt, plyx runs only "
         "where the step succeeds\n");
  // A separator that never comes puts the lines into fields other than the
  // last and ends the input inside the first row: those signs follow from
  // it and say nothing of use.
  const bool split = !warnings.separator_missing;
  char more[64];
  if (split && warnings.broken_rows > 0) {
    more_rows(warnings.broken_rows, more, sizeof more);
    tell(input_name,
         "warning: row %" PRId64 " (line %" PRId64
         ") has a line break inside a field other than the last%s\n",
         warnings.broken_row, warnings.broken_line, more);
  }
  if (split && warnings.short_row > 0)
    tell(input_name,
         "warning: row %" PRId64 " (line %" PRId64
         ") is cut short by the end of the input: it has %" PRId32 " of %" PRId32
         " fields, the rest are left empty\n",
         warnings.short_row, warnings.short_line, warnings.short_fields, settings.column_count);
  if (split && warnings.extra_fields_rows > 0) {
    char separator[5];
    readable(&settings.separator, 1, separator, false);
    more_rows(warnings.extra_fields_rows, more, sizeof more);
    tell(input_name,
         "warning: row %" PRId64 " (line %" PRId64 ") has more fields than column_count (%" PRId32
         "), so its last cell holds the separator '%s'%s\n",
         warnings.extra_fields_row, warnings.extra_fields_line, settings.column_count, separator,
         more);
  }
  if (warnings.foreign_rows > 0) {
    more_rows(warnings.foreign_rows, more, sizeof more);
    tell(input_name,
         "warning: row %" PRId64 " (line %" PRId64
         ") has bytes that are not UTF-8%s; if the input is Windows-1252 or Latin-1, "
         "convert it first: iconv -f WINDOWS-1252 -t UTF-8\n",
         warnings.foreign_row, warnings.foreign_line, more);
  }
  if (warnings.quoted_rows > 0) {
    // The converter's -d takes the separator as the shell passes it, a tab
    // spelt \t; a byte that cannot be typed in quotes goes in $'\xHH'.
    const unsigned char byte = static_cast<unsigned char>(settings.separator);
    char delimiter[16];
    if (byte == '\t')
      (void)snprintf(delimiter, sizeof delimiter, "'\\t'");
    else if (byte == '\'')
      (void)snprintf(delimiter, sizeof delimiter, "\"'\"");
    else if (byte >= 0x20 && byte < 0x7F)
      (void)snprintf(delimiter, sizeof delimiter, "'%c'", byte);
    else
      (void)snprintf(delimiter, sizeof delimiter, "$'\\x%02X'", byte);
    more_rows(warnings.quoted_rows, more, sizeof more);
    tell(input_name,
         "warning: row %" PRId64 " (line %" PRId64
         ") has a field in CSV quotes (\"...\", or \"\" inside)%s; convert the CSV first: "
         "csv-to-plyx -d %s, among plyx's examples (see Spreadsheet exports in plyx(1))\n",
         warnings.quoted_row, warnings.quoted_line, more, delimiter);
  }
  if (warnings.escaped_rows > 0) {
    more_rows(warnings.escaped_rows, more, sizeof more);
    tell(input_name,
         "warning: row %" PRId64 " (line %" PRId64
         ") has the backslash escapes of a database or jq (\\N, \\\\, \\t, \\040...)%s; "
         "export CSV instead (psql --csv, jq @csv, mlr --ocsv) for csv-to-plyx, or undo "
         "them: csv-to-plyx --escaped-tsv\n",
         warnings.escaped_row, warnings.escaped_line, more);
  }
  if (warnings.tagged_rows > 0) {
    more_rows(warnings.tagged_rows, more, sizeof more);
    tell(input_name,
         "warning: row %" PRId64 " (line %" PRId64
         ") has a field that holds a tag of the table ([[/cell]], [[row...), which ends the "
         "page's cell, row or table there%s; break the tags up first: sed -E "
         "'s,\\[\\[(/?(cell|row|table)),[ [\\1,g'\n",
         warnings.tagged_row, warnings.tagged_line, more);
  }
}
