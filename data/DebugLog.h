#pragma once

// The program's own diagnostic trace: "QuorChart.debug.log" in the user's
// temporary folder, one line per log_it call, written only while
// debug_level is not 0. Safe to call from the GUI and the device worker thread.
//
// The folder may be shared (/tmp): the file is opened for every line without
// following a symbolic link, created readable by its owner only, and written
// only when it is a plain file of the user's own. When it cannot be opened so,
// the line goes to the toolkit's debug log only and standard error says so,
// once until the file opens again.

#include <cstddef>
#include <string>

void log_it(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The folder the log file goes to: the first of TEMP, TMPDIR and HOME that
// holds a value, else /tmp.
std::string log_folder_from_environment();

// The log file's full path; fixed on the first call.
std::string get_log_file();

// Device traffic as text: an optional title line, then 16 bytes per line with
// offset, hex columns and an ASCII column. Pass the result to log_it("%s", ...).
std::string HexDump(const void* bytes, size_t size, const char* title = nullptr);
