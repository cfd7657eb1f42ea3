#include "core/app_link.h"

namespace {

const QString conversationHost = QStringLiteral("conversation");
const QString readHost = QStringLiteral("read");
const QString listHost = QStringLiteral("list");

}  // namespace

QString AppLink::toString() const
{
    const QString prefix = QString(scheme) + QStringLiteral("://");
    switch (action) {
    case Action::openConversation:
        return prefix + conversationHost + u'/' + QString::number(consultingId);
    case Action::markRead:
        return prefix + readHost + u'/' + QString::number(consultingId);
    case Action::showList:
        break;
    }
    return prefix + listHost;
}

bool AppLink::isInScheme(const QString& text)
{
    return text.startsWith(QString(scheme) + u':', Qt::CaseInsensitive);
}

namespace {

// A decimal id without sign or leading zero that fits in 63 bits.
std::optional<qint64> idOf(QStringView digits)
{
    if (digits.isEmpty() || digits.size() > 18 || (digits.size() > 1 && digits.front() == u'0'))
        return std::nullopt;
    for (const QChar c : digits)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    return digits.toLongLong();
}

}  // namespace

std::optional<AppLink> AppLink::parse(const QString& text)
{
    // Read strictly, since anyone can start the program with a link: no other host, no
    // query, no trailing slash. By hand, not with a regular expression: see withoutSecrets.
    const QString prefix = QString(scheme) + QStringLiteral("://");
    if (!text.startsWith(prefix))
        return std::nullopt;
    const QStringView rest = QStringView(text).sliced(prefix.size());
    if (rest == listHost)
        return showList();
    for (const auto& [host, action] : {std::pair{conversationHost, Action::openConversation}, std::pair{readHost, Action::markRead}}) {
        if (!rest.startsWith(host + u'/'))
            continue;
        if (const std::optional<qint64> id = idOf(rest.sliced(host.size() + 1)))
            return AppLink{action, *id};
        return std::nullopt;
    }
    return std::nullopt;
}
