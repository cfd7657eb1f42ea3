#pragma once

#include <QLatin1StringView>

#include <optional>

// Where the system has no service manager that brings the program back after an abnormal
// end (Windows), a start with `superviseArgument` makes a small parent of it: it starts the
// program again without that argument as its child, waits for the child to end and starts it
// again after a crash or a hang, as RestartPolicy allows, saying so in the log. On Linux a
// systemd user unit does this (see XdgAutostart), and the argument means nothing.
inline constexpr QLatin1StringView superviseArgument{"--supervise"};

// The supervisor's exit code once it is done (the child's last one), when this start asked
// for it; nothing when this start is the program itself. Needs no QCoreApplication.
std::optional<int> superviseIfAsked();
