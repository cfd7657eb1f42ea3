#pragma once

#include "support/peer.h"

#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class RemoteConfigService;

// A service account made at run time (openssl genpkey; the key never leaves the temporary
// folder), or the one of `ownKeyFile` that a program carries, and the peer set up as its
// token endpoint and Remote Config project. Points the program's settings at both.
class RemoteConfigFixture {
public:
    static inline const QString projectNumber = QStringLiteral("1234567890");
    static inline const QString clientEmail = QStringLiteral("agent@tovanel-test.iam.gserviceaccount.com");
    static inline const QString scope = QStringLiteral("https://www.googleapis.com/auth/firebase.remoteconfig");

    explicit RemoteConfigFixture(Peer& peer, const QString& ownKeyFile = {});

    bool isValid() const { return _isValid; }
    QString remoteConfigPath() const { return QStringLiteral("/v1/projects/%1/remoteConfig").arg(projectNumber); }
    QString publicKey() const { return _publicKey; }
    QString privateKey() const { return _privateKey; }
    // A key the peer does not know: its assertions fail the signature check.
    QString otherPrivateKey() const { return _otherPrivateKey; }

    // The peer's expectations, cleared by every reset; `expiresIn` is the tokens' lifetime.
    void expect(int expiresIn = 3599);
    // A key file with these members (the defaults when `credentials` leaves them out).
    QString writeCredentials(const QJsonObject& overrides = {}, const QStringList& without = {});
    void useCredentials(const QString& file);
    // The template whose "realtorDesktopAppVersions" default value is `environments` as JSON text.
    static QJsonObject templateWith(const QJsonObject& environments);
    void serveTemplate(const QJsonObject& remoteTemplate);
    // A service that has loaded the document `environments` through the peer.
    std::shared_ptr<RemoteConfigService> loadedService(const QJsonObject& environments);

private:
    Peer& _peer;
    QTemporaryDir _dir;
    QString _privateKey;
    QString _otherPrivateKey;
    QString _publicKey;
    bool _isValid = false;
    int _files = 0;
};
