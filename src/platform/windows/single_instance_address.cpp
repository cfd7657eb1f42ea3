#include "platform/single_instance_address.h"

#include "core/failure.h"

#include <QDir>
#include <QStandardPaths>

SingleInstanceAddress SingleInstanceAddress::of(const QString& name)
{
    // QLocalServer turns the bare name into the pipe \\.\pipe\<name>. The lock sits in the
    // user's own temporary folder, so each user's copies decide among themselves.
    const QString temporary = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    if (temporary.isEmpty())
        throw Failure(QStringLiteral("there is no per-user folder for the single-instance lock"));
    return {name, QDir(temporary).filePath(name + QStringLiteral(".lock"))};
}
