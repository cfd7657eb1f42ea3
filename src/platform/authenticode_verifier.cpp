#include "platform/authenticode_verifier.h"

#include <QCoro/QCoroFuture>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>
#include <QtDebug>
#include <openssl/crypto.h>

#include <algorithm>
#include <span>
#include <vector>

AuthenticodeVerifier::AuthenticodeVerifier(const QString& extraCaFile, bool systemBundle, Clock now, SystemCheck systemCheck)
    // OpenSSL opens UTF-8 paths on every system (wide-character calls on Windows).
    : _trust(authenticode::TrustStore::load(systemBundle, extraCaFile.toUtf8().toStdString())),
      _now(std::move(now)),
      _systemCheck(std::move(systemCheck))
{
    if (!_trust)
        qWarning().noquote() << "Installer signatures cannot be checked: the trust store does not load from" << extraCaFile;
}

QCoro::Task<SignatureVerdict> AuthenticodeVerifier::verify(std::shared_ptr<const OpenedProgram> file, ExpectedInstaller expected)
{
    // Everything the worker needs is copied: this verifier may be gone before it finishes.
    const std::time_t now = _now ? _now() : std::time(nullptr);
    QFuture<SignatureVerdict> future = QtConcurrent::run([trust = _trust, systemCheck = _systemCheck, file, expected, now] {
        // A pool thread may outlive the program's own clean-up, so OpenSSL's per-thread
        // state (its error queue) is released here rather than left to the thread's end.
        const auto releaseThreadState = qScopeGuard([] { OPENSSL_thread_stop(); });
        try {
            if (!file)
                return SignatureVerdict{false, QStringLiteral("the check failed")};
            const authenticode::Rejection rejection = checkFile(file->bytes(), expected, trust, now);
            if (rejection != authenticode::Rejection::none) {
                const std::string_view reason = authenticode::describe(rejection);
                return SignatureVerdict{false, QString::fromUtf8(reason.data(), qsizetype(reason.size()))};
            }
            if (systemCheck) {
                const SystemCodeTrust system = systemCheck(*file);
                if (!system.isTrusted)
                    return SignatureVerdict{false, system.refusal};
            }
            return SignatureVerdict{true, {}};
        } catch (...) {
            return SignatureVerdict{false, QStringLiteral("the check failed")};
        }
    });
    const SignatureVerdict verdict = co_await future;
    co_return verdict;
}

authenticode::Rejection AuthenticodeVerifier::checkFile(QByteArrayView bytes, const ExpectedInstaller& expected,
                                                        const std::shared_ptr<const authenticode::TrustStore>& trust, std::time_t now)
{
    if (!trust)
        return authenticode::Rejection::untrustedChain;
    if (bytes.isEmpty())
        return authenticode::Rejection::malformedImage;
    const QByteArray publisher = expected.publisher.toUtf8();
    // A pin of any other length names no key; it is left out rather than cut or padded.
    std::vector<authenticode::KeyPin> pins;
    for (const QByteArray& hash : expected.keyPins) {
        authenticode::KeyPin pin;
        if (std::size_t(hash.size()) != pin.size())
            continue;
        std::copy(hash.begin(), hash.end(), pin.begin());
        pins.push_back(pin);
    }
    const std::vector<std::int64_t> minimumVersion(expected.minimumVersion.begin(), expected.minimumVersion.end());
    const authenticode::Expected what{std::string_view(publisher.constData(), std::size_t(publisher.size())), pins, minimumVersion};
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    return authenticode::check(std::span<const std::uint8_t>(data, std::size_t(bytes.size())), what, *trust, now);
}

std::unique_ptr<CodeSignature> CodeSignature::create(const QString& extraCaFile)
{
    return std::make_unique<AuthenticodeVerifier>(extraCaFile, true, AuthenticodeVerifier::Clock{}, askSystemToTrustCode);
}
