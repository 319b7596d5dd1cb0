#pragma once

// The device operations object as the main frame holds it: on a shown
// top-level frame, with its real worker. Shared by the GUI fixtures.

#include "DeviceRelatedUI.h"
#include "WxTestUtils.h"

#include <wx/frame.h>

#include <memory>

inline void OpenDeviceUI(wxFrame*& frame, std::unique_ptr<DeviceRelatedUI>& ui)
{
    frame = new wxFrame(nullptr, wxID_ANY, "QuorChart");
    frame->Show();
    ui = std::make_unique<DeviceRelatedUI>(frame);
}

// The worker ends with the object; the frame goes with the next idle time;
// no hook of a test outlives it.
inline void CloseDeviceUI(wxFrame*& frame, std::unique_ptr<DeviceRelatedUI>& ui)
{
    ui.reset();
    if (frame)
        frame->Destroy();
    frame = nullptr;
    PumpEvents();
    DeviceRelatedUI::SetUploadEndedHook(nullptr);
}
