#pragma once

#include <QString>

// The folder the program keeps its own log file in, or empty where the system already keeps
// the console's lines (the desktop session's journal on Linux).
QString logFolder();
