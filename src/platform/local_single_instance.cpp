#include "platform/local_single_instance.h"

#include "core/console.h"
#include "core/failure.h"
#include "platform/end_process.h"
#include "platform/first_owner_listen.h"
#include "platform/single_instance_address.h"

#include <QCoreApplication>
#include <QCoro/QCoroLocalSocket>
#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <algorithm>
#include <optional>

std::unique_ptr<SingleInstance> SingleInstance::create()
{
    // An update's installer starts the new version while the old one still waits for the
    // installer to end; the new one lets the old one leave instead of handing over to it.
    const bool afterUpdate = QCoreApplication::arguments().contains(afterUpdateArgument);
    return std::make_unique<LocalSingleInstance>(std::chrono::seconds(10), afterUpdate ? std::chrono::seconds(60) : std::chrono::seconds(0));
}

LocalSingleInstance::LocalSingleInstance(std::chrono::milliseconds handOverTimeout, std::chrono::milliseconds predecessorWait)
    : _handOverTimeout(handOverTimeout), _predecessorWait(predecessorWait)
{
}

LocalSingleInstance::~LocalSingleInstance() = default;

namespace {

const QString withoutGuard = QStringLiteral("SingleInstance.ensureSingleInstance failed, running without the guard: ");

}  // namespace

QCoro::Task<> LocalSingleInstance::ensureSingleInstance(QString name, QStringList arguments, OnLaterCopy onLaterCopy)
{
    std::optional<SingleInstanceAddress> found;
    try {
        found = SingleInstanceAddress::of(name);
    } catch (const Failure&) {
        // No folder of this user's own (on Linux another local user can make Qt's fallback
        // runtime folder first): a socket or lock anywhere else would be one someone else can
        // reach, and ending here would let them keep the agent from starting at all.
        printFailure(withoutGuard);
        co_return;
    }
    const SingleInstanceAddress address = *std::move(found);
    const QString path = address.serverName;
    _useLock(address.lockFilePath);
    if (co_await _takeLock(_predecessorWait)) {
        _onLaterCopy = std::move(onLaterCopy);
        _listen(path);
        co_return;
    }
    co_await _handOver(path, std::move(arguments));
    endProcessNow(0);
}

QCoro::Task<bool> LocalSingleInstance::endRunningCopy(QString name, QStringList arguments)
{
    const QDeadlineTimer deadline(SingleInstance::endWait);
    const SingleInstanceAddress address = SingleInstanceAddress::of(name);
    _useLock(address.lockFilePath);
    if (co_await _takeLock(std::chrono::milliseconds(0))) {
        // Nothing runs; a copy starting now must find the lock free.
        _lock->unlock();
        co_return true;
    }
    co_await _handOver(address.serverName, std::move(arguments));
    // The system frees the lock of a copy that has ended, however it ended.
    const bool hasEnded = co_await _takeLock(std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0)));
    if (hasEnded)
        _lock->unlock();
    co_return hasEnded;
}

void LocalSingleInstance::_useLock(const QString& path)
{
    _lock = std::make_unique<QLockFile>(path);
    // Only a dead owner makes the lock stale; a copy that has run for days still holds it.
    _lock->setStaleLockTime(0);
}

QCoro::Task<bool> LocalSingleInstance::_takeLock(std::chrono::milliseconds wait)
{
    const QDeadlineTimer deadline(wait);
    while (!_lock->tryLock(0)) {
        if (_lock->error() != QLockFile::LockFailedError)
            throw Failure(QStringLiteral("cannot take the single-instance lock %1").arg(_lock->fileName()));
        if (deadline.hasExpired())
            co_return false;
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(std::chrono::milliseconds(100));
        co_await pause;
    }
    co_return true;
}

QCoro::Task<> LocalSingleInstance::_handOver(QString path, QStringList arguments)
{
    QLocalSocket socket;
    const QDeadlineTimer deadline(_handOverTimeout);
    // The running copy takes the lock a moment before it listens; a start that falls into
    // that moment tries again until the socket answers.
    for (;;) {
        socket.connectToServer(path);
        if (socket.state() == QLocalSocket::ConnectingState)
            co_await qCoro(socket).waitForConnected(std::chrono::milliseconds(deadline.remainingTime()));
        if (socket.state() == QLocalSocket::ConnectedState)
            break;
        if (deadline.hasExpired())
            throw Failure(QStringLiteral("the running copy does not answer on %1").arg(path));
        socket.abort();
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(std::chrono::milliseconds(50));
        co_await pause;
    }

    socket.write(QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact));
    // Disconnecting lets the data drain first; the running copy reads the message to its end.
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        co_await qCoro(socket).waitForDisconnected(std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 1000)));
}

void LocalSingleInstance::_listen(const QString& path)
{
    auto server = std::make_unique<QLocalServer>(this);
    try {
        listenAsFirstOwner(*server, path);
    } catch (...) {
        // An agent without the guard beats no agent: the lock still sends this user's later
        // copies to hand over instead of running beside this one.
        printFailure(withoutGuard);
        return;
    }
    _server = server.release();
    connect(_server, &QLocalServer::newConnection, this, &LocalSingleInstance::_accept);
}

void LocalSingleInstance::_accept()
{
    while (QLocalSocket* socket = _server->nextPendingConnection()) {
        // A later copy writes one message and disconnects, so the message ends with the connection.
        const auto finish = [this, socket] {
            _deliver(socket->readAll());
            socket->deleteLater();
        };
        if (socket->state() != QLocalSocket::ConnectedState) {
            finish();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, this, finish);
    }
}

void LocalSingleInstance::_deliver(const QByteArray& message)
{
    const QJsonDocument document = QJsonDocument::fromJson(message);
    bool isListOfTexts = document.isArray();
    QStringList arguments;
    for (const QJsonValue& value : document.array()) {
        isListOfTexts = isListOfTexts && value.isString();
        arguments << value.toString();
    }
    if (!isListOfTexts) {
        qWarning().noquote() << QStringLiteral("SingleInstance: ignored a message that is not a JSON list of texts");
        return;
    }
    if (_onLaterCopy)
        _onLaterCopy(arguments);
}
