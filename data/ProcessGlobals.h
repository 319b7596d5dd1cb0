#pragma once

// The process-wide values and objects of one run of QuorChart. The
// command-line values are written once by QuorApp::OnInit, before any other
// thread exists, and only read afterwards; the pointers are set once there.

#include <atomic>

class AppSettings;
class wxPageSetupDialogData;
class wxPrintData;

// Diagnostics: 0 is off; any other value (a negative one too) is on, and
// larger values add detail.
extern int debug_level;
extern bool force_serial;       // skip the Bluetooth scan
extern int bt_scan_mult;        // only reported
extern bool no_rb;              // read memory with text dumps instead of block reads
extern bool show_remembered;    // the device chooser lists remembered devices
extern int connect1_timeout;    // milliseconds
extern int connect2_timeout;    // milliseconds
extern int login_timeout;       // milliseconds

extern AppSettings* app_settings;
extern wxPrintData* print_data;
extern wxPageSetupDialogData* page_setup_data;

// While set, log_it writes the debug-log file only (during a firmware send,
// when the worker thread must not reach the log window).
extern std::atomic<bool> log_file_only;

// Puts every command-line value back to its default (for tests and for a
// fresh start-up).
void ResetCommandLineValues();
