#pragma once

#include "platform/opened_program.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>

// What an installer must be beyond a sound signature.
struct ExpectedInstaller {
    QString publisher;             // the signer certificate's subject common name
    QList<QByteArray> keyPins;     // SHA-256 hashes of the publisher's public keys (DER SubjectPublicKeyInfo)
    QList<qint64> minimumVersion;  // the installer's product version is at least this
};

// The verdict on one installer; not trusted unless said otherwise.
struct SignatureVerdict {
    bool isTrusted = false;
    QString refusal;  // why not, in a few words for the console line
};

// The verdict on a downloaded installer's code signature (Authenticode).
class CodeSignature {
public:
    virtual ~CodeSignature() = default;

    // Trusted only for a file that carries exactly one valid Authenticode signature whose
    // chain reaches the trust store, whose signer certificate's subject common name is exactly
    // `expected.publisher` and whose key is one of `expected.keyPins`, and whose product
    // version is at least `expected.minimumVersion`. Every parse or check error refuses; never
    // throws. The work runs off the UI thread: an installer can be hundreds of megabytes. The
    // file is read through `file` alone, never opened again by its name: what is checked is
    // what `file` later runs.
    virtual QCoro::Task<SignatureVerdict> verify(std::shared_ptr<const OpenedProgram> file, ExpectedInstaller expected) = 0;

    // The verifier for the platform the program is built for, trusting the system CA bundle
    // plus `extraCaFile`, when not empty; its caller knows which file the settings name.
    static std::unique_ptr<CodeSignature> create(const QString& extraCaFile);
};
