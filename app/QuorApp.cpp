#include "QuorApp.h"

#include "AppSettings.h"
#include "AuiFrame.h"
#include "CommandLine.h"
#include "DeviceRelatedUI.h"
#include "ExternalQuit.h"
#include "HistogramData.h"
#include "ProcessGlobals.h"

#include <wx/cmndata.h>
#include <wx/config.h>
#include <wx/image.h>
#include <wx/msgdlg.h>

#include <clocale>
#include <cstdio>
#include <memory>

namespace
{
// The objects that live for the whole run; app_settings, print_data and
// page_setup_data reach them.
std::unique_ptr<AppSettings> g_settings;
std::unique_ptr<wxPrintData> g_printData;
std::unique_ptr<wxPageSetupDialogData> g_pageSetupData;
}

wxIMPLEMENT_CLASS(QuorApp, wxApp);

wxBEGIN_EVENT_TABLE(QuorApp, wxApp)
wxEND_EVENT_TABLE()

void UseEnvironmentLocale()
{
    std::setlocale(LC_ALL, "");
}

void InstallFileErrorBoxes()
{
    SetFileErrorReporter([](const wxString& message, const wxString& title, wxWindow* parent) {
        wxMessageBox(message, title, wxOK | wxICON_INFORMATION | wxCENTRE, parent);
    });
}

void CreatePrintSetup()
{
    g_printData = std::make_unique<wxPrintData>();
    g_pageSetupData = std::make_unique<wxPageSetupDialogData>();
    *g_pageSetupData = *g_printData;
    g_pageSetupData->SetMarginTopLeft(wxPoint(15, 15));
    g_pageSetupData->SetMarginBottomRight(wxPoint(15, 15));
    print_data = g_printData.get();
    page_setup_data = g_pageSetupData.get();
}

void InstallExternalQuit()
{
    ExternalQuit::Install(
        [](int signal) {
            // The frame may wait for a boot loader first; it ends the
            // program itself.
            if (main_frame)
            {
                main_frame->EndFromOutside(signal);
                return;
            }
            if (app_settings)
                app_settings->Flush();
            ExternalQuit::EndBySignal(signal);
        },
        [] {
            if (main_frame)
                main_frame->EndWithoutDisplay();
            // No window may be used now: a failure is said on standard
            // error only.
            if (app_settings)
                app_settings->Flush();
            ExternalQuit::EndWithStatus(1);
        });
}

bool QuorApp::OnInit()
{
    UseEnvironmentLocale();

    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(std::string(argv[i].utf8_str()));
    ApplyCommandLine(args);

    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);

    g_settings = std::make_unique<AppSettings>();
    app_settings = g_settings.get();
    InstallFileErrorBoxes();

    wxImage::AddHandler(new wxPNGHandler);
    wxImage::AddHandler(new wxJPEGHandler);
    wxImage::AddHandler(new wxGIFHandler);

    CreatePrintSetup();

    // The toolkit destroys the frame when it is closed.
    main_frame = new AuiFrame(nullptr, wxID_ANY, _("QuorChart"), wxDefaultPosition,
                              wxSize(900, 700), wxDEFAULT_FRAME_STYLE | wxSUNKEN_BORDER);
    DeviceRelatedUI::SetUploadEndedHook([] {
        if (main_frame)
            main_frame->RefreshWorkspaceTree();
    });
    main_frame->Show(true);
    InstallExternalQuit();
    return true;
}

bool WriteSettingsAtExit()
{
    if (!app_settings || app_settings->Flush())
        return true;
    // Standard error has said it too; the main window is gone by now.
    wxMessageBox(wxString::Format(_("The settings of this session could not be written to %s:\n%s\n\nWhat "
                                    "was changed in this session is lost."),
                                  app_settings->GetStorePath(), app_settings->GetFlushFailure()),
                 _("Settings Error"), wxOK | wxICON_ERROR);
    return false;
}

int QuorApp::OnExit()
{
    WriteSettingsAtExit();
    // Nothing is pending any more, or it could not be written and that has
    // been said: deleting the configuration object writes nothing.
    std::unique_ptr<wxConfigBase> config(wxConfigBase::Set(nullptr));
    config.reset();
    // The main frame and the worker are gone by now; nothing reads these any
    // more.
    app_settings = nullptr;
    print_data = nullptr;
    page_setup_data = nullptr;
    g_settings.reset();
    g_pageSetupData.reset();
    g_printData.reset();
    return wxApp::OnExit();
}
