#pragma once

#include <QString>

// What the program leaves behind when it ends abnormally, so that a crash at a customer's PC
// can be understood afterwards. On Linux the crash's backtrace goes to stderr, which the
// journal keeps; on Windows an unhandled exception writes a minidump `crash-<time>.dmp` into
// the log folder (the newest `keptDumps` stay) and a line to the log.
//
// Installed once, first thing in the program's own run (not the supervisor's), on the thread
// that becomes the UI thread: that is the thread a hang is reported on.
void reportCrashes();

inline constexpr int keptDumps = 5;

// Ends the process when its UI thread has stopped turning its event loop: `why` goes to the
// log, with what the system can tell of the UI thread (its backtrace on Linux, a minidump on
// Windows), and the process ends as a crash does, so that whatever restarts the program after
// a crash restarts it now. Called from another thread than the UI thread.
[[noreturn]] void endHungProcess(const QString& why);

// A crash as a fault in the program would make one (SIGSEGV, an access violation), for the
// tests that show what follows it.
[[noreturn]] void crashForTest();
