#include "core/console.h"

#include "core/log_file.h"

#include <QDebug>
#include <QRegularExpression>
#include <atomic>
#include <mutex>

namespace {

// What the handler works with; the lock keeps the log alive while a line goes in.
struct Route {
    std::mutex mutex;
    std::shared_ptr<LogFile> log;
    std::atomic<QtMessageHandler> previous = nullptr;
};

Route& route()
{
    static Route* const shared = new Route;  // never destroyed: threads may print at exit
    return *shared;
}

std::shared_ptr<LogFile> currentLog()
{
    std::lock_guard lock(route().mutex);
    return route().log;
}

void handleLine(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QString line = withoutSecrets(message);
    {
        std::lock_guard lock(route().mutex);
        if (route().log)
            route().log->write(qFormatLogMessage(type, context, line));
    }
    // The default handler ends the process after a fatal line: the log must have it first.
    if (type == QtFatalMsg)
        ConsoleCopy::flush();
    // Null only for the moment the handler is being put in place, before anything runs.
    if (const QtMessageHandler previous = route().previous.load())
        previous(type, context, line);
}

}  // namespace

QString failureText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return QString::fromUtf8(caught.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void printFailure(const QString& prefix, std::exception_ptr error)
{
    qWarning().noquote() << prefix + failureText(error);
}

QString withoutSecrets(const QString& line)
{
    static const QRegularExpression parameter(QStringLiteral(R"(((?<![\w.-])[\w.-]*(?:token|password|secret|assertion)[\w.-]*=)[^&#\s'"<>]+)"),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression bearer(QStringLiteral(R"(\b(Bearer\s+)[\w.~+/=-]+)"), QRegularExpression::CaseInsensitiveOption);
    QString text = line;
    text.replace(parameter, QStringLiteral("\\1***"));
    text.replace(bearer, QStringLiteral("\\1***"));
    return text;
}

ConsoleCopy::ConsoleCopy(std::unique_ptr<LogFile> log)
{
    {
        std::lock_guard lock(route().mutex);
        route().log = std::move(log);
    }
    route().previous = qInstallMessageHandler(handleLine);
}

ConsoleCopy::~ConsoleCopy()
{
    qInstallMessageHandler(route().previous);
    std::shared_ptr<LogFile> log;
    {
        std::lock_guard lock(route().mutex);
        log = std::move(route().log);
    }
    // Outside the lock: the writer's own console line, if it has one, passes the handler.
    log.reset();
}

void ConsoleCopy::flush()
{
    if (const std::shared_ptr<LogFile> log = currentLog())
        log->flush();
}
