#pragma once

// The sending side of a firmware update, as the device worker sees it: for
// the firmware-update action the worker hands its open link to the transfer
// that DeviceProtocol::UpdateFirmware stored before it posted the action (the
// request itself does not name it), and closes the link when it returns. The
// firmware wizard implements it; the device code knows nothing more of the
// updater.

class DeviceComm;

class FirmwareTransfer
{
public:
    virtual ~FirmwareTransfer() = default;

    // Worker thread: the whole transfer over link (the worker's open link,
    // or null when it has none: the transfer then only ends). The result is
    // not used.
    virtual bool SendFiles(DeviceComm* link) = 0;
};
