#pragma once

// Firmware packs made on the spot with the toolkit's ZIP writer, and the
// parts that go into them: COFF images and boot straps of S-records.

#include <wx/filename.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <cstdint>
#include <string>
#include <vector>

struct PackEntry
{
    std::string name;
    std::string data;
    bool stored = false;   // no compression
    bool directory = false;
};

inline bool WritePack(const wxString& path, const std::vector<PackEntry>& entries)
{
    wxFFileOutputStream file(path, "wb");
    if (!file.IsOk())
        return false;
    wxZipOutputStream zip(file);
    for (const PackEntry& e : entries)
    {
        if (e.directory)
        {
            zip.PutNextDirEntry(wxString::FromUTF8(e.name.c_str()));
            continue;
        }
        wxZipEntry* entry = new wxZipEntry(wxString::FromUTF8(e.name.c_str()));
        entry->SetMethod(e.stored ? wxZIP_METHOD_STORE : wxZIP_METHOD_DEFLATE);
        if (!zip.PutNextEntry(entry))
            return false;
        zip.Write(e.data.data(), e.data.size());
    }
    return zip.Close() && file.Close();
}

inline std::string ReadBytes(const wxString& path)
{
    std::string bytes;
    wxFFileInputStream in(path, "rb");
    char buf[4096];
    while (in.IsOk() && !in.Eof())
    {
        in.Read(buf, sizeof buf);
        bytes.append(buf, in.LastRead());
    }
    return bytes;
}

inline bool WriteBytes(const wxString& path, const std::string& bytes)
{
    wxFFileOutputStream out(path, "wb");
    out.Write(bytes.data(), bytes.size());
    return out.IsOk() && out.Close();
}

struct Section
{
    uint32_t size;
    uint32_t flags;
};

struct Coff
{
    std::string file;      // the COFF image as packed
    std::string payload;   // its loadable bytes, in order
};

inline void Put16(std::string& s, size_t at, uint32_t v)
{
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

inline void Put32(std::string& s, size_t at, uint32_t v)
{
    Put16(s, at, v & 0xFFFF);
    Put16(s, at + 2, v >> 16);
}

// A COFF image whose loadable sections hold a pattern of bytes; withData
// false leaves the section data out.
inline Coff MakeCoff(const std::vector<Section>& sections, int seed = 1, uint16_t magic = 0x14D1,
                     uint16_t optional = 28, bool withData = true)
{
    Coff coff;
    std::string header(20, '\0');
    Put16(header, 0, magic);
    Put16(header, 2, static_cast<uint32_t>(sections.size()));
    Put16(header, 16, optional);
    coff.file = header + std::string(optional, '\x5A');
    for (const Section& s : sections)
    {
        std::string entry(40, '\0');
        Put32(entry, 16, s.size);
        Put32(entry, 36, s.flags);
        coff.file += entry;
        if (s.size != 0 && (s.flags & 0x80) == 0 && withData)
            for (uint32_t i = 0; i < s.size; ++i)
                coff.payload += static_cast<char>((coff.payload.size() * 7 + seed * 31 + coff.payload.size() / 251) & 0xFF);
    }
    coff.file += coff.payload;
    return coff;
}

// A boot strap as the packs carry it: a header record, a data record, an
// empty line and the termination record, with line ends.
inline std::string Bootstrap()
{
    return "S00600004844521B\r\nS1130000285F245F2212226A000424290008237C2A\r\n\r\nS9030000FC";
}

// The boot strap as the pack holds it: its records, each with its line end,
// without the empty line.
inline std::string BootstrapHeld()
{
    return "S00600004844521B\r\nS1130000285F245F2212226A000424290008237C2A\r\nS9030000FC";
}

// The boot strap as the instrument receives it: its records, no line ends.
inline std::string BootstrapSent()
{
    return "S00600004844521BS1130000285F245F2212226A000424290008237C2AS9030000FC";
}

// The same boot strap as editors and tools may write it, each a form the
// boot loader takes once it is put right: its text, and the text the pack
// then holds (BootstrapHeld() unless the form has other line ends).
struct BootstrapForm
{
    const char* what;
    std::string text;
    std::string held;
};

inline std::vector<BootstrapForm> BootstrapForms()
{
    const std::string lower =
        "S00600004844521b\r\nS1130000285f245f2212226a000424290008237c2a\r\n\r\nS9030000fc";
    return {
        {"as it is", Bootstrap(), BootstrapHeld()},
        {"lower-case digits", lower, BootstrapHeld()},
        {"a byte-order mark", "\xEF\xBB\xBF" + Bootstrap(), BootstrapHeld()},
        {"blanks at line ends",
         "S00600004844521B  \r\nS1130000285F245F2212226A000424290008237C2A\t\r\n \t\r\nS9030000FC ", BootstrapHeld()},
        {"all three, with line feeds alone",
         "\xEF\xBB\xBFS00600004844521b \nS1130000285f245f2212226a000424290008237c2a\f\n\nS9030000fc\t\n",
         "S00600004844521B\nS1130000285F245F2212226A000424290008237C2A\nS9030000FC\n"},
        {"empty lines before, between and after the records, with every line end",
         "\r\n\n\rS00600004844521B\r\n\r\n\n \r\rS1130000285F245F2212226A000424290008237C2A\n\n\r\nS9030000FC\r\n\n\r\n",
         "S00600004844521B\r\nS1130000285F245F2212226A000424290008237C2A\nS9030000FC\r\n"},
    };
}

// A small usable pack: the boot strap and a kernel of 300 bytes.
inline std::vector<PackEntry> SmallPack()
{
    return {{"bootstrap.hex", Bootstrap()}, {"kernel.cof", MakeCoff({{300, 0x20}}, 2).file}};
}

// Packs that must be refused when they are chosen, one for each way a part
// can be wrong, with the reason the user is given. Each has a sound boot
// loader or kernel beside the damage, which a transfer would otherwise send.
struct DamagedPack
{
    const char* name;
    std::vector<PackEntry> entries;
    std::string problem;
};

inline std::vector<DamagedPack> DamagedPacks()
{
    const std::string loader = MakeCoff({{300, 0x20}}, 1).file;
    const std::string kernel = MakeCoff({{300, 0x20}}, 2).file;
    const PackEntry boot{"bootstrap.hex", Bootstrap()};
    const PackEntry goodLoader{"bootloader.cof", loader};
    auto withKernel = [&](const std::string& image) {
        return std::vector<PackEntry>{boot, goodLoader, {"kernel.cof", image}};
    };
    auto withBootstrap = [&](const std::string& text) {
        return std::vector<PackEntry>{{"bootstrap.hex", text}, goodLoader, {"kernel.cof", kernel}};
    };
    const std::string withoutOptional = MakeCoff({{10, 0x20}}, 1, 0x14D1, 0).file;
    std::vector<Section> many(17, Section{1, 0x20});
    return {
        {"boot strap with a bad checksum",
         withBootstrap("S00600004844521B\r\nS1130000285F245F2212226A000424290008237C2B\r\nS9030000FC"),
         "Line 2 of \"bootstrap.hex\" is not a well-formed S-record"},
        {"boot strap in another format", withBootstrap(":00000001FF\n"),
         "Line 1 of \"bootstrap.hex\" is not a well-formed S-record"},
        {"boot strap with a blank inside a record", withBootstrap("S00600004844 521B\nS9030000FC\n"),
         "Line 1 of \"bootstrap.hex\" is not a well-formed S-record"},
        {"boot strap whose line begins with a blank", withBootstrap("S00600004844521B\n S9030000FC\n"),
         "Line 2 of \"bootstrap.hex\" is not a well-formed S-record"},
        {"boot strap with a lower-case record mark", withBootstrap("s00600004844521b\nS9030000fc\n"),
         "Line 1 of \"bootstrap.hex\" is not a well-formed S-record"},
        {"boot strap in UTF-16", withBootstrap(std::string("\xFF\xFES\0" "9\0" "0\0" "3\0", 10)),
         "Line 1 of \"bootstrap.hex\" is not a well-formed S-record"},
        {"boot strap with a bad record after empty lines",
         withBootstrap("S00600004844521B\n\r\n\n \nS1130000285F245F2212226A000424290008237C2B\nS9030000FC"),
         "Line 5 of \"bootstrap.hex\" is not a well-formed S-record"},
        {"boot strap that never starts", withBootstrap("S00600004844521B\r\n"),
         "\"bootstrap.hex\" does not end with a termination record (S7, S8 or S9)"},
        {"empty boot strap", withBootstrap(""), "\"bootstrap.hex\" holds no S-records"},
        {"boot strap of empty lines", withBootstrap("\r\n\n \r\n"), "\"bootstrap.hex\" holds no S-records"},
        // The boot loader starts the boot strap at its first termination
        // record, with what it has loaded by then.
        {"boot strap with its data after a termination record",
         withBootstrap("S00600004844521B\r\nS9030000FC\r\nS1130000285F245F2212226A000424290008237C2A\r\nS9030000FC"),
         "Line 3 of \"bootstrap.hex\" comes after the termination record on line 2, where the boot loader starts "
         "the boot strap"},
        {"boot strap with two termination records",
         withBootstrap("S1130000285F245F2212226A000424290008237C2A\nS70500000000FA\n\nS9030000FC\n"),
         "Line 4 of \"bootstrap.hex\" comes after the termination record on line 2, where the boot loader starts "
         "the boot strap"},
        {"boot strap with a header record after its termination record",
         withBootstrap("S208001000DEADBEEFAF\nS804000000FB\nS00600004844521B\n"),
         "Line 3 of \"bootstrap.hex\" comes after the termination record on line 2, where the boot loader starts "
         "the boot strap"},
        {"boot strap of a termination record alone", withBootstrap("S9030000FC\r\n"),
         "\"bootstrap.hex\" holds no data record (S1, S2 or S3): the boot loader would have nothing to load"},
        {"boot strap of a header, a count and a termination record",
         withBootstrap("S00600004844521B\r\nS5030001FB\r\nS9030000FC\r\n"),
         "\"bootstrap.hex\" holds no data record (S1, S2 or S3): the boot loader would have nothing to load"},
        {"boot loader larger than its region",
         {boot, {"bootloader.cof", MakeCoff({{0x80000, 0x20}, {0x80001, 0x20}}, 1, 0x14D1, 28, false).file},
          {"kernel.cof", kernel}},
         "The end address 100001 of \"bootloader.cof\" exceeds its flash region, which ends at 100000"},
        {"boot loader that is no COFF file", {boot, {"bootloader.cof", "MZ" + loader}, {"kernel.cof", kernel}},
         "Bad magic number - \"bootloader.cof\" is not a COFF file"},
        {"kernel with the magic number 0x14D2", withKernel(MakeCoff({{10, 0x20}}, 1, 0x14D2).file),
         "Bad magic number - \"kernel.cof\" is not a COFF file"},
        {"empty kernel", withKernel(""), "\"kernel.cof\" is empty"},
        {"kernel without bytes for the flash", withKernel(MakeCoff({{4096, 0x80}, {0, 0x20}}).file),
         "\"kernel.cof\" holds no bytes for the flash"},
        {"kernel header cut short", withKernel(kernel.substr(0, 19)), "Unable to read \"kernel.cof's\" header"},
        {"optional header of size 0", withKernel(withoutOptional),
         "\"kernel.cof's\" optional header is of unknown size"},
        {"optional header cut short", withKernel(MakeCoff({{10, 0x20}}, 1, 0x14D1, 32).file.substr(0, 20 + 31)),
         "Unable to read \"kernel.cof's\" optional header"},
        {"section headers cut short", withKernel(MakeCoff({{10, 0x20}, {10, 0x20}}).file.substr(0, 20 + 28 + 79)),
         "Unable to read the section headers from \"kernel.cof\""},
        {"more than 16 sections", withKernel(MakeCoff(many).file),
         "Unable to read the section headers from \"kernel.cof\""},
        {"kernel data cut short", withKernel(kernel.substr(0, kernel.size() - 1)),
         "Unable to read data from \"kernel.cof\""},
        {"kernel past the resources' base", withKernel(MakeCoff({{0x300001, 0x20}}, 1, 0x14D1, 28, false).file),
         "The end address 400001 of \"kernel.cof\" exceeds its flash region, which ends at 400000"},
        {"resources past the flash's end",
         {boot, goodLoader, {"resources.cof", MakeCoff({{0xC00001, 0x20}}, 3, 0x14D1, 28, false).file}},
         "The end address 1000001 of \"resources.cof\" exceeds the Flash Prom"},
        {"two kernels", {boot, goodLoader, {"kernel.cof", kernel}, {"kernel_v2.cof", kernel}},
         "The pack holds both \"kernel.cof\" and \"kernel_v2.cof\"; it may hold only one of each part"},
        {"two boot straps", {boot, {"BOOTSTRAP2.HEX", Bootstrap()}, goodLoader},
         "The pack holds both \"bootstrap.hex\" and \"BOOTSTRAP2.HEX\"; it may hold only one of each part"},
        {"no boot strap", {goodLoader, {"kernel.cof", kernel}}, "The pack holds no boot strap"},
        {"no image", {boot, {"kernel.txt", kernel}}, "The pack holds no boot loader, kernel or resources image"},
    };
}
