#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>

// The verdict on a downloaded installer's code signature (Authenticode).
class CodeSignature {
public:
    virtual ~CodeSignature() = default;

    // True only for a file that carries exactly one valid Authenticode signature whose chain
    // reaches the trust store and whose signer certificate's subject common name is exactly
    // `publisher`. Every parse or check error gives false; never throws. The work runs off the
    // UI thread: an installer can be hundreds of megabytes.
    virtual QCoro::Task<bool> verify(QString filePath, QString publisher) = 0;

    // The verifier for the platform the program is built for, trusting the system CA bundle
    // plus the CA file of the TRUST_STORE_CA_FILE setting, when set.
    static std::unique_ptr<CodeSignature> create();
};
