// kivo-validate: loads one plug-in bundle through the framework's own hosting classes, as a DAW
// does, and runs every check of a strict host on it. Exit status 0 when nothing failed.
#include "Checks.h"
#include "Lv2Checks.h"
#include "PluginLoader.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>


namespace
{
void printUsage()
{
    std::cout << "usage: kivo-validate BUNDLE [--strictness 1..10] [--seed N] [--checks name,name,...] [--no-editor]\n"
                 "                     [--timing-report-only]\n"
                 "BUNDLE is a .vst3 or .lv2 bundle. Checks: "
              << kivo::validate::allCheckNames().joinIntoString (", ") << " (LV2 bundles add lv2-hosts, lv2-labels)"
              << std::endl;
}
} // namespace

namespace
{
// A plug-in that crashes the validator leaves at least a stack trace in the test log.
void reportCrash (void*)
{
    std::fputs ("kivo-validate: crashed; stack:\n", stderr);
    std::fputs (juce::SystemStats::getStackBacktrace().toRawUTF8(), stderr);
    std::fflush (stderr);
    // Exits without running static destructors or atexit handlers, which could crash again in the
    // damaged process. Status 70 sets a crash apart from failed checks (1) and bad usage (2).
    std::_Exit (70);
}
} // namespace

int main (int argc, char** argv)
{
    juce::SystemStats::setApplicationCrashHandler (reportCrash);

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // Handled before the GUI initialiser below, so this mode runs without JUCE's message manager.
    if (args.size() == 2 && args[0] == "--bare-lv2-host")
        return kivo::validate::runBareLv2Host (juce::File (args[1]));

    // Declared ahead of the subject and the report, so it is destroyed after them and JUCE stays
    // initialised while the plug-in is in use.
    juce::ScopedJuceInitialiser_GUI juce;
    kivo::validate::ignoreXErrors();
    if (args.size() == 2 && args[0] == "--framework-lv2-host")
        return kivo::validate::runFrameworkLv2Host (juce::File (args[1]));

    kivo::validate::Options options;
    juce::StringArray checks = kivo::validate::allCheckNames();
    juce::File bundle;
    for (int i = 0; i < args.size(); ++i)
    {
        // Options with a value consume the next argument through ++i. If that argument is absent
        // the test fails and the option ends in the usage branch, as an unknown option or a second
        // path does. Out-of-range strictness is clamped: 15 becomes 10, and text that is not a
        // number reads as 0 and becomes 1.
        const auto& a = args[i];
        if (a == "--strictness" && i + 1 < args.size())
            options.strictness = juce::jlimit (1, 10, args[++i].getIntValue());
        else if (a == "--seed" && i + 1 < args.size())
            options.seed = args[++i].getLargeIntValue();
        else if (a == "--checks" && i + 1 < args.size())
            checks = juce::StringArray::fromTokens (args[++i], ",", "");
        else if (a == "--no-editor")
            options.withEditor = false;
        else if (a == "--timing-report-only")
            options.timingFails = false;
        else if (a == "--help" || a == "-h")
        {
            printUsage();
            return 0;
        }
        else if (! a.startsWith ("--") && bundle == juce::File())
            bundle = juce::File::getCurrentWorkingDirectory().getChildFile (a);
        else
        {
            printUsage();
            return 2;
        }
    }
    if (bundle == juce::File())
    {
        printUsage();
        return 2;
    }

    std::cout << "Validating " << bundle.getFullPathName() << " (strictness " << options.strictness << ", seed " << options.seed << ")"
              << std::endl;
    kivo::validate::Report report;
    const bool lv2 = kivo::validate::formatOfBundle (bundle) == kivo::validate::BundleFormat::lv2;
    {
        if (lv2)
        {
            std::cout << "- lv2-hosts" << std::endl;
            // Runs before the bundle is loaded into this process; its failures decide below
            // whether the remaining checks are run at all.
            kivo::validate::checkLv2Hosts (bundle, report);
        }

        juce::String error;
        // The subject lives only until the end of this block, so it is gone before the verdict is
        // printed.
        const auto subject = kivo::validate::loadBundle (bundle, error);
        // A missing factory is how loadBundle signals failure. It is recorded like any other
        // failure, so the exit status is 1.
        if (subject.create == nullptr)
            report.fail ("load", error);
        else if (lv2 && report.hasFailureIn ("lv2-hosts"))
            report.fail ("load", "the remaining checks would crash like the hosts above: skipped");
        else
        {
            // The --checks list applies to this call only; lv2-hosts and lv2-labels are run for an
            // LV2 bundle whatever it names.
            kivo::validate::runChecks (checks, subject, options, report);
            if (lv2)
            {
                std::cout << "- lv2-labels" << std::endl;
                kivo::validate::checkLv2Labels (bundle, subject, report);
            }
        }
    }

    if (report.numFailures() == 0)
    {
        std::cout << "PASSED: " << bundle.getFileName() << std::endl;
        return 0;
    }
    std::cout << "FAILED: " << bundle.getFileName() << ", " << report.numFailures() << " failures:" << std::endl;
    for (const auto& f : report.getFailures())
        std::cout << "  " << f << std::endl;
    return 1;
}
