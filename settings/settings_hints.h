#ifndef PLYX_SETTINGS_SETTINGS_HINTS_H_
#define PLYX_SETTINGS_SETTINGS_HINTS_H_

// The settings hints: what in gridloom.json looks like a slip, worked out
// where the loader meets it, and what shows the user the way out of a
// refusal. None of it changes whether the settings load or why they are
// refused; the caller phrases it.

#include <cstddef>

struct cJSON;

/// The members a settings file must have.
const size_t kMemberCount = 6;

/// The longest name that can be a near miss: two edits from the longest
/// member name, control_column. A longer one is further from every member.
const size_t kNearMissLongest = 16;

/// How much of a string found where another kind of value belongs is kept
/// to be shown.
const size_t kQuotedLongest = 32;

/// How deep the JSON parser nests arrays and objects: one more within
/// these is refused where it opens.
extern const size_t kParserNestingLimit;

/// What the text looks like where the JSON parser stopped, as far as the
/// usual slips can be told from it.
enum class parse_look {
  unknown,         ///< none of the slips below
  blank,           ///< the text holds blanks at most
  trailing_comma,  ///< a comma just before a '}' or ']'
  missing_comma,   ///< a '"' just after a value, where a comma belongs
  single_quote,    ///< a name or a string in single quotes
  missing_quote,   ///< a name or a string not opened or not closed by '"'
  bad_escape,      ///< a backslash escape that JSON lacks, such as \x09
  comment,         ///< a comment, "//", "/*" or "#", which JSON lacks
  too_deep,        ///< an array or object opened kParserNestingLimit deep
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
/// the way out of a refusal.
struct settings_hints {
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
  /// ("tab", "comma", "\\t", "\\n", "\\x09", "\\011" and the like)
  /// stands for, else 0. Set only with separator_size.
  char spelled_separator = 0;
  /// The first bytes of that separator, and whether the whole of it is
  /// printable UTF-8 (no control byte, no byte outside a character), which
  /// a command line can show as it is. Set only with separator_size.
  char separator[kQuotedLongest + 1] = "";
  bool separator_printable = false;
  /// Where the JSON parser stopped, counted from 1, the column in
  /// characters of UTF-8 (a byte-order mark aside); 0 when the text parsed
  /// or has a byte-order mark of UTF-16 or UTF-32, which explains it.
  size_t parse_line = 0;
  size_t parse_column = 0;
  parse_look look = parse_look::unknown;
  /// The members refused as invalid, in check order.
  invalid_member invalid[kMemberCount];
  size_t invalid_count = 0;
  /// Set where gridloom.json could not be read: the working directory it
  /// was looked for in, or the errno of getcwd where that cannot be had.
  bool directory_noted = false;
  char directory[4096] = "";
  int directory_error = 0;
};

/// Notes the encoding whose byte-order mark starts the |size| bytes at
/// |text|, of UTF-16 or UTF-32.
void note_encoding(const char* text, size_t size, settings_hints* hints);

/// Notes where the parser stopped, at |stop| bytes into |text| (which a
/// zero byte ends): its line and column and what the text looks like
/// there. Past a mark of UTF-16 or UTF-32, noted before, nothing is.
void note_parse_stop(const char* text, size_t stop, settings_hints* hints);

/// Notes the members of |document|, an object, whose names are none of the
/// six but lie within two edits of one of the |missing_count| names at
/// |missing|, the members it lacks in check order.
void note_near_misses(const cJSON* document, const char* const* missing, size_t missing_count,
                      settings_hints* hints);

/// Notes what |value| is, the value of member |name|, which breaks the
/// rule |must_be|.
void note_invalid(const char* name, const char* must_be, const cJSON* value, settings_hints* hints);

/// Notes a |separator| in use that is longer than one byte, and the byte
/// it spells, if any.
void note_separator(const char* separator, settings_hints* hints);

/// Notes the working directory, where gridloom.json was looked for and
/// could not be read.
void note_directory(settings_hints* hints);

#endif  // PLYX_SETTINGS_SETTINGS_HINTS_H_
