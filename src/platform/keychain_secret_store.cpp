#include "platform/keychain_secret_store.h"

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

namespace {

QCoro::Task<> run(QKeychain::Job& job)
{
    job.setAutoDelete(false);
    // start() only schedules the work, so finished() cannot fire before we wait for it.
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
}

// QtKeychain reports most failures of every system as OtherError: whether the store refused
// or nobody answered is asked of the system. Its texts describe the store, never the secret.
QCoro::Task<> fail(const QKeychain::Job& job)
{
    const QString text = job.errorString();
    bool hasStore = job.error() != QKeychain::NoBackendAvailable;
    if (hasStore) {
        QCoro::Task<bool> asking = systemHasSecretStore();
        hasStore = co_await std::move(asking);
    }
    if (!hasStore)
        throw SecretStoreUnavailable(text);
    throw SecretStoreRefused(text);
}

}  // namespace

KeychainSecretStore::KeychainSecretStore(QString service) : _service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(const QString& key)
{
    QKeychain::ReadPasswordJob job(_service);
    job.setKey(credentialName(_service, key));
    co_await run(job);
    if (job.error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job.error() != QKeychain::NoError)
        co_await fail(job);
    co_return job.textData();
}

QCoro::Task<> KeychainSecretStore::write(const QString& key, const QString& value)
{
    QKeychain::WritePasswordJob job(_service);
    job.setKey(credentialName(_service, key));
    job.setTextData(value);
    co_await run(job);
    if (job.error() != QKeychain::NoError)
        co_await fail(job);
}

QCoro::Task<> KeychainSecretStore::remove(const QString& key)
{
    QKeychain::DeletePasswordJob job(_service);
    job.setKey(credentialName(_service, key));
    co_await run(job);
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
        co_await fail(job);
}
