#include "platform/single_instance_address.h"

#include "core/failure.h"

#include <QDir>
#include <QStandardPaths>

SingleInstanceAddress SingleInstanceAddress::of(const QString& name)
{
    // Qt makes this folder per user and owner-only ($XDG_RUNTIME_DIR, or one of its own in
    // the temporary folder when that is unset), so the socket is the user's own. Where the
    // folder in the temporary folder is not (another user made it first, or left it open to
    // others), Qt gives no folder at all.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        throw Failure(QStringLiteral("there is no per-user runtime folder for the single-instance socket"));
    const QString socketPath = QDir(runtime).filePath(name);
    return {socketPath, socketPath + QStringLiteral(".lock")};
}
