#include "platform/single_instance_address.h"

#include "core/failure.h"
#include "platform/windows/current_user.h"

#include <QDir>
#include <QStandardPaths>

SingleInstanceAddress SingleInstanceAddress::of(const QString& name)
{
    // Pipe names are one namespace for the whole machine: the user and the session in the
    // name give each user's session a pipe of its own. QLocalServer turns the bare name into
    // \\.\pipe\<name>. The lock, named alike, sits in the user's own temporary folder, so the
    // copies of one session decide among themselves.
    const QString pipe = pipeName(name, currentUserSid(), currentSessionId());
    const QString temporary = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    if (temporary.isEmpty())
        throw Failure(QStringLiteral("there is no per-user folder for the single-instance lock"));
    return {pipe, QDir(temporary).filePath(pipe + QStringLiteral(".lock"))};
}
