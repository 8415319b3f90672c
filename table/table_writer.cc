// The output buffer and the pieces of mark-up: what every row path writes
// with (see row_paths.h), and the table's opening and closing lines, with
// the judgement of whether a file starts as a table.

#include "table/table_writer.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "io/byte_order_mark.h"
#include "io/descriptor_io.h"

namespace {

const char kTableCloser[] = "[[/table]]\n";

// Joins |parts| at |*out| into one piece and moves |*out| past it; with
// |*out| null it only counts the piece's bytes.
byte_span build_piece(char** out, size_t* total, std::initializer_list<const char*> parts) {
  byte_span built{*out, 0};
  for (const char* part : parts) {
    size_t size = strlen(part);
    if (*out != nullptr) {
      memcpy(*out, part, size);
      *out += size;
    }
    built.size += size;
  }
  *total += built.size;
  return built;
}

// Builds the four pieces of |writer| at |out|, or with |out| null counts the
// bytes they take; returns that count.
size_t build_pieces(const table_settings& settings, char* out, table_writer* writer) {
  // With a control column as its only column, a row has no cell.
  bool has_cells = settings.column_count > (settings.control_index >= 0 ? 1 : 0);
  const char* cell_opener = has_cells ? "[[cell style=\"" : "";
  const char* cell_style_text = has_cells ? settings.cell_style : "";
  const char* cell_opener_end = has_cells ? "\"]]" : "";
  size_t total = 0;
  writer->row_opener =
      build_piece(&out, &total, {"[[row]]", cell_opener, cell_style_text, cell_opener_end});
  writer->marked_row_opener = build_piece(&out, &total,
                                          {"[[row style=\"", settings.row_style, "\"]]",
                                           cell_opener, cell_style_text, cell_opener_end});
  writer->cell_separator =
      build_piece(&out, &total, {"[[/cell]][[cell style=\"", settings.cell_style, "\"]]"});
  writer->row_closer = build_piece(&out, &total, {has_cells ? "[[/cell]]" : "", "[[/row]]\n"});
  return total;
}

}  // namespace

void write_bytes(table_writer* writer, const char* bytes, size_t size) {
  if (writer->capacity - writer->size >= size) {
    memcpy(writer->bytes + writer->size, bytes, size);
    writer->size += size;
    return;
  }
  if (!flush_writer(writer))
    return;
  // What would not fit an empty buffer goes out directly.
  if (size > writer->capacity) {
    // A failure is kept in writer->error, which every caller reads.
    (void)write_all(writer->fd, bytes, size, &writer->error);
    return;
  }
  memcpy(writer->bytes, bytes, size);
  writer->size = size;
}

bool start_writer(const table_settings& settings, int fd, size_t capacity, table_writer* writer) {
  writer->fd = fd;
  writer->capacity = capacity;
  writer->bytes = static_cast<char*>(malloc(capacity + kCopySlack));
  // Zeros after the pieces may be read by the copies.
  writer->piece_bytes =
      static_cast<char*>(calloc(build_pieces(settings, nullptr, writer) + kCopySlack, 1));
  if (writer->bytes == nullptr || writer->piece_bytes == nullptr)
    return false;
  // Their size was counted above.
  (void)build_pieces(settings, writer->piece_bytes, writer);
  return true;
}

bool flush_writer(table_writer* writer) {
  if (writer->error == 0)
    (void)write_all(writer->fd, writer->bytes, writer->size, &writer->error);
  writer->size = 0;
  return writer->error == 0;
}

table_start match_table_start(const char* bytes, size_t size) {
  // A byte-order mark, or the first bytes of one, is passed over.
  const byte_order_mark& mark = utf8_byte_order_mark();
  const size_t bom = mark.size;
  size_t start = 0;
  if (memcmp(bytes, mark.bytes, size < bom ? size : bom) == 0)
    start = size < bom ? size : bom;
  // The opening line without its newline, then LF or CR LF.
  const size_t text = kTableOpenerSize - 1;
  const size_t rest = size - start;
  const char* line = bytes + start;
  if (memcmp(line, kTableOpener, rest < text ? rest : text) != 0)
    return table_start::other;
  if (rest <= text)
    return table_start::cut_short;
  if (line[text] == '\n')
    return table_start::opening;
  if (line[text] != '\r')
    return table_start::other;
  if (rest == text + 1)
    return table_start::cut_short;
  return line[text + 1] == '\n' ? table_start::opening : table_start::other;
}

void write_table_opener(table_writer* writer) {
  write_bytes(writer, kTableOpener, kTableOpenerSize);
}

void write_table_closer(table_writer* writer) {
  write_bytes(writer, kTableCloser, sizeof kTableCloser - 1);
}

void free_writer(table_writer* writer) {
  free(writer->bytes);
  free(writer->piece_bytes);
  *writer = table_writer();
}
