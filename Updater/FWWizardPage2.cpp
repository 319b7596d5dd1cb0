/*
 * Builds the wizard page that asks the user to note the instrument's Bluetooth ID before going on.
 * It is text only, with no fields, so nothing on it is handed to the wizard host.
 */
#include "FWWizardPage2.h"

#include <wx/intl.h>

wxIMPLEMENT_DYNAMIC_CLASS(FWWizardPage2, wxWizardPageSimple);

wxBEGIN_EVENT_TABLE(FWWizardPage2, wxWizardPageSimple)
wxEND_EVENT_TABLE()

void FWWizardPage2::CreateControls()
{
    // The ID noted here is what the user later types or picks in the device field on the
    // connection page.
    AddHeading(_("Quor V Bluetooth ID"),
               _("The update process uses Bluetooth. You will need to \n"
                 "know the Bluetooth device ID of your Quor V device \n"
                 "to update it.  \n\n"
                 "Before proceeding with the Updating process determine the \n"
                 "Quor V Bluetooth ID by selecting the \"Bluetooth\" icon on \n"
                 "the main screen. \n\n"
                 "Take note of the Bluetooth ID at the top of the screen. \n"
                 "You will use the ID to select which device you want to\n"
                 "update. \n\n"
                 "Click next after you have taken note of the device's ID."));
}
