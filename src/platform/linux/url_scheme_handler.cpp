#include "platform/url_scheme_handler.h"

#include <QCoro/QCoroProcess>
#include <QProcess>

QCoro::Task<bool> hasDefaultHandler(QString scheme)
{
    // The scheme goes to xdg-mime as one argument, never through a shell.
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
    const bool hasHandler = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
                            && !process.readAllStandardOutput().trimmed().isEmpty();
    co_return hasHandler;
}
