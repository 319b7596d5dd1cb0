/*
 * Checks how FirmwarePack reads a .qfw archive. Each test writes an archive into a folder under
 * the test home, mostly through the fixture's Pack helper, then opens it with InitZipRead. It then
 * compares the parts found, the bytes held, the Problem text and what the wx log recorded. Bytes
 * and Flags turn the pack's buffers and presence flags into values that gtest can compare and
 * print. Most tests use a fresh FirmwarePack; one reads several files into the same pack to show
 * what a refused or later read leaves behind.
 */
#include "CoffImage.h"
#include "FirmwarePack.h"
#include "PackFixture.h"
#include "TestEnv.h"
#include "WxLogRecorder.h"

#include <gtest/gtest.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
std::string Bytes(const wxMemoryOutputStream* buffer)
{
    if (!buffer)
        return "<none>";
    std::string bytes(static_cast<size_t>(buffer->GetLength()), '\0');
    if (!bytes.empty())
        buffer->CopyTo(&bytes[0], bytes.size());
    return bytes;
}

// Holds one flag per part kind, so a case can state all four expectations at once. The operators
// below let EXPECT_EQ compare two of them and print both when they differ.
struct Present
{
    bool bootstrap, loader, kernel, resources;
};

// Reads the four Has* answers in the same order as Present's fields.
Present Flags(const FirmwarePack& pack)
{
    return {pack.HasBootstrap(), pack.HasLoader(), pack.HasKernel(), pack.HasResources()};
}

bool operator==(const Present& a, const Present& b)
{
    return a.bootstrap == b.bootstrap && a.loader == b.loader && a.kernel == b.kernel &&
           a.resources == b.resources;
}

// Without this, gtest would print a Present as a raw byte dump in a failure message.
std::ostream& operator<<(std::ostream& os, const Present& p)
{
    return os << "{bootstrap " << p.bootstrap << ", loader " << p.loader << ", kernel " << p.kernel
              << ", resources " << p.resources << "}";
}

// Gives each test a packs folder under the test home and a Pack helper that writes entries there
// as an archive and returns its path.
class FirmwarePackTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = wxString::FromUTF8(TestEnv::Home().c_str()) + "/packs";
        // wxPATH_MKDIR_FULL also creates any missing parent folders of the packs folder.
        wxFileName::Mkdir(m_dir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    }
    wxString Pack(const wxString& fileName, const std::vector<PackEntry>& entries)
    {
        wxString path = m_dir + "/" + fileName;
        // This is EXPECT rather than ASSERT because gtest's fatal assertions can only be used in
        // functions returning void. A failed write still fails the test while the path is
        // returned.
        EXPECT_TRUE(WritePack(path, entries));
        return path;
    }
    wxString m_dir;
};

TEST_F(FirmwarePackTest, EntriesAreRecognisedByTheBeginningAndEndingOfTheirLowerCaseName)
{
    struct Case
    {
        std::vector<std::string> names;
        Present present;
        bool usable;
    };
    // A part is known by the start and end of its lowercased name and nothing between.
    // "BOOTSTRAP.HEX" lowers to "bootstrap.hex", "bootstraphex" still begins with bootstrap and
    // ends in hex, and "kernel_v2.cof" is a kernel, while "kernel.cof.bak" and "bootstrap.txt" are
    // no parts. In these cases a pack is usable exactly when it holds a boot strap and at least
    // one .cof part.
    const Case cases[] = {
        {{"BOOTSTRAP.HEX", "Kernel.COF"}, {true, false, true, false}, true},
        {{"bootstrap.hex", "kernel_v2.cof"}, {true, false, true, false}, true},
        {{"bootstraphex", "resources.cof"}, {true, false, false, true}, true},
        {{"bootstrap.hex", "bootloader.cof"}, {true, true, false, false}, true},
        {{"bootstrap.hex", "bootloader.cof", "kernel.cof", "resource.cof"},
         {true, true, true, true}, true},
        {{"bootstrap.hex"}, {true, false, false, false}, false},
        {{"kernel.cof", "resource.cof"}, {false, false, true, true}, false},
        {{"bootstrap.txt", "kernel.cof"}, {false, false, true, false}, false},
        {{"bootstrap.hex", "fw/kernel.cof", "kernel.cof.bak", "readme.txt"},
         {true, false, false, false}, false},
        // Names reaching into or out of a folder are never parts, even when
        // they begin and end like one.
        {{"bootstrap.hex", "kernel/x.cof", "resource/../../x.cof", "bootload\\x.cof"},
         {true, false, false, false}, false},
        {{"bootstrap/x.hex", "kernel.cof"}, {false, false, true, false}, false},
    };
    // One small image serves for every .cof entry; the content does not decide which part a name
    // is.
    const std::string image = MakeCoff({{100, 0x20}}).file;
    for (const Case& c : cases)
    {
        std::vector<PackEntry> entries;
        for (const std::string& name : c.names)
        {
            // Content follows the lowercased ending alone. So "bootstraphex" gets boot strap text
            // and "bootstrap.txt" gets filler, and a name refused as a part is refused by its
            // name, not its bytes.
            const bool cof = wxString(name).Lower().EndsWith("cof");
            const bool hex = wxString(name).Lower().EndsWith("hex");
            entries.push_back({name, cof ? image : hex ? Bootstrap() : "data of " + name});
        }
        // Tags each expectation with the case's names, since the loop otherwise gives no hint
        // which case failed.
        std::string label = testing::PrintToString(c.names);
        FirmwarePack pack;
        WxLogRecorder log;
        EXPECT_EQ(pack.InitZipRead(Pack("case.qfw", entries)), c.usable) << label;
        EXPECT_EQ(pack.IsUsable(), c.usable) << label;
        EXPECT_EQ(Flags(pack), c.present) << label;
        // An unrecognised or missing part refuses the pack without writing anything to the wx
        // error log.
        EXPECT_TRUE(log.Errors().empty()) << label;
    }
}

TEST_F(FirmwarePackTest, DirectoryEntriesAreNotParts)
{
    FirmwarePack pack;
    // The kernel.cof entry is written as a directory entry, as the test's name says. Despite its
    // name, only the boot strap is found and the pack is refused.
    EXPECT_FALSE(pack.InitZipRead(
        Pack("dir.qfw", {{"bootstrap.hex", "B"}, {"kernel.cof", "", false, true}})));
    EXPECT_EQ(Flags(pack), (Present{true, false, false, false}));
}

TEST_F(FirmwarePackTest, PartsAreCopiedWholeAndNamedAsTheArchiveSpellsThem)
{
    // Three sections: 150000 and 50000 bytes that go into the flash, and a 64-byte one that does
    // not, as the checks on LoadableBytes and Sections()[1] below show.
    const Coff kernel = MakeCoff({{150000, 0x20}, {64, 0x80}, {50000, 0x40}}, 5, 0x14D3, 32);
    const std::string hex = "S00600004844521B\r\nS1130000285F245F2212226A000424290008237C2A\r\nS9030000FC\r\n";

    FirmwarePack pack;
    // Before any read, no part buffer exists and these return null.
    EXPECT_EQ(pack.BootstrapData(), nullptr);
    EXPECT_EQ(pack.KernelData(), nullptr);
    // The readme is skipped. The mixed-case names come back from KernelName and BootstrapName
    // exactly as written here.
    ASSERT_TRUE(pack.InitZipRead(Pack("whole.QFW", {{"readme.txt", "ignored"},
                                                    {"BootStrap.Hex", hex, true},
                                                    {"Kernel.cof", kernel.file}})));
    EXPECT_TRUE(pack.Problem().empty());
    EXPECT_EQ(Bytes(pack.BootstrapData()), hex);
    EXPECT_EQ(Bytes(pack.KernelData()), kernel.file);
    EXPECT_EQ(pack.KernelName(), "Kernel.cof");
    EXPECT_EQ(pack.BootstrapName(), "BootStrap.Hex");
    // Parts the archive lacks end with empty buffers rather than null ones, and with empty names.
    EXPECT_EQ(Bytes(pack.LoaderData()), "");
    EXPECT_EQ(Bytes(pack.ResourcesData()), "");
    EXPECT_EQ(pack.LoaderName(), "");

    // The kernel's layout, read with the pack: where its data starts and
    // which sections go into the flash.
    const CoffImage& layout = pack.KernelImage();
    // 20 + 32 + 3 × 40 = 172: a 20-byte file header, the 32 passed as MakeCoff's last argument,
    // and one 40-byte header per section.
    EXPECT_EQ(layout.DataOffset(), 20u + 32u + 3u * 40u);
    // 150000 + 50000 = 200000; the 64-byte second section is left out.
    EXPECT_EQ(layout.LoadableBytes(), 200000u);
    ASSERT_EQ(layout.Sections().size(), 3u);
    EXPECT_FALSE(layout.Sections()[1].IsLoadable());
    EXPECT_EQ(pack.LoaderOffset(), 0);
    EXPECT_EQ(pack.KernelOffset(), 0x100000);
    EXPECT_EQ(pack.ResourcesOffset(), 0x400000);
}

// Every part is checked when the pack is read: a pack with any part that
// would not reach the instrument whole is refused, with a reason that names
// the part.
TEST_F(FirmwarePackTest, DamagedPartsAreRefusedWithTheirReason)
{
    // Each damaged pack from the fixture carries its entries and the exact Problem text expected.
    // The refusal shows only through Problem, never the wx error log.
    for (const DamagedPack& d : DamagedPacks())
    {
        SCOPED_TRACE(d.name);
        FirmwarePack pack;
        WxLogRecorder log;
        EXPECT_FALSE(pack.InitZipRead(Pack("damaged.qfw", d.entries)));
        EXPECT_FALSE(pack.IsUsable());
        EXPECT_EQ(pack.Problem(), d.problem);
        EXPECT_TRUE(log.Errors().empty());
    }

    // The largest images that fit their regions are taken.
    FirmwarePack pack;
    // Region sizes follow from the region starts. The loader has 0x100000 − 0 bytes and the kernel
    // 0x400000 − 0x100000 = 0x300000, so images of exactly those lengths are accepted.
    EXPECT_TRUE(pack.InitZipRead(Pack("full.qfw", {{"bootstrap.hex", Bootstrap()},
                                                   {"bootloader.cof", MakeCoff({{0x100000, 0x20}}).file},
                                                   {"kernel.cof", MakeCoff({{0x300000, 0x20}}).file}})))
        << pack.Problem();
}

// A boot strap that the boot loader takes once it is put right is not
// refused: the pack holds it put right, as the sender is to send it.
TEST_F(FirmwarePackTest, BootStrapsAsEditorsWriteThemAreTakenInTheBootLoadersForm)
{
    // Each form pairs the text an editor might write with the text the pack should hold. Reading
    // must succeed with no Problem and no logged error.
    for (const BootstrapForm& form : BootstrapForms())
    {
        SCOPED_TRACE(form.what);
        FirmwarePack pack;
        WxLogRecorder log;
        const wxString path =
            Pack("form.qfw", {{"bootstrap.hex", form.text}, {"kernel.cof", MakeCoff({{10, 0x20}}).file}});
        EXPECT_TRUE(pack.InitZipRead(path)) << pack.Problem();
        EXPECT_TRUE(pack.Problem().empty());
        EXPECT_EQ(Bytes(pack.BootstrapData()), form.held);
        EXPECT_TRUE(log.Errors().empty());
    }
}

// Any data record and any termination record will do, and nothing but empty
// lines may follow the termination record.
TEST_F(FirmwarePackTest, BootStrapsThatEndAtTheirOnlyTerminationRecordAreTaken)
{
    struct Case
    {
        const char* what;
        std::string text;
        std::string held;
    };
    // The first two are held exactly as written. The third loses everything after the newline that
    // ends its S9 record, including the lines holding only a space or a tab.
    const Case cases[] = {
        {"an S2 record ended by S8", "S208001000DEADBEEFAF\nS804000000FB\n", "S208001000DEADBEEFAF\nS804000000FB\n"},
        {"an S3 record ended by S7", "S3090000200001020304CC\r\nS70500000000FA",
         "S3090000200001020304CC\r\nS70500000000FA"},
        {"a count record, and empty lines after the end",
         "S00600004844521B\nS1130000285F245F2212226A000424290008237C2A\nS5030001FB\nS9030000FC\n\n \r\n\t\n",
         "S00600004844521B\nS1130000285F245F2212226A000424290008237C2A\nS5030001FB\nS9030000FC\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FirmwarePack pack;
        EXPECT_TRUE(pack.InitZipRead(Pack("ends.qfw", {{"bootstrap.hex", c.text}, {"kernel.cof", MakeCoff({{10, 0x20}}).file}})))
            << pack.Problem();
        EXPECT_EQ(Bytes(pack.BootstrapData()), c.held);
    }
}

// A boot strap padded out with empty lines to the largest part a pack may
// hold is held as its records alone: the empty lines send nothing, and
// keeping them would have the transfer walk millions of lines.
TEST_F(FirmwarePackTest, EmptyLinesOfABootStrapAreNotHeld)
{
    const std::string head = "S00600004844521B\r\nS1130000285F245F2212226A000424290008237C2A\r\n";
    const std::string tail = "S9030000FC";
    // The newline run is sized so that head, padding and tail add up to exactly
    // DefaultMaxPartBytes.
    const std::string text =
        head + std::string(FirmwarePack::DefaultMaxPartBytes - head.size() - tail.size(), '\n') + tail;
    const wxString path = Pack("padded.qfw", {{"bootstrap.hex", text}, {"kernel.cof", MakeCoff({{10, 0x20}}).file}});
    // The newline run compresses well, so the archive stays under 256 KiB while its boot strap
    // inflates to the full limit.
    ASSERT_LT(wxFileName::GetSize(path), wxULongLong(256 * 1024));

    FirmwarePack pack;
    EXPECT_TRUE(pack.InitZipRead(path)) << pack.Problem();
    ASSERT_NE(pack.BootstrapData(), nullptr);
    // The held length must equal BootstrapHeld(), the records alone, not the padded length of the
    // entry.
    ASSERT_EQ(pack.BootstrapData()->GetLength(), static_cast<wxFileOffset>(BootstrapHeld().size()));
    EXPECT_EQ(Bytes(pack.BootstrapData()), BootstrapHeld());
}

TEST_F(FirmwarePackTest, PathCheckRefusesWithoutTouchingTheEarlierRead)
{
    // k1 is kept as bytes so that after each refusal below the pack can be checked to still hold
    // this very kernel.
    const std::string k1 = MakeCoff({{10, 0x20}}, 1).file;
    const wxString good = Pack("good.qfw", {{"bootstrap.hex", Bootstrap()}, {"kernel.cof", k1}});
    const wxString zip = Pack("good.zip", SmallPack());
    const wxString old = Pack("good.qfw.old", SmallPack());

    FirmwarePack pack;
    WxLogRecorder log;
    // Refused before any buffer exists.
    EXPECT_FALSE(pack.InitZipRead(zip));
    EXPECT_EQ(pack.BootstrapData(), nullptr);

    ASSERT_TRUE(pack.InitZipRead(good));
    struct Refused
    {
        wxString path;
        wxString problem;
    };
    // The name check looks at the final suffix, so "good.qfw.old" fails like "good.zip". A folder
    // reads as no file, and an empty path fails with an empty Problem.
    const Refused refused[] = {
        {zip, "\"good.zip\" is not a firmware pack: its name does not end in \".qfw\""},
        {old, "\"good.qfw.old\" is not a firmware pack: its name does not end in \".qfw\""},
        {m_dir + "/missing.qfw", "There is no file \"" + m_dir + "/missing.qfw\""},
        {m_dir, "There is no file \"" + m_dir + "\""},
        {wxString(), ""},
    };
    for (const Refused& r : refused)
    {
        EXPECT_FALSE(pack.InitZipRead(r.path)) << r.path;
        EXPECT_FALSE(pack.IsUsable()) << r.path;
        EXPECT_EQ(pack.Problem(), r.problem) << r.path;
        // Each refusal leaves the good read's boot strap, kernel and presence flags in place.
        EXPECT_EQ(Bytes(pack.BootstrapData()), BootstrapHeld());
        EXPECT_EQ(Bytes(pack.KernelData()), k1);
        EXPECT_EQ(Flags(pack), (Present{true, false, true, false}));
    }

    // A later good read replaces everything; names of parts it lacks stay.
    const std::string r2 = MakeCoff({{20, 0x20}}, 3).file;
    ASSERT_TRUE(pack.InitZipRead(Pack("second.qfw", {{"bootstrap.hex", Bootstrap()}, {"resource.cof", r2}})));
    EXPECT_EQ(Flags(pack), (Present{true, false, false, true}));
    EXPECT_EQ(Bytes(pack.KernelData()), "");
    EXPECT_EQ(Bytes(pack.ResourcesData()), r2);
    EXPECT_EQ(pack.KernelName(), "kernel.cof");
    // The kernel image is reset along with its buffer: no loadable bytes. The new resource image
    // counts its single 20-byte section.
    EXPECT_EQ(pack.KernelImage().LoadableBytes(), 0u);
    EXPECT_EQ(pack.ResourcesImage().LoadableBytes(), 20u);
    EXPECT_TRUE(log.Errors().empty());
}

TEST_F(FirmwarePackTest, FileThatIsNoArchiveIsRefusedQuietly)
{
    // These are an empty file, plain text, and a zip local file header signature followed by 40
    // bytes of 0xff; none is a readable archive.
    const std::pair<const char*, std::string> files[] = {
        {"empty.qfw", ""},
        {"text.qfw", "bootstrap.hex kernel.cof\n"},
        {"header.qfw", std::string("PK\x03\x04", 4) + std::string(40, '\xff')},
    };
    for (const auto& f : files)
    {
        const wxString path = m_dir + "/" + f.first;
        ASSERT_TRUE(WriteBytes(path, f.second));
        FirmwarePack pack;
        WxLogRecorder log;
        EXPECT_FALSE(pack.InitZipRead(path)) << f.first;
        EXPECT_EQ(Flags(pack), (Present{false, false, false, false})) << f.first;
        EXPECT_EQ(Bytes(pack.BootstrapData()), "") << f.first;
        // The zip reader may or may not log here. At most one error is allowed, and only the
        // pack's fixed message.
        EXPECT_LE(log.Errors().size(), 1u) << f.first;
        for (const wxString& e : log.Errors())
            EXPECT_EQ(e, "Error reading firmware code pack.") << f.first;
    }
}

// A damaged archive is reported once and never read as usable, even when the
// entries before the damage would make a usable pack.
TEST_F(FirmwarePackTest, DamagedArchiveIsReportedAndRefused)
{
    // 5000 identical bytes make the kernel easy to find in the archive file. The ASSERT below
    // needs its bytes to appear in the file just as written.
    const std::string image(5000, 'K');
    const wxString good = Pack("base.qfw", {{"bootstrap.hex", "BOOT"},
                                            {"kernel.cof", image, true},
                                            {"resource.cof", std::string(3000, 'R'), true}});
    const std::string bytes = ReadBytes(good);
    const size_t kernelAt = bytes.find(image);
    ASSERT_NE(kernelAt, std::string::npos);

    std::string badCrc = bytes;
    // Changes one byte 100 into the kernel data and leaves the archive's structure intact, so only
    // the entry's checksum stops matching.
    badCrc[kernelAt + 100] = 'X';
    std::string badResource = bytes;
    badResource[bytes.find(std::string(3000, 'R')) + 5] = 'X';

    std::string gap = bytes;
    // Drops 1000 bytes from the middle of the kernel data, shifting everything after them.
    gap.erase(kernelAt + 1000, 1000);

    // A bad checksum is found while reading the entry and reported; a file
    // cut short loses the archive's directory and reads as no archive at all.
    struct Damage
    {
        const char* file;
        std::string bytes;
        bool reported;
    };
    // reported marks damage the reader must log exactly once and put into Problem; the others may
    // log at most once.
    const Damage files[] = {
        {"crc.qfw", badCrc, true},
        {"resource-crc.qfw", badResource, true},
        {"cut-in-kernel.qfw", bytes.substr(0, kernelAt + 2000), false},
        {"cut-at-end.qfw", bytes.substr(0, bytes.size() - 10), false},
        {"gap-in-kernel.qfw", gap, false},
    };
    for (const Damage& f : files)
    {
        const wxString path = m_dir + "/" + f.file;
        ASSERT_TRUE(WriteBytes(path, f.bytes));
        FirmwarePack pack;
        WxLogRecorder log;
        EXPECT_FALSE(pack.InitZipRead(path)) << f.file;
        EXPECT_FALSE(pack.IsUsable()) << f.file;
        if (f.reported)
        {
            EXPECT_EQ(log.Errors().size(), 1u) << f.file;
        }
        else
        {
            EXPECT_LE(log.Errors().size(), 1u) << f.file;
        }
        for (const wxString& e : log.Errors())
            EXPECT_EQ(e, "Error reading firmware code pack.") << f.file;
        if (f.reported)
        {
            EXPECT_EQ(pack.Problem(), "Error reading firmware code pack.") << f.file;
        }
        // Whatever was kept holds no part of a damaged entry.
        const std::string kernel = Bytes(pack.KernelData());
        // Kept kernel bytes are either none or the full 5000-byte image, never a partial or
        // altered copy.
        EXPECT_TRUE(kernel.empty() || kernel == image) << f.file;
    }
}

TEST_F(FirmwarePackTest, OversizedPartIsRefused)
{
    // 20 + 28 + 40 header bytes and 936 of data.
    const std::string fits = MakeCoff({{936, 0x20}}).file;
    // Exactly 1024 bytes, the limit given to the pack below, so a part equal to the limit is
    // taken.
    ASSERT_EQ(fits.size(), 1024u);
    // This pack's part limit is 1024 bytes in place of DefaultMaxPartBytes.
    FirmwarePack pack(1024);
    WxLogRecorder log;
    EXPECT_TRUE(pack.InitZipRead(Pack("fits.qfw", {{"bootstrap.hex", Bootstrap()}, {"kernel.cof", fits}})));
    EXPECT_EQ(Bytes(pack.KernelData()).size(), 1024u);
    EXPECT_TRUE(log.Errors().empty());

    // One more data byte makes the kernel 1025 bytes. It is refused, with its buffer emptied,
    // Problem set and one logged error.
    EXPECT_FALSE(pack.InitZipRead(
        Pack("big.qfw", {{"bootstrap.hex", Bootstrap()}, {"kernel.cof", MakeCoff({{937, 0x20}}).file}})));
    EXPECT_FALSE(pack.IsUsable());
    EXPECT_EQ(Bytes(pack.KernelData()), "");
    EXPECT_EQ(pack.Problem(), "Error reading firmware code pack.");
    EXPECT_EQ(log.Errors().size(), 1u);
}

// A small archive that inflates past the real limit (a "zip bomb") is refused
// without holding it all.
TEST_F(FirmwarePackTest, InflatingArchiveStopsAtTheDefaultLimit)
{
    // One byte past the default limit; zeros compress so well that the archive stays under 1 MiB.
    const std::string zeros(FirmwarePack::DefaultMaxPartBytes + 1, '\0');
    const wxString path = Pack("bomb.qfw", {{"bootstrap.hex", "B"}, {"kernel.cof", zeros}});
    ASSERT_LT(wxFileName::GetSize(path), wxULongLong(1024 * 1024));
    FirmwarePack pack;
    WxLogRecorder log;
    EXPECT_FALSE(pack.InitZipRead(path));
    // The kernel buffer exists but holds nothing once the limit is hit.
    EXPECT_EQ(pack.KernelData()->GetLength(), 0);
    EXPECT_EQ(log.Errors().size(), 1u);
}
}
