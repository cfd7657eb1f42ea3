#pragma once

#include <QString>

// Where the copies of one user meet: the local server a later copy hands its arguments to,
// and the lock file that decides which copy is the running one.
struct SingleInstanceAddress {
    QString serverName;  // as QLocalServer::listen and QLocalSocket::connectToServer take it
    QString lockFilePath;

    // The address of `name` for the current user; fails when the system has no place for it.
    static SingleInstanceAddress of(const QString& name);

    // The pipe name of `name` for one user (`userSid`, as ConvertSidToStringSidW writes it) in
    // one logon session: two users of one PC, or one user's two sessions, never meet on the
    // same pipe. The name holds no backslash and, after "\\.\pipe\", stays within Windows'
    // 256 characters for every SID there can be.
    static QString pipeName(const QString& name, const QString& userSid, quint32 sessionId);
};
