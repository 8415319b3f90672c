#ifndef PLYX_SETTINGS_TABLE_SETTINGS_H_
#define PLYX_SETTINGS_TABLE_SETTINGS_H_

#include <cstdint>
#include <cstdio>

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

/// Reads and checks gridloom.json in the working directory. On failure the
/// reason has been printed (settings faults on stdout, lack of memory on
/// stderr) and false is returned.
bool load_settings(table_settings* settings);

/// Parses the text of a settings file, printing any fault to |messages|.
/// Returns false on a parse error, a missing or an invalid member; also when
/// memory runs out, which sets *out_of_memory and prints nothing.
bool parse_settings(const char* text, table_settings* settings, FILE* messages,
                    bool* out_of_memory);

/// Checks that |document| has all six members, whatever their values:
/// reports on |messages| each one it lacks, in check order, and returns
/// true when none is missing.
bool check_settings(const cJSON* document, FILE* messages);

/// Releases the parsed document; the styles are gone with it.
void free_settings(table_settings* settings);

#endif  // PLYX_SETTINGS_TABLE_SETTINGS_H_
