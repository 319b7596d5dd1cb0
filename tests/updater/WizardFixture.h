#pragma once

// The firmware wizard as the user meets it: a real wizard on the real
// device operations object, run modally under Xvfb, with steps that run
// inside its modal loop, expected boxes and a guard that ends a run that
// would hang.

#include "AppSettings.h"
#include "DeviceRelatedUI.h"
#include "FirmwareIds.h"
#include "FWWizardPage4.h"
#include "FirmwareWizard.h"
#include "ModalDriver.h"
#include "PackFixture.h"
#include "ProcessGlobals.h"
#include "TestEnv.h"
#include "TestSettingsStore.h"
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

// Starts an update as Update does when an instrument is connected, so that
// the wizard's handling of the notices can be driven without one.
struct FirmwareWizardProbe
{
    static void StartUpdate(FirmwareWizard* wizard)
    {
        wizard->BeginUpdate();
        wizard->OpenTransfer();
    }
    // The sender's waits, shortened where a test waits them out.
    static void SetTiming(FirmwareWizard* wizard, const FirmwareSender::Timing& timing)
    {
        wizard->m_sender.SetTiming(timing);
    }
    // The boot loader as the wizard's device operations keep it.
    static const BootLoaderWrite& BootLoader(FirmwareWizard* wizard) { return wizard->m_deviceUI->GetBootLoader(); }
};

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
    // With parent, the box must also belong to it.
    ExpectBox(const wxString& title, const wxString& message, int answer = wxID_OK, wxWindow* parent = nullptr)
        : wxExpectModal<wxMessageDialog>(answer), m_title(title), m_message(message), m_answer(answer),
          m_parent(parent)
    {
    }

protected:
    int OnInvoked(wxMessageDialog* dialog) const override
    {
        EXPECT_EQ(dialog->GetTitle(), m_title);
        EXPECT_EQ(dialog->GetMessage(), m_message);
        if (m_parent)
        {
            EXPECT_EQ(dialog->GetParent(), m_parent);
        }
        return m_answer;
    }

private:
    wxString m_title;
    wxString m_message;
    int m_answer;
    wxWindow* m_parent;
};

// The box that says Update found no connected instrument.
class ExpectNotConnected : public ExpectBox
{
public:
    ExpectNotConnected()
        : ExpectBox("Update Error", "No device is connected.  Please go back to the previous page and connect "
                                    "to the device in firmware update mode.")
    {
    }
};

class FirmwareWizardFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        m_settings.Open("QuorChartWizardTest");

        m_dir = wxString::FromUTF8(TestEnv::Home().c_str()) + "/wizard-packs";
        wxFileName::Mkdir(m_dir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
        m_goodPack = m_dir + "/good.qfw";
        m_badPack = m_dir + "/bootstrap-only.qfw";
        ASSERT_TRUE(WritePack(m_goodPack, SmallPack()));
        ASSERT_TRUE(WritePack(m_badPack, {{"bootstrap.hex", Bootstrap()}}));

        m_frame = new wxFrame(nullptr, wxID_ANY, "QuorChart");
        m_frame->Show();
    }
    void TearDown() override
    {
        // The worker goes first, so that no notice comes after this.
        m_ui.reset();
        PumpEvents();
        if (m_wizard)
        {
            if (m_wizard->IsTransferOpen())
                Notice(-2);
            m_wizard->Destroy();
        }
        PumpEvents();
        m_frame->Destroy();
        PumpEvents();
    }

    // The wizard on the real device operations with their worker, made
    // with the settings as they are now (the remembered serial port).
    FirmwareWizard* MakeWizard()
    {
        if (!m_ui)
            m_ui = std::make_unique<DeviceRelatedUI>(m_frame);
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
    bool RunWithSteps(std::vector<std::function<void()>> steps, int limitMs = 10000)
    {
        return RunWithSteps([this] { return m_wizard->Run(); }, std::move(steps), limitMs);
    }

    // Calls run (which runs a modal wizard or dialog); inside its modal loop
    // the steps run one after another.
    bool RunWithSteps(const std::function<bool()>& run, std::vector<std::function<void()>> steps,
                      int limitMs = 10000)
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
        ModalGuard guard(limitMs);
        wxTheApp->CallAfter(*step);
        const bool result = run();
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

    TestSettingsStore m_settings;
    wxString m_dir, m_goodPack, m_badPack;
    wxFrame* m_frame = nullptr;
    std::unique_ptr<DeviceRelatedUI> m_ui;
    wxWeakRef<FirmwareWizard> m_wizard;
    wxStaticText* m_status = nullptr;
};
