#include "platform/open_url.h"

#include <QCoro/QCoroProcess>
#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace {

// Asks the desktop whether it has a default application for `scheme`. The scheme goes to
// xdg-mime as one argument, never through a shell, and QUrl has already limited it to
// letters, digits, '+', '-' and '.'.
QCoro::Task<bool> desktopHasHandler(QString scheme)
{
    QProcess process;
    process.setProgram(QStringLiteral("xdg-mime"));
    process.setArguments({QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/") + scheme});
    process.setStandardErrorFile(QProcess::nullDevice());
    const bool started = co_await qCoro(process).start(QIODevice::ReadOnly);
    if (!started)
        co_return false;
    const bool finished = co_await qCoro(process).waitForFinished(std::chrono::seconds(5));
    if (!finished) {
        process.kill();
        process.waitForFinished(1000);
        co_return false;
    }
    co_return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
        && !process.readAllStandardOutput().trimmed().isEmpty();
}

}  // namespace

QCoro::Task<> openUrl(QString text)
{
    co_await openUrlIfPossible(std::move(text));
}

QCoro::Task<bool> openUrlIfPossible(QString text)
{
    const QUrl url(text);
    if (!url.isValid() || url.scheme().isEmpty())
        co_return false;
    const QString scheme = url.scheme();  // QUrl gives it in lower case
    bool canOpen = false;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        canOpen = !url.host().isEmpty();
    else
        canOpen = co_await desktopHasHandler(scheme);
    if (canOpen)
        QDesktopServices::openUrl(url);
    co_return canOpen;
}
