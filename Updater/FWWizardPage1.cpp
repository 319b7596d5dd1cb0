/*
 * Builds the wizard's opening page: a heading and a warning about interrupting the update and
 * about power. The page has no controls of its own, so its event table is empty.
 */
#include "FWWizardPage1.h"

#include <wx/intl.h>

wxIMPLEMENT_DYNAMIC_CLASS(FWWizardPage1, wxWizardPageSimple);

wxBEGIN_EVENT_TABLE(FWWizardPage1, wxWizardPageSimple)
wxEND_EVENT_TABLE()

void FWWizardPage1::CreateControls()
{
    // FirmwarePage's AddHeading lays out both strings. The explicit line breaks set where the text
    // wraps.
    AddHeading(_("Quor V Firmware Updater"),
               _("The updater will guide you through the process of installing \n"
                 "the latest firmware on your Quor V cell counter.\n\n"
                 "Interrupting the updating process may leave the Quor V in \n"
                 "an unusable state.\n\n"
                 "Please make sure the Quor V is fully charged or plugged \n"
                 "into its charger before proceeding. \n\n"));
}
