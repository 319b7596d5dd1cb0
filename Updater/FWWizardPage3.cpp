/*
 * Builds the wizard page that tells the user how to put the instrument into firmware-update mode.
 * It shows only a heading and text, and it does not check whether the mode was reached.
 */
#include "FWWizardPage3.h"

#include <wx/intl.h>

wxIMPLEMENT_DYNAMIC_CLASS(FWWizardPage3, wxWizardPageSimple);

wxBEGIN_EVENT_TABLE(FWWizardPage3, wxWizardPageSimple)
wxEND_EVENT_TABLE()

void FWWizardPage3::CreateControls()
{
    // The update needs the instrument in this mode before the connection page is used.
    AddHeading(_("Quor V Update Mode"),
               _("Put the Quor V into a firmware update mode.\n\n"
                 "With the unit powered off, quickly press the power/reset button \n"
                 "four times. \n\n"
                 "When successful, the white Quor V screen will display with text \n"
                 "under the Quor V logo that indicates the system is in firmware \n"
                 "update mode. \n\n"
                 "If unsuccessful, turn the power off and retry.\n\n"
                 "Proceed to the next step when the Quor V is in the update\n"
                 "mode."));
}
