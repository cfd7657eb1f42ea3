#include "platform/secret_store.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QObject>
#include <QSaveFile>

#include <exception>

namespace {

constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;

// Where a bounded call leaves its outcome for a caller that may have stopped waiting.
class Settlement : public QObject {
    Q_OBJECT
public:
    // Needed beside value and error, because a read that finds nothing and a finished write leave
    // both of those empty.
    bool isSettled = false;
    std::optional<QString> value;
    std::exception_ptr error;

signals:
    void settled();
};

// Runs unawaited; holds the store and the settlement for as long as the store takes.
QCoro::Task<> settle(std::shared_ptr<SecretStore> store, std::function<QCoro::Task<std::optional<QString>>(SecretStore&)> call,
                     std::shared_ptr<Settlement> settlement)
{
    // Nobody awaits this task, so an exception is kept here for _bounded to rethrow to the caller.
    try {
        settlement->value = co_await call(*store);
    } catch (...) {
        settlement->error = std::current_exception();
    }
    // Set before the signal: the resumed waiter tests this flag to tell an answer from a timeout.
    settlement->isSettled = true;
    emit settlement->settled();
}

}  // namespace

QCoro::Task<std::optional<QString>> MemorySecretStore::read(const QString& key)
{
    const auto it = _secrets.constFind(key);
    co_return it == _secrets.cend() ? std::nullopt : std::optional<QString>(*it);
}

QCoro::Task<> MemorySecretStore::write(const QString& key, const QString& value)
{
    _secrets.insert(key, value);
    co_return;
}

QCoro::Task<> MemorySecretStore::remove(const QString& key)
{
    _secrets.remove(key);
    co_return;
}

TimedSecretStore::TimedSecretStore(std::shared_ptr<SecretStore> store, std::chrono::milliseconds limit)
    : _store(std::move(store)), _limit(limit)
{
}

QCoro::Task<std::optional<QString>> TimedSecretStore::read(const QString& key)
{
    // The key is captured by value because the call can outlast the caller's string; settle's
    // frame keeps the lambda, and so the key, until the store is done.
    return _bounded([key](SecretStore& store) { return store.read(key); });
}

// The calls are made before the co_await, not inside it: GCC 12 destroys temporaries of a
// co_await expression twice, and these carry texts.
QCoro::Task<> TimedSecretStore::write(const QString& key, const QString& value)
{
    // A write has no result, so it ends in nullopt to fit the one Call type that _bounded takes.
    QCoro::Task<std::optional<QString>> bounded = _bounded([key, value](SecretStore& store) -> QCoro::Task<std::optional<QString>> {
        co_await store.write(key, value);
        co_return std::nullopt;
    });
    co_await std::move(bounded);
}

QCoro::Task<> TimedSecretStore::remove(const QString& key)
{
    QCoro::Task<std::optional<QString>> bounded = _bounded([key](SecretStore& store) -> QCoro::Task<std::optional<QString>> {
        co_await store.remove(key);
        co_return std::nullopt;
    });
    co_await std::move(bounded);
}

QCoro::Task<std::optional<QString>> TimedSecretStore::_bounded(Call call)
{
    const auto settlement = std::make_shared<Settlement>();
    // A QCoro task starts at once and runs on when its Task object is dropped, so this returns at
    // the store's first suspension or when it has finished.
    settle(_store, std::move(call), settlement);
    // A store that never suspends, such as MemorySecretStore, has already emitted the signal by
    // now; waiting for it would last the whole limit.
    if (!settlement->isSettled)
        co_await qCoro(settlement.get(), &Settlement::settled, _limit);
    if (!settlement->isSettled)
        throw SecretStoreUnavailable(QStringLiteral("no answer within %1 ms").arg(_limit.count()));
    // Rethrown unchanged, so a SecretStoreRefused stays distinct from the SecretStoreUnavailable
    // of a timeout.
    if (settlement->error)
        std::rethrow_exception(settlement->error);
    co_return settlement->value;
}

FileSecretStore::FileSecretStore(QString path, std::shared_ptr<const UserDataProtection> protection)
    : _path(std::move(path)), _protection(std::move(protection))
{
}

QCoro::Task<std::optional<QString>> FileSecretStore::read(const QString& key)
{
    // A value that is not a string counts as not stored, but a file that does not read makes this
    // call fail, unlike write and remove.
    const QJsonValue value = _load().value(key);
    co_return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

QCoro::Task<> FileSecretStore::write(const QString& key, const QString& value)
{
    QJsonObject secrets = _loadOrEmpty();
    secrets.insert(key, value);
    _save(secrets);
    co_return;
}

QCoro::Task<> FileSecretStore::remove(const QString& key)
{
    QJsonObject secrets = _loadOrEmpty();
    secrets.remove(key);
    // Removing the last key deletes the file. So does removing any key from a file that does not
    // read, since that loads as empty.
    if (secrets.isEmpty())
        removeFile();
    else
        _save(secrets);
    co_return;
}

QHash<QString, QString> FileSecretStore::readAll() const
{
    QHash<QString, QString> secrets;
    const QJsonObject stored = _load();
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        if (it->isString())
            secrets.insert(it.key(), it->toString());
    }
    return secrets;
}

bool FileSecretStore::exists() const
{
    return QFileInfo::exists(_path);
}

void FileSecretStore::removeFile()
{
    // A file that is already missing counts as removed.
    if (exists() && !QFile::remove(_path))
        throw Failure(QStringLiteral("the token file %1 cannot be removed").arg(_path));
}

QJsonObject FileSecretStore::_load() const
{
    QFile file(_path);
    // No file means no secrets, which is not a failure.
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("the token file %1 cannot be read").arg(_path));
    QByteArray text;
    try {
        text = _protection->unprotect(file.readAll());
    } catch (const Failure& error) {
        throw Failure(QStringLiteral("the token file %1 does not unprotect for this user: %2").arg(_path, error.message()));
    }
    // A file cut short by a crash holds no usable token either.
    const QJsonDocument document = QJsonDocument::fromJson(text);
    // Empty text and a JSON array end here too, as neither parses to an object.
    if (!document.isObject())
        throw Failure(QStringLiteral("the token file %1 does not read").arg(_path));
    return document.object();
}

QJsonObject FileSecretStore::_loadOrEmpty() const
{
    // What does not read holds no usable token, and is written over.
    try {
        return _load();
    } catch (const Failure&) {
        return {};
    }
}

void FileSecretStore::_save(const QJsonObject& secrets)
{
    const QByteArray bytes = _protection->protect(QJsonDocument(secrets).toJson(QJsonDocument::Compact));
    try {
        replaceOwnerOnlyFile(_path, bytes);
    } catch (const Failure& failure) {
        throw Failure(QStringLiteral("the token file %1 cannot be written: %2").arg(_path, failure.message()));
    }
}

bool makeOwnerOnlyFile(const QString& path)
{
    QFile file(path);
    if (file.exists())
        return file.setPermissions(ownerOnly);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly);
}

void replaceOwnerOnlyFile(const QString& path, const QByteArray& bytes)
{
    // QSaveFile takes over the rights of the file it replaces.
    if (!makeOwnerOnlyFile(path))
        throw Failure(QStringLiteral("it cannot be made owner-only"));
    QSaveFile file(path);
    // Unbuffered, so a short write shows at the write: Qt 6.4's commit puts a file in place
    // even when flushing its buffer came up short, as on a full disk.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw Failure(file.errorString());
    for (qint64 done = 0; done < bytes.size();) {
        // The write after a short one fails, and names the reason.
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0) {
            const QString reason = file.errorString();
            file.cancelWriting();
            throw Failure(reason);
        }
        done += written;
    }
    if (!file.commit())
        throw Failure(file.errorString());
}

#include "secret_store.moc"
