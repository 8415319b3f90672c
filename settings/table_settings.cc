#include "settings/table_settings.h"

#include <cjson/cJSON.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "io/descriptor_io.h"

namespace {

const char kSettingsFile[] = "gridloom.json";
// How much the settings buffer grows by where it cannot double.
const size_t kGrowthStep = 65536;

// The members in the order they are checked and reported.
const char* const kMembers[] = {"cell_size", "column_count", "control_column",
                                "separator", "cell_style",   "row_style"};

// cJSON cannot tell a failed allocation from bad text: both make
// cJSON_Parse return null. Its allocator hook notes the one case here.
bool g_parser_out_of_memory = false;

void* parser_malloc(size_t size) {
  void* p = malloc(size);
  if (p == nullptr)
    g_parser_out_of_memory = true;
  return p;
}

// Reads the whole of |path| into a zero-terminated buffer. On failure returns
// null with errno set.
char* read_whole_file(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return nullptr;
  char* text = nullptr;
  size_t size = 0;
  size_t capacity = 0;
  for (;;) {
    if (capacity - size < 2) {
      size_t wanted = capacity ? capacity * 2 : 4096;
      char* grown = static_cast<char*>(realloc(text, wanted));
      // Where doubling finds no room, as it may past 1 GiB in a 32-bit
      // address space, a fixed step still lets the read go on.
      if (grown == nullptr && capacity > 0) {
        wanted = capacity + kGrowthStep;
        grown = static_cast<char*>(realloc(text, wanted));
      }
      if (grown == nullptr) {
        errno = ENOMEM;
        break;
      }
      text = grown;
      capacity = wanted;
    }
    ssize_t got = read_some(fd, text + size, capacity - size - 1);
    if (got < 0)
      break;
    if (got == 0) {
      close(fd);
      text[size] = '\0';
      return text;
    }
    size += static_cast<size_t>(got);
  }
  int error = errno;
  free(text);
  close(fd);
  errno = error;
  return nullptr;
}

// True when |item| is a number whose integer part lies in [low, high].
bool integer_part_within(const cJSON* item, double low, double high) {
  if (!cJSON_IsNumber(item))
    return false;
  double whole = std::trunc(item->valuedouble);
  return whole >= low && whole <= high;
}

// Checks every member, all present by now, against its limits, reporting
// each one that breaks them, and fills |settings| when all hold. The checks
// look at valuedouble: cJSON clamps valueint to the int range, so 1e10 would
// pass as INT_MAX.
bool take_valid_settings(const cJSON* document, table_settings* settings, FILE* messages) {
  const cJSON* cell_size = cJSON_GetObjectItem(document, "cell_size");
  const cJSON* column_count = cJSON_GetObjectItem(document, "column_count");
  const cJSON* control_column = cJSON_GetObjectItem(document, "control_column");
  const cJSON* separator = cJSON_GetObjectItem(document, "separator");
  const cJSON* cell_style = cJSON_GetObjectItem(document, "cell_style");
  const cJSON* row_style = cJSON_GetObjectItem(document, "row_style");

  // control_column is judged against column_count only when that is valid
  // itself; otherwise column_count's own message says what is wrong, and
  // control_column needs only be a number.
  bool valid_column_count = integer_part_within(column_count, 1, INT32_MAX);
  double last_column = valid_column_count ? std::trunc(column_count->valuedouble) : HUGE_VAL;
  // In the order of kMembers, which the messages follow.
  bool valid[std::size(kMembers)] = {
      integer_part_within(cell_size, 1, INT32_MAX),
      valid_column_count,
      integer_part_within(control_column, -HUGE_VAL, last_column),
      cJSON_IsString(separator) != 0,
      cJSON_IsString(cell_style) != 0,
      cJSON_IsString(row_style) != 0,
  };
  bool all_valid = true;
  for (size_t i = 0; i < std::size(kMembers); ++i) {
    if (!valid[i]) {
      fprintf(messages, "Parameter %s invalid.\n", kMembers[i]);
      all_valid = false;
    }
  }
  if (!all_valid)
    return false;

  // Within the limits valueint is the exact integer part.
  settings->cell_size = cell_size->valueint;
  settings->column_count = column_count->valueint;
  settings->control_index = control_column->valueint <= 0 ? -1 : control_column->valueint - 1;
  settings->separator = separator->valuestring[0];
  settings->cell_style = cell_style->valuestring;
  settings->row_style = row_style->valuestring;
  return true;
}

}  // namespace

bool check_settings(const cJSON* document, FILE* messages) {
  // A top level that is not an object has no members at all.
  bool is_object = cJSON_IsObject(document) != 0;
  bool all_present = true;
  for (const char* name : kMembers) {
    if (!is_object || cJSON_GetObjectItem(document, name) == nullptr) {
      fprintf(messages, "Parameter %s missed.\n", name);
      all_present = false;
    }
  }
  return all_present;
}

bool parse_settings(const char* text, table_settings* settings, FILE* messages,
                    bool* out_of_memory) {
  cJSON_Hooks hooks = {parser_malloc, free};
  cJSON_InitHooks(&hooks);
  g_parser_out_of_memory = false;
  *out_of_memory = false;

  cJSON* document = cJSON_Parse(text);
  if (document == nullptr) {
    if (g_parser_out_of_memory) {
      *out_of_memory = true;
      return false;
    }
    const char* rest = cJSON_GetErrorPtr();
    fprintf(messages, "Error before: [%s]\n", rest != nullptr ? rest : "");
    return false;
  }
  if (!check_settings(document, messages) || !take_valid_settings(document, settings, messages)) {
    cJSON_Delete(document);
    return false;
  }
  settings->document = document;
  return true;
}

bool load_settings(table_settings* settings) {
  // The messages are gathered first and then written whole through the
  // same waiting write as the table, so that a non-blocking stdout cannot
  // cut them short.
  char* messages_text = nullptr;
  size_t messages_size = 0;
  FILE* messages = open_memstream(&messages_text, &messages_size);
  bool loaded = false;
  bool out_of_memory = messages == nullptr;
  if (messages != nullptr) {
    char* text = read_whole_file(kSettingsFile);
    if (text != nullptr) {
      loaded = parse_settings(text, settings, messages, &out_of_memory);
      free(text);
    } else if (errno == ENOMEM) {
      out_of_memory = true;
    } else {
      fprintf(messages, "Cannot read %s: %s\n", kSettingsFile, strerror(errno));
    }
    // An in-memory stream fails only for want of memory.
    bool unwritten = ferror(messages) != 0;
    if (fclose(messages) != 0 || unwritten)
      out_of_memory = true;
  }
  // A message that cannot be delivered changes nothing: the run fails anyway.
  int error = 0;
  write_all(STDOUT_FILENO, messages_text, messages_size, &error);
  free(messages_text);
  if (out_of_memory) {
    static const char kOutOfMemory[] = "plyx: out of memory\n";
    write_all(STDERR_FILENO, kOutOfMemory, sizeof kOutOfMemory - 1, &error);
    loaded = false;
  }
  return loaded;
}

void free_settings(table_settings* settings) {
  cJSON_Delete(settings->document);
  settings->document = nullptr;
  settings->row_style = "";
  settings->cell_style = "";
}
