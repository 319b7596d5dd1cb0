#include "AppSettings.h"
#include "FWWizardPage1.h"
#include "FWWizardPage2.h"
#include "FWWizardPage3.h"
#include "FWWizardPage4.h"
#include "FWWizardPage5.h"
#include "FWWizardPage6.h"
#include "FirmwareIds.h"
#include "FirmwarePack.h"
#include "FirmwarePageHost.h"
#include "PackFixture.h"
#include "ProcessGlobals.h"
#include "Resources.h"
#include "TestEnv.h"
#include "TestSettingsStore.h"
#include "WxTestUtils.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/wizard.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Stands in for the firmware wizard: takes the pages' controls and, like it,
// reads the pack whenever the path field changes and sets Next from the result.
class HostWizard : public wxWizard, public FirmwarePageHost
{
public:
    HostWizard()
    {
        // wxWS_EX_BLOCK_EVENTS keeps command events from the pages from travelling past the wizard
        // to a parent window.
        SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
        Create(nullptr, ID_FIRMWARE_WIZARD, "Quor V Firmware Updater", wxNullBitmap,
               wxDefaultPosition, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
        // Only text events from page 4's path field reach the handler, including any raised while
        // the page fills in a remembered path.
        Bind(wxEVT_TEXT, &HostWizard::OnPackPathChange, this, ID_PACK_PATH_TEXT);
    }
    // The Set* overrides store the pointers the pages pass in while they are built. The controls
    // stay children of their pages, which own them.
    void SetPackPathText(wxTextCtrl* field) override { packPathText = field; }
    void SetPackProblemText(wxStaticText* label) override { packProblemText = label; }
    void SetDeviceText(wxTextCtrl* field) override { deviceText = field; }
    void SetProgressControls(wxStaticText* status, wxGauge* g, wxButton* update) override
    {
        statusText = status;
        gauge = g;
        updateButton = update;
    }

    wxTextCtrl* packPathText = nullptr;
    wxStaticText* packProblemText = nullptr;
    wxTextCtrl* deviceText = nullptr;
    wxStaticText* statusText = nullptr;
    wxGauge* gauge = nullptr;
    wxButton* updateButton = nullptr;
    std::vector<wxString> packsRead;  // the field's text at each change
    // Every path change is read into this pack, so a test can ask whether the last read was
    // usable.
    FirmwarePack pack;

private:
    void OnPackPathChange(wxCommandEvent&)
    {
        // An ASSERT here only ends this void handler early; the failure is still recorded against
        // the running test.
        ASSERT_NE(packPathText, nullptr) << "field changed before the wizard had it";
        packsRead.push_back(packPathText->GetValue());
        const bool usable = pack.InitZipRead(packPathText->GetValue());
        // If no Next button is found, the read still happens but nothing is enabled or disabled. A
        // path that is never read leaves Next as the wizard made it.
        if (wxWindow* next = wxWindow::FindWindowById(wxID_FORWARD, this))
            next->Enable(usable);
    }
};

// Builds the six pages on a wizard as the firmware wizard does: each added to
// the page area as it is made, then chained and numbered.
std::vector<wxWizardPageSimple*> AddPages(wxWizard* wizard)
{
    std::vector<wxWizardPageSimple*> pages;
    const std::function<wxWizardPageSimple*()> makers[] = {
        [&] { return new FWWizardPage1(wizard); }, [&] { return new FWWizardPage2(wizard); },
        [&] { return new FWWizardPage3(wizard); }, [&] { return new FWWizardPage4(wizard); },
        [&] { return new FWWizardPage5(wizard); }, [&] { return new FWWizardPage6(wizard); },
    };
    for (const auto& make : makers)
    {
        pages.push_back(make());
        // Each page joins the wizard's page area sizer as soon as it exists, so the wizard is
        // sized to fit the largest page.
        wizard->GetPageAreaSizer()->Add(pages.back(), 0, 0, 0);
    }
    // Chain links each page to the next both ways, so page 1 has no previous page and page 6 no
    // next one.
    for (size_t i = 0; i + 1 < pages.size(); ++i)
        wxWizardPageSimple::Chain(pages[i], pages[i + 1]);
    // Ids run up from ID_FWWIZARDPAGE1; the walk test below expects them to be 6067 to 6072.
    for (size_t i = 0; i < pages.size(); ++i)
        pages[i]->SetId(ID_FWWIZARDPAGE1 + static_cast<int>(i));
    return pages;
}

template <class T>
T* Find(wxWindow* page, int id)
{
    // FindWindow searches the page and all its descendants, so the parent check then insists the
    // control is a direct child of the page. A missing or mistyped control records a failure and
    // returns null for the caller to assert on.
    T* found = dynamic_cast<T*>(page->FindWindow(id));
    EXPECT_NE(found, nullptr) << "id " << id;
    if (found)
    {
        EXPECT_EQ(found->GetParent(), page) << "id " << id;
    }
    return found;
}

class FirmwarePagesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Opens the test settings store under a name of its own before any page reads or writes
        // app_settings.
        m_settings.Open("QuorChartPagesTest");
        m_dir = wxString::FromUTF8(TestEnv::Home().c_str()) + "/page-packs";
        wxFileName::Mkdir(m_dir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    }
    void TearDown() override
    {
        // wx deletes top-level windows only once idle, so events are pumped afterwards for the
        // deletions to take place before the next test.
        for (wxWizard* w : m_wizards)
            w->Destroy();
        PumpEvents();
    }
    HostWizard* MakeWizard()
    {
        HostWizard* w = new HostWizard;
        m_wizards.push_back(w);
        return w;
    }
    TestSettingsStore m_settings;
    std::vector<wxWizard*> m_wizards;
    wxString m_dir;
};

TEST_F(FirmwarePagesTest, PagesCarryTheirClassesIdsTitlesAndTexts)
{
    struct Page
    {
        const char* className;
        const char* title;
        const char* body;
    };
    const Page expected[] = {
        {"FWWizardPage1", "Quor V Firmware Updater",
         "The updater will guide you through the process of installing \nthe latest firmware on "
         "your Quor V cell counter.\n\nInterrupting the updating process may leave the Quor V in "
         "\nan unusable state.\n\nPlease make sure the Quor V is fully charged or plugged \ninto "
         "its charger before proceeding. \n\n"},
        {"FWWizardPage2", "Quor V Bluetooth ID",
         "The update process uses Bluetooth. You will need to \nknow the Bluetooth device ID of "
         "your Quor V device \nto update it.  \n\nBefore proceeding with the Updating process "
         "determine the \nQuor V Bluetooth ID by selecting the \"Bluetooth\" icon on \nthe main "
         "screen. \n\nTake note of the Bluetooth ID at the top of the screen. \nYou will use the "
         "ID to select which device you want to\nupdate. \n\nClick next after you have taken "
         "note of the device's ID."},
        {"FWWizardPage3", "Quor V Update Mode",
         "Put the Quor V into a firmware update mode.\n\nWith the unit powered off, quickly press "
         "the power/reset button \nfour times. \n\nWhen successful, the white Quor V screen will "
         "display with text \nunder the Quor V logo that indicates the system is in firmware "
         "\nupdate mode. \n\nIf unsuccessful, turn the power off and retry.\n\nProceed to the "
         "next step when the Quor V is in the update\nmode."},
        {"FWWizardPage4", "Firmware Selection",
         "Select the Quor V firmware pack to be used in \nupgrading the Quor V."},
        {"FWWizardPage5", "Connecting to the Quor V",
         "Connect with Bluetooth to the Quor V device you \nwant to update.\n\nOnce the "
         "connection has been established the Next \nbutton will be enabled.  "},
        {"FWWizardPage6", "Updating Device",
         "The device is ready to be updated. Click the update button to start \nthe update "
         "process. Do not interrupt the process. \n\nIf the update is interrupted it may leave "
         "the device in an unusable \nstate. If that happens, restart the update process to fix "
         "it. \n\nWhen finished the device will power itself off. The device \nwill be ready to "
         "use the next time you turn it on.  "},
    };
    HostWizard* wizard = MakeWizard();
    std::vector<wxWizardPageSimple*> pages = AddPages(wizard);
    ASSERT_EQ(pages.size(), 6u);
    for (size_t i = 0; i < pages.size(); ++i)
    {
        const Page& e = expected[i];
        wxWizardPageSimple* page = pages[i];
        EXPECT_EQ(page->GetId(), ID_FWWIZARDPAGE1 + static_cast<int>(i));
        // The registered class name is a wide string, so the expected name is widened before the
        // two are compared.
        EXPECT_STREQ(page->GetClassInfo()->GetClassName(), wxString(e.className).wc_str());
        EXPECT_EQ(page->GetParent(), wizard);
        // Only page 1 lacks a previous page and only page 6 lacks a next one.
        EXPECT_EQ(page->GetPrev(), i > 0 ? pages[i - 1] : nullptr);
        EXPECT_EQ(page->GetNext(), i + 1 < pages.size() ? pages[i + 1] : nullptr);

        const wxWindowList& children = page->GetChildren();
        ASSERT_GE(children.size(), 2u) << e.className;
        // Title and body must be the page's first two children, in that order.
        auto* title = dynamic_cast<wxStaticText*>(children[0]);
        auto* body = dynamic_cast<wxStaticText*>(children[1]);
        ASSERT_TRUE(title && body) << e.className;
        EXPECT_EQ(title->GetLabel(), e.title);
        EXPECT_EQ(title->GetFont().GetPointSize(), 14);
        EXPECT_EQ(title->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
        EXPECT_EQ(body->GetLabel(), e.body) << e.className;
        EXPECT_NE(body->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
        // Pages 1 to 3 hold nothing else.
        if (i < 3)
        {
            EXPECT_EQ(children.size(), 2u) << e.className;
        }

        // Made by name too, as the toolkit's run-time class information allows.
        const std::unique_ptr<wxObject> made(wxCreateDynamicObject(e.className));
        EXPECT_TRUE(made && made->IsKindOf(wxCLASSINFO(wxWizardPageSimple))) << e.className;
    }
}

TEST_F(FirmwarePagesTest, LastThreePagesHandTheirControlsToTheWizard)
{
    HostWizard* wizard = MakeWizard();
    std::vector<wxWizardPageSimple*> pages = AddPages(wizard);
    wxWizardPageSimple* p4 = pages[3];
    wxWizardPageSimple* p5 = pages[4];
    wxWizardPageSimple* p6 = pages[5];

    auto* packPath = Find<wxTextCtrl>(p4, ID_PACK_PATH_TEXT);
    auto* browse = Find<wxButton>(p4, ID_BROWSE_BUTTON);
    auto* device = Find<wxTextCtrl>(p5, ID_DEVICE_TEXT);
    auto* connect = Find<wxButton>(p5, ID_CONNECT_BUTTON);
    auto* gauge = Find<wxGauge>(p6, ID_UPDATE_GAUGE);
    auto* update = Find<wxButton>(p6, ID_UPDATE_BUTTON);
    // Stops the test here if any Find failed, before a null pointer is used below.
    ASSERT_TRUE(packPath && browse && device && connect && gauge && update);

    EXPECT_EQ(wizard->packPathText, packPath);
    // Page 4 and the wizard must hold the very same controls, not copies.
    EXPECT_EQ(static_cast<FWWizardPage4*>(p4)->GetPackPathText(), packPath);
    ASSERT_NE(wizard->packProblemText, nullptr);
    EXPECT_EQ(static_cast<FWWizardPage4*>(p4)->GetPackProblemText(), wizard->packProblemText);
    EXPECT_EQ(wizard->packProblemText->GetParent(), p4);
    EXPECT_EQ(wizard->deviceText, device);
    EXPECT_EQ(wizard->gauge, gauge);
    EXPECT_EQ(wizard->updateButton, update);
    ASSERT_NE(wizard->statusText, nullptr);
    EXPECT_EQ(wizard->statusText->GetParent(), p6);
    // The status label has only the generic static id, so it is reached through the host, not
    // found by an id of its own.
    EXPECT_EQ(wizard->statusText->GetId(), wxID_STATIC);

    EXPECT_EQ(browse->GetLabel(), "Browse");
    EXPECT_EQ(connect->GetLabel(), "Connect");
    EXPECT_EQ(update->GetLabel(), "Update");
    for (wxTextCtrl* field : {packPath, device})
    {
        EXPECT_EQ(field->GetValue(), "");
        EXPECT_TRUE(field->IsEditable());
        EXPECT_EQ(field->GetSize().GetWidth(), 350);
    }
    // The status label starts empty, so the wizard's Cancel asks nothing
    // until an update reports; the gauge starts at 0 of 100.
    EXPECT_EQ(wizard->statusText->GetLabel(), "");
    EXPECT_EQ(gauge->GetRange(), 100);
    EXPECT_EQ(gauge->GetValue(), 0);
    EXPECT_EQ(gauge->GetSize().GetWidth(), 350);
    EXPECT_TRUE(gauge->IsEnabled());
    EXPECT_TRUE(update->IsEnabled());

    // The labels and group boxes of each page, in the order made.
    auto texts = [](wxWindow* page) {
        std::vector<wxString> found;
        for (wxWindow* w : page->GetChildren())
        {
            if (auto* box = dynamic_cast<wxStaticBox*>(w))
                found.push_back("[box " + box->GetLabel() + "]");
            else if (auto* label = dynamic_cast<wxStaticText*>(w))
                found.push_back(label->GetLabel());
        }
        found.erase(found.begin(), found.begin() + 2);  // title and body
        return found;
    };
    // Page 4's last label says why a pack cannot be used; empty at first.
    EXPECT_EQ(texts(p4), (std::vector<wxString>{"[box ]", "Select the firmware file", ""}));
    // Page 5 has an unnamed group and its label. Page 6 has the named progress group and the empty
    // status label.
    EXPECT_EQ(texts(p5), (std::vector<wxString>{"[box ]", "Select device"}));
    EXPECT_EQ(texts(p6), (std::vector<wxString>{"[box Update Progress]", ""}));

    // Below the body text: a spacer, then the page's group.
    struct Group
    {
        wxWindow* page;
        int spaceAbove;
        int orientation;
    };
    // Each page's sizer holds five items. The spacer at index 3 is 5 wide, and 20 tall on page 4
    // but 5 tall on pages 5 and 6. Index 4 is the page's static box group, centred with a border
    // on all sides.
    const Group groups[] = {{p4, 20, wxHORIZONTAL}, {p5, 5, wxHORIZONTAL}, {p6, 5, wxVERTICAL}};
    for (const Group& g : groups)
    {
        wxSizer* sizer = g.page->GetSizer();
        ASSERT_NE(sizer, nullptr);
        ASSERT_EQ(sizer->GetItemCount(), 5u) << g.page->GetId();
        wxSizerItem* spacer = sizer->GetItem(size_t{3});
        ASSERT_TRUE(spacer->IsSpacer()) << g.page->GetId();
        EXPECT_EQ(spacer->GetSpacer(), wxSize(5, g.spaceAbove)) << g.page->GetId();
        auto* group = dynamic_cast<wxStaticBoxSizer*>(sizer->GetItem(size_t{4})->GetSizer());
        ASSERT_NE(group, nullptr) << g.page->GetId();
        EXPECT_EQ(group->GetOrientation(), g.orientation) << g.page->GetId();
        EXPECT_EQ(sizer->GetItem(size_t{4})->GetFlag(), wxALIGN_CENTER_HORIZONTAL | wxALL);
    }

    // Where each control sits: its sizer's orientation and the item's flags.
    struct Placement
    {
        wxWindow* window;
        int flags;
        int sizerOrientation;
        bool inBoxSizer;
    };
    // inBoxSizer says whether a control sits directly in its page's static box sizer or in a plain
    // box sizer. Only page 6's controls sit directly in the group.
    const Placement placements[] = {
        {packPath, wxALIGN_CENTER_HORIZONTAL | wxALL, wxVERTICAL, false},
        {browse, wxALIGN_CENTER_VERTICAL | wxALL, wxHORIZONTAL, false},
        {wizard->packProblemText, wxALIGN_LEFT | wxALL, wxVERTICAL, false},
        {device, wxALIGN_LEFT | wxALL, wxVERTICAL, false},
        {connect, wxALIGN_CENTER_VERTICAL | wxALL, wxHORIZONTAL, false},
        {wizard->statusText, wxALIGN_LEFT | wxALL, wxVERTICAL, true},
        {gauge, wxALIGN_CENTER_HORIZONTAL | wxALL, wxVERTICAL, true},
        {update, wxALIGN_RIGHT | wxALL, wxVERTICAL, true},
    };
    for (const Placement& p : placements)
    {
        wxSizer* sizer = p.window->GetContainingSizer();
        ASSERT_NE(sizer, nullptr) << p.window->GetId();
        wxSizerItem* item = sizer->GetItem(p.window);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->GetFlag(), p.flags) << p.window->GetId();
        // Every control has a 5-pixel border and a proportion of 0, so it keeps its own size.
        EXPECT_EQ(item->GetBorder(), 5);
        EXPECT_EQ(item->GetProportion(), 0);
        auto* box = dynamic_cast<wxBoxSizer*>(sizer);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->GetOrientation(), p.sizerOrientation) << p.window->GetId();
        EXPECT_EQ(dynamic_cast<wxStaticBoxSizer*>(sizer) != nullptr, p.inBoxSizer)
            << p.window->GetId();
    }
}

TEST_F(FirmwarePagesTest, PagesBuildOnAPlainWizardToo)
{
    // A plain wxWizard is no FirmwarePageHost, so the pages have no host to pass their controls
    // to. They must still make them and answer for them through their own getters.
    wxWizard* wizard = new wxWizard(nullptr, wxID_ANY, "plain");
    m_wizards.push_back(wizard);
    std::vector<wxWizardPageSimple*> pages = AddPages(wizard);
    EXPECT_NE(static_cast<FWWizardPage4*>(pages[3])->GetPackPathText(), nullptr);
    EXPECT_NE(static_cast<FWWizardPage5*>(pages[4])->GetDeviceText(), nullptr);
    auto* p6 = static_cast<FWWizardPage6*>(pages[5]);
    EXPECT_TRUE(p6->GetStatusText() && p6->GetGauge() && p6->GetUpdateButton());
}

TEST_F(FirmwarePagesTest, RemembersACodePackOnlyWhileItsFileExists)
{
    const wxString usable = m_dir + "/usable.qfw";
    ASSERT_TRUE(WritePack(usable, SmallPack()));
    const wxString unusable = m_dir + "/unusable.qfw";
    ASSERT_TRUE(WritePack(unusable, {{"bootstrap.hex", Bootstrap()}}));

    struct Case
    {
        wxString stored;
        wxString field;      // the path field's text once page 4 is built
        wxString afterwards; // "Code Pack" then
        bool next;           // the wizard's Next after the pack was read
    };
    // With an empty stored path nothing is filled in or read, so Next stays as made. A stored file
    // that no longer exists is cleared from the settings, and Next stays too. An existing pack is
    // put in the field and read once, and Next follows its usability, so the boot-strap-only pack
    // disables it.
    const Case cases[] = {
        {"", "", "", true},
        {m_dir + "/gone.qfw", "", "", true},
        {usable, usable, usable, true},
        {unusable, unusable, unusable, false},
    };
    for (const Case& c : cases)
    {
        // Each case stores its path before the pages are built, since page 4 reads the setting
        // while it is made.
        app_settings->SetCodePack(c.stored);
        HostWizard* wizard = MakeWizard();
        AddPages(wizard);
        ASSERT_NE(wizard->packPathText, nullptr);
        EXPECT_EQ(wizard->packPathText->GetValue(), c.field) << c.stored;
        EXPECT_EQ(app_settings->GetCodePack(), c.afterwards) << c.stored;
        // A remembered pack is read while the page is built, once.
        EXPECT_EQ(wizard->packsRead,
                  c.field.empty() ? std::vector<wxString>{} : std::vector<wxString>{c.field})
            << c.stored;
        // Only the SmallPack archive is usable; the one holding only a boot strap is not.
        EXPECT_EQ(wizard->pack.IsUsable(), c.field == usable) << c.stored;
        wxWindow* next = wxWindow::FindWindowById(wxID_FORWARD, wizard);
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->IsEnabled(), c.next) << c.stored;
    }
}

// The pages in a running wizard: Next walks them in order and the last one
// ends the chain.
TEST_F(FirmwarePagesTest, RunningWizardWalksThePagesInOrder)
{
    HostWizard* wizard = MakeWizard();
    std::vector<wxWizardPageSimple*> pages = AddPages(wizard);
    std::vector<int> shown;
    bool fieldShown = false;
    wizard->Bind(wxEVT_WIZARD_PAGE_CHANGED, [&](wxWizardEvent& e) {
        // Skip lets the wizard's own handling of the page change go on.
        e.Skip();
        shown.push_back(wizard->GetCurrentPage()->GetId());
        auto* next = dynamic_cast<wxButton*>(wxWindow::FindWindowById(wxID_FORWARD, wizard));
        if (!next)
            return;
        // The click is deferred until the wizard has finished showing this page. The lambda copies
        // wizard and next and refers to pages and fieldShown, all of which outlive the modal run.
        wizard->CallAfter([&, wizard, next] {
            // Checked once the page change is complete.
            if (wizard->GetCurrentPage() == pages[3])
                fieldShown = pages[3]->IsShown() && wizard->packPathText->IsShown() &&
                             !pages[2]->IsShown() && !pages[4]->IsShown();
            if (wizard->GetCurrentPage()->GetNext())
            {
                // Simulates a press of the wizard's own Next button by processing the same event
                // the button would send.
                wxCommandEvent click(wxEVT_BUTTON, wxID_FORWARD);
                click.SetEventObject(next);
                next->GetEventHandler()->ProcessEvent(click);
            }
            else
            {
                // Ending on the last page with Cancel makes RunWizard return false.
                wizard->EndModal(wxID_CANCEL);
            }
        });
    });
    EXPECT_FALSE(wizard->RunWizard(pages[0]));
    // Each page id appears once, in chain order, so Next reached every page and no page was
    // skipped.
    EXPECT_EQ(shown, (std::vector<int>{6067, 6068, 6069, 6070, 6071, 6072}));
    EXPECT_TRUE(fieldShown);
}

// The wizard's side image ships in the resources folder.
TEST_F(FirmwarePagesTest, WizardImageLoads)
{
    // The wizard's side image must load and be 120 by 280 pixels.
    wxBitmap image = GetBitmapResource("wizard.png");
    ASSERT_TRUE(image.IsOk());
    EXPECT_EQ(image.GetSize(), wxSize(120, 280));
}
}
