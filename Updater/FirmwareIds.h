#pragma once

// Window ids of the firmware wizard, its pages and the page controls the
// wizard handles.
enum
{
    ID_FIRMWARE_WIZARD = 6066,
    ID_FWWIZARDPAGE1 = 6067,
    ID_FWWIZARDPAGE2 = 6068,
    ID_FWWIZARDPAGE3 = 6069,
    ID_FWWIZARDPAGE4 = 6070,
    ID_FWWIZARDPAGE5 = 6071,
    ID_FWWIZARDPAGE6 = 6072,
    ID_PACK_PATH_TEXT = 6073,
    ID_BROWSE_BUTTON = 6074,
    ID_DEVICE_TEXT = 6075,
    ID_CONNECT_BUTTON = 6076,
    ID_UPDATE_GAUGE = 6077,
    ID_UPDATE_BUTTON = 6078,
    THREAD_EVENT_FW_PROGRESS = 6081   // the firmware sender's thread event to the wizard
};
