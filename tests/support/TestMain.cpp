#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#if defined(__linux__) && ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
 #include <csignal>
 #include <execinfo.h>
 #include <unistd.h>

namespace
{
// A crash prints the stack (module and offset of each frame) before the process ends, so that a
// crash on a test machine can be traced from its log alone.
void printStackAndEnd (int signal)
{
    void* frames[64];
    const int count = backtrace (frames, 64);
    backtrace_symbols_fd (frames, count, STDERR_FILENO);
    std::signal (signal, SIG_DFL);
    std::raise (signal);
}

void printStackOnCrash()
{
    void* warmUp[1];
    backtrace (warmUp, 1); // loads the unwinder now, not inside the handler
    for (const int signal : { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT })
        std::signal (signal, printStackAndEnd);
}
} // namespace
#else
namespace
{
void printStackOnCrash() {}
} // namespace
#endif

int main (int argc, char** argv)
{
    printStackOnCrash();
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
