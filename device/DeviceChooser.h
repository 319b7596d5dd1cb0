#pragma once

// The device chooser: when a scan found instruments but cannot pick one by
// itself, a small modal dialog lists them by description and lets the user
// choose, cancel or ask for a new scan. GUI thread only; the device
// operations object calls it with its parent window.

#include "DeviceList.h"

class wxWindow;

enum
{
    ID_DEVICE_CHOOSER_LIST = 3000,
    DEVICE_CHOICE_CANCELLED = -1,
    DEVICE_CHOICE_SCAN_AGAIN = -2
};

// The chosen record's index, DEVICE_CHOICE_CANCELLED (also for an empty list,
// which shows nothing) or DEVICE_CHOICE_SCAN_AGAIN.
int ChooseDevice(wxWindow* parent, const DeviceList& list);
