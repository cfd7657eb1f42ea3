#include "platform/crash_report.h"

#include "platform/last_words.h"

#include <execinfo.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <thread>

namespace {

pthread_t uiThread;

// Room for the handler when the crash is a stack overflow, which leaves the thread's own stack
// without any.
alignas(16) char signalStack[64 * 1024];

constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

const char* signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "a fatal signal";
    }
}

void writeOut(const char* text)
{
    const ssize_t written = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)written;
}

// Only what a signal handler may do: write(2) and backtrace_symbols_fd, whose library was
// loaded when the handler was installed.
void onFatalSignal(int signal)
{
    writeOut("Crashed: ");
    writeOut(signalName(signal));
    writeOut(pthread_equal(pthread_self(), uiThread) ? " on the UI thread; its backtrace:\n" : " on a worker thread; its backtrace:\n");
    void* frames[64];
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
    // The handler was reset on entry (SA_RESETHAND): the signal raised again ends the process
    // with it, so systemd sees a crash and restarts the program, and a core is dumped as it
    // would have been without us.
    raise(signal);
}

}  // namespace

void reportCrashes()
{
    uiThread = pthread_self();
    // backtrace() loads libgcc on its first call, which a signal handler must not do.
    void* frame = nullptr;
    backtrace(&frame, 1);
    stack_t stack{};
    stack.ss_sp = signalStack;
    stack.ss_size = sizeof signalStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : fatalSignals)
        sigaction(signal, &action, nullptr);
}

void endHungProcess(const QString& why)
{
    printLastWords(why);
    // The UI thread itself reports, so the backtrace shows where it is stuck.
    pthread_kill(uiThread, SIGABRT);
    // A thread that cannot take the signal does not keep the process from ending.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    signal(SIGABRT, SIG_DFL);
    raise(SIGABRT);
    _exit(134);
}

void crashForTest()
{
    raise(SIGSEGV);
    _exit(139);
}
