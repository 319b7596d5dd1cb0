#include "AppSettings.h"
#include "DeviceRelatedUI.h"
#include "FirmwareIds.h"
#include "FirmwareWizard.h"
#include "PackFixture.h"
#include "ProcessGlobals.h"
#include "TestEnv.h"
#include "WxTestUtils.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

// Opens a transfer as a connected instrument would, so that the wizard's
// waiting for the final notice can be driven without one.
struct FirmwareWizardProbe
{
    static void OpenTransfer(FirmwareWizard* wizard) { wizard->OpenTransfer(); }
};

namespace
{
// The innermost modal dialog, or null.
wxDialog* ActiveModalDialog()
{
    for (auto node = wxTopLevelWindows.GetLast(); node; node = node->GetPrevious())
    {
        auto* dialog = dynamic_cast<wxDialog*>(node->GetData());
        if (dialog && dialog->IsModal())
            return dialog;
    }
    return nullptr;
}

// Ends any modal run still going after a while, so a test that leaves a
// dialog open fails instead of hanging.
class ModalGuard : public wxTimer
{
public:
    explicit ModalGuard(int ms = 10000) { Start(ms, wxTIMER_ONE_SHOT); }
    void Notify() override
    {
        fired = true;
        if (wxDialog* dialog = ActiveModalDialog())
            dialog->EndModal(wxID_CANCEL);
    }
    bool fired = false;
};

// A message box as the wizard shows it: its title and text are checked and
// the answer given.
class ExpectBox : public wxExpectModal<wxMessageDialog>
{
public:
    ExpectBox(const wxString& title, const wxString& message, int answer = wxID_OK)
        : wxExpectModal<wxMessageDialog>(answer), m_title(title), m_message(message), m_answer(answer)
    {
    }

protected:
    int OnInvoked(wxMessageDialog* dialog) const override
    {
        EXPECT_EQ(dialog->GetTitle(), m_title);
        EXPECT_EQ(dialog->GetMessage(), m_message);
        return m_answer;
    }

private:
    wxString m_title;
    wxString m_message;
    int m_answer;
};

class FirmwareWizardTest : public testing::Test
{
protected:
    void SetUp() override
    {
        delete wxConfigBase::Set(nullptr);
        wxConfigBase::Set(new wxFileConfig("QuorChartWizardTest", "",
                                           TestEnv::Home() + "/.QuorChartWizardTest"));
        wxConfigBase::Get()->DeleteAll();
        delete app_settings;
        app_settings = new AppSettings;

        m_dir = wxString::FromUTF8(TestEnv::Home().c_str()) + "/wizard-packs";
        wxFileName::Mkdir(m_dir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
        m_goodPack = m_dir + "/good.qfw";
        m_badPack = m_dir + "/bootstrap-only.qfw";
        ASSERT_TRUE(WritePack(m_goodPack, {{"bootstrap.hex", ":00000001FF\n"}, {"kernel.cof", "coff"}}));
        ASSERT_TRUE(WritePack(m_badPack, {{"bootstrap.hex", ":00000001FF\n"}}));

        m_frame = new wxFrame(nullptr, wxID_ANY, "QuorChart");
        m_frame->Show();
        // The real device operations with their idle worker: no instrument
        // is connected, so nothing is ever sent.
        m_ui = std::make_unique<DeviceRelatedUI>(m_frame);
    }
    void TearDown() override
    {
        if (m_wizard)
        {
            if (m_wizard->IsTransferOpen())
                Notice(-2);
            m_wizard->Destroy();
        }
        PumpEvents();
        m_ui.reset();
        m_frame->Destroy();
        PumpEvents();
    }

    FirmwareWizard* MakeWizard()
    {
        m_wizard = new FirmwareWizard(m_ui.get(), nullptr, ID_FIRMWARE_WIZARD, wxDefaultPosition);
        return m_wizard;
    }

    // A notice as the sender queues it, handled now.
    void Notice(int value, const wxString& text = wxEmptyString, long range = -1)
    {
        wxThreadEvent event(wxEVT_THREAD, THREAD_EVENT_FW_PROGRESS);
        event.SetString(text);
        event.SetInt(value);
        event.SetExtraLong(range);
        m_wizard->ProcessWindowEvent(event);
    }

    wxWindow* Win(int id) const { return wxWindow::FindWindowById(id, m_wizard.get()); }
    template <class T>
    T* Ctrl(int id) const
    {
        T* found = dynamic_cast<T*>(Win(id));
        EXPECT_NE(found, nullptr) << "id " << id;
        return found;
    }
    wxTextCtrl* PathField() const { return Ctrl<wxTextCtrl>(ID_PACK_PATH_TEXT); }
    wxTextCtrl* DeviceField() const { return Ctrl<wxTextCtrl>(ID_DEVICE_TEXT); }
    wxGauge* Gauge() const { return Ctrl<wxGauge>(ID_UPDATE_GAUGE); }
    wxStaticText* Status() const
    {
        // The status label is page 6's only empty-or-changing text in its group.
        return m_status;
    }
    bool NextOn() const { return Win(wxID_FORWARD) && Win(wxID_FORWARD)->IsEnabled(); }
    bool BackOn() const { return Win(wxID_BACKWARD) && Win(wxID_BACKWARD)->IsEnabled(); }
    bool CancelOn() const { return Win(wxID_CANCEL) && Win(wxID_CANCEL)->IsEnabled(); }

    // A click as the toolkit sends it; a user cannot click a disabled button.
    void Click(int id)
    {
        auto* button = dynamic_cast<wxButton*>(Win(id));
        ASSERT_NE(button, nullptr) << "id " << id;
        ASSERT_TRUE(button->IsEnabled()) << "id " << id;
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(button);
        button->ProcessWindowEvent(click);
    }

    // Runs the wizard; inside its modal loop the steps run one after another.
    bool RunWithSteps(std::vector<std::function<void()>> steps)
    {
        struct State
        {
            std::vector<std::function<void()>> steps;
            size_t next = 0;
        };
        auto state = std::make_shared<State>();
        state->steps = std::move(steps);
        auto step = std::make_shared<std::function<void()>>();
        std::weak_ptr<std::function<void()>> weakStep = step;
        *step = [state, weakStep] {
            if (state->next >= state->steps.size())
                return;
            state->steps[state->next++]();
            if (state->next < state->steps.size())
                if (auto again = weakStep.lock())
                    wxTheApp->CallAfter(*again);
        };
        ModalGuard guard;
        wxTheApp->CallAfter(*step);
        const bool result = m_wizard->Run();
        EXPECT_FALSE(guard.fired) << "the wizard was left running";
        EXPECT_EQ(state->next, state->steps.size());
        return result;
    }

    // Page 6's status label: the first static text of the update group.
    void FindStatus()
    {
        wxWindow* page6 = Win(ID_FWWIZARDPAGE6);
        ASSERT_NE(page6, nullptr);
        for (wxWindow* child : page6->GetChildren())
        {
            auto* text = dynamic_cast<wxStaticText*>(child);
            if (text && text->GetLabel().empty())
            {
                m_status = text;
                return;
            }
        }
        FAIL() << "no empty status label on page 6";
    }

    wxString m_dir, m_goodPack, m_badPack;
    wxFrame* m_frame = nullptr;
    std::unique_ptr<DeviceRelatedUI> m_ui;
    wxWeakRef<FirmwareWizard> m_wizard;
    wxStaticText* m_status = nullptr;
};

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
        Click(ID_UPDATE_BUTTON);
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
            Click(ID_UPDATE_BUTTON);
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

// Without a connected instrument nothing is queued: Update and Back stay
// off, no transfer opens and Cancel ends the wizard without a question.
TEST_F(FirmwareWizardTest, UpdateWithoutAConnectedDeviceQueuesNothing)
{
    MakeWizard();
    m_wizard->TakeChosenPack(m_goodPack);
    const bool finished = RunWithSteps({
        [&] {
            m_wizard->ShowPage(dynamic_cast<wxWizardPage*>(Win(ID_FWWIZARDPAGE6)));
            Click(ID_UPDATE_BUTTON);
            EXPECT_FALSE(m_wizard->IsTransferOpen());
            EXPECT_FALSE(Ctrl<wxButton>(ID_UPDATE_BUTTON)->IsEnabled());
            EXPECT_FALSE(BackOn());
            Click(wxID_CANCEL);
        },
    });
    EXPECT_FALSE(finished);
    EXPECT_FALSE(m_wizard->IsCancelled());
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
            Click(ID_UPDATE_BUTTON);
            FirmwareWizardProbe::OpenTransfer(m_wizard);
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
        wizard->SendFiles(nullptr);
    });
    worker.join();
    wxTEST_DIALOG(PumpUntil([this] { return !m_wizard; }),
                  ExpectBox("Updater", "Unable to read data from \"\""));
    EXPECT_FALSE(m_wizard);
}
}
