#pragma once

#include <QString>

// Where the copies of one user meet: the local server a later copy hands its arguments to,
// and the lock file that decides which copy is the running one.
struct SingleInstanceAddress {
    QString serverName;  // as QLocalServer::listen and QLocalSocket::connectToServer take it
    QString lockFilePath;

    // The address of `name` for the current user; fails when the system has no place for it.
    static SingleInstanceAddress of(const QString& name);
};
