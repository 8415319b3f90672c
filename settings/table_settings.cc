#include "settings/table_settings.h"

#include <cjson/cJSON.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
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

// Reads the whole of |path| into |*text|, zero-terminated. Returns 0, or
// the errno of the failure.
int read_whole_file(const char* path, char** text) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return errno;
  char* bytes = nullptr;
  size_t size = 0;
  size_t capacity = 0;
  int error = 0;
  for (;;) {
    if (capacity - size < 2) {
      size_t wanted = capacity ? capacity * 2 : 4096;
      char* grown = static_cast<char*>(realloc(bytes, wanted));
      // Where doubling finds no room, as it may past 1 GiB in a 32-bit
      // address space, a fixed step still lets the read go on.
      if (grown == nullptr && capacity > 0) {
        wanted = capacity + kGrowthStep;
        grown = static_cast<char*>(realloc(bytes, wanted));
      }
      if (grown == nullptr) {
        error = ENOMEM;
        break;
      }
      bytes = grown;
      capacity = wanted;
    }
    ssize_t got = read_some(fd, bytes + size, capacity - size - 1);
    if (got < 0) {
      error = errno;
      break;
    }
    if (got == 0)
      break;
    size += static_cast<size_t>(got);
  }
  close(fd);
  if (error != 0) {
    free(bytes);
    return error;
  }
  bytes[size] = '\0';
  *text = bytes;
  return 0;
}

// Adds |size| bytes to |messages|. Where memory runs out the messages are
// marked incomplete and nothing more is added, so that a message cut short
// is never shown as if it were whole.
void add_bytes(settings_messages* messages, const char* bytes, size_t size) {
  if (messages->incomplete || size == 0)
    return;
  size_t needed = messages->size + size;
  if (needed < size) {
    messages->incomplete = true;
    return;
  }
  if (needed > messages->capacity) {
    size_t wanted = messages->capacity * 2 > needed ? messages->capacity * 2 : needed;
    char* grown = static_cast<char*>(realloc(messages->text, wanted));
    if (grown == nullptr && wanted > needed) {
      wanted = needed;
      grown = static_cast<char*>(realloc(messages->text, wanted));
    }
    if (grown == nullptr) {
      messages->incomplete = true;
      return;
    }
    messages->text = grown;
    messages->capacity = wanted;
  }
  memcpy(messages->text + messages->size, bytes, size);
  messages->size = needed;
}

// Adds the texts, in order, as one message line.
void add_message(settings_messages* messages, std::initializer_list<const char*> texts) {
  for (const char* text : texts)
    add_bytes(messages, text, strlen(text));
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
bool take_valid_settings(const cJSON* document, table_settings* settings,
                         settings_messages* messages) {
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
      add_message(messages, {"Parameter ", kMembers[i], " invalid.\n"});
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

bool check_settings(const cJSON* document, settings_messages* messages) {
  // A top level that is not an object has no members at all.
  bool is_object = cJSON_IsObject(document) != 0;
  bool all_present = true;
  for (const char* name : kMembers) {
    if (!is_object || cJSON_GetObjectItem(document, name) == nullptr) {
      add_message(messages, {"Parameter ", name, " missed.\n"});
      all_present = false;
    }
  }
  return all_present;
}

settings_result parse_settings(const char* text, table_settings* settings,
                               settings_messages* messages) {
  cJSON_Hooks hooks = {parser_malloc, free};
  cJSON_InitHooks(&hooks);
  g_parser_out_of_memory = false;

  cJSON* document = cJSON_Parse(text);
  if (document == nullptr) {
    if (g_parser_out_of_memory)
      return settings_result::out_of_memory;
    const char* rest = cJSON_GetErrorPtr();
    add_message(messages, {"Error before: [", rest != nullptr ? rest : "", "]\n"});
  } else if (check_settings(document, messages) &&
             take_valid_settings(document, settings, messages)) {
    settings->document = document;
    return settings_result::loaded;
  } else {
    cJSON_Delete(document);
  }
  return messages->incomplete ? settings_result::out_of_memory : settings_result::refused;
}

settings_result load_settings(table_settings* settings) {
  settings_messages messages;
  settings_result result = settings_result::refused;
  char* text = nullptr;
  int error = read_whole_file(kSettingsFile, &text);
  if (error == 0) {
    result = parse_settings(text, settings, &messages);
    free(text);
  } else if (error == ENOMEM) {
    result = settings_result::out_of_memory;
  } else {
    add_message(&messages, {"Cannot read ", kSettingsFile, ": ", strerror(error), "\n"});
    if (messages.incomplete)
      result = settings_result::out_of_memory;
  }
  // The messages go out whole, through the same waiting write as the table,
  // so that a non-blocking stdout cannot cut them short. One that cannot be
  // delivered changes nothing: the run fails anyway.
  if (result == settings_result::refused) {
    int ignored = 0;
    write_all(STDOUT_FILENO, messages.text, messages.size, &ignored);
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
