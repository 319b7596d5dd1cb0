#include "FWWizardPage4.h"

#include "AppSettings.h"
#include "FirmwareIds.h"
#include "FirmwarePageHost.h"
#include "ProcessGlobals.h"

#include <wx/filefn.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

wxIMPLEMENT_DYNAMIC_CLASS(FWWizardPage4, wxWizardPageSimple);

wxBEGIN_EVENT_TABLE(FWWizardPage4, wxWizardPageSimple)
wxEND_EVENT_TABLE()

void FWWizardPage4::CreateControls()
{
    wxBoxSizer* sizer = AddHeading(_("Firmware Selection"),
                                   _("Select the Quor V firmware pack to be used in \n"
                                     "upgrading the Quor V."));

    // Pack selection group.
    wxBoxSizer* column = AddGroupColumn(sizer, 20);
    column->Add(MakeLabel(_("Select the firmware file")), 0, wxALIGN_LEFT | wxALL, 5);
    m_packPathText = MakeField(ID_PACK_PATH_TEXT);
    // Below the field and its button: room for a reason of a few lines.
    m_packProblemText = MakeLabel(wxEmptyString);
    m_packProblemText->SetForegroundColour(*wxRED);
    m_packProblemText->SetMinSize(wxSize(350, 3 * m_packProblemText->GetCharHeight()));
    if (FirmwarePageHost* host = GetHost())
    {
        host->SetPackPathText(m_packPathText);
        host->SetPackProblemText(m_packProblemText);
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

    AddButtonRow(column, ID_BROWSE_BUTTON, _("Browse"));
    column->Add(m_packProblemText, 0, wxALIGN_LEFT | wxALL, 5);
}
