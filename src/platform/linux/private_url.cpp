#include "platform/open_url.h"

#include <QDateTime>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>
#include <unistd.h>

#include <chrono>

namespace {

// Long enough for a browser that has to start first; the runtime folder goes at logout anyway.
constexpr std::chrono::seconds pageLifetime{60};
const QString pagePattern = QStringLiteral("link-*.html");

constexpr QFileDevice::Permissions othersMayTouch = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                                    | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// Ours alone: in the runtime folder where the session has one (Qt takes it only when it is the
// user's own with mode 0700; a tmpfs the system empties at logout), else in the cache folder.
QString pageFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        return {};
    const QString folder = QDir(base).filePath(QStringLiteral("tovanel_agent_desktop-links"));
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QFileInfo info(folder);
    if (!info.isDir() || info.isSymLink() || info.ownerId() != getuid() || (info.permissions() & othersMayTouch))
        return {};
    return folder;
}

// Pages an earlier run left behind (it ended before their minute was up).
void removeStalePages(const QString& folder)
{
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-pageLifetime.count());
    for (const QFileInfo& page : QDir(folder).entryInfoList({pagePattern}, QDir::Files))
        if (page.lastModified().toUTC() < before)
            QFile::remove(page.filePath());
}

// Forwards at once; the link stays out of the referrer of the page it opens.
QByteArray forwardingPage(const QUrl& url)
{
    const QString target = url.toString(QUrl::FullyEncoded);
    // A JSON string is a JavaScript string literal; "</" must not end the script.
    QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{target}).toJson(QJsonDocument::Compact));
    literal = literal.mid(1, literal.size() - 2).replace(QLatin1String("</"), QLatin1String("<\\/"));
    return QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><meta name=\"referrer\" content=\"no-referrer\">"
                          "<meta http-equiv=\"refresh\" content=\"0;url=%1\"><title>토바넬 PC알림</title>"
                          "<script>location.replace(%2);</script></head><body></body></html>\n")
        .arg(target.toHtmlEscaped(), literal)
        .toUtf8();
}

}  // namespace

QCoro::Task<bool> openPrivateUrl(QString text)
{
    const QUrl url(text);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) || url.host().isEmpty())
        co_return false;
    // xdg-open and then the browser get the page's path on their command lines, which every
    // user of the machine can read; the link itself stays in a file only we can read.
    const QString folder = pageFolder();
    if (folder.isEmpty()) {
        qWarning().noquote() << QStringLiteral("openPrivateUrl: no folder of our own for the page, so the link is not opened");
        co_return false;
    }
    removeStalePages(folder);
    QTemporaryFile page(QDir(folder).filePath(QStringLiteral("link-XXXXXX.html")));
    page.setAutoRemove(false);
    const QByteArray content = forwardingPage(url);
    if (!page.open() || page.write(content) != content.size() || !page.flush()) {
        qWarning().noquote() << QStringLiteral("openPrivateUrl: cannot write the page %1: %2").arg(page.fileName(), page.errorString());
        page.remove();
        co_return false;
    }
    const QString path = page.fileName();
    page.close();
    QTimer::singleShot(pageLifetime, [path] { QFile::remove(path); });
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    co_return true;
}
