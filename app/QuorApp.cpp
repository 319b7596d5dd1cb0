#include "QuorApp.h"

#include "AppSettings.h"
#include "AuiFrame.h"
#include "CommandLine.h"
#include "DeviceRelatedUI.h"
#include "HistogramData.h"
#include "ProcessGlobals.h"

#include <wx/cmndata.h>
#include <wx/config.h>
#include <wx/image.h>
#include <wx/msgdlg.h>

#include <clocale>
#include <cstdio>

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
    print_data = new wxPrintData;
    page_setup_data = new wxPageSetupDialogData;
    *page_setup_data = *print_data;
    page_setup_data->SetMarginTopLeft(wxPoint(15, 15));
    page_setup_data->SetMarginBottomRight(wxPoint(15, 15));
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

    app_settings = new AppSettings;
    InstallFileErrorBoxes();

    wxImage::AddHandler(new wxPNGHandler);
    wxImage::AddHandler(new wxJPEGHandler);
    wxImage::AddHandler(new wxGIFHandler);

    CreatePrintSetup();

    main_frame = new AuiFrame(nullptr, wxID_ANY, "QuorChart", wxDefaultPosition, wxSize(900, 700),
                              wxDEFAULT_FRAME_STYLE | wxSUNKEN_BORDER);
    DeviceRelatedUI::SetUploadEndedHook([] { main_frame->RefreshWorkspaceTree(); });
    main_frame->Show(true);
    return true;
}

int QuorApp::OnExit()
{
    // Deleting the configuration object writes out every pending setting.
    delete wxConfigBase::Set(nullptr);
    return wxApp::OnExit();
}
