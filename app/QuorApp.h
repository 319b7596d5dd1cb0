#pragma once

#include <wx/app.h>

// The application object: reads the command line into the process-wide
// values, creates the settings store, the print set-up and the main frame,
// and writes the settings out at exit.
class QuorApp : public wxApp
{
public:
    bool OnInit() override;
    int OnExit() override;

private:
    wxDECLARE_CLASS(QuorApp);
    wxDECLARE_EVENT_TABLE();
};

wxDECLARE_APP(QuorApp);

// Makes the user's locale (from the environment) the process's number
// locale, so data files carry the user's decimal character. wxGTK leaves the
// process in the "C" locale.
void UseEnvironmentLocale();

// The data-file reader's "File Open Error" reports as message boxes.
void InstallFileErrorBoxes();

// A signal that asks the program to end, or the lost display, goes to the
// main frame, which waits for a boot loader being written before the
// program ends.
void InstallExternalQuit();

// Writes out the pending settings as the program ends normally (File > Quit,
// the window's close box). When they cannot be written, a box says so
// besides standard error, and false is returned.
bool WriteSettingsAtExit();

// Creates print_data and page_setup_data with the 15 mm margins.
void CreatePrintSetup();
