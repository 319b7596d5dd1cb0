#include "BootLoaderWrite.h"
#include "WizardFixture.h"

namespace
{
class FirmwareWizardTest : public FirmwareWizardFixture
{
};
}

TEST_F(FirmwareWizardTest, BuiltWithItsSixChainedPagesSideImageAndTitle)
{
    MakeWizard();
    EXPECT_EQ(m_wizard->GetId(), ID_FIRMWARE_WIZARD);
    EXPECT_EQ(m_wizard->GetTitle(), "Quor V Firmware Updater");
    EXPECT_TRUE(m_wizard->GetBitmap().IsOk());
    EXPECT_TRUE(m_wizard->HasFlag(wxRESIZE_BORDER));
    EXPECT_TRUE(m_wizard->GetExtraStyle() & wxWS_EX_BLOCK_EVENTS);

    std::vector<wxWizardPage*> pages;
    for (int id = ID_FWWIZARDPAGE1; id <= ID_FWWIZARDPAGE6; ++id)
    {
        auto* page = dynamic_cast<wxWizardPage*>(Win(id));
        ASSERT_NE(page, nullptr) << id;
        EXPECT_EQ(page->GetParent(), m_wizard.get());
        pages.push_back(page);
    }
    for (size_t i = 0; i < pages.size(); ++i)
    {
        EXPECT_EQ(pages[i]->GetPrev(), i > 0 ? pages[i - 1] : nullptr);
        EXPECT_EQ(pages[i]->GetNext(), i + 1 < pages.size() ? pages[i + 1] : nullptr);
    }
    EXPECT_EQ(Gauge()->GetRange(), 100);
    EXPECT_EQ(Gauge()->GetValue(), 0);
    EXPECT_FALSE(m_wizard->IsUpdating());
    EXPECT_FALSE(m_wizard->IsCancelled());
    EXPECT_FALSE(m_wizard->IsTransferOpen());
}

// The user's way through the pages: Next follows what each page needs.
TEST_F(FirmwareWizardTest, WalkingThePagesSetsNextAndBackPerPage)
{
    MakeWizard();
    auto shown = [this] { return m_wizard->GetCurrentPage() ? m_wizard->GetCurrentPage()->GetId() : -1; };
    const bool finished = RunWithSteps({
        [&] {
            EXPECT_EQ(shown(), ID_FWWIZARDPAGE1);
            EXPECT_TRUE(NextOn());
            EXPECT_FALSE(BackOn());
            Click(wxID_FORWARD);
        },
        [&] {
            EXPECT_EQ(shown(), ID_FWWIZARDPAGE2);
            EXPECT_TRUE(BackOn());
            Click(wxID_FORWARD);
        },
        [&] {
            EXPECT_EQ(shown(), ID_FWWIZARDPAGE3);
            Click(wxID_FORWARD);
        },
        [&] {
            // No pack yet: the empty field is not read and Next is off.
            EXPECT_EQ(shown(), ID_FWWIZARDPAGE4);
            EXPECT_TRUE(PathField()->GetValue().empty());
            EXPECT_FALSE(NextOn());
            PathField()->SetValue(m_badPack);
            EXPECT_FALSE(NextOn());
            PathField()->SetValue(m_goodPack);
            EXPECT_TRUE(NextOn());
            // Typing a path does not remember it.
            EXPECT_TRUE(app_settings->GetCodePack().empty());
            Click(wxID_FORWARD);
        },
        [&] {
            EXPECT_EQ(shown(), ID_FWWIZARDPAGE5);
            EXPECT_FALSE(NextOn());
            // Typing into the device field leaves Next as it is...
            DeviceField()->SetValue("QuorV-1234");
            EXPECT_FALSE(NextOn());
            Click(wxID_BACKWARD);
        },
        [&] {
            // ... the pack in the field is read again on the way back ...
            EXPECT_EQ(shown(), ID_FWWIZARDPAGE4);
            EXPECT_TRUE(NextOn());
            Click(wxID_FORWARD);
        },
        [&] {
            // ... and a device name found on arrival switches Next on.
            EXPECT_EQ(shown(), ID_FWWIZARDPAGE5);
            EXPECT_TRUE(NextOn());
            Click(wxID_FORWARD);
        },
        [&] {
            EXPECT_EQ(shown(), ID_FWWIZARDPAGE6);
            EXPECT_FALSE(NextOn());
            EXPECT_TRUE(Win(wxID_FORWARD)->GetLabel().Contains("Finish"));
            EXPECT_TRUE(BackOn());
            EXPECT_TRUE(Ctrl<wxButton>(ID_UPDATE_BUTTON)->IsEnabled());
            // Before an update Cancel ends the wizard without a question.
            Click(wxID_CANCEL);
        },
    });
    EXPECT_FALSE(finished);
}

TEST_F(FirmwareWizardTest, PackChosenByPathIsReadAndRemembered)
{
    MakeWizard();
    m_wizard->ShowPage(dynamic_cast<wxWizardPage*>(Win(ID_FWWIZARDPAGE4)));

    m_wizard->TakeChosenPack(m_goodPack);
    EXPECT_EQ(PathField()->GetValue(), m_goodPack);
    EXPECT_EQ(m_wizard->GetPackPath(), m_goodPack);
    EXPECT_TRUE(m_wizard->GetPack().IsUsable());
    EXPECT_TRUE(NextOn());
    EXPECT_EQ(app_settings->GetCodePack(), m_goodPack);

    // A chosen pack that does not read as usable changes nothing stored.
    m_wizard->TakeChosenPack(m_badPack);
    EXPECT_EQ(PathField()->GetValue(), m_badPack);
    EXPECT_FALSE(NextOn());
    EXPECT_EQ(app_settings->GetCodePack(), m_goodPack);

    // Editing the field to another file disables Next at once.
    m_wizard->TakeChosenPack(m_goodPack);
    PathField()->SetValue(m_dir + "/missing.qfw");
    EXPECT_FALSE(NextOn());

    // A cancelled dialog empties the field and Next goes off; "Code Pack" stays.
    m_wizard->TakeChosenPack(m_goodPack);
    m_wizard->TakeChosenPack(wxEmptyString);
    EXPECT_TRUE(PathField()->GetValue().empty());
    EXPECT_FALSE(NextOn());
    EXPECT_EQ(app_settings->GetCodePack(), m_goodPack);
}

// The file dialog itself (GTK gives no path from a dialog that was never
// shown, so the chosen path is driven through TakeChosenPack above).
class ExpectPackDialog : public wxExpectModalBase<wxFileDialog>
{
protected:
    int OnInvoked(wxFileDialog* dialog) const override
    {
        EXPECT_EQ(dialog->GetMessage(), "Open Quor Firmware file");
        EXPECT_EQ(dialog->GetWildcard(), "Quor Firmware Files (*.qfw)|*.qfw|All Files (*.*)|*.*");
        EXPECT_TRUE(dialog->HasFlag(wxFD_OPEN));
        EXPECT_TRUE(dialog->HasFlag(wxFD_FILE_MUST_EXIST));
        return wxID_CANCEL;
    }
};

TEST_F(FirmwareWizardTest, BrowseCancelledEmptiesTheFieldAndKeepsTheStoredPack)
{
    MakeWizard();
    m_wizard->TakeChosenPack(m_goodPack);
    ASSERT_TRUE(NextOn());
    wxTEST_DIALOG(Click(ID_BROWSE_BUTTON), ExpectPackDialog());
    EXPECT_TRUE(PathField()->GetValue().empty());
    EXPECT_TRUE(m_wizard->GetPackPath().empty());
    EXPECT_FALSE(NextOn());
    EXPECT_EQ(app_settings->GetCodePack(), m_goodPack);
}

// A remembered pack is read while the wizard is built; when it no longer
// reads as usable the intro pages still let the user go on.
TEST_F(FirmwareWizardTest, RememberedPackIsReadOnConstruction)
{
    struct Case
    {
        const char* name;
        bool good;
    };
    for (const Case c : {Case{"good", true}, Case{"unusable", false}})
    {
        SCOPED_TRACE(c.name);
        app_settings->SetCodePack(c.good ? m_goodPack : m_badPack);
        MakeWizard();
        EXPECT_EQ(PathField()->GetValue(), c.good ? m_goodPack : m_badPack);
        EXPECT_EQ(m_wizard->GetPack().IsUsable(), c.good);
        const bool finished = RunWithSteps({
            [&] {
                EXPECT_TRUE(NextOn());
                Click(wxID_FORWARD);
            },
            [&] {
                EXPECT_TRUE(NextOn());
                Click(wxID_FORWARD);
            },
            [&] {
                EXPECT_TRUE(NextOn());
                Click(wxID_FORWARD);
            },
            [&] {
                EXPECT_EQ(NextOn(), c.good);
                Click(wxID_CANCEL);
            },
        });
        EXPECT_FALSE(finished);
        m_wizard->Destroy();
        PumpEvents();
        EXPECT_FALSE(m_wizard);
    }
}

TEST_F(FirmwareWizardTest, ProgressMovesTheGaugeAndTheStatus)
{
    MakeWizard();
    FindStatus();
    ASSERT_NE(Status(), nullptr);

    Notice(0, "Updater Boot Strap", 40);
    EXPECT_EQ(Gauge()->GetRange(), 40);
    EXPECT_EQ(Gauge()->GetValue(), 0);
    EXPECT_EQ(Status()->GetLabel(), "Updater Boot Strap");

    // "..." moves the gauge only; a range of -1 keeps the gauge's range.
    Notice(12, "...", -1);
    EXPECT_EQ(Gauge()->GetRange(), 40);
    EXPECT_EQ(Gauge()->GetValue(), 12);
    EXPECT_EQ(Status()->GetLabel(), "Updater Boot Strap");

    Notice(0, "Kernel", 100);
    EXPECT_EQ(Status()->GetLabel(), "Kernel");
    EXPECT_EQ(Gauge()->GetRange(), 100);

    // An error notice is a box with its own title; gauge and status stay.
    Notice(30, "...", -1);
    wxTEST_DIALOG(Notice(-1, "Attention!\nThe end address 1000001 exceeds the Flash Prom"),
                  ExpectBox("Attention!", "The end address 1000001 exceeds the Flash Prom"));
    EXPECT_EQ(Gauge()->GetValue(), 30);
    EXPECT_EQ(Status()->GetLabel(), "Kernel");
}

TEST_F(FirmwareWizardTest, DoneEndsTheUpdateWithItsBox)
{
    struct Case
    {
        bool cancelled;
        const char* box;
    };
    for (const Case c : {Case{false, "Firmware update complete. Powering off device."},
                         Case{true, "Firmware update cancelled. Powering off device."}})
    {
        SCOPED_TRACE(c.box);
        MakeWizard();
        FindStatus();
        m_wizard->TakeChosenPack(m_goodPack);
        m_wizard->ShowPage(dynamic_cast<wxWizardPage*>(Win(ID_FWWIZARDPAGE6)));
        DeviceField()->SetValue("QuorV-1234");
        FirmwareWizardProbe::StartUpdate(m_wizard);
        EXPECT_TRUE(m_wizard->IsUpdating());
        Notice(0, "Kernel", 100);
        Notice(60, "...", -1);
        if (c.cancelled)
            wxTEST_DIALOG(Click(wxID_CANCEL), ExpectBox("Cancel Update",
                                                        "Are you sure you want to cancel?\nIt could "
                                                        "leave the device in an unusable state.\n",
                                                        wxID_YES));
        EXPECT_EQ(m_wizard->IsCancelled(), c.cancelled);

        wxTEST_DIALOG(Notice(0, "DONE", 100), ExpectBox("Updater", c.box));
        EXPECT_EQ(Gauge()->GetValue(), 0);
        EXPECT_FALSE(Gauge()->IsEnabled());
        EXPECT_TRUE(Status()->GetLabel().empty());
        EXPECT_TRUE(DeviceField()->GetValue().empty());
        EXPECT_FALSE(m_wizard->IsUpdating());
        EXPECT_TRUE(NextOn());
        EXPECT_FALSE(BackOn());
        EXPECT_FALSE(CancelOn());
        Notice(-2);
        m_wizard->Destroy();
        PumpEvents();
        EXPECT_FALSE(m_wizard);
    }
}

TEST_F(FirmwareWizardTest, CancelDuringAnUpdateAsksAndNoKeepsItRunning)
{
    MakeWizard();
    FindStatus();
    m_wizard->TakeChosenPack(m_goodPack);
    const wxString question = "Are you sure you want to cancel?\nIt could leave the device in an unusable state.\n";
    const bool finished = RunWithSteps({
        [&] {
            m_wizard->ShowPage(dynamic_cast<wxWizardPage*>(Win(ID_FWWIZARDPAGE6)));
            FirmwareWizardProbe::StartUpdate(m_wizard);
            EXPECT_FALSE(Ctrl<wxButton>(ID_UPDATE_BUTTON)->IsEnabled());
            EXPECT_FALSE(BackOn());
            EXPECT_FALSE(NextOn());
            Notice(0, "Updater Boot Strap", 10);
            wxTEST_DIALOG(Click(wxID_CANCEL), ExpectBox("Cancel Update", question, wxID_NO));
        },
        [&] {
            EXPECT_TRUE(m_wizard->IsModal());
            EXPECT_FALSE(m_wizard->IsCancelled());
            EXPECT_TRUE(m_wizard->IsUpdating());
            // A failed transfer keeps its last stage text; Yes ends the wizard.
            Notice(-2);
            EXPECT_EQ(Status()->GetLabel(), "Updater Boot Strap");
            wxTEST_DIALOG(Click(wxID_CANCEL), ExpectBox("Cancel Update", question, wxID_YES));
        },
    });
    EXPECT_FALSE(finished);
    EXPECT_TRUE(m_wizard->IsCancelled());
}

// Escape acts as the Cancel button, also while an update runs. The key goes
// to the window with the keyboard focus, on to the wizard's key hook: Update,
// which had the focus when it was clicked, is off by then, so the focus must
// have gone to a button that is still on.
TEST_F(FirmwareWizardTest, EscapeDuringAnUpdateAsksAsCancelDoes)
{
    MakeWizard();
    m_wizard->TakeChosenPack(m_goodPack);
    const wxString question = "Are you sure you want to cancel?\nIt could leave the device in an unusable state.\n";
    const auto pressEscape = [this] {
        wxWindow* focus = wxWindow::FindFocus();
        ASSERT_NE(focus, nullptr) << "no window has the keyboard focus: the key reaches nothing";
        EXPECT_EQ(wxGetTopLevelParent(focus), m_wizard.get());
        EXPECT_TRUE(focus->IsEnabled());
        wxKeyEvent key(wxEVT_CHAR_HOOK);
        key.m_keyCode = WXK_ESCAPE;
        key.SetEventObject(focus);
        focus->ProcessWindowEvent(key);
    };
    const bool finished = RunWithSteps({
        [&] {
            m_wizard->ShowPage(dynamic_cast<wxWizardPage*>(Win(ID_FWWIZARDPAGE6)));
            Ctrl<wxButton>(ID_UPDATE_BUTTON)->SetFocus();   // as the click leaves it
            FirmwareWizardProbe::StartUpdate(m_wizard);
            Notice(0, "Updater Boot Strap", 10);
            wxTEST_DIALOG(pressEscape(), ExpectBox("Cancel Update", question, wxID_NO));
        },
        [&] {
            EXPECT_TRUE(m_wizard->IsModal());
            EXPECT_FALSE(m_wizard->IsCancelled());
            wxTEST_DIALOG(pressEscape(), ExpectBox("Cancel Update", question, wxID_YES));
        },
    });
    EXPECT_FALSE(finished);
    EXPECT_TRUE(m_wizard->IsCancelled());
}

// Update without a connected instrument (a name typed into the device
// field) queues nothing: a box says so, and the page stays usable.
TEST_F(FirmwareWizardTest, UpdateWithoutAConnectedDeviceSaysSoAndKeepsThePage)
{
    MakeWizard();
    m_wizard->TakeChosenPack(m_goodPack);
    const bool finished = RunWithSteps({
        [&] {
            m_wizard->ShowPage(dynamic_cast<wxWizardPage*>(Win(ID_FWWIZARDPAGE6)));
            DeviceField()->SetValue("QuorV-1234");
            wxTEST_DIALOG(Click(ID_UPDATE_BUTTON), ExpectNotConnected());
            EXPECT_FALSE(m_wizard->IsTransferOpen());
            EXPECT_FALSE(m_wizard->IsUpdating());
            EXPECT_TRUE(Ctrl<wxButton>(ID_UPDATE_BUTTON)->IsEnabled());
            EXPECT_TRUE(BackOn());
            EXPECT_TRUE(DeviceField()->GetValue().empty());
            // Back to the connection page, whose Next waits for a connect.
            Click(wxID_BACKWARD);
        },
        [&] {
            EXPECT_EQ(m_wizard->GetCurrentPage()->GetId(), ID_FWWIZARDPAGE5);
            EXPECT_FALSE(NextOn());
            Click(wxID_CANCEL);
        },
    });
    EXPECT_FALSE(finished);
    EXPECT_FALSE(m_wizard->IsCancelled());
}

// A pack that cannot be used is refused on its page with the reason.
TEST_F(FirmwareWizardTest, UnusablePackShowsWhyOnItsPage)
{
    const wxString damaged = m_dir + "/damaged.qfw";
    ASSERT_TRUE(WritePack(damaged, {{"bootstrap.hex", Bootstrap()}, {"kernel.cof", ""}}));
    const std::string kernel = MakeCoff({{10, 0x20}}).file;
    const wxString lateRecord = m_dir + "/late-record.qfw";
    ASSERT_TRUE(WritePack(lateRecord,
                          {{"bootstrap.hex", "S9030000FC\nS1130000285F245F2212226A000424290008237C2A\nS9030000FC\n"},
                           {"kernel.cof", kernel}}));
    const wxString nothingToLoad = m_dir + "/nothing-to-load.qfw";
    ASSERT_TRUE(WritePack(nothingToLoad, {{"bootstrap.hex", "S9030000FC"}, {"kernel.cof", kernel}}));
    MakeWizard();
    const wxStaticText* reason = dynamic_cast<FWWizardPage4*>(Win(ID_FWWIZARDPAGE4))->GetPackProblemText();
    ASSERT_NE(reason, nullptr);
    // The label wraps long reasons onto several lines.
    auto shown = [reason] {
        wxString text = reason->GetLabel();
        text.Replace("\n", " ");
        return text;
    };
    const bool finished = RunWithSteps({
        [&] {
            m_wizard->ShowPage(dynamic_cast<wxWizardPage*>(Win(ID_FWWIZARDPAGE4)));
            PathField()->SetValue(damaged);
            EXPECT_FALSE(NextOn());
            EXPECT_EQ(shown(), "\"kernel.cof\" is empty");
            EXPECT_TRUE(reason->IsShown());
            PathField()->SetValue(m_badPack);
            EXPECT_EQ(shown(), "The pack holds no boot loader, kernel or resources image");
            PathField()->SetValue(lateRecord);
            EXPECT_FALSE(NextOn());
            EXPECT_EQ(shown(), "Line 2 of \"bootstrap.hex\" comes after the termination record on line 1, where "
                               "the boot loader starts the boot strap");
            PathField()->SetValue(nothingToLoad);
            EXPECT_FALSE(NextOn());
            EXPECT_EQ(shown(), "\"bootstrap.hex\" holds no data record (S1, S2 or S3): the boot loader would "
                               "have nothing to load");
            PathField()->SetValue(m_goodPack);
            EXPECT_TRUE(NextOn());
            EXPECT_EQ(shown(), "");
            PathField()->SetValue(wxEmptyString);
            EXPECT_EQ(shown(), "");
            Click(wxID_CANCEL);
        },
    });
    EXPECT_FALSE(finished);
}

// A queued transfer holds the wizard: Cancel asks even before the first
// report, and Destroy waits for the worker's final notice.
TEST_F(FirmwareWizardTest, AnOpenTransferKeepsTheWizardUntilTheFinalNotice)
{
    MakeWizard();
    m_wizard->TakeChosenPack(m_goodPack);
    const wxString question = "Are you sure you want to cancel?\nIt could leave the device in an unusable state.\n";
    const bool finished = RunWithSteps({
        [&] {
            m_wizard->ShowPage(dynamic_cast<wxWizardPage*>(Win(ID_FWWIZARDPAGE6)));
            FirmwareWizardProbe::StartUpdate(m_wizard);
            wxTEST_DIALOG(Click(wxID_CANCEL), ExpectBox("Cancel Update", question, wxID_YES));
        },
    });
    EXPECT_FALSE(finished);
    EXPECT_TRUE(m_wizard->IsCancelled());

    m_wizard->Destroy();
    PumpEvents();
    ASSERT_TRUE(m_wizard) << "destroyed while the worker still uses it";
    EXPECT_FALSE(m_wizard->IsShown());

    // Notices after the run still reach it; then the worker's end lets it go.
    FirmwareWizard* wizard = m_wizard;
    std::thread worker([wizard] {
        wxThreadEvent* error = new wxThreadEvent(wxEVT_THREAD, THREAD_EVENT_FW_PROGRESS);
        error->SetString("Updater\nUnable to read data from \"\"");
        error->SetInt(-1);
        error->SetExtraLong(-1);
        wxQueueEvent(wizard, error);
        BootLoaderWrite bootLoader;
        wizard->SendFiles(nullptr, bootLoader);
    });
    worker.join();
    wxTEST_DIALOG(PumpUntil([this] { return !m_wizard; }),
                  ExpectBox("Updater", "Unable to read data from \"\""));
    EXPECT_FALSE(m_wizard);
}
