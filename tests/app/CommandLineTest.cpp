#include "CommandLine.h"
#include "ProcessGlobals.h"

#include <gtest/gtest.h>

#include <climits>

namespace
{
struct Values
{
    int debug = 0;
    bool forceSerial = false;
    int btScanMult = 4;
    bool noRb = false;
    bool showRemembered = true;
    int connect1 = 200;
    int connect2 = 2000;
    int login = 1000;
};

struct Case
{
    std::vector<std::string> args;
    Values expected;
};

Values Current()
{
    return {debug_level, force_serial,    bt_scan_mult,     no_rb,
            show_remembered, connect1_timeout, connect2_timeout, login_timeout};
}

Values With(void (*change)(Values&))
{
    Values v;
    change(v);
    return v;
}
}

TEST(CommandLine, OptionsSetTheProcessValues)
{
    const Case cases[] = {
        {{}, Values()},
        {{"-debug"}, With([](Values& v) { v.debug = 1; })},
        {{"-debug3"}, With([](Values& v) { v.debug = 3; })},
        {{"-debug", "-debug3"}, With([](Values& v) { v.debug = 4; })},
        {{"-debug2", "-nodebug"}, Values()},
        {{"-nodebug", "-debug"}, With([](Values& v) { v.debug = 1; })},
        {{"-debugging"}, Values()},
        {{"-debug=2"}, Values()},
        {{"-debug-1"}, With([](Values& v) { v.debug = -1; })},
        {{"-debug 7"}, With([](Values& v) { v.debug = 7; })},   // atoi skips leading blanks
        {{"-DEBUG", "--debug", "-force-serial=1"}, Values()},
        {{"/data/test.csv"}, Values()},
        {{"-force-serial", "-no-rb", "-no-show-remembered"},
         With([](Values& v) { v.forceSerial = true, v.noRb = true, v.showRemembered = false; })},
        {{"-bt-scan-mult="}, With([](Values& v) { v.btScanMult = 0; })},
        {{"-bt-scan-mult=9", "-bt-scan-mult=+2"}, With([](Values& v) { v.btScanMult = 2; })},
        {{"-login-timeout=1500ms"}, With([](Values& v) { v.login = 1500; })},
        {{"-connect1-timeout=abc"}, With([](Values& v) { v.connect1 = 0; })},
        {{"-connect2-timeout=-5"}, With([](Values& v) { v.connect2 = -5; })},
        // Beyond the range of int: clamped rather than undefined.
        {{"-connect1-timeout=99999999999999999999"}, With([](Values& v) { v.connect1 = INT_MAX; })},
        {{"-connect2-timeout=-99999999999999999999"}, With([](Values& v) { v.connect2 = INT_MIN; })},
        {{"-debug2147483647", "-debug"}, With([](Values& v) { v.debug = INT_MAX; })},
    };
    for (const Case& c : cases)
    {
        ResetCommandLineValues();
        ApplyCommandLine(c.args);
        Values got = Current();
        std::string label = testing::PrintToString(c.args);
        EXPECT_EQ(got.debug, c.expected.debug) << label;
        EXPECT_EQ(got.forceSerial, c.expected.forceSerial) << label;
        EXPECT_EQ(got.btScanMult, c.expected.btScanMult) << label;
        EXPECT_EQ(got.noRb, c.expected.noRb) << label;
        EXPECT_EQ(got.showRemembered, c.expected.showRemembered) << label;
        EXPECT_EQ(got.connect1, c.expected.connect1) << label;
        EXPECT_EQ(got.connect2, c.expected.connect2) << label;
        EXPECT_EQ(got.login, c.expected.login) << label;
    }
    ResetCommandLineValues();
}

TEST(CommandLine, NumbersReadAsAtoiDoes)
{
    const std::pair<const char*, int> cases[] = {
        {"", 0},          {"42", 42},       {"  \t-17x", -17}, {"+8", 8},
        {"- 3", 0},       {"3.9", 3},       {"0x10", 0},       {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},            {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},           {"000000000000000000000000012", 12},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ReadOptionNumber(text), expected) << '"' << text << '"';
}
