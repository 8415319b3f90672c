#ifndef PLYX_APP_MESSAGES_H_
#define PLYX_APP_MESSAGES_H_

// What plyx tells the user, phrased: the usage line, the faults and
// refusals that end a run, the settings' hints and the rows' warnings,
// which never change the table or the status. Every line goes out in one
// write, on stderr but for the usage line and the settings' refusal; which
// status the run ends with is the caller's to decide.

#include "app/streams.h"
#include "settings/settings_hints.h"
#include "settings/table_settings.h"
#include "table/render_table.h"

/// The names of the run's files, null for the standard streams.
struct run_names {
  const char* input;
  const char* output;
};

/// Writes the usage line to stdout. Returns 0, or the errno of the failed
/// write.
int write_usage();

/// Tells that no placeholder could be had for the closed standard
/// descriptor |fd|, input or output, for the errno |error|.
void tell_no_placeholder(int fd, int error);

/// Tells that a third operand, |name|, is one too many.
void tell_extra_operand(const char* name);

/// Tells that the run found no memory for what it needed.
void tell_out_of_memory();

/// Tells that the output named |name| (null for standard output) could not
/// be written, closed or put in place, with the text of |error|.
void tell_write_fault(const char* name, int error);

/// Tells why the streams cannot be used: nothing for ok, nor for a file
/// that cannot be opened, which ends the run without a message.
void tell_refusal(stream_status status, int error, const run_names& names);

/// Tells why rendering the table stopped short; nothing where it is done.
void tell_render_fault(const render_result& result, const table_settings& settings,
                       const run_names& names);

/// Tells why the settings were refused: the refusal on stdout in one write,
/// ahead of everything else, then the settings' hints, then, where stdout
/// is no terminal, where the refusal went. False, with nothing told, where
/// memory for the refusal's text cannot be had.
bool tell_settings_refusal(const settings_refusal& refusal, const settings_hints& hints,
                           const table_settings& settings);

/// Tells the settings' hints: what loading found that looks like a
/// mistake, one line for each kind (one for each invalid member), and what
/// shows the way out of a refusal; stdout and the status stay as they are.
void tell_settings_hints(const settings_hints& hints, const table_settings& settings);

/// Tells the signs of a mistake that the rows showed, one line for each
/// kind, named by the input file as the faults are.
void tell_row_warnings(const row_warnings& warnings, const table_settings& settings,
                       const char* input_name);

#endif  // PLYX_APP_MESSAGES_H_
