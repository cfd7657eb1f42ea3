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

// QtKeychain's texts describe the store, never the secret.
[[noreturn]] void failWith(const QKeychain::Job& job)
{
    throw SecretStoreUnavailable(job.errorString());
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
        failWith(job);
    co_return job.textData();
}

QCoro::Task<> KeychainSecretStore::write(const QString& key, const QString& value)
{
    QKeychain::WritePasswordJob job(_service);
    job.setKey(credentialName(_service, key));
    job.setTextData(value);
    co_await run(job);
    if (job.error() != QKeychain::NoError)
        failWith(job);
}

QCoro::Task<> KeychainSecretStore::remove(const QString& key)
{
    QKeychain::DeletePasswordJob job(_service);
    job.setKey(credentialName(_service, key));
    co_await run(job);
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
        failWith(job);
}
