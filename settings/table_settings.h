#ifndef PLYX_SETTINGS_TABLE_SETTINGS_H_
#define PLYX_SETTINGS_TABLE_SETTINGS_H_

// The table's settings, from gridloom.json: what they are once loaded, the
// messages of a refusal (which go to stdout), and what loading noted that
// looks like a mistake, for the caller to phrase on stderr.

#include <cstddef>
#include <cstdint>

struct cJSON;

/// How the table is read and written, as loaded from gridloom.json.
struct table_settings {
  int32_t cell_size = 0;        ///< bytes per cell, one more than the longest field
  int32_t column_count = 0;     ///< fields per row, the control column included
  int32_t control_index = -1;   ///< zero-based control column, negative for none
  char separator = 0;           ///< ends every field of a row but the last
  const char* row_style = "";   ///< written into the opener of a marked row
  const char* cell_style = "";  ///< written into the opener of every cell

  /// The parsed document that owns the two styles.
  cJSON* document = nullptr;
};

/// Messages for the user, gathered so that they can be written out whole
/// once loading ends.
struct settings_messages {
  char* text = nullptr;  ///< size bytes, not terminated
  size_t size = 0;
  size_t capacity = 0;
  bool incomplete = false;  ///< memory ran out: a message is missing or cut
};

/// The longest name that can be a near miss: two edits from the longest
/// member name, control_column. A longer one is further from every member.
const size_t kNearMissLongest = 16;

/// The members a settings file must have.
const size_t kMemberCount = 6;

/// How much of a string found where another kind of value belongs is kept
/// to be shown.
const size_t kQuotedLongest = 32;

/// What the text looks like where the JSON parser stopped, as far as the
/// usual slips can be told from it.
enum class parse_look {
  unknown,         ///< none of the slips below
  blank,           ///< the text holds blanks at most
  trailing_comma,  ///< a comma just before a '}' or ']'
  single_quote,    ///< a name or a string in single quotes
  missing_quote,   ///< a name or a string not opened or not closed by '"'
  bad_escape,      ///< a backslash escape that JSON lacks, such as \x09
  missing_brace    ///< the text ends before the value does
};

/// The JSON kind of a value, as far as a message about it needs.
enum class value_kind { number, string, true_value, false_value, null, array, object };

/// A member whose value breaks its rule, and what was found there.
struct invalid_member {
  const char* name = nullptr;
  const char* must_be = nullptr;  ///< the rule the value breaks, as a phrase
  value_kind found = value_kind::null;
  double number = 0;  ///< a number found
  /// The first bytes of a string found, and the size of the whole string.
  char text[kQuotedLongest + 1] = "";
  size_t text_size = 0;
  bool reads_as_number = false;  ///< the string found is a number in quotes
};

/// What loading found that looks like a mistake, and what tells the user
/// the way out of a refusal. None of it changes the result or the
/// messages; the caller tells the user of it.
struct settings_warnings {
  /// "UTF-16" or "UTF-32" when the text starts with that byte-order mark,
  /// which the JSON parser does not read, else null.
  const char* encoding = nullptr;
  /// The bytes of a separator longer than one byte, of which only the first
  /// is used; else 0. Set only when the settings are loaded.
  size_t separator_size = 0;
  /// How many top-level members are near misses: a name that is none of the
  /// six but is at most two edits (a byte put in, left out, changed, or
  /// two neighbours swapped; case aside) from one that is missing.
  size_t near_misses = 0;
  char near_miss[kNearMissLongest + 1] = "";  ///< the first of them, in file order
  const char* meant = nullptr;                ///< the missing member it is nearest
  /// The byte that a separator written as a word or a written-out escape
  /// ("tab", "comma", "\\t", "\\x09" and the like) stands for, else 0.
  /// Set only with separator_size.
  char spelled_separator = 0;
  /// Where the JSON parser stopped, counted from 1, the column in
  /// characters of UTF-8 (a byte-order mark aside); 0 when the text parsed
  /// or has a byte-order mark of UTF-16 or UTF-32, which explains it.
  size_t parse_line = 0;
  size_t parse_column = 0;
  parse_look look = parse_look::unknown;
  /// The members reported invalid, in check order.
  invalid_member invalid[kMemberCount];
  size_t invalid_count = 0;
  /// Set by load_settings alone: the errno of the failed read of the
  /// settings file, else 0, and the working directory it was looked for
  /// in, or the errno of getcwd where that cannot be had.
  int read_error = 0;
  char directory[4096] = "";
  int directory_error = 0;
};

/// What loading the settings came to.
enum class settings_result {
  loaded,        ///< the settings are filled in
  refused,       ///< the messages say why
  out_of_memory  ///< nothing could be said for want of memory
};

/// Reads and checks gridloom.json in the working directory, noting in
/// |warnings| what looks like a mistake. When it is refused, the messages
/// have been written to standard output; when memory ran out, nothing has
/// been written.
settings_result load_settings(table_settings* settings, settings_warnings* warnings);

/// Parses the |size| bytes of a settings file at |text|, which a zero byte
/// follows, adding any fault to |messages| and any mark of a mistake to
/// |warnings|: refused on a parse error, a missing or an invalid member.
settings_result parse_settings(const char* text, size_t size, table_settings* settings,
                               settings_messages* messages, settings_warnings* warnings);

/// Releases the text of |messages|.
void free_messages(settings_messages* messages);

/// Releases the parsed document; the styles are gone with it.
void free_settings(table_settings* settings);

#endif  // PLYX_SETTINGS_TABLE_SETTINGS_H_
