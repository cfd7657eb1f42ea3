#pragma once

#include <QString>

#include <chrono>

// Prints `line` as a console line (so into the log as well, where there is one) from a thread
// of its own and waits until the log has it, `limit` at most: a process that is going wrong
// may hold the console's lock on the very thread that went wrong, and must still end.
void printLastWords(const QString& line, std::chrono::milliseconds limit = std::chrono::seconds(3));
