#pragma once

#include "platform/code_signature.h"
#include "platform/process_runner.h"

#include <QCoro/QCoroTask>
#include <QString>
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
    QString publisher;
    qint64 maxDownloadBytes = 0;
    std::function<std::unique_ptr<CodeSignature>()> codeSignature;
    std::shared_ptr<ProcessRunner> processRunner;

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
    QCoro::Task<UpdateStatus> update(QString downloadPath);

    QString installerPath() const;

private:
    bool _checkVersionLessThanLatest(const QString& requiredVersion) const;

    UpdaterFacilities _facilities;
};
