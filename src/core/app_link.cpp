#include "core/app_link.h"

#include <QRegularExpression>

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

std::optional<AppLink> AppLink::parse(const QString& text)
{
    // Read strictly, since anyone can start the program with a link: no other host, no
    // query, no trailing slash, a decimal id without sign or leading zero that fits in 63 bits.
    static const QRegularExpression form(QStringLiteral("^tovanel-agent://(?:(conversation|read)/(0|[1-9][0-9]{0,17})|(list))$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    if (!match.captured(3).isEmpty())
        return showList();
    const qint64 consultingId = match.captured(2).toLongLong();
    return match.captured(1) == conversationHost ? openConversation(consultingId) : markRead(consultingId);
}
