// plyx: turns a delimiter-separated table into wiki table mark-up. This is
// the program's outline: the closed standard streams given placeholders,
// the arguments, then the run's stages in order (the names checked, the
// settings loaded, the streams opened, the table rendered, the output
// closed), each ending the run with its status where it fails. What each
// stage tells the user is phrased in messages.cc.

#include <unistd.h>

#include "app/messages.h"
#include "app/streams.h"
#include "settings/settings_hints.h"
#include "settings/table_settings.h"
#include "table/render_table.h"

namespace {

// The status of every run that fails, after its message.
const int kFailure = 2;

// Ends the run where its streams cannot be used, told: |status| is one of
// the refusals, never ok.
int refuse(stream_status status, int error, const run_names& names) {
  tell_refusal(status, error, names);
  return kFailure;
}

// The run after the arguments: the names checked, the settings, the files,
// the table. Null paths stand for the standard streams.
int run(const char* input_path, const char* output_path, const held_streams& held,
        table_settings* settings) {
  const run_names names = {input_path, output_path};
  // Before the settings, whose messages go to stdout: stdout must not be
  // the input, which they would overwrite.
  stream_status stream_refusal = check_stream_names(input_path, output_path, held);
  if (stream_refusal != stream_status::ok)
    return refuse(stream_refusal, 0, names);
  settings_refusal refusal;
  settings_hints hints;
  switch (load_settings(settings, &refusal, &hints)) {
    case settings_result::loaded:
      tell_settings_hints(hints, *settings);
      break;
    case settings_result::refused: {
      bool told = tell_settings_refusal(refusal, hints, *settings);
      free_refusal(&refusal);
      if (!told)
        tell_out_of_memory();
      return kFailure;
    }
    case settings_result::out_of_memory:
      tell_out_of_memory();
      return kFailure;
  }

  run_streams streams = open_streams(input_path, output_path, held);
  if (streams.status != stream_status::ok)
    return refuse(streams.status, streams.error, names);
  table_in_progress table;
  render_result result = start_table(*settings, streams.input, streams.output, kTableReadSize,
                                     kTableWriteSize, &table);
  int status = 0;
  // An output opened in place is emptied only once the input's start shows
  // it can be rendered: an input refused for its encoding leaves the old
  // bytes.
  if (result.status != render_status::wrong_encoding) {
    stream_status emptied = empty_output(&streams);
    if (emptied != stream_status::ok)
      status = refuse(emptied, streams.error, names);
    else
      result = render_table(&table);
  }
  free_table_in_progress(&table);
  if (status == 0) {
    // Before a failure's message, which the run ends with.
    tell_row_warnings(result.warnings, *settings, names.input);
    tell_render_fault(result, *settings, names);
    status = result.status == render_status::done ? 0 : kFailure;
  }
  // Nothing was written to the input: its close has nothing to lose.
  (void)close(streams.input);
  // A named output takes the table's place only now, and only when whole
  // and what its name leads to may still be written over.
  if (int error = finish_output(&streams, status == 0); error != 0 && status == 0) {
    if (streams.status == stream_status::not_a_table)
      return refuse(streams.status, error, names);
    tell_write_fault(output_path, error);
    return kFailure;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // First of all, so that no file opened later can take the number of a
  // closed stderr and receive the messages.
  held_streams held = hold_closed_standard_streams();
  if (held.unheld >= 0) {
    // Nothing is opened after this, so the one risk of a message is a
    // stderr that was closed, whose number may now hold a pipe end; one
    // that was open is told, and so the unheld stream is input or output.
    if (held.stderr_was_open)
      tell_no_placeholder(held.unheld, held.error);
    return kFailure;
  }
  // Only a lone argument can ask for the usage line.
  if (argc == 2 && argv[1][0] == '-' && argv[1][1] == 'h') {
    if (int error = write_usage(); error != 0) {
      tell_write_fault(nullptr, error);
      return kFailure;
    }
    return 0;
  }
  // A third name is refused before anything is read or opened: taken for a
  // second input, as cat would, it would be lost, and `plyx *.txt` would
  // overwrite the second file with the first one's table.
  if (argc > 3) {
    tell_extra_operand(argv[3]);
    return kFailure;
  }
  table_settings settings;
  int status = run(argc >= 2 ? argv[1] : nullptr, argc >= 3 ? argv[2] : nullptr, held, &settings);
  free_settings(&settings);
  return status;
}
