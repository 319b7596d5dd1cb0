#include "FWWizardPage4.h"

#include "AppSettings.h"
#include "FirmwareIds.h"
#include "FirmwarePageHost.h"
#include "FirmwarePageLayout.h"
#include "ProcessGlobals.h"

#include <wx/button.h>
#include <wx/filefn.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/sizer.h>

wxIMPLEMENT_DYNAMIC_CLASS(FWWizardPage4, wxWizardPageSimple);

wxBEGIN_EVENT_TABLE(FWWizardPage4, wxWizardPageSimple)
wxEND_EVENT_TABLE()

FWWizardPage4::FWWizardPage4()
{
    Init();
}

FWWizardPage4::FWWizardPage4(wxWizard* parent)
{
    Init();
    Create(parent);
}

FWWizardPage4::~FWWizardPage4() = default;

void FWWizardPage4::Init()
{
    m_wizard = nullptr;
    m_packPathText = nullptr;
    m_packProblemText = nullptr;
}

bool FWWizardPage4::Create(wxWizard* parent)
{
    m_wizard = dynamic_cast<FirmwarePageHost*>(parent);
    wxWizardPageSimple::Create(parent, nullptr, nullptr, wxNullBitmap);
    CreateControls();
    if (GetSizer())
        GetSizer()->Fit(this);
    return true;
}

void FWWizardPage4::CreateControls()
{
    wxBoxSizer* sizer = AddFirmwarePageHeading(
        this, "Firmware Selection",
        "Select the Quor V firmware pack to be used in \n"
        "upgrading the Quor V.");

    // Pack selection group.
    sizer->Add(5, 20, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    wxStaticBox* box = new wxStaticBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                       wxDefaultSize, 0, "groupBox");
    wxStaticBoxSizer* group = new wxStaticBoxSizer(box, wxHORIZONTAL);
    sizer->Add(group, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    group->Add(column, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    column->Add(MakeFirmwarePageLabel(this, "Select the firmware file"), 0, wxALIGN_LEFT | wxALL,
                5);
    m_packPathText = MakeFirmwarePageField(this, ID_PACK_PATH_TEXT);
    // Below the field and its button: room for a reason of a few lines.
    m_packProblemText = new wxStaticText(this, wxID_STATIC, wxEmptyString, wxDefaultPosition,
                                         wxDefaultSize, 0, "staticText");
    m_packProblemText->SetForegroundColour(*wxRED);
    m_packProblemText->SetMinSize(wxSize(350, 3 * m_packProblemText->GetCharHeight()));
    if (m_wizard)
    {
        m_wizard->SetPackPathText(m_packPathText);
        m_wizard->SetPackProblemText(m_packProblemText);
    }
    column->Add(m_packPathText, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    // A remembered pack whose file still exists fills the field; the change
    // event this sends has the wizard read the pack and set Next at once.
    // A remembered pack that is gone is forgotten.
    if (app_settings)
    {
        const wxString codePack = app_settings->GetCodePack();
        if (wxFileExists(codePack))
            m_packPathText->SetValue(codePack);
        else
            app_settings->SetCodePack(wxEmptyString);
    }

    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    column->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 5);
    buttons->Add(MakeFirmwarePageButton(this, ID_BROWSE_BUTTON, "Browse"), 0,
                 wxALIGN_CENTER_VERTICAL | wxALL, 5);
    column->Add(m_packProblemText, 0, wxALIGN_LEFT | wxALL, 5);
}
