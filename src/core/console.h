#pragma once

#include <QString>

#include <exception>
#include <memory>

class LogFile;

// Text of a caught failure, whatever was thrown.
QString failureText(std::exception_ptr error);

// The one way a routine reports a failure it absorbs: its fixed prefix followed by the
// failure's text, on one console line. Call it inside a catch block to report what was caught.
void printFailure(const QString& prefix, std::exception_ptr error = std::current_exception());

// A console line with what would let someone act as the agent hidden: the value of any
// parameter named like a token, password, secret or assertion ("x-auth-token=***", as in the
// sign-in link Qt repeats when it cannot open it) and bearer credentials.
QString withoutSecrets(const QString& line);

// While it lives, every console line, ours and Qt's own, goes through it: its secrets hidden
// (withoutSecrets), then to the console as before, and to `log` as well when there is one.
// One at a time; made before anything prints, and ended after.
class ConsoleCopy {
public:
    explicit ConsoleCopy(std::unique_ptr<LogFile> log = {});
    // Detaches, then writes out and closes the log.
    ~ConsoleCopy();
    ConsoleCopy(const ConsoleCopy&) = delete;
    ConsoleCopy& operator=(const ConsoleCopy&) = delete;

    // Returns once every line printed so far is in the log, if there is one. An exit that
    // skips destructors calls it first.
    static void flush();
};
