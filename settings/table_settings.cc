// Loading gridloom.json: the file read whole, parsed by cJSON, every
// member looked up and checked against its rule, and the settings taken;
// or the refusal, as data: the read's error, where the parser stopped, the
// members missing or invalid. Where the loader meets a likely slip it hands
// it to the hints (settings_hints.h).

#include "settings/table_settings.h"

#include <cjson/cJSON.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "io/buffer_growth.h"
#include "io/descriptor_io.h"
#include "settings/settings_hints.h"

namespace {

const char kSettingsFile[] = "gridloom.json";
// The least room for a read of the settings file: its buffer's step where
// it cannot double.
const size_t kReadRoom = 65536;

// The members, in the order they are checked and reported: kMembers' order.
enum class member { cell_size, column_count, control_column, separator, cell_style, row_style };

// The value of each member in a document, in kMembers' order.
struct member_values {
  const cJSON* found[kMemberCount];
};

const cJSON* value_of(const member_values& values, member which) {
  return values.found[static_cast<size_t>(which)];
}

// True when |item| is a number whose integer part lies in [low, high].
bool integer_part_within(const cJSON* item, double low, double high) {
  if (!cJSON_IsNumber(item))
    return false;
  double whole = std::trunc(item->valuedouble);
  return whole >= low && whole <= high;
}

// What the value of a member must be, judged among the |values| of a
// document that has every member. The checks look at valuedouble: cJSON
// clamps valueint to the int range, so 1e10 would pass as INT_MAX.
bool is_size(const cJSON* value, const member_values& /*values*/) {
  return integer_part_within(value, 1, INT32_MAX);
}

// control_column is judged against column_count only when that is valid
// itself; otherwise column_count's own refusal says what is wrong, and
// control_column needs only be a number.
bool is_column(const cJSON* value, const member_values& values) {
  const cJSON* column_count = value_of(values, member::column_count);
  double last = is_size(column_count, values) ? std::trunc(column_count->valuedouble) : HUGE_VAL;
  return integer_part_within(value, -HUGE_VAL, last);
}

bool is_text(const cJSON* value, const member_values& /*values*/) {
  return cJSON_IsString(value) != 0;
}

struct member_rule {
  member which;
  const char* name;
  bool (*valid)(const cJSON* value, const member_values& values);
  const char* must_be;  // what valid asks for, told to the user
};

const char kSizeRule[] = "a number from 1 to 2147483647";
const char kTextRule[] = "a string";

// The one list of the members' names, in check order.
constexpr member_rule kMembers[] = {
    {member::cell_size, "cell_size", is_size, kSizeRule},
    {member::column_count, "column_count", is_size, kSizeRule},
    {member::control_column, "control_column", is_column,
     "a number no greater than column_count (0 or less for none)"},
    {member::separator, "separator", is_text, kTextRule},
    {member::cell_style, "cell_style", is_text, kTextRule},
    {member::row_style, "row_style", is_text, kTextRule},
};
static_assert(std::size(kMembers) == kMemberCount, "kMemberCount counts the members");

// True when each rule stands where its member indexes.
constexpr bool rules_in_member_order() {
  for (size_t i = 0; i < kMemberCount; ++i) {
    if (static_cast<size_t>(kMembers[i].which) != i)
      return false;
  }
  return true;
}
static_assert(rules_in_member_order(), "kMembers is in the order of member");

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

// True when |document| has all six members, whatever their values: their
// presence is all that is looked at. Else lists in |refusal| those it
// lacks, in check order.
bool has_every_member(const cJSON* document, settings_refusal* refusal) {
  // A top level that is not an object has no members at all.
  bool is_object = cJSON_IsObject(document) != 0;
  for (const member_rule& rule : kMembers) {
    if (!is_object || cJSON_GetObjectItem(document, rule.name) == nullptr)
      refusal->members[refusal->member_count++] = rule.name;
  }
  if (refusal->member_count == 0)
    return true;
  refusal->kind = refusal_kind::missing;
  return false;
}

// Checks every member of |document|, all present by now, against its rule,
// listing in |refusal| each one that breaks it, and fills |settings| when
// all hold.
bool take_valid_settings(const cJSON* document, table_settings* settings, settings_refusal* refusal,
                         settings_hints* hints) {
  member_values values;
  for (size_t i = 0; i < kMemberCount; ++i)
    values.found[i] = cJSON_GetObjectItem(document, kMembers[i].name);
  for (const member_rule& rule : kMembers) {
    const cJSON* value = value_of(values, rule.which);
    if (!rule.valid(value, values)) {
      refusal->members[refusal->member_count++] = rule.name;
      note_invalid(rule.name, rule.must_be, value, hints);
    }
  }
  if (refusal->member_count > 0) {
    refusal->kind = refusal_kind::invalid;
    return false;
  }

  // Within the limits of cell_size and column_count valueint is the exact
  // integer part. control_column has no lower limit, so cJSON may have
  // clamped its valueint to INT_MIN, which reads as none all the same.
  int control_column = value_of(values, member::control_column)->valueint;
  const char* separator = value_of(values, member::separator)->valuestring;
  settings->cell_size = value_of(values, member::cell_size)->valueint;
  settings->column_count = value_of(values, member::column_count)->valueint;
  settings->control_index = control_column <= 0 ? -1 : control_column - 1;
  settings->separator = separator[0];
  note_separator(separator, hints);
  settings->cell_style = value_of(values, member::cell_style)->valuestring;
  settings->row_style = value_of(values, member::row_style)->valuestring;
  return true;
}

}  // namespace

settings_result parse_settings(const char* text, size_t size, table_settings* settings,
                               settings_refusal* refusal, settings_hints* hints) {
  note_encoding(text, size, hints);
  cJSON_Hooks hooks = {parser_malloc, free};
  cJSON_InitHooks(&hooks);
  g_parser_out_of_memory = false;

  cJSON* document = cJSON_Parse(text);
  if (document == nullptr) {
    if (g_parser_out_of_memory)
      return settings_result::out_of_memory;
    const char* rest = cJSON_GetErrorPtr();
    refusal->kind = refusal_kind::unparsed;
    refusal->rest = rest;
    if (rest != nullptr && rest >= text && rest <= text + size)
      note_parse_stop(text, static_cast<size_t>(rest - text), hints);
    return settings_result::refused;
  }
  if (!has_every_member(document, refusal)) {
    if (cJSON_IsObject(document))
      note_near_misses(document, refusal->members, refusal->member_count, hints);
    cJSON_Delete(document);
    return settings_result::refused;
  }
  if (!take_valid_settings(document, settings, refusal, hints)) {
    cJSON_Delete(document);
    return settings_result::refused;
  }
  settings->document = document;
  return settings_result::loaded;
}

settings_result load_settings(table_settings* settings, settings_refusal* refusal,
                              settings_hints* hints) {
  char* text = nullptr;
  size_t size = 0;
  int error = read_whole_file(kSettingsFile, &text, &size);
  if (error == ENOMEM)
    return settings_result::out_of_memory;
  if (error != 0) {
    refusal->kind = refusal_kind::unread;
    refusal->read_error = error;
    note_directory(hints);
    return settings_result::refused;
  }
  settings_result result = parse_settings(text, size, settings, refusal, hints);
  // The refusal of a parse error quotes the text from where the parser
  // stopped, so the text lasts as long as the refusal.
  if (refusal->kind == refusal_kind::unparsed)
    refusal->text = text;
  else
    free(text);
  return result;
}

void free_refusal(settings_refusal* refusal) {
  free(refusal->text);
  *refusal = settings_refusal();
}

void free_settings(table_settings* settings) {
  cJSON_Delete(settings->document);
  settings->document = nullptr;
  settings->row_style = "";
  settings->cell_style = "";
}
