#include "core/console.h"

#include "core/log_file.h"

#include <QDebug>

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

namespace {

// ASCII classes, as in URLs, form bodies and headers.
bool isWordCharacter(QChar c)
{
    return (c.unicode() < 0x80 && c.isLetterOrNumber()) || c == u'_';
}

bool isSpace(QChar c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

bool isNameCharacter(QChar c)
{
    return isWordCharacter(c) || c == u'.' || c == u'-';
}

bool endsParameterValue(QChar c)
{
    return QStringView(u"&#'\"<>,;").contains(c) || isSpace(c);
}

bool isBearerCharacter(QChar c)
{
    return isWordCharacter(c) || QStringView(u".~+/=-").contains(c);
}

bool namesASecret(QStringView name)
{
    for (const QStringView word : {u"token", u"password", u"secret", u"assertion"})
        if (name.contains(word, Qt::CaseInsensitive))
            return true;
    return false;
}

// Header names are letters, digits and dashes; a method's name in a failure line
// ("LoginViewModel._refreshToken: ...") is not one.
bool isHeaderName(QStringView name)
{
    for (const QChar c : name)
        if (!(c.unicode() < 0x80 && c.isLetterOrNumber()) && c != u'-')
            return false;
    return true;
}

// Where the value of a secret's name begins, if a separator follows the name: "name=value",
// a URL's escaped "name%3Dvalue", a header's "name: value" or "name:value", and JSON's
// "name":"value". -1 where none does.
qsizetype valueStartAfter(QStringView line, qsizetype nameStart, qsizetype nameEnd)
{
    qsizetype i = nameEnd;
    if (i < line.size() && line[i] == u'=')
        return i + 1;
    if (line.sliced(i).startsWith(u"%3D", Qt::CaseInsensitive))
        return i + 3;
    const bool isJsonKey = nameStart > 0 && line[nameStart - 1] == u'"' && i < line.size() && line[i] == u'"';
    if (isJsonKey)
        ++i;
    while (isJsonKey && i < line.size() && line[i] == u' ')
        ++i;
    if (i >= line.size() || line[i] != u':' || (!isJsonKey && !isHeaderName(line.sliced(nameStart, nameEnd - nameStart))))
        return -1;
    ++i;
    while (i < line.size() && line[i] == u' ')
        ++i;
    if (!isJsonKey)
        return i;
    return i < line.size() && line[i] == u'"' ? i + 1 : -1;
}

// Where a value ends: at what ends a parameter, and in an escaped URL also at an escaped
// "&" or "#".
qsizetype valueEndFrom(QStringView line, qsizetype start)
{
    qsizetype i = start;
    while (i < line.size() && !endsParameterValue(line[i]) && !line.sliced(i).startsWith(u"%26", Qt::CaseInsensitive)
           && !line.sliced(i).startsWith(u"%23", Qt::CaseInsensitive))
        ++i;
    return i;
}

// A value after a name that speaks of a secret goes: "name=value" and the other forms of
// valueStartAfter.
QString withoutSecretParameters(const QString& line)
{
    QString shown;
    qsizetype i = 0;
    while (i < line.size()) {
        if (!isNameCharacter(line[i])) {
            shown += line[i++];
            continue;
        }
        qsizetype nameEnd = i;
        while (nameEnd < line.size() && isNameCharacter(line[nameEnd]))
            ++nameEnd;
        const QStringView view(line);
        const qsizetype valueStart = namesASecret(view.sliced(i, nameEnd - i)) ? valueStartAfter(view, i, nameEnd) : -1;
        const qsizetype valueEnd = valueStart < 0 ? -1 : valueEndFrom(view, valueStart);
        if (valueEnd > valueStart) {
            shown += view.sliced(i, valueStart - i);
            shown += QStringLiteral("***");
            i = valueEnd;
        } else {
            shown += view.sliced(i, nameEnd - i);
            i = nameEnd;
        }
    }
    return shown;
}

// "Bearer <credential>", as in an Authorization header: the credential goes.
QString withoutBearerCredentials(const QString& line)
{
    static constexpr QStringView bearer = u"Bearer";
    QString shown;
    qsizetype i = 0;
    while (i < line.size()) {
        const qsizetype at = line.indexOf(bearer, i, Qt::CaseInsensitive);
        if (at < 0)
            break;
        qsizetype tokenStart = at + bearer.size();
        while (tokenStart < line.size() && isSpace(line[tokenStart]))
            ++tokenStart;
        qsizetype tokenEnd = tokenStart;
        while (tokenEnd < line.size() && isBearerCharacter(line[tokenEnd]))
            ++tokenEnd;
        const bool startsAWord = at == 0 || !isWordCharacter(line[at - 1]);
        const bool isCredential = startsAWord && tokenStart > at + bearer.size() && tokenEnd > tokenStart;
        shown += QStringView(line).sliced(i, (isCredential ? tokenStart : at + bearer.size()) - i);
        if (isCredential)
            shown += QStringLiteral("***");
        i = isCredential ? tokenEnd : at + bearer.size();
    }
    shown += QStringView(line).sliced(i);
    return shown;
}

}  // namespace

QString withoutSecrets(const QString& line)
{
    // By hand rather than with QRegularExpression: lines come from every thread, and in the
    // Windows build a thread that matched a QRegularExpression can crash as it ends (seen
    // under Wine at the log writer's end: the thread-local PCRE state freed wrongly).
    return withoutBearerCredentials(withoutSecretParameters(line));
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
