#pragma once

#include "platform/code_signature.h"
#include "platform/process_runner.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

enum class VersionCheckStatus { needUpdate, dontNeedUpdate, failed };

enum class UpdateStatus { initial, loading, done, canceled, failed };

// What the updater works with. The program takes them from the build, the settings and the
// platform; tests hand in their own folder, trust store and process runner.
struct UpdaterFacilities {
    // The cap when the INSTALLER_MAX_BYTES setting does not read as a positive number.
    static constexpr qint64 defaultMaxDownloadBytes = 512LL * 1024 * 1024;

    QString installedVersion;
    QString installerFolder;
    // The program's own folder (no INSTALLER_FOLDER set): made owner-only, and removed after
    // an update when nothing else is in it. A configured folder is the user's: used as it is.
    bool isOwnFolder = false;
    QString publisher;
    // SHA-256 hashes of the publisher's signing keys (INSTALLER_KEY_PINS); none refuses every installer.
    QList<QByteArray> keyPins;
    qint64 maxDownloadBytes = 0;
    std::function<std::unique_ptr<CodeSignature>()> codeSignature;
    std::shared_ptr<ProcessRunner> processRunner;
    // A download that receives no byte for this long ends, as a REST call does.
    std::chrono::milliseconds transferTimeout = std::chrono::seconds(30);

    static UpdaterFacilities platform();
};

// Compares the installed version with the required one, and downloads, verifies and runs a new
// installer. Holds no state of its own; any number of instances behave alike.
class UpdaterService {
public:
    UpdaterService();
    explicit UpdaterService(UpdaterFacilities facilities);

    // Never fails: a version that is not dotted integers gives `failed` and one console line.
    QCoro::Task<VersionCheckStatus> checkVersion(QString requiredVersion);

    // `done`, `canceled` or `failed`; never fails. Waits for as long as the installer runs.
    // The installer must be at least `requiredVersion`.
    QCoro::Task<UpdateStatus> update(QString downloadPath, QString requiredVersion);

    QString installerPath() const;

    // https anywhere; plain http only to this machine, where the tests and the demo serve
    // their installers.
    static bool isAllowedDownloadAddress(const QUrl& address);
    // Every hop of a redirect holds to the same rule, and none goes from https to plain http.
    static bool isAllowedRedirect(const QUrl& from, const QUrl& to);

    // The pins a setting value lists, comma-separated base64 SHA-256 hashes; an entry that is
    // not one is left out with one console line.
    static QList<QByteArray> readKeyPins(const QString& setting);

private:
    bool _checkVersionLessThanLatest(const QString& requiredVersion) const;

    UpdaterFacilities _facilities;
};
