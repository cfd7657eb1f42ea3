#pragma once

#include "platform/single_instance.h"

#include <QLockFile>
#include <QObject>

#include <chrono>

class QLocalServer;
class QLocalSocket;

// The guard over a local server reachable by its owner only (a socket in $XDG_RUNTIME_DIR on
// Linux, a named pipe on Windows; see SingleInstanceAddress). A lock file decides which copy
// is the running one: the system drops the lock of a crashed copy, so a socket left behind
// never blocks a new start.
class LocalSingleInstance : public QObject, public SingleInstance {
    Q_OBJECT
public:
    // `handOverTimeout` bounds how long a later copy tries to reach the running one;
    // `predecessorWait`, how long it waits for the running one to end before it does.
    explicit LocalSingleInstance(std::chrono::milliseconds handOverTimeout = std::chrono::seconds(10),
                                 std::chrono::milliseconds predecessorWait = std::chrono::seconds(0));
    ~LocalSingleInstance() override;

    QCoro::Task<> ensureSingleInstance(QString name, QStringList arguments, OnLaterCopy onLaterCopy) override;
    QCoro::Task<bool> endRunningCopy(QString name, QStringList arguments) override;

private:
    void _useLock(const QString& path);
    QCoro::Task<bool> _takeLock(std::chrono::milliseconds wait);
    QCoro::Task<> _handOver(QString path, QStringList arguments);
    void _listen(const QString& path);
    void _accept();
    void _deliver(const QByteArray& message);

    std::chrono::milliseconds _handOverTimeout;
    std::chrono::milliseconds _predecessorWait;
    std::unique_ptr<QLockFile> _lock;
    QLocalServer* _server = nullptr;
    OnLaterCopy _onLaterCopy;
};
