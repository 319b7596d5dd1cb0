/*
 * Builds the connection page: a heading, a labelled device field and a "Connect" button in one
 * column. The field is handed to the wizard host as it is made. Connecting and enabling Next are
 * left to whatever handles the field's and button's ids.
 */
#include "FWWizardPage5.h"

#include "FirmwareIds.h"
#include "FirmwarePageHost.h"

#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

wxIMPLEMENT_DYNAMIC_CLASS(FWWizardPage5, wxWizardPageSimple);

wxBEGIN_EVENT_TABLE(FWWizardPage5, wxWizardPageSimple)
wxEND_EVENT_TABLE()

void FWWizardPage5::CreateControls()
{
    wxBoxSizer* sizer = AddHeading(_("Connecting to the Quor V"),
                                   _("Connect with Bluetooth to the Quor V device you \n"
                                     "want to update.\n\n"
                                     "Once the connection has been established the Next \n"
                                     "button will be enabled.  "));

    // Device group.
    wxBoxSizer* column = AddGroupColumn(sizer, 5);
    column->Add(MakeLabel(_("Select device")), 0, wxALIGN_LEFT | wxALL, 5);
    m_deviceText = MakeField(ID_DEVICE_TEXT);
    // The field goes to the host before it joins the sizer. Without a host, the page still shows
    // the field, but nothing is told about it.
    if (FirmwarePageHost* host = GetHost())
        host->SetDeviceText(m_deviceText);
    column->Add(m_deviceText, 0, wxALIGN_LEFT | wxALL, 5);
    // The button is identified only by its id; this page keeps no pointer to it.
    AddButtonRow(column, ID_CONNECT_BUTTON, _("Connect"));
}
