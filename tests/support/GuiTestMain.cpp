// Test entry for GUI test programs: a real wxApp on a real (X or Xvfb)
// display. Listing the tests needs no display, so discovery skips wx.
#include "PointerParking.h"
#include "TestEnv.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

// GTK, GLib and D-Bus keep allocations for the life of the process, which
// LeakSanitizer reports as leaks; GUI test programs leave leak checks to the
// display-free tests. (Read by ASan at start-up, also when ctest only lists.)
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace
{
class TestApp : public wxApp
{
public:
    bool OnInit() override
    {
        wxInitAllImageHandlers();
        return true;
    }
};

// Every test starts with the pointer away from its windows, wherever the
// display's last user or the test before left it.
class PointerParker : public testing::EmptyTestEventListener
{
    void OnTestStart(const testing::TestInfo&) override
    {
        if (!ParkPointer())
            fprintf(stderr, "cannot move the pointer out of the way\n");
    }
};
}

int main(int argc, char** argv)
{
    TestEnv::Prepare();
    // Asked before gtest takes its own options out of argv.
    bool listingOnly = TestEnv::ListingOnly(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    if (listingOnly)
        return RUN_ALL_TESTS();

    // So that a failed start says why (wx would keep it for a box).
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxApp::SetInstance(new TestApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit())
    {
        fprintf(stderr, "cannot start wx (is there a display?)\n");
        return 2;
    }
    TestEnv::InstallWxHooks();
    testing::UnitTest::GetInstance()->listeners().Append(new PointerParker);
    int result = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
