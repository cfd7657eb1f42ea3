#pragma once

// Where start-up spends its time and memory, for bench/startup: with TOVANEL_STARTUP_TRACE set,
// the first time each milestone is reached one line goes to stderr,
//   startup-trace milestone=NAME monotonic_ns=N rss_kb=N
// on the monotonic clock (the one Node's process.hrtime reads, so the driver can subtract its
// own start), with the resident memory at that moment. Without the variable it costs one test
// of a flag. Any thread; a name is a string literal.
void traceStartup(const char* milestone);
