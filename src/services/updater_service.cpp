#include "services/updater_service.h"

#include "core/console.h"
#include "core/failure.h"
#include "platform/folder_access.h"
#include "platform/opened_program.h"
#include "platform/package_info.h"
#include "platform/user_folders.h"
#include "services/config.h"

#include <QCoro/QCoroNetworkReply>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

const QString installerFileName = QStringLiteral("tovanel_agent_desktop.exe");
constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

QList<qint64> versionNumbers(const QString& version, const QString& which)
{
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    QList<qint64> numbers;
    for (const QString& piece : version.split(QLatin1Char('.'))) {
        bool isNumber = false;
        const qint64 number = piece.toLongLong(&isNumber);
        if (!integer.match(piece).hasMatch() || !isNumber)
            throw Failure(QStringLiteral("the %1 version \"%2\" has a piece that is not an integer: \"%3\"").arg(which, version, piece));
        numbers.append(number);
    }
    return numbers;
}

// The download folder holds a program we are about to run. One we make, and our own folder
// always, is owner-only; a folder the user configured (their Downloads, say) keeps the rights
// they gave it, and the installer file in it is owner-only all the same.
void prepareFolder(const QString& folder, bool isOwn)
{
    const QFileInfo info(folder);
    if (!QDir().mkpath(info.absolutePath()))
        throw Failure(QStringLiteral("다운로드에 실패하였습니다."));
    if (!info.isDir() && !QDir().mkdir(folder, ownerOnly))
        throw Failure(QStringLiteral("다운로드에 실패하였습니다."));
    if (isOwn && !QFile::setPermissions(folder, ownerOnly))
        throw Failure(QStringLiteral("다운로드에 실패하였습니다."));
}

// The address without its path and query, which may carry a signed download's token.
QString origin(const QUrl& address)
{
    return address.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

// A refusal of the update, said on the console as "Update refused: <why>".
class Refusal : public Failure {
public:
    using Failure::Failure;
};

struct DownloadProgress {
    QSaveFile file;
    qint64 maxBytes = 0;
    qint64 written = 0;
    bool isRefused = false;  // a status other than 200, too large, or not writable
    QUrl hop;                // where the request stands now, redirects followed
    QUrl refusedRedirect;    // a hop off the address rule, never connected to

    explicit DownloadProgress(const QString& path, qint64 cap) : file(path), maxBytes(cap) {}
};

void acceptChunk(QNetworkReply* reply, DownloadProgress& progress)
{
    // An aborted reply (a stall, a refused redirect) has nothing left to read.
    if (progress.isRefused || !reply->isOpen())
        return;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QVariant declaredLength = reply->header(QNetworkRequest::ContentLengthHeader);
    const QByteArray chunk = reply->readAll();
    progress.written += chunk.size();
    if (status.toInt() != 200 || (declaredLength.isValid() && declaredLength.toLongLong() > progress.maxBytes)
        || progress.written > progress.maxBytes || progress.file.write(chunk) != chunk.size()) {
        progress.isRefused = true;
        // Not from inside readyRead: abort() finishes the reply at once, which would resume
        // the waiting download while Qt is still delivering this signal.
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }
}

// Every redirect is put to the address rule before Qt follows it; one that fails it is never
// connected to.
void checkRedirect(QNetworkReply* reply, DownloadProgress& progress, const QUrl& target)
{
    if (UpdaterService::isAllowedRedirect(progress.hop, target)) {
        progress.hop = target;
        emit reply->redirectAllowed();
        return;
    }
    progress.refusedRedirect = target;
    progress.isRefused = true;
    // Queued, as in acceptChunk: abort() would resume the download inside this signal.
    QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

// Streams the body into the installer file. Only a complete 200 answer within the cap and
// matching its Content-Length becomes the file; anything else leaves no file behind. A server
// that sends nothing for `transferTimeout` ends it.
QCoro::Task<> download(QString address, QString filePath, qint64 maxBytes, std::chrono::milliseconds transferTimeout)
{
    QFile::remove(filePath);
    auto progress = std::make_shared<DownloadProgress>(filePath, maxBytes);
    if (!progress->file.open(QIODevice::WriteOnly))
        throw Failure(QStringLiteral("다운로드에 실패하였습니다."));

    // A client of its own with Qt's defaults: the backend's rules and token stay out of it.
    std::unique_ptr<QNetworkAccessManager, void (*)(QNetworkAccessManager*)> manager(new QNetworkAccessManager,
                                                                                     [](QNetworkAccessManager* m) { m->deleteLater(); });
    progress->hop = QUrl(address);
    QNetworkRequest request{progress->hop};
    // Each hop is ours to allow: the rule the first address met holds for every other one.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    // Without it a stalled server keeps the update screen waiting for ever.
    request.setTransferTimeout(int(transferTimeout.count()));
    // Bytes as stored, so the Content-Length is the length of what we write.
    request.setRawHeader(QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("identity"));
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(manager->get(request), [](QNetworkReply* r) { r->deleteLater(); });
    QNetworkReply* const replyPointer = reply.get();
    QObject::connect(replyPointer, &QNetworkReply::readyRead, replyPointer, [replyPointer, progress] { acceptChunk(replyPointer, *progress); });
    QObject::connect(replyPointer, &QNetworkReply::redirected, replyPointer,
                     [replyPointer, progress](const QUrl& target) { checkRedirect(replyPointer, *progress, target); });
    co_await replyPointer;
    QObject::disconnect(replyPointer, nullptr, nullptr, nullptr);
    if (!progress->refusedRedirect.isEmpty()) {
        throw Refusal(QStringLiteral("the installer's address redirects to %1, which must be https (plain http only on this machine) "
                                     "and never from https to http")
                          .arg(origin(progress->refusedRedirect)));
    }
    acceptChunk(replyPointer, *progress);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QVariant declaredLength = reply->header(QNetworkRequest::ContentLengthHeader);
    const bool isComplete = reply->error() == QNetworkReply::NoError && status.toInt() == 200 && !progress->isRefused
                            && (!declaredLength.isValid() || declaredLength.toLongLong() == progress->written);
    if (!isComplete || !progress->file.commit())
        throw Failure(QStringLiteral("다운로드에 실패하였습니다."));
    if (!QFile::setPermissions(filePath, ownerOnly))
        throw Failure(QStringLiteral("다운로드에 실패하였습니다."));
}

}  // namespace

UpdaterFacilities UpdaterFacilities::platform()
{
    QString folder = Config::installerFolder();
    const bool isOwnFolder = folder.isEmpty();
    if (isOwnFolder)
        folder = defaultInstallerFolder();
    const QString maxBytesSetting = Config::setting(QStringLiteral("INSTALLER_MAX_BYTES"));
    bool isNumber = false;
    qint64 maxBytes = maxBytesSetting.toLongLong(&isNumber);
    // A cap of 0 would refuse every installer: a mistyped setting must not stop updates.
    if (!isNumber || maxBytes <= 0) {
        qWarning().noquote() << QStringLiteral("INSTALLER_MAX_BYTES \"%1\" is not a positive number; the default cap of %2 bytes applies")
                                    .arg(maxBytesSetting)
                                    .arg(defaultMaxDownloadBytes);
        maxBytes = defaultMaxDownloadBytes;
    }
    return UpdaterFacilities{
        PackageInfo::current().version.section(QLatin1Char('+'), 0, 0),
        folder,
        isOwnFolder,
        Config::installerPublisher(),
        UpdaterService::readKeyPins(Config::setting(QStringLiteral("INSTALLER_KEY_PINS"))),
        maxBytes,
        [] { return CodeSignature::create(Config::trustStoreCaFile()); },
        ProcessRunner::create(),
    };
}

UpdaterService::UpdaterService() : UpdaterService(UpdaterFacilities::platform()) {}

UpdaterService::UpdaterService(UpdaterFacilities facilities) : _facilities(std::move(facilities)) {}

QString UpdaterService::installerPath() const
{
    return QDir(_facilities.installerFolder).filePath(installerFileName);
}

bool UpdaterService::isAllowedDownloadAddress(const QUrl& address)
{
    if (!address.isValid() || address.host().isEmpty())
        return false;
    if (address.scheme() == QLatin1String("https"))
        return true;
    if (address.scheme() != QLatin1String("http"))
        return false;
    // QUrl gives the host in lower case, an IPv6 address without its brackets.
    const QString host = address.host();
    if (host == QLatin1String("localhost"))
        return true;
    QHostAddress ip;
    return ip.setAddress(host) && ip.isLoopback();
}

QList<QByteArray> UpdaterService::readKeyPins(const QString& setting)
{
    QList<QByteArray> pins;
    for (const QString& entry : setting.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString pin = entry.trimmed();
        if (pin.isEmpty())
            continue;
        const auto decoded = QByteArray::fromBase64Encoding(pin.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // 32 bytes are 44 characters with their padding; anything else would be another hash.
        if (!decoded || decoded.decoded.size() != 32 || pin.size() != 44) {
            qWarning().noquote() << QStringLiteral("INSTALLER_KEY_PINS: \"%1\" is not a base64 SHA-256 hash; it pins no key").arg(pin);
            continue;
        }
        pins.append(decoded.decoded);
    }
    return pins;
}

QCoro::Task<VersionCheckStatus> UpdaterService::checkVersion(QString requiredVersion)
{
    try {
        co_return _checkVersionLessThanLatest(requiredVersion) ? VersionCheckStatus::needUpdate : VersionCheckStatus::dontNeedUpdate;
    } catch (...) {
        printFailure(QStringLiteral("Error checking for updates: "));
        co_return VersionCheckStatus::failed;
    }
}

bool UpdaterService::_checkVersionLessThanLatest(const QString& requiredVersion) const
{
    QList<qint64> required = versionNumbers(requiredVersion, QStringLiteral("required"));
    QList<qint64> installed = versionNumbers(_facilities.installedVersion, QStringLiteral("installed"));
    while (required.size() < installed.size())
        required.append(0);
    while (installed.size() < required.size())
        installed.append(0);
    for (qsizetype i = 0; i < required.size(); ++i) {
        if (installed[i] != required[i])
            return installed[i] < required[i];
    }
    return false;
}

QCoro::Task<UpdateStatus> UpdaterService::update(QString downloadPath, QString requiredVersion)
{
    // Copies: the caller may let go of this service while the installer runs.
    const UpdaterFacilities facilities = _facilities;
    const QString installer = installerPath();
    ExpectedInstaller expected{facilities.publisher, facilities.keyPins, {}};
    // What can be known before a byte is fetched is checked first: nothing is downloaded that
    // could not be run.
    try {
        const QUrl address(downloadPath);
        if (!isAllowedDownloadAddress(address))
            throw Failure(
                QStringLiteral("the installer's address must be https (plain http only on this machine), not %1").arg(origin(address)));
        if (facilities.keyPins.isEmpty())
            throw Failure(QStringLiteral("INSTALLER_KEY_PINS names no key of the publisher, so no installer is trusted"));
        expected.minimumVersion = versionNumbers(requiredVersion, QStringLiteral("required"));
    } catch (...) {
        printFailure(QStringLiteral("Update refused: "));
        co_return UpdateStatus::failed;
    }

    // The installer is held open from its check to its end, and whatever the outcome it is
    // deleted, only while its name still names the file held: what the program wrote.
    std::shared_ptr<OpenedProgram> opened;
    UpdateStatus status = UpdateStatus::failed;
    try {
        const std::shared_ptr<ProcessRunner> runner = facilities.processRunner;
        prepareFolder(facilities.installerFolder, facilities.isOwnFolder);
        // Where another account can rename files, it could put its own program in our
        // installer's place before we open it.
        if (!isFolderKeptToUser(facilities.installerFolder))
            throw Refusal(
                QStringLiteral("other users can write to the installer folder %1").arg(QDir::toNativeSeparators(facilities.installerFolder)));
        co_await download(downloadPath, installer, facilities.maxDownloadBytes, facilities.transferTimeout);
        opened = OpenedProgram::open(installer);

        const std::unique_ptr<CodeSignature> signature = facilities.codeSignature();
        SignatureVerdict verdict;
        try {
            verdict = co_await signature->verify(opened, expected);
        } catch (...) {
            verdict = {false, QStringLiteral("the check failed")};
        }
        if (!verdict.isTrusted)
            throw Refusal(QStringLiteral("the installer does not hold: %1").arg(verdict.refusal));

        // Silent: the agent already chose to install, and the installer starts the new version.
        const QStringList silently{QStringLiteral("/S")};
        const int exitCode = co_await runner->run(opened, silently);
        status = exitCode == 0 ? UpdateStatus::done : exitCode == 2 || exitCode == 5 ? UpdateStatus::canceled : UpdateStatus::failed;
    } catch (const Refusal&) {
        printFailure(QStringLiteral("Update refused: "));
        status = UpdateStatus::failed;
    } catch (...) {
        status = UpdateStatus::failed;
    }

    // Only what we wrote goes: the installer, and our own folder once it is empty. After a
    // success the update is done either way; the new version is already starting. A failed or
    // cancelled run fetches it again next time rather than trust a file left lying about.
    if (opened) {
        if (!opened->remove())
            qWarning().noquote() << QStringLiteral("Update: the installer could not be removed from %1").arg(facilities.installerFolder);
        else if (facilities.isOwnFolder)
            QDir().rmdir(facilities.installerFolder);
    }
    co_return status;
}

bool UpdaterService::isAllowedRedirect(const QUrl& from, const QUrl& to)
{
    // What NoLessSafeRedirectPolicy kept, on top of the address rule.
    const bool isLessSafe = from.scheme() == QLatin1String("https") && to.scheme() != QLatin1String("https");
    return isAllowedDownloadAddress(to) && !isLessSafe;
}
