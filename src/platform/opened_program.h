#pragma once

#include <QByteArrayView>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>

// A downloaded program held open from its check to its start, so that what runs is the very
// file that was checked: a name can be renamed over between two opens, an open file cannot be
// swapped under its holder. On Linux the program is started from the descriptor itself
// (fexecve); on Windows nobody may write, rename or delete the file while it is held, and it
// is started while the hold lasts.
class OpenedProgram {
public:
    virtual ~OpenedProgram() = default;

    // Opens the regular file at `path` (a link is not followed) read-only and maps it. A
    // Failure when it cannot be opened or held.
    static std::unique_ptr<OpenedProgram> open(const QString& path);

    // The name it was opened by, for console lines (and on Windows for the process start).
    virtual QString path() const = 0;
    // Its bytes as held; empty for an empty file.
    virtual QByteArrayView bytes() const = 0;
    // The system's handle on it: a file descriptor on Linux, a HANDLE on Windows.
    virtual qintptr nativeHandle() const = 0;

    // Starts it with `arguments` (no shell: nothing in them is interpreted) and waits, for as
    // long as it takes, without holding up the event loop. Gives the exit code of a process
    // that ended by itself; a program that cannot be started, or that crashed or was killed,
    // is a Failure: it has no exit code to decide by.
    virtual QCoro::Task<int> run(QStringList arguments) = 0;

    // Deletes the file held, and only it: never another file that took its name. Afterwards
    // nothing is held. False when the file could not be deleted.
    virtual bool remove() = 0;
};
