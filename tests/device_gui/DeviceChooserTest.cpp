/*
 * Tests the device chooser that DoUserDeviceSelection shows. Each test opens the device operations
 * object on a shown frame and runs the selection modally. It drives the dialog from inside the
 * modal loop through Choose, then checks the returned code: the chosen index,
 * DEVICE_CHOICE_CANCELLED or DEVICE_CHOICE_SCAN_AGAIN. The fixture's two devices let the list
 * tests tell descriptions from names and confirm that non-ASCII text reaches the list box.
 */
#include "DeviceList.h"
#include "DeviceRelatedUI.h"
#include "DeviceUIOnFrame.h"
#include "ModalDriver.h"
#include "WxTestUtils.h"

#include <gtest/gtest.h>

#include <wx/listbox.h>

#include <memory>

namespace
{
// Two confirmed devices. The serial one's description differs from its name, so the list must be
// showing descriptions. The Bluetooth one's name and description are the same UTF-8 text.
DeviceList two_devices()
{
    DeviceList list;
    DeviceInfo serial(DEVICE_TYPE_SERIAL, DEVICE_STATUS_CONFIRMED);
    serial.m_name = "/dev/ttyUSB0";
    serial.m_derivedId = "QuorV-0017";
    serial.m_description = "QuorV-0017 on /dev/ttyUSB0";
    list.Add(serial);
    DeviceInfo bluetooth(DEVICE_TYPE_BLUETOOTH, DEVICE_STATUS_CONFIRMED);
    bluetooth.m_name = bluetooth.m_description = "Quor V \xC2\xB5 lab";   // beyond ASCII
    list.Add(bluetooth);
    return list;
}

class DeviceChooserTest : public testing::Test
{
protected:
    void SetUp() override
    {
        OpenDeviceUI(frame, ui);
    }
    void TearDown() override
    {
        CloseDeviceUI(frame, ui);
    }

    // Runs the selection on the fixture's list. The action gets the dialog once it is modal and
    // must close it; otherwise the guard ends it with GUARD_END_CODE after the default 10000 ms.
    // The returned value is DoUserDeviceSelection's code.
    int Choose(const std::function<void(wxDialog*)>& action)
    {
        return RunModalDriven([&] { return ui->DoUserDeviceSelection(list); }, action);
    }
    static wxListBox* List(wxDialog* dialog)
    {
        // Null if the dialog holds no list box under ID_DEVICE_CHOOSER_LIST, so callers check it
        // before use.
        return dynamic_cast<wxListBox*>(dialog->FindWindow(ID_DEVICE_CHOOSER_LIST));
    }

    wxFrame* frame = nullptr;
    std::unique_ptr<DeviceRelatedUI> ui;
    DeviceList list = two_devices();
};
}

TEST_F(DeviceChooserTest, AnEmptyListShowsNothing)
{
    DeviceList empty;
    bool shown = false;
    // This is queued before the call. Had a modal dialog started, the check would run inside its
    // loop. With none, it runs only at PumpEvents, after the call has returned.
    wxTheApp->CallAfter([&] { shown = ActiveModalDialog() != nullptr; });
    EXPECT_EQ(ui->DoUserDeviceSelection(empty), DEVICE_CHOICE_CANCELLED);
    PumpEvents();
    EXPECT_FALSE(shown);
}

TEST_F(DeviceChooserTest, ListsTheDescriptionsWithTheFirstSelected)
{
    wxArrayString entries;
    wxString title;
    // Starts at a value GetSelection never reports, so a missing list box also fails the selection
    // check.
    int selection = -5;
    bool focused = false;
    int code = Choose([&](wxDialog* dialog) {
        title = dialog->GetTitle();
        if (wxListBox* box = List(dialog))
        {
            entries = box->GetStrings();
            selection = box->GetSelection();
            focused = wxWindow::FindFocus() == box;
        }
        ClickButton(dialog, wxID_OK);
    });
    // OK on the preselected first entry returns its index, 0.
    EXPECT_EQ(code, 0);
    EXPECT_EQ(title, "Select Quor V Device");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], "QuorV-0017 on /dev/ttyUSB0");
    EXPECT_EQ(entries[1], wxString::FromUTF8("Quor V \xC2\xB5 lab"));
    EXPECT_EQ(selection, 0);
    EXPECT_TRUE(focused);
}

TEST_F(DeviceChooserTest, DoubleClickChoosesTheEntry)
{
    int code = Choose([&](wxDialog* dialog) {
        wxListBox* box = List(dialog);
        ASSERT_TRUE(box);
        box->SetSelection(1);
        // Built as the list box sends it, with the entry's index in the event's int. The dialog
        // must end on this alone, without OK, returning index 1.
        wxCommandEvent click(wxEVT_LISTBOX_DCLICK, ID_DEVICE_CHOOSER_LIST);
        click.SetEventObject(box);
        click.SetInt(1);
        box->ProcessWindowEvent(click);
    });
    EXPECT_EQ(code, 1);
}

TEST_F(DeviceChooserTest, RefreshAsksForANewScan)
{
    wxString label;
    int code = Choose([&](wxDialog* dialog) {
        if (wxWindow* refresh = dialog->FindWindow(wxID_REFRESH))
            label = refresh->GetLabel();
        ClickButton(dialog, wxID_REFRESH);
    });
    EXPECT_EQ(code, DEVICE_CHOICE_SCAN_AGAIN);
    EXPECT_FALSE(label.empty());   // the toolkit's stock label
    // The scan-again result also leaves no modal dialog behind.
    EXPECT_EQ(ActiveModalDialog(), nullptr);
}

TEST_F(DeviceChooserTest, CancelEscapeAndTheCloseBoxCancel)
{
    // Each way of leaving runs a fresh dialog. The streamed number names which way failed.
    for (Leave how : {Leave::CancelButton, Leave::Escape, Leave::CloseBox})
        EXPECT_EQ(Choose([&](wxDialog* dialog) { LeaveDialog(dialog, how); }), DEVICE_CHOICE_CANCELLED)
            << static_cast<int>(how);
}

TEST_F(DeviceChooserTest, TheListTakesTheExtraHeight)
{
    int grown = 0;
    bool resizable = false;
    Choose([&](wxDialog* dialog) {
        resizable = dialog->HasFlag(wxRESIZE_BORDER);
        wxListBox* box = List(dialog);
        int before = box->GetSize().GetHeight();
        // Grows the dialog by 120 pixels in height only. After Layout, the list box must take all
        // of it, so its height gain is exactly 120.
        dialog->SetSize(dialog->GetSize() + wxSize(0, 120));
        dialog->Layout();
        grown = box->GetSize().GetHeight() - before;
        ClickButton(dialog, wxID_CANCEL);
    });
    EXPECT_TRUE(resizable);
    EXPECT_EQ(grown, 120);
}
