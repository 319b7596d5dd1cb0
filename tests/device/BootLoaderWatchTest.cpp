// The main frame's watch of a boot loader, driven without a frame: a fake
// boot loader to read and a host that notes what the user would see.

#include "BootLoaderWatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Ending = BootLoaderWatch::Ending;
using State = BootLoaderWatch::State;

constexpr int TRIES = 10;

struct FakeBootLoader : BootLoaderWatch::Source
{
    int left = 0;
    int failedTries = 0;
    Ending cutShort = Ending::Whole;
    bool pending = true;
    bool writtenWhole = false;

    int RecordsLeft() const override { return left; }
    int FailedTries() const override { return failedTries; }
    Ending TakeCutShort() override
    {
        const Ending taken = cutShort;
        cutShort = Ending::Whole;
        return taken;
    }
    bool MayBegin() const override { return pending; }
    bool WrittenWhole() const override { return writtenWhole; }
};

// Notes every visible thing in order, as one line each.
struct FakeHost : BootLoaderWatch::Host
{
    std::vector<std::string> seen;
    std::string status;
    bool ticking = false;
    bool finishingOpen = false;
    bool boxOpen = false;   // someone else's box is up
    const BootLoaderWatch* watch = nullptr;
    State stateDuringBox = State::Idle;

    void ShowStatus(const wxString& text) override { status = text.ToStdString(); }
    void OpenFinishing(const wxString& text, int range) override
    {
        finishingOpen = true;
        seen.push_back("open " + std::to_string(range) + ": " + text.ToStdString());
    }
    void UpdateFinishing(int done, const wxString& text) override
    {
        seen.push_back("update " + std::to_string(done) + ": " + text.ToStdString());
    }
    void CloseFinishing() override
    {
        finishingOpen = false;
        seen.push_back("close dialog");
    }
    void ShowBox(const wxString& text, const wxString& title, bool error) override
    {
        stateDuringBox = watch->GetState();
        seen.push_back("box " + title.ToStdString() + (error ? " (error): " : ": ") + text.ToStdString());
    }
    bool BoxOpen() const override { return boxOpen; }
    void StartTicks(int) override { ticking = true; }
    void StopTicks() override { ticking = false; }
    void CloseNow(Ending ending) override { seen.push_back("close now " + std::to_string(static_cast<int>(ending))); }
};

const std::string STILL_WRITING = "Still writing the boot loader to the instrument (records left: ";
const std::string CUT_SHORT_STATUS =
    "The boot loader was not written completely: update the instrument again before it is used";
const std::string CANCELLED_STATUS =
    "The firmware update was cancelled after its boot loader: update the instrument again before it is used";
const std::string CANCELLED_BOX = "box Update Firmware: The firmware update was cancelled after its boot loader had "
                                  "been written.\nThe instrument waits in its flash writer and must be updated "
                                  "again before it is used.";
const std::string FINISHING = "Finishing the boot loader so that the instrument can still be updated.\nRecords left: ";
const std::string MUST_UPDATE = "\nThe instrument must be updated again before it is used.";

class BootLoaderWatchTest : public testing::Test
{
protected:
    BootLoaderWatchTest() { m_host.watch = &m_watch; }

    FakeBootLoader m_loader;
    FakeHost m_host;
    BootLoaderWatch m_watch{m_loader, m_host, TRIES};
};
}

// After a Cancel the status bar counts the records; once the boot loader is
// whole and the transfer over, the status bar and a box say that the
// instrument waits in its flash writer. The status stays until a command.
TEST_F(BootLoaderWatchTest, ABootLoaderWrittenAfterACancelIsCountedAndThenTold)
{
    m_loader.left = 5;
    m_watch.Watch();
    EXPECT_EQ(m_watch.GetState(), State::Watching);
    EXPECT_TRUE(m_host.ticking);
    EXPECT_EQ(m_host.status, STILL_WRITING + "5)");

    m_loader.left = 3;
    m_watch.Tick();
    EXPECT_EQ(m_host.status, STILL_WRITING + "3)");

    // Whole, but the transfer has not yet ended.
    m_loader.left = 0;
    m_loader.writtenWhole = true;
    m_watch.Tick();
    EXPECT_EQ(m_host.status, "Ready");
    EXPECT_EQ(m_watch.GetState(), State::Watching);
    EXPECT_TRUE(m_host.seen.empty());

    m_loader.pending = false;
    m_watch.Tick();
    EXPECT_EQ(m_host.seen, std::vector<std::string>{CANCELLED_BOX});
    EXPECT_EQ(m_host.stateDuringBox, State::Telling);
    EXPECT_EQ(m_host.status, CANCELLED_STATUS);
    EXPECT_EQ(m_watch.GetState(), State::Idle);
    EXPECT_FALSE(m_host.ticking);

    m_watch.Tick();
    EXPECT_EQ(m_host.seen.size(), 1u);
    m_watch.CommandGiven();
    EXPECT_EQ(m_host.status, "Ready");
}

// A boot loader whose last record went before the watch began (the Cancel
// came at its end, or during the kernel) is told all the same once the
// transfer is over: the transfer's own record says it was written.
TEST_F(BootLoaderWatchTest, ABootLoaderWrittenBeforeTheWatchBeganIsTold)
{
    m_loader.writtenWhole = true;
    m_watch.Watch();
    m_watch.Tick();
    EXPECT_TRUE(m_host.seen.empty());
    m_loader.pending = false;
    m_watch.Tick();
    EXPECT_EQ(m_host.seen, std::vector<std::string>{CANCELLED_BOX});
    EXPECT_EQ(m_host.status, CANCELLED_STATUS);
    EXPECT_EQ(m_watch.GetState(), State::Idle);
}

// A transfer that ended before it wrote any boot loader (cancelled during
// the boot strap) leaves nothing to tell.
TEST_F(BootLoaderWatchTest, ATransferThatWroteNoBootLoaderEndsTheWatchSilently)
{
    m_host.status = "Ready";
    m_watch.Watch();
    m_watch.Tick();
    EXPECT_EQ(m_watch.GetState(), State::Watching);
    m_loader.pending = false;
    m_watch.Tick();
    EXPECT_EQ(m_watch.GetState(), State::Idle);
    EXPECT_FALSE(m_host.ticking);
    EXPECT_TRUE(m_host.seen.empty());
    EXPECT_EQ(m_host.status, "Ready");
}

// A watched boot loader cut short: the box says how, with the closing
// sentence, and the status bar says so until the next command. A box that
// comes before a close says the same.
TEST_F(BootLoaderWatchTest, ABootLoaderCutShortIsToldWithItsReason)
{
    struct Case
    {
        Ending ending;
        std::string why;
    };
    const Case cases[] = {
        {Ending::LinkFailed, "The boot loader was not written completely: the connection to the instrument failed "
                             "before its last record."},
        {Ending::Refused, "The boot loader was not written completely: the instrument refused one of its records "
                          "on every try."},
        {Ending::NoAnswer, "The boot loader was not written completely: the instrument stopped answering before "
                           "its last record."},
        {Ending::BadAnswer, "The boot loader was not written completely: the instrument answered with bytes that "
                            "are neither ACK nor NAK."},
        {Ending::LateAnswers, "The boot loader could not be confirmed as written: the instrument answered so late "
                              "that its answers could not be matched to their records."},
    };
    for (const Case& c : cases)
    {
        for (const bool beforeClose : {false, true})
        {
            SCOPED_TRACE(c.why + (beforeClose ? " (before a close)" : ""));
            m_host.seen.clear();
            m_loader.left = 7;
            m_loader.pending = true;
            m_watch.Watch();
            m_loader.left = 0;
            m_loader.cutShort = c.ending;
            if (beforeClose)
                m_watch.TellCutShortBeforeClose();
            else
                m_watch.Tick();
            EXPECT_EQ(m_host.seen, std::vector<std::string>{"box Update Error (error): " + c.why + MUST_UPDATE});
            EXPECT_EQ(m_host.stateDuringBox, State::Telling);
            EXPECT_EQ(m_host.status, CUT_SHORT_STATUS);
            EXPECT_EQ(m_watch.GetState(), State::Idle);
            EXPECT_FALSE(m_host.ticking);
            // The news is told once; the transfer's end tells nothing more.
            m_loader.pending = false;
            m_watch.Tick();
            EXPECT_EQ(m_host.seen.size(), 1u);
            m_watch.CommandGiven();
            EXPECT_EQ(m_host.status, "Ready");
        }
    }
}

// Only a watched boot loader is told at a close: the wizard that is still
// open tells of its own, and the news stays for it.
TEST_F(BootLoaderWatchTest, AnUnwatchedBootLoaderIsLeftToItsWizard)
{
    m_loader.cutShort = Ending::Refused;
    m_watch.TellCutShortBeforeClose();
    m_watch.Tick();
    EXPECT_TRUE(m_host.seen.empty());
    EXPECT_EQ(m_loader.cutShort, Ending::Refused);
    EXPECT_TRUE(m_watch.MayClose());
}

// A close waits in the finishing dialog, which counts the records and the
// failed tries, refuses a second close, and lets the close go on once the
// last record is answered.
TEST_F(BootLoaderWatchTest, AClosingWaitCountsUntilTheLastRecordAndThenCloses)
{
    m_loader.left = 4;
    m_watch.WaitBeforeClosing(false);
    EXPECT_EQ(m_watch.GetState(), State::Closing);
    EXPECT_FALSE(m_watch.MayClose());
    EXPECT_TRUE(m_host.ticking);

    m_loader.left = 2;
    m_loader.failedTries = 3;
    m_watch.Tick();
    m_loader.failedTries = 0;
    m_loader.left = 1;
    m_watch.Tick();
    m_loader.left = 0;
    m_loader.pending = true;   // the kernel would follow: the close does not wait for it
    m_watch.Tick();

    const std::vector<std::string> expected = {
        "open 4: " + FINISHING + "4",
        "update 2: " + FINISHING + "2\nThe instrument does not answer: trying again (3 of 10 tries failed).",
        "update 3: " + FINISHING + "1",
        "close dialog",
        "close now 0",
    };
    EXPECT_EQ(m_host.seen, expected);
    EXPECT_EQ(m_watch.GetState(), State::Idle);
    EXPECT_FALSE(m_host.ticking);
    EXPECT_TRUE(m_watch.MayClose());
}

// A close that waits for a boot loader then cut short: the box comes first
// and the close goes on after it; a quiet close (asked from outside, nobody
// to close a box) goes on at once. A quiet request makes a running wait quiet.
TEST_F(BootLoaderWatchTest, AClosingWaitForABootLoaderCutShort)
{
    for (const bool quiet : {false, true})
    {
        SCOPED_TRACE(quiet ? "quiet" : "with a box");
        m_host.seen.clear();
        m_loader.left = 6;
        m_watch.WaitBeforeClosing(false);
        if (quiet)
            m_watch.WaitBeforeClosing(true);
        m_loader.cutShort = Ending::NoAnswer;
        m_watch.Tick();
        std::vector<std::string> expected = {"open 6: " + FINISHING + "6", "close dialog"};
        if (!quiet)
            expected.push_back("box Update Error (error): The boot loader was not written completely: the "
                               "instrument stopped answering before its last record." + MUST_UPDATE);
        expected.push_back("close now " + std::to_string(static_cast<int>(Ending::NoAnswer)));
        EXPECT_EQ(m_host.seen, expected);
        EXPECT_EQ(m_watch.GetState(), State::Idle);
        EXPECT_FALSE(m_host.ticking);
        EXPECT_FALSE(m_host.finishingOpen);
    }
}

// A close while the watch counts takes it over: the ticks go on, no box of
// a cancelled update comes, and the status keeps counting.
TEST_F(BootLoaderWatchTest, ACloseWhileWatchingTakesTheWatchOver)
{
    m_loader.left = 3;
    m_watch.Watch();
    m_watch.WaitBeforeClosing(false);
    m_watch.Watch();   // a wizard that ends now changes nothing
    EXPECT_EQ(m_watch.GetState(), State::Closing);
    m_loader.left = 0;
    m_loader.pending = false;
    m_watch.Tick();
    const std::vector<std::string> expected = {"open 3: " + FINISHING + "3", "close dialog", "close now 0"};
    EXPECT_EQ(m_host.seen, expected);
    EXPECT_EQ(m_host.status, "Ready");
}

// A box that is up when the boot loader ends (the wizard's notice of the
// failed update, say) holds the news and the close: the ticks take nothing
// while it is up, and the tick after it was answered tells and closes. A
// quiet close goes on under it: nobody may be there to answer it.
TEST_F(BootLoaderWatchTest, ABoxThatIsUpHoldsTheNewsAndTheCloseUntilItIsAnswered)
{
    const std::string cutShortBox = "box Update Error (error): The boot loader was not written completely: the "
                                    "instrument refused one of its records on every try." +
                                    MUST_UPDATE;
    const std::string closeNowRefused = "close now " + std::to_string(static_cast<int>(Ending::Refused));
    struct Case
    {
        const char* name;
        bool closing, quiet;
        Ending ending;
        std::vector<std::string> underTheBox, afterIt;
    };
    const Case cases[] = {
        {"watched, cut short", false, false, Ending::Refused, {}, {cutShortBox}},
        {"watched, written whole", false, false, Ending::Whole, {}, {CANCELLED_BOX}},
        {"a close waits, cut short", true, false, Ending::Refused, {}, {"close dialog", cutShortBox, closeNowRefused}},
        {"a close waits, written whole", true, false, Ending::Whole, {}, {"close dialog", "close now 0"}},
        {"a quiet close waits, cut short", true, true, Ending::Refused, {"close dialog", closeNowRefused}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_loader.left = 6;
        m_loader.pending = true;
        if (c.closing)
            m_watch.WaitBeforeClosing(c.quiet);
        else
            m_watch.Watch();
        m_host.seen.clear();

        m_host.boxOpen = true;
        m_loader.left = 0;
        m_loader.pending = false;
        m_loader.cutShort = c.ending;
        m_loader.writtenWhole = c.ending == Ending::Whole;
        for (int tick = 0; tick < 3; ++tick)
            m_watch.Tick();
        EXPECT_EQ(m_host.seen, c.underTheBox);
        if (c.underTheBox.empty())
        {
            EXPECT_TRUE(m_host.ticking) << "the ticks stopped under the box";
            EXPECT_EQ(m_loader.cutShort, c.ending) << "the news was taken under the box";
            EXPECT_EQ(m_watch.MayClose(), !c.closing);
        }

        m_host.boxOpen = false;
        m_watch.Tick();
        std::vector<std::string> all = c.underTheBox;
        all.insert(all.end(), c.afterIt.begin(), c.afterIt.end());
        EXPECT_EQ(m_host.seen, all);
        EXPECT_EQ(m_watch.GetState(), State::Idle);
        EXPECT_FALSE(m_host.ticking);
        EXPECT_FALSE(m_host.finishingOpen);
        m_watch.CommandGiven();
    }
}
