#ifndef PLYX_SETTINGS_TABLE_SETTINGS_H_
#define PLYX_SETTINGS_TABLE_SETTINGS_H_

// The table's settings, from gridloom.json: the loader, which reads the
// file, parses it and takes its members; what the settings are once
// loaded; and what a refusal is, as data that the caller phrases. What
// loading notes that looks like a mistake is the hints' (settings_hints.h).

#include <cstddef>
#include <cstdint>

#include "settings/settings_hints.h"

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

/// Why the settings were refused.
enum class refusal_kind {
  none,      ///< not refused
  unread,    ///< gridloom.json could not be read
  unparsed,  ///< the JSON parser did not accept the text
  missing,   ///< members are missing
  invalid    ///< every member is present, and some break their rules
};

/// A refusal, for the caller to tell the user.
struct settings_refusal {
  refusal_kind kind = refusal_kind::none;
  /// unread: the errno of the failed read.
  int read_error = 0;
  /// unparsed: the text from where the parser stopped up to its first zero
  /// byte, or null where the parser did not say. It lies in the text that
  /// was parsed, which load_settings keeps in |text|.
  const char* rest = nullptr;
  /// missing or invalid: the names of those members, in check order.
  const char* members[kMemberCount] = {};
  size_t member_count = 0;
  /// The text that load_settings read, which |rest| points into, until
  /// free_refusal; null for a text that the caller owns.
  char* text = nullptr;
};

/// What loading the settings came to.
enum class settings_result {
  loaded,        ///< the settings are filled in
  refused,       ///< the refusal says why
  out_of_memory  ///< the parse ran out of memory, or the read did
};

/// Reads and checks gridloom.json in the working directory, noting in
/// |hints| what looks like a mistake. When it is refused, |refusal| says
/// why; nothing is written.
settings_result load_settings(table_settings* settings, settings_refusal* refusal,
                              settings_hints* hints);

/// Parses the |size| bytes of a settings file at |text|, which a zero byte
/// follows and which must outlive |refusal|, and takes its members into
/// |settings|: refused on a parse error, a missing or an invalid member,
/// which |refusal| then names, and any mark of a mistake noted in |hints|.
settings_result parse_settings(const char* text, size_t size, table_settings* settings,
                               settings_refusal* refusal, settings_hints* hints);

/// Releases the text that |refusal| holds; its rest is gone with it.
void free_refusal(settings_refusal* refusal);

/// Releases the parsed document; the styles are gone with it.
void free_settings(table_settings* settings);

#endif  // PLYX_SETTINGS_TABLE_SETTINGS_H_
