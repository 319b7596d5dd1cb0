#pragma once

#include <wx/mstream.h>
#include <wx/string.h>

#include <cstddef>
#include <memory>

// A firmware pack (".qfw"): a ZIP archive holding a boot strap (hex text
// lines, sent first) and up to three COFF images (boot loader, kernel,
// resources) that go into the instrument's flash. InitZipRead copies the
// parts into memory; the firmware sender later reads them from there and
// never opens the pack file itself.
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

    // Reads the pack at path into the four buffers and tells whether it is
    // usable: a boot strap and at least one image. A path that names no file
    // or does not end in ".qfw" (any case) returns false and leaves the
    // earlier read's parts in place.
    bool InitZipRead(const wxString& path);

    // m_bootstrap && (m_loader || m_kernel || m_resources)
    bool IsUsable() const;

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

private:
    size_t m_maxPartBytes;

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
};
