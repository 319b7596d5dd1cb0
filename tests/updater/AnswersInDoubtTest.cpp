// Late answers, answers given up and the passes that prove an image
// written: against the simulated boot loader, with the instrument's own
// waits where the timing is the point, and scaled down for the random runs.

#include "DeviceCommImpl_Serial.h"
#include "SenderRig.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
constexpr uint32_t RECORDS = 6;   // of each image in the setups below
constexpr uint32_t KERNEL_BLOCK = 0x100000 / 128;
constexpr uint32_t RESOURCES_BLOCK = 0x400000 / 128;
constexpr int ACK = 0x06;
constexpr int NAK = 0x15;
constexpr int OTHER = 0x41;   // neither ACK nor NAK
constexpr int SILENT = -1;    // no answer at all

// What the instrument does with each copy of a block (copies counted from
// 1): the answer (ACK unless set) and how late it comes.
class InstrumentScript
{
public:
    InstrumentScript() : m_state(std::make_shared<State>()) {}

    InstrumentScript& Answer(uint32_t block, int copy, int answer)
    {
        m_state->answers[{block, copy}] = answer;
        return *this;
    }
    InstrumentScript& Late(uint32_t block, int copy, int ms)
    {
        m_state->late[{block, copy}] = ms;
        return *this;
    }
    // The first copy of every block pick chooses is answered ms late.
    template <class Pick>
    InstrumentScript& LateFirstCopies(Pick pick, int ms)
    {
        m_state->lateFirst = [pick, ms](uint32_t block) { return pick(block) ? ms : 0; };
        return *this;
    }

    // Both callbacks run in the simulator's thread, the responder first.
    void Install(BootloaderSim& sim) const
    {
        std::shared_ptr<State> state = m_state;
        sim.SetResponder([state](const BootloaderSim::Record& record, int) {
            const int copy = ++state->copies[record.block];
            const auto it = state->answers.find({record.block, copy});
            return it != state->answers.end() ? it->second : ACK;
        });
        sim.SetLateness([state](const BootloaderSim::Record& record, int) {
            const int copy = state->copies[record.block];
            const auto it = state->late.find({record.block, copy});
            int ms = it != state->late.end() ? it->second : 0;
            if (copy == 1 && state->lateFirst)
                ms = std::max(ms, state->lateFirst(record.block));
            return ms;
        });
    }

private:
    struct State
    {
        std::map<std::pair<uint32_t, int>, int> answers;
        std::map<std::pair<uint32_t, int>, int> late;
        std::function<int(uint32_t)> lateFirst;
        std::map<uint32_t, int> copies;
    };
    std::shared_ptr<State> m_state;
};

// Three images of RECORDS records each, and whether each is whole in flash.
struct ThreeImages
{
    Coff loader = MakeCoff({{RECORDS * 128, 0x20}}, 1);
    Coff kernel = MakeCoff({{RECORDS * 128, 0x20}}, 2);
    Coff resources = MakeCoff({{RECORDS * 128, 0x20}}, 3);

    std::vector<PackEntry> Pack() const
    {
        return {{"bootstrap.hex", Bootstrap()},
                {"bootloader.cof", loader.file},
                {"kernel.cof", kernel.file},
                {"resources.cof", resources.file}};
    }
    void ExpectWhole(const BootloaderSim& sim) const
    {
        EXPECT_TRUE(sim.Flash(0, loader.payload.size()) == loader.payload) << "the boot loader has a hole";
        EXPECT_TRUE(sim.Flash(0x100000, kernel.payload.size()) == kernel.payload) << "the kernel has a hole";
        EXPECT_TRUE(sim.Flash(0x400000, resources.payload.size()) == resources.payload)
            << "the resources have a hole";
    }
    bool Whole(const BootloaderSim& sim) const
    {
        return sim.Flash(0, loader.payload.size()) == loader.payload &&
               sim.Flash(0x100000, kernel.payload.size()) == kernel.payload &&
               sim.Flash(0x400000, resources.payload.size()) == resources.payload;
    }
};

void ExpectComplete(Rig& r)
{
    EXPECT_TRUE(r.sim.WaitPoweredDown(3000));
    EXPECT_EQ(r.events.Count("DONE"), 1);
    EXPECT_TRUE(r.events.Errors().empty());
    EXPECT_TRUE(r.events.EndsWithOneFinal());
}

// Faults that put the answers back in step without a trace, after the
// answer to an image's last record was given up. Each is named for what
// the instrument does.
struct InDoubtSetup
{
    const char* name;
    InstrumentScript (*script)();
};

void PrintTo(const InDoubtSetup& setup, std::ostream* out)
{
    *out << setup.name;
}

// Both copies of the image's last record (block) answered late, 7 s and
// then again late, laterMs after the first answer: the second is given up.
InstrumentScript LateAtTheEndOf(uint32_t block, int laterMs)
{
    InstrumentScript script;
    script.Late(block, 1, 7000).Late(block, 2, laterMs);
    return script;
}

class AnswersInDoubt : public testing::TestWithParam<InDoubtSetup>
{
};
}

// The given-up answer comes once the next image has begun, and every answer
// after it is read a record behind until something drops one answer unread:
// a byte that is neither ACK nor NAK read to the line's quiet, or a re-open
// of the link. That puts the answers back in step and leaves nothing late
// after the image's last record. Such a pass proves nothing and goes again
// from its own start: every image is whole before the update says so.
TEST_P(AnswersInDoubt, EveryImageIsWholeWhenTheUpdateIsComplete)
{
    const ThreeImages images;
    RigWithTheInstrumentsWaits rig;
    rig.r.bootLoader = &rig.bootLoader;
    rig.r.sender.SetTiming(FirmwareSender::Timing());
    ASSERT_TRUE(rig.r.Start(images.Pack()));
    GetParam().script().Install(rig.r.sim);

    EXPECT_TRUE(rig.r.Send());
    images.ExpectWhole(rig.r.sim);
    EXPECT_EQ(rig.bootLoader.TakeCutShort(), BootLoaderWrite::Ending::Whole);
    ExpectComplete(rig.r);
}

INSTANTIATE_TEST_SUITE_P(
    SlowFlashWrites, AnswersInDoubt,
    testing::Values(
        InDoubtSetup{"AnUnknownByteAtTheKernelsSecondRecord",
                     [] {
                         return LateAtTheEndOf(RECORDS - 1, 12000)
                             .Answer(KERNEL_BLOCK, 1, NAK)
                             .Answer(KERNEL_BLOCK + 1, 1, OTHER);
                     }},
        InDoubtSetup{"AnUnknownByteAtTheKernelsThirdRecord",
                     [] {
                         return LateAtTheEndOf(RECORDS - 1, 12000)
                             .Answer(KERNEL_BLOCK, 1, NAK)
                             .Answer(KERNEL_BLOCK + 2, 1, OTHER);
                     }},
        InDoubtSetup{"AnUnknownByteAtTheResourcesSecondRecord",
                     [] {
                         return LateAtTheEndOf(KERNEL_BLOCK + RECORDS - 1, 12000)
                             .Answer(RESOURCES_BLOCK, 1, NAK)
                             .Answer(RESOURCES_BLOCK + 1, 1, OTHER);
                     }},
        // Read a record behind, the kernel's last record is taken as written
        // on the answer to the record before it; its own answer, a refusal,
        // comes later than the line's quiet wait.
        InDoubtSetup{"ALateRefusalOfTheKernelsLastRecord",
                     [] {
                         return LateAtTheEndOf(RECORDS - 1, 12000)
                             .Answer(KERNEL_BLOCK + RECORDS - 1, 1, NAK)
                             .Late(KERNEL_BLOCK + RECORDS - 1, 1, 7000);
                     }},
        // Read a record behind, a refusal of the kernel's third record is
        // taken for the fourth's; the copy of the last record that takes up
        // the shift is answered later than the line's quiet wait.
        InDoubtSetup{"ARefusalInTheKernelAndALateLastCopy",
                     [] {
                         return LateAtTheEndOf(RECORDS - 1, 12000)
                             .Answer(KERNEL_BLOCK + 2, 1, NAK)
                             .Late(KERNEL_BLOCK + RECORDS - 1, 2, 7000);
                     }},
        // The next image's first record is refused twice, the first time
        // late too: its answer waits behind the one given up, the link is
        // re-opened, and the answer given up is taken for its copy's.
        InDoubtSetup{"AReopenAtTheKernelsFirstRecord",
                     [] {
                         return LateAtTheEndOf(RECORDS - 1, 17000)
                             .Answer(KERNEL_BLOCK, 1, NAK)
                             .Late(KERNEL_BLOCK, 1, 6000)
                             .Answer(KERNEL_BLOCK, 2, NAK);
                     }},
        InDoubtSetup{"AReopenAtTheResourcesFirstRecord",
                     [] {
                         return LateAtTheEndOf(KERNEL_BLOCK + RECORDS - 1, 17000)
                             .Answer(RESOURCES_BLOCK, 1, NAK)
                             .Late(RESOURCES_BLOCK, 1, 6000)
                             .Answer(RESOURCES_BLOCK, 2, NAK);
                     }}),
    [](const testing::TestParamInfo<InDoubtSetup>& param) { return std::string(param.param.name); });

// In doubt (the boot loader's last record was never answered), the
// kernel's third record is answered with a byte that is neither ACK nor NAK
// and then the line never goes quiet: a byte every 150 ms, never quiet for
// an answer's wait, also when the wait left before the limit is shorter.
// The line is told as one that does not stop, and the kernel goes again from
// its first record, not from the record after the one that was on the line.
TEST(TransferInDoubt, ALineThatNeverGoesQuietSendsThePassAgainFromItsStart)
{
    const ThreeImages images;
    DebugLogScope log(1);
    FakeOwner owner;
    Rig r(&owner);
    ASSERT_TRUE(r.Start(images.Pack()));
    InstrumentScript().Answer(RECORDS - 1, 1, SILENT).Answer(KERNEL_BLOCK + 2, 1, OTHER).Install(r.sim);
    const FirmwareSender::Timing timing = Quick();

    // The boot loader's records, its last one's second copy, and the
    // kernel's first three.
    std::atomic<bool> done{false};
    std::thread chatter([&] {
        if (!r.sim.WaitRecords(RECORDS + 1 + 3, 20000))
            return;
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(timing.lateAnswerQuietMs + timing.drainLimitMs + 1500);
        while (!done && std::chrono::steady_clock::now() < until)
        {
            r.sim.Say("?");
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
    });
    const bool sent = r.Send();
    done = true;
    chatter.join();

    EXPECT_TRUE(sent);
    images.ExpectWhole(r.sim);
    ExpectComplete(r);
    EXPECT_TRUE(DebugLogScope::Contains("The device does not stop answering record_address 0x2002"));
    // Where the kernel's blocks first go back after the chattered record.
    const auto records = r.sim.Records();
    size_t at = 0;
    while (at < records.size() && records[at].block != KERNEL_BLOCK + 2)
        ++at;
    for (++at; at < records.size() && records[at].block >= records[at - 1].block; ++at)
    {
    }
    ASSERT_LT(at, records.size());
    EXPECT_EQ(records[at].block, KERNEL_BLOCK) << "the pass in doubt went again from a record in its middle";
}

// In doubt, the instrument goes away while the line settles behind the last
// image's last record: nothing confirms the resources, and the update is not
// complete. The box says what happened and what to do.
TEST(TransferInDoubt, ALineLostWhileTheLastImageSettlesFailsTheUpdate)
{
    const ThreeImages images;
    FakeOwner owner;
    Rig r(&owner);
    FirmwareSender::Timing timing = Quick();
    timing.lateAnswerQuietMs = 1500;
    r.sender.SetTiming(timing);
    ASSERT_TRUE(r.Start(images.Pack()));
    // One answer given up at the boot loader's end; the resources' last
    // record goes twice in doubt (once more for that answer), and the line
    // dies 300 ms after the second.
    InstrumentScript().Answer(RECORDS - 1, 1, SILENT).Install(r.sim);
    r.sim.SetHangUp(RESOURCES_BLOCK + RECORDS - 1, 2, 300);

    EXPECT_FALSE(r.Send());
    EXPECT_TRUE(r.sim.HungUp());
    EXPECT_FALSE(r.sim.PoweredDown());
    EXPECT_EQ(r.events.Count("DONE"), 0);
    EXPECT_EQ(r.events.Errors(),
              std::vector<std::string>{
                  "Updater\nThe connection to the instrument was lost while its answers to the records of "
                  "\"resources.cof\" were awaited: the firmware was sent but could not be confirmed as written. "
                  "Restart the instrument in firmware update mode and update it again."});
    EXPECT_TRUE(r.events.EndsWithOneFinal());
}

namespace
{
// A serial link whose line is lost just as the power-down goes out.
class LinkLostAtThePowerDown : public DeviceCommImpl_Serial
{
public:
    using DeviceCommImpl_Serial::DeviceCommImpl_Serial;
    bool Write(const std::string& data) override
    {
        return data != std::string("B\xBE", 2) && DeviceCommImpl_Serial::Write(data);
    }
};
}

// Every image written, but the power-down never reached the instrument: the
// update is not said to be complete, and the box says what to do.
TEST(TransferInDoubt, APowerDownThatCannotBeSentFailsTheUpdate)
{
    const ThreeImages images;
    FakeOwner owner;
    Rig r(&owner, DeviceComm::Only<LinkLostAtThePowerDown>());
    ASSERT_TRUE(r.Start(images.Pack()));

    EXPECT_FALSE(r.Send());
    images.ExpectWhole(r.sim);
    EXPECT_FALSE(r.sim.PoweredDown());
    EXPECT_EQ(r.events.Count("DONE"), 0);
    EXPECT_EQ(r.events.Errors(),
              std::vector<std::string>{"Updater\nThe firmware was written, but the instrument did not get the command "
                                       "to power down: the connection to it was lost. Switch the instrument off and "
                                       "on again before it is used."});
    EXPECT_TRUE(r.events.EndsWithOneFinal());
}

namespace
{
const char* const TOO_LATE =
    "Updater\nThe instrument answers too late: its answers to the records of \"bootloader.cof\" do not come within "
    "the wait for them, so they cannot be matched to their records. The firmware could not be confirmed as written: "
    "restart the instrument in firmware update mode and update it again.";

// A boot loader of many records and a small kernel, with the instrument's
// own waits.
class SlowInstrument : public testing::Test
{
protected:
    void Start(uint32_t records)
    {
        loader = MakeCoff({{records * 128, 0x20}}, 1);
        rig.r.simLifetimeMs = 280000;
        ASSERT_TRUE(rig.Start(loader, kernel));
    }
    // Sends, and keeps how long it took.
    bool Send()
    {
        const auto start = std::chrono::steady_clock::now();
        const bool sent = rig.r.Send();
        took = std::chrono::steady_clock::now() - start;
        return sent;
    }
    // The update failed for answers that come too late, within limit, and
    // nothing went after the boot loader.
    void ExpectToldTooLate(std::chrono::seconds limit)
    {
        EXPECT_LT(took, limit);
        EXPECT_EQ(rig.bootLoader.TakeCutShort(), BootLoaderWrite::Ending::LateAnswers);
        EXPECT_FALSE(rig.bootLoader.WrittenWhole());
        for (const BootloaderSim::Record& record : rig.r.sim.Records())
            EXPECT_LT(record.block, KERNEL_BLOCK) << "a kernel record went out";
        EXPECT_EQ(rig.r.events.Errors(), std::vector<std::string>{TOO_LATE});
        EXPECT_EQ(rig.r.events.Count("DONE"), 0);
        EXPECT_FALSE(rig.r.sim.WaitPoweredDown(200));
        EXPECT_TRUE(rig.r.events.EndsWithOneFinal());
    }

    Coff loader;
    const Coff kernel = MakeCoff({{300, 0x20}}, 2);
    RigWithTheInstrumentsWaits rig;
    std::chrono::steady_clock::duration took{};
};
}

// Slow flash writes now and then (an erase at a sector's first record, say)
// cost the answers given up and the passes they put in doubt, not the
// update: twelve records among 600 answered 5.5 s late.
TEST_F(SlowInstrument, AFewSlowRecordsAmongManyCompleteWhole)
{
    ASSERT_NO_FATAL_FAILURE(Start(600));
    InstrumentScript().LateFirstCopies([](uint32_t block) { return block % 50 == 25; }, 5500).Install(rig.r.sim);

    EXPECT_TRUE(Send());
    EXPECT_TRUE(rig.r.sim.Flash(0, loader.payload.size()) == loader.payload) << "the boot loader has a hole";
    EXPECT_TRUE(rig.r.sim.Flash(0x100000, kernel.payload.size()) == kernel.payload) << "the kernel has a hole";
    EXPECT_EQ(rig.bootLoader.TakeCutShort(), BootLoaderWrite::Ending::Whole);
    ExpectComplete(rig.r);
}

// Late on every other record of a 200-record boot loader: hopeless at that
// rate (an hour and more), so the update is told within three minutes.
TEST_F(SlowInstrument, LateOnEveryOtherRecordIsToldWithinMinutes)
{
    ASSERT_NO_FATAL_FAILURE(Start(200));
    InstrumentScript().LateFirstCopies([](uint32_t block) { return block % 2 == 0; }, 5500).Install(rig.r.sim);

    EXPECT_FALSE(Send());
    ExpectToldTooLate(std::chrono::seconds(180));
}

// An instrument that answers every record later than the answer wait: no
// answer can be matched to its record. The update does not go on for hours
// (each record takes about 20 s so): it fails within minutes, says why, and
// the owner learns that the boot loader could not be confirmed.
TEST_F(SlowInstrument, LateOnEveryRecordIsToldWithinMinutes)
{
    ASSERT_NO_FATAL_FAILURE(Start(40));
    rig.r.sim.SetEveryAnswerLate(6000);

    EXPECT_FALSE(Send());
    ExpectToldTooLate(std::chrono::seconds(150));
}

namespace
{
// The instrument's waits 2.5 times shorter, so that a run takes about half a
// minute; the re-open of the link keeps its own pauses, which then count a
// little more.
FirmwareSender::Timing Shorter()
{
    FirmwareSender::Timing t;
    t.bootstrapReplyMs = 2000;
    t.afterBootstrapMs = 400;
    t.recordReplyMs = 2000;
    t.nakPauseMs = 80;
    t.reconnectPauseMs = 400;
    t.drainLimitMs = 1200;
    t.lateAnswerQuietMs = 2000;
    return t;
}

// A random instrument, as the setups above but at random: mostly, the last
// record of the boot loader or of the kernel answered late twice, the
// second answer so late that it is given up and comes in the next image;
// and near the ends of every image, records refused, answered with other
// bytes, not answered at all or answered late.
InstrumentScript RandomInstrument(std::mt19937& random, int answerWaitMs)
{
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    const auto late = [&](double from, double to) {
        return std::uniform_int_distribution<int>(static_cast<int>(answerWaitMs * from),
                                                  static_cast<int>(answerWaitMs * to))(random);
    };
    InstrumentScript script;
    std::map<std::pair<uint32_t, int>, int> lateness;
    if (chance(random) < 0.7)
    {
        const uint32_t last = (chance(random) < 0.5 ? 0u : KERNEL_BLOCK) + RECORDS - 1;
        lateness[{last, 1}] = late(1.1, 2.0);
        lateness[{last, 2}] = late(2.0, 4.0);
    }
    for (uint32_t first : {0u, KERNEL_BLOCK, RESOURCES_BLOCK})
    {
        // An image's first record is refused more often: an answer read a
        // record behind then leaves a record unwritten.
        if (chance(random) < 0.4)
            script.Answer(first, 1, NAK);
        for (uint32_t block : {first, first + 1, first + 2, first + RECORDS - 2, first + RECORDS - 1})
        {
            for (int copy = 1; copy <= 2; ++copy)
            {
                const double p = chance(random);
                if (p < 0.1)
                    script.Answer(block, copy, NAK);
                else if (p < 0.2)
                    script.Answer(block, copy, OTHER);
                else if (p < 0.27)
                    script.Answer(block, copy, SILENT);
                if (chance(random) < 0.2)
                    lateness[{block, copy}] = std::max(lateness[{block, copy}], late(1.1, 3.5));
            }
        }
    }
    for (const auto& entry : lateness)
        script.Late(entry.first.first, entry.first.second, entry.second);
    return script;
}

// Now and then the instrument goes away: after a copy of a record near an
// image's end, at once or while the line settles behind it.
void MaybeGoAway(std::mt19937& random, int answerWaitMs, BootloaderSim& sim)
{
    if (std::uniform_real_distribution<double>(0.0, 1.0)(random) >= 0.15)
        return;
    const uint32_t firsts[] = {0u, KERNEL_BLOCK, RESOURCES_BLOCK};
    const uint32_t first = firsts[std::uniform_int_distribution<int>(0, 2)(random)];
    const uint32_t block = first + RECORDS - static_cast<uint32_t>(std::uniform_int_distribution<int>(1, 2)(random));
    sim.SetHangUp(block, std::uniform_int_distribution<int>(1, 2)(random),
                  std::uniform_int_distribution<int>(0, 3 * answerWaitMs)(random));
}

class RandomInstruments : public testing::TestWithParam<int>
{
};
}

// The promise, over random instruments that refuse, babble, stay silent,
// answer late near the ends of the images and now and then go away: whenever
// the update says it is complete, every image is whole in the flash and the
// power-down went out; otherwise it says why it failed, and nothing is
// powered down.
TEST_P(RandomInstruments, CompleteMeansEveryImageWhole)
{
    const int runs = 2;
    const ThreeImages images;
    int complete = 0;
    int completeInDoubt = 0;   // after answers went out of step
    int goneAway = 0;
    for (int run = 0; run < runs; ++run)
    {
        const unsigned seed = static_cast<unsigned>(GetParam() * runs + run);
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        RigWithTheInstrumentsWaits rig;
        rig.r.simLifetimeMs = 250000;
        rig.r.bootLoader = &rig.bootLoader;
        rig.r.sender.SetTiming(Shorter());
        ASSERT_TRUE(rig.r.Start(images.Pack()));
        RandomInstrument(random, Shorter().recordReplyMs).Install(rig.r.sim);
        MaybeGoAway(random, Shorter().recordReplyMs, rig.r.sim);

        const bool sent = rig.r.Send();
        goneAway += rig.r.sim.HungUp();
        if (rig.r.events.Count("DONE") > 0)
        {
            ++complete;
            completeInDoubt += DebugLogScope::Contains("No answer came to") ||
                               DebugLogScope::Contains("neither ACK nor NAK");
            EXPECT_TRUE(sent);
            EXPECT_TRUE(images.Whole(rig.r.sim)) << "complete over a hole";
            EXPECT_TRUE(rig.r.sim.WaitPoweredDown(3000));
            EXPECT_TRUE(rig.r.events.Errors().empty());
        }
        else
        {
            EXPECT_FALSE(sent);
            EXPECT_EQ(rig.r.events.Errors().size(), 1u) << "a failure not told";
            EXPECT_FALSE(rig.r.sim.WaitPoweredDown(100));
        }
        EXPECT_TRUE(rig.r.events.EndsWithOneFinal());
    }
    std::cout << complete << " of " << runs << " updates complete, " << completeInDoubt
              << " of them after answers went out of step; the instrument went away in " << goneAway << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomInstruments, testing::Range(0, 24));
