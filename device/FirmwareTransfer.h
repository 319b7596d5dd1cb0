#pragma once

// The sending side of a firmware update, as the device worker sees it: for
// the firmware-update action the worker hands its open link to the transfer
// that DeviceProtocol::UpdateFirmware stored before it posted the action (the
// request itself does not name it), and closes the link when it returns. The
// firmware wizard implements it; the device code knows nothing more of the
// updater.

class BootLoaderWrite;
class DeviceComm;

class FirmwareTransfer
{
public:
    virtual ~FirmwareTransfer() = default;

    // Worker thread: the whole transfer over link (the worker's open link,
    // or null when it has none: the transfer then only ends). The result is
    // not used.
    //
    // bootLoader belongs to the worker: the transfer begins there the part
    // that must be written whole (the boot loader), unless the worker has
    // closed it, keeps there the records still to be answered, and ends it,
    // whole or cut short. While records are left the worker lets nothing but
    // a failed link end the transfer: no cancel, not the program's end.
    virtual bool SendFiles(DeviceComm* link, BootLoaderWrite& bootLoader) = 0;
};
