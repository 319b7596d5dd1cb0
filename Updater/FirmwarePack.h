#pragma once

#include "CoffImage.h"

#include <wx/mstream.h>
#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <memory>

// A firmware pack (".qfw"): a ZIP archive holding a boot strap (hex text
// lines, sent first) and up to three COFF images (boot loader, kernel,
// resources) that go into the instrument's flash. InitZipRead copies the
// parts into memory; the firmware sender later reads them from there and
// never opens the pack file itself.
//
// The whole pack is checked when it is read, before anything is sent: one
// entry of each kind at most, a boot strap of well-formed S-records with at
// least one data record (S1, S2 or S3) and one termination record (S7, S8
// or S9) as its last record, where the boot loader starts it, and images
// that parse and fit their flash regions. A pack that fails any check is not
// usable, and Problem() says why. A boot strap as editors write it (a UTF-8
// byte-order mark, blanks at line ends, lower-case hexadecimal digits, empty
// lines) is taken: its buffer then holds it as it is sent, its records alone,
// each with its line end, without the mark, the blanks and the empty lines,
// in upper case.
//
// GUI thread only. While a transfer runs the worker thread reads the
// buffers and flags, and no read of a pack may happen then.
class FirmwarePack
{
public:
    // No COFF image can carry more than 16 MiB of flash, and the boot strap
    // is a few lines of hex text, so no genuine part comes near this. Larger
    // entries are refused rather than held in memory.
    static constexpr size_t DefaultMaxPartBytes = 64u * 1024u * 1024u;

    explicit FirmwarePack(size_t maxPartBytes = DefaultMaxPartBytes);
    ~FirmwarePack();

    FirmwarePack(const FirmwarePack&) = delete;
    FirmwarePack& operator=(const FirmwarePack&) = delete;

    // Where the images go in the instrument's flash, and the flash's size.
    // Each image must end before the next one's offset (the resources
    // before the flash's end).
    static constexpr uint32_t FLASH_SIZE = 0x1000000;

    // Reads the pack at path into the four buffers and tells whether it is
    // usable: a boot strap and at least one image, all of them sound. A
    // path that names no file or does not end in ".qfw" (any case) returns
    // false and leaves the earlier read's parts in place.
    bool InitZipRead(const wxString& path);

    // The last read found m_bootstrap && (m_loader || m_kernel || m_resources)
    // and nothing wrong with them.
    bool IsUsable() const;
    // Why the last read is not usable; empty when it is (or for an empty path).
    const wxString& Problem() const { return m_problem; }

    // The buffers: none before the first read that got past the path check,
    // then four, empty for the parts the pack lacks.
    const wxMemoryOutputStream* BootstrapData() const { return m_bootstrapData.get(); }
    const wxMemoryOutputStream* LoaderData() const { return m_loaderData.get(); }
    const wxMemoryOutputStream* KernelData() const { return m_kernelData.get(); }
    const wxMemoryOutputStream* ResourcesData() const { return m_resourcesData.get(); }

    // The entry names, as the archive spells them, that filled the buffers.
    // A read does not clear them: only the flags tell which parts are present.
    const wxString& BootstrapName() const { return m_bootstrapName; }
    const wxString& LoaderName() const { return m_loaderName; }
    const wxString& KernelName() const { return m_kernelName; }
    const wxString& ResourcesName() const { return m_resourcesName; }

    bool HasBootstrap() const { return m_bootstrap; }
    bool HasLoader() const { return m_loader; }
    bool HasKernel() const { return m_kernel; }
    bool HasResources() const { return m_resources; }

    // The images' layouts, read with the pack; empty for the parts it lacks.
    const CoffImage& LoaderImage() const { return m_loaderImage; }
    const CoffImage& KernelImage() const { return m_kernelImage; }
    const CoffImage& ResourcesImage() const { return m_resourcesImage; }

    // Flash offsets of the three images: 0, 0x100000 (1 MiB), 0x400000 (4 MiB).
    int32_t LoaderOffset() const { return m_loaderOffset; }
    int32_t KernelOffset() const { return m_kernelOffset; }
    int32_t ResourcesOffset() const { return m_resourcesOffset; }

private:
    bool ReadEntries(const wxString& path);
    // The checks of a pack whose entries were all read; sets m_problem.
    void CheckParts();
    bool CheckImage(const wxMemoryOutputStream* buffer, const wxString& name, int32_t offset,
                    uint32_t regionEnd, CoffImage& image);

    size_t m_maxPartBytes;
    const int32_t m_loaderOffset;
    const int32_t m_kernelOffset;
    const int32_t m_resourcesOffset;
    wxString m_problem;

    wxString m_bootstrapName;
    wxString m_loaderName;
    wxString m_kernelName;
    wxString m_resourcesName;

    std::unique_ptr<wxMemoryOutputStream> m_bootstrapData;
    std::unique_ptr<wxMemoryOutputStream> m_loaderData;
    std::unique_ptr<wxMemoryOutputStream> m_kernelData;
    std::unique_ptr<wxMemoryOutputStream> m_resourcesData;

    bool m_bootstrap;
    bool m_loader;
    bool m_kernel;
    bool m_resources;

    CoffImage m_loaderImage;
    CoffImage m_kernelImage;
    CoffImage m_resourcesImage;
    bool m_usable;
};
