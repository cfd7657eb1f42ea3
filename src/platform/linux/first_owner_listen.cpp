#include "platform/first_owner_listen.h"

#include "core/failure.h"

#include <QLocalServer>

void listenAsFirstOwner(QLocalServer& server, const QString& serverName)
{
    // The caller holds the lock: a socket left at the path is a dead copy's.
    QLocalServer::removeServer(serverName);
    server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server.listen(serverName))
        throw Failure(QStringLiteral("cannot listen on %1: %2").arg(serverName, server.errorString()));
}
