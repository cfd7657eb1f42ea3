#include "platform/end_process.h"

#include "core/console.h"

#include <cstdio>
#include <cstdlib>

void endProcessNow(int exitCode)
{
    // std::exit would run static destructors while the QApplication still lives on main's
    // stack, which Qt does not survive reliably; _Exit skips them, as ending "at once" means.
    // The lines printed so far are not lost: the log file and the console are flushed first.
    ConsoleCopy::flush();
    std::fflush(nullptr);
    std::_Exit(exitCode);
}
