/*
 * Shows a timestamp as a 12-hour clock time or a padded date, depending on whether it and `now`
 * fall on the same local calendar day.
 */
#include "utils/date.h"

QString formatDate(qint64 createdAt, const QDateTime& now)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(createdAt).toLocalTime();
    if (!local.isValid())
        return {};
    const QDate date = local.date();
    if (date == now.toLocalTime().date()) {
        const int hour = local.time().hour();
        // Hours 0 and 12 both read as 12: 00:05 gives "오전 12:05", 13:05 gives "오후 01:05".
        const int clockHour = hour % 12 == 0 ? 12 : hour % 12;
        return QStringLiteral("%1 %2:%3")
            .arg(hour < 12 ? QStringLiteral("오전") : QStringLiteral("오후"))
            .arg(clockHour, 2, 10, QLatin1Char('0'))
            .arg(local.time().minute(), 2, 10, QLatin1Char('0'));
    }
    // QDate counts years before the first as negative; the sign goes in front of the padding.
    const int year = date.year();
    // Padding the absolute value keeps four digits, so year -44 starts "-0044".
    return QStringLiteral("%1%2-%3-%4")
        .arg(year < 0 ? QStringLiteral("-") : QString())
        .arg(std::abs(year), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}
