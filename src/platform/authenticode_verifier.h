#pragma once

#include "platform/authenticode.h"
#include "platform/code_signature.h"
#include "platform/system_code_trust.h"

#include <QString>

#include <ctime>
#include <functional>
#include <memory>

// Authenticode on OpenSSL: how installers are checked on every platform we build for.
class AuthenticodeVerifier : public CodeSignature {
public:
    using Clock = std::function<std::time_t()>;
    using SystemCheck = std::function<SystemCodeTrust(const OpenedProgram& file)>;

    // Trusts `extraCaFile` (when not empty) and, when `systemBundle`, the system CA bundle.
    // Tests turn the bundle off and move `now` to see certificates expire. If the extra CA
    // file cannot be read, every file is rejected. A file our check passes is then put to
    // `systemCheck`, when given, whose refusal stands.
    explicit AuthenticodeVerifier(const QString& extraCaFile = {}, bool systemBundle = true, Clock now = {}, SystemCheck systemCheck = {});

    QCoro::Task<SignatureVerdict> verify(std::shared_ptr<const OpenedProgram> file, ExpectedInstaller expected) override;

    // The check itself, on the calling thread.
    static authenticode::Rejection checkFile(QByteArrayView bytes, const ExpectedInstaller& expected,
                                             const std::shared_ptr<const authenticode::TrustStore>& trust, std::time_t now);

private:
    std::shared_ptr<const authenticode::TrustStore> _trust;
    Clock _now;
    SystemCheck _systemCheck;
};
