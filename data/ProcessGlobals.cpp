/*
 * Defines the process-wide command-line values and the shared pointers, which stay null until
 * start-up sets them.
 */
#include "ProcessGlobals.h"

int debug_level = 0;
bool force_serial = false;
int bt_scan_mult = 4;
bool no_rb = false;
bool show_remembered = true;
int connect1_timeout = 200;
int connect2_timeout = 2000;
int login_timeout = 1000;

AppSettings* app_settings = nullptr;
wxPrintData* print_data = nullptr;
wxPageSetupDialogData* page_setup_data = nullptr;

std::atomic<bool> log_file_only{false};

// Its defaults must match the initializers above, so a reset equals a fresh start.
void ResetCommandLineValues()
{
    debug_level = 0;
    force_serial = false;
    bt_scan_mult = 4;
    no_rb = false;
    show_remembered = true;
    connect1_timeout = 200;
    connect2_timeout = 2000;
    login_timeout = 1000;
}
