#include "platform/authenticode_verifier.h"

#include "services/config.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>
#include <QtDebug>
#include <openssl/crypto.h>
#include <span>

AuthenticodeVerifier::AuthenticodeVerifier(const QString& extraCaFile, bool systemBundle, Clock now)
    // OpenSSL opens UTF-8 paths on every system (wide-character calls on Windows).
    : _trust(authenticode::TrustStore::load(systemBundle, extraCaFile.toUtf8().toStdString()))
    , _now(std::move(now))
{
    if (!_trust)
        qWarning().noquote() << "Installer signatures cannot be checked: the trust store does not load from" << extraCaFile;
}

QCoro::Task<bool> AuthenticodeVerifier::verify(QString filePath, QString publisher)
{
    // Everything the worker needs is copied: this verifier may be gone before it finishes.
    const std::time_t now = _now ? _now() : std::time(nullptr);
    QFuture<bool> future = QtConcurrent::run([trust = _trust, filePath, publisher, now] {
        // A pool thread may outlive the program's own clean-up, so OpenSSL's per-thread
        // state (its error queue) is released here rather than left to the thread's end.
        const auto releaseThreadState = qScopeGuard([] { OPENSSL_thread_stop(); });
        try {
            return checkFile(filePath, publisher, trust, now) == authenticode::Rejection::none;
        } catch (...) {
            return false;
        }
    });
    const bool valid = co_await future;
    co_return valid;
}

authenticode::Rejection AuthenticodeVerifier::checkFile(const QString& filePath, const QString& publisher,
                                                        const std::shared_ptr<const authenticode::TrustStore>& trust, std::time_t now)
{
    if (!trust)
        return authenticode::Rejection::untrustedChain;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0)
        return authenticode::Rejection::malformedImage;
    // Mapped, not read: an installer can be hundreds of megabytes and is read only once.
    const qint64 size = file.size();
    const uchar* data = file.map(0, size);
    if (!data)
        return authenticode::Rejection::malformedImage;
    const QByteArray utf8 = publisher.toUtf8();
    const auto rejection = authenticode::check(std::span<const std::uint8_t>(data, std::size_t(size)),
                                               std::string_view(utf8.constData(), std::size_t(utf8.size())), *trust, now);
    file.unmap(const_cast<uchar*>(data));
    return rejection;
}

std::unique_ptr<CodeSignature> CodeSignature::create()
{
    return std::make_unique<AuthenticodeVerifier>(Config::trustStoreCaFile());
}
