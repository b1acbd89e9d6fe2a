#include "FaultyProcessor.h"

#include "Checks.h"
#include "RealtimeWatch.h"
#include "vocoder/KivophonProcessor.h"
#if KIVO_HAS_CHAIN
 #include "chain/KivohallProcessor.h"
#endif

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace kivo::validate;
using Fault = FaultyProcessor::Fault;

namespace
{
Subject fixture (Fault fault)
{
    Subject s;
    s.name = "fixture";
    s.create = [fault] { return std::make_unique<FaultyProcessor> (fault); };
    return s;
}

Options quick()
{
    Options o;
    o.strictness = 2;
    o.withEditor = false;
    o.timingFails = false;
    return o;
}
} // namespace

// The checks must not accuse a sound processor, or every failure they report is suspect.
TEST (ValidatorChecks, SoundProcessorPassesEveryCheck)
{
    Report report (false);
    runAllChecks (fixture (Fault::none), quick(), report);
    EXPECT_EQ (report.numFailures(), 0) << report.getFailures().joinIntoString ("\n");
}

struct FaultCase
{
    const char* name;
    Fault fault;
    const char* check;  // the check to run
    const char* caught; // the name it reports failures under
    bool needsWatch;    // relies on the allocation and lock counting
};

void PrintTo (const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

class ValidatorFaults : public ::testing::TestWithParam<FaultCase>
{
};

TEST_P (ValidatorFaults, TheFaultIsCaught)
{
    const auto c = GetParam();
    if (c.needsWatch && ! realtimeWatchAvailable())
        GTEST_SKIP() << "allocation and lock counting is not built into sanitizer builds";
    Report report (false);
    runChecks ({ c.check }, fixture (c.fault), quick(), report);
    EXPECT_TRUE (report.hasFailureIn (c.caught)) << "no failure under " << c.caught;
}

INSTANTIATE_TEST_SUITE_P (Faults, ValidatorFaults,
                          ::testing::Values (FaultCase { "AllocatesInBlock", Fault::allocatesInBlock, "realtime", "realtime", true },
                                             FaultCase { "LocksInBlock", Fault::locksInBlock, "realtime", "realtime", true },
                                             FaultCase { "OutputsNaN", Fault::outputsNaN, "processing", "processing", false },
                                             FaultCase { "ExceedsCeiling", Fault::exceedsCeiling, "processing", "processing", false },
                                             FaultCase { "ForgetsOnRestore", Fault::forgetsOnRestore, "state", "state", false },
                                             FaultCase { "DamagedStateApplies", Fault::damagedStateApplies, "statefuzz", "state-fuzz", false },
                                             FaultCase { "PassesNonFinite", Fault::passesNonFinite, "nonfinite", "non-finite-input", false },
                                             FaultCase { "UnnamedProgram", Fault::unnamedProgram, "identity", "identity", false }),
                          [] (const ::testing::TestParamInfo<FaultCase>& p) { return std::string (p.param.name); });

// The counting must see what a dynamically loaded binary does, as a plug-in's calls into the C
// library and the C++ runtime come from its own module.
TEST (RealtimeWatch, CountsCallsMadeInsideALoadedModule)
{
    if (! realtimeWatchAvailable())
        GTEST_SKIP() << "allocation and lock counting is not built into sanitizer builds";

    void* module = dlopen (KIVO_RT_PROBE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (module, nullptr) << dlerror();
    const auto probe = reinterpret_cast<int (*) (int)> (dlsym (module, "kivoProbeAllocateAndLock"));
    ASSERT_NE (probe, nullptr);

    startRealtimeWatch();
    probe (64);
    const auto everything = stopRealtimeWatch();
    EXPECT_GE (everything.allocations, 2); // the vector and the malloc
    EXPECT_GE (everything.locks, 1);

    countOnlyCallsFrom ("kivo_rt_probe");
    startRealtimeWatch();
    probe (64);
    const auto fromProbe = stopRealtimeWatch();
    countOnlyCallsFrom ("/no/such/module");
    startRealtimeWatch();
    probe (64);
    const auto fromElsewhere = stopRealtimeWatch();
    countOnlyCallsFrom ("");

    EXPECT_EQ (fromProbe.allocations, everything.allocations);
    EXPECT_EQ (fromProbe.locks, everything.locks);
    EXPECT_EQ (fromElsewhere.allocations, 0);
    EXPECT_EQ (fromElsewhere.locks, 0);
}

// The plug-ins' own processors, built into this program: no format wrapper around them, so every
// allocation and lock of processBlock counts, and a block larger than the prepared size is allowed.
struct Built
{
    const char* name;
    std::function<std::unique_ptr<juce::AudioProcessor>()> create;
};

void PrintTo (const Built& b, std::ostream* os)
{
    *os << b.name;
}

std::vector<Built> builtProcessors()
{
    std::vector<Built> all {
        { "Kivophon", [] { return std::make_unique<KivophonProcessor> (kivo::kivophonIdentity); } },
        { "KivophonFX", [] { return std::make_unique<KivophonProcessor> (kivo::kivophonFXIdentity); } },
    };
#if KIVO_HAS_CHAIN
    all.push_back ({ "Kivohall", [] { return std::make_unique<KivohallProcessor>(); } });
#endif
    return all;
}

class BuiltProcessors : public ::testing::TestWithParam<Built>
{
protected:
    Subject subject() const
    {
        Subject s;
        s.name = GetParam().name;
        s.create = GetParam().create;
        return s;
    }

    // KIVO_VALIDATE_STRICTNESS lowers the work for slow (sanitizer) builds.
    static int strictness (int byDefault)
    {
        const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("KIVO_VALIDATE_STRICTNESS", "").getIntValue();
        return fromEnvironment > 0 ? fromEnvironment : byDefault;
    }
};

TEST_P (BuiltProcessors, PassEveryCheck)
{
    Options o;
    o.strictness = strictness (4);
    o.timingFails = false; // block times are printed; they prove nothing on a shared or instrumented machine
    Report report (false);
    runAllChecks (subject(), o, report);
    EXPECT_EQ (report.numFailures(), 0) << report.getFailures().joinIntoString ("\n");
}

// Thousands of damaged states straight into setStateInformation (the sanitizer builds run this one).
TEST_P (BuiltProcessors, StateFuzz)
{
    Options o;
    o.strictness = strictness (10);
    Report report (false);
    runChecks ({ "state", "statefuzz" }, subject(), o, report);
    EXPECT_EQ (report.numFailures(), 0) << report.getFailures().joinIntoString ("\n");
}

INSTANTIATE_TEST_SUITE_P (InProcess, BuiltProcessors, ::testing::ValuesIn (builtProcessors()),
                          [] (const ::testing::TestParamInfo<Built>& p) { return std::string (p.param.name); });
