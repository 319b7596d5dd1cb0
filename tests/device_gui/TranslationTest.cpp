// Every text the device code puts in front of the user goes through the
// translation catalogue, and the extraction a translator runs finds it:
// under a pseudo-translation made from the sources every such text carries
// the marker. Names (of the instrument, of a file, of a test) stay as they are.
#include "DataFileWriter.h"
#include "DeviceComm.h"
#include "DeviceCommImpl_Serial.h"
#include "DeviceRelatedUI.h"
#include "DeviceUIOnFrame.h"
#include "FakeOwner.h"
#include "ModalDriver.h"
#include "ProtocolFixture.h"
#include "PseudoTranslation.h"
#include "ScopedWriterSeam.h"
#include "UnsavedTestsDialog.h"
#include "UploadDialog.h"
#include "UploadLocation.h"
#include "WxLogRecorder.h"
#include "WxTestUtils.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
const char* const kHeaders[] = {
    "Test 11, Jan 5 10:11:12 2013, um=55um, uA=21.5, m1=40, m2=800, mvi=0, xm=34, vo=40.0,",
    "Test 12, Feb 6 11:12:13 2013, um=55um, uA=21.5, m1=40, m2=800, mvi=0, xm=34, vo=40.0,",
};

class DeviceTranslation : public ProtocolFixture
{
protected:
    void SetUp() override
    {
        ProtocolFixture::SetUp();
        if (!PseudoTranslation::ToolsAvailable())
            GTEST_SKIP() << "the gettext tools are not installed";
        m_pseudo = std::make_unique<PseudoTranslation>("data device");
        ASSERT_TRUE(m_pseudo->Ready());
    }
    void TearDown() override
    {
        CloseDeviceUI(m_frame, m_ui);
        m_pseudo.reset();
        ProtocolFixture::TearDown();
    }

    // A request of the device operations object whose progress dialog runs
    // for real until the worker ends it.
    static bool Run(const std::function<bool()>& request)
    {
        return RunModalDriven([&] { return request() ? 1 : 0; }, [](wxDialog*) {}, 30000) == 1;
    }

    std::unique_ptr<PseudoTranslation> m_pseudo;
    wxFrame* m_frame = nullptr;
    std::unique_ptr<DeviceRelatedUI> m_ui;
};
}

TEST_F(DeviceTranslation, WhyATestWasNotSavedIsTranslated)
{
    // Through the whole upload: the box that names the test not saved.
    sim.SetMemory(MemoryImage::Address(0), MemoryImage::Directory(4, 5, 1, {0, 1}));
    for (unsigned slot = 0; slot < 2; ++slot)
        sim.SetMemory(MemoryImage::Address(1 + slot * 5), MemoryImage::Record(kHeaders[slot], 100 * slot));
    OpenDeviceUI(m_frame, m_ui);
    ASSERT_TRUE(Run([this] { return m_ui->SelectDevice(false, false); }));
    ASSERT_TRUE(Run([this] { return m_ui->ConnectToSelectedDevice(false); }));
    // The data folder goes after it was confirmed.
    BoxCatcher boxes([this](wxDialog* dialog) {
        if (!dynamic_cast<UploadLocation*>(dialog))
            return static_cast<int>(wxID_NONE);
        wxFileName::Rmdir(workspace, wxPATH_RMDIR_RECURSIVE);
        return static_cast<int>(wxID_OK);
    });
    EXPECT_FALSE(Run([this] { return m_ui->FetchAllFiles(); }));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(Marked(boxes.boxes[0])) << boxes.boxes[0];
    EXPECT_TRUE(boxes.boxes[0].EndsWith("\nTest 12, Feb 6 11:12:13 2013: [xx]cannot write \"QuorV-89AB - 2013-02-06 - "
                                        "Test  12.csv\": No such file or directory"))
        << boxes.boxes[0];
    const UnsavedTestsDialog list(m_frame, {"Test 12, Feb 6 11:12:13 2013: no reason"});
    EXPECT_TRUE(Marked(list.GetTitle())) << list.GetTitle();
    EXPECT_TRUE(Marked(list.GetMessage())) << list.GetMessage();
    ASSERT_TRUE(wxMkdir(workspace));

    // The writer's reason when a folder stands where a file is to replace it.
    ASSERT_TRUE(HistogramBlockToText(sim.Memory(MemoryImage::Address(1), 5 * 512)));
    ASSERT_TRUE(wxMkdir(workspace + "/folder.csv"));
    std::string folderWhy;
    EXPECT_FALSE(save_buffer_to_file((workspace + "/folder.csv").ToStdString(), &folderWhy));
    EXPECT_EQ(folderWhy, "[xx]a folder of that name is in the way");

    // The writer's reason when the data folder's file system can give no
    // file its name without the risk of replacing another.
    {
        const ScopedWriterSeam neither(FileSystemThatCannotNameSafely());
        std::string unsafeWhy;
        EXPECT_EQ(save_buffer_to_new_file((workspace + "/unsafe.csv").ToStdString(), &unsafeWhy),
                  NewFileWrite::Failed);
        EXPECT_EQ(unsafeWhy, "[xx]the data folder's file system cannot give a file its name without the risk of "
                             "replacing another; choose a folder on another disk");
    }

    // The writer's other reason: a test that was never converted.
    ASSERT_FALSE(HistogramBlockToText(std::string(100, '\0')));
    std::string why;
    EXPECT_FALSE(save_buffer_to_file((workspace + "/never converted.csv").ToStdString(), &why));
    EXPECT_EQ(why, "[xx]nothing to write");
}

TEST_F(DeviceTranslation, ErrorsTheDeviceCodeReportsAreTranslated)
{
    WxLogRecorder log;

    // A connect without a chosen device, asked on the GUI thread and, while
    // the worker idles, on the worker's side.
    MakeProtocol();
    EXPECT_FALSE(protocol->ConnectToSelectedDevice(false));
    EXPECT_FALSE(protocol->EstablishSelectedConnection(false));

    // The link: a device of a type that no transport takes, and an open
    // over an open connection.
    FakeOwner owner;
    DeviceComm link(&owner, DeviceComm::Only<DeviceCommImpl_Serial>());
    link.SetClock(&clock);
    DeviceInfo unknown(3, DEVICE_STATUS_CANDIDATE);
    EXPECT_FALSE(link.OpenDevice(unknown));
    DeviceInfo port(DEVICE_TYPE_SERIAL, DEVICE_STATUS_CANDIDATE);
    port.m_name = sim.Path();
    port.m_address = sim.Path();
    ASSERT_TRUE(link.OpenDevice(port));
    ASSERT_TRUE(link.OpenDevice(port));
    link.CloseDevice(true);

    // The progress dialog run again while it runs.
    m_frame = new wxFrame(nullptr, wxID_ANY, "QuorChart");
    m_frame->Show();
    UploadDialog* dialog = new UploadDialog(m_frame);
    RunModalDriven([&] { return dialog->ShowModal(); },
                   [&](wxDialog*) {
                       wxTheApp->CallAfter([&] { dialog->Done(wxID_OK); });
                       dialog->ShowModal();
                   });
    dialog->Destroy();

    const std::vector<wxString> errors = log.Errors();
    EXPECT_EQ(errors.size(), 5u);
    for (const wxString& error : errors)
        EXPECT_TRUE(Marked(error)) << error;
}
