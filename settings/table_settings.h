#ifndef PLYX_SETTINGS_TABLE_SETTINGS_H_
#define PLYX_SETTINGS_TABLE_SETTINGS_H_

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

/// The marks of a likely mistake that loading found. They never change the
/// result or the messages; the caller tells the user of them.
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
