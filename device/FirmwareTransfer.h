#pragma once

// The sending side of a firmware update, as the device worker sees it: for
// the firmware-update action the worker hands its open link to the transfer
// that DeviceProtocol::UpdateFirmware stored before it posted the action (the
// request itself does not name it), and closes the link when it returns. The
// firmware wizard implements it; the device code knows nothing more of the
// updater.

#include <atomic>

class DeviceComm;

class FirmwareTransfer
{
public:
    virtual ~FirmwareTransfer() = default;

    // Worker thread: the whole transfer over link (the worker's open link,
    // or null when it has none: the transfer then only ends). The result is
    // not used.
    //
    // recordsToFinish belongs to the worker: from the first record of a part
    // that must be written whole (the boot loader) to that part's last
    // answer, the transfer keeps there the number of its records still to be
    // answered, and 0 otherwise. While it is above 0 the worker lets nothing
    // but a failed link end the transfer: no cancel, not the program's end.
    virtual bool SendFiles(DeviceComm* link, std::atomic<int>& recordsToFinish) = 0;
};
