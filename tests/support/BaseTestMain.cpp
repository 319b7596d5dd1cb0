// Test entry for display-free test programs: wx base initialised, no GUI.
#include "TestEnv.h"

#include <gtest/gtest.h>
#include <wx/init.h>

int main(int argc, char** argv)
{
    TestEnv::Prepare();
    testing::InitGoogleTest(&argc, argv);
    wxInitializer wx;
    if (!wx.IsOk())
        return 2;
    TestEnv::InstallWxHooks();
    return RUN_ALL_TESTS();
}
