#pragma once

// Ends the process at once with the given exit code. Nothing of the program runs first: no
// destructor, no logout, no socket close, no settings flush; only the console and the log
// file are flushed so lines already printed are not lost.
[[noreturn]] void endProcessNow(int exitCode);
