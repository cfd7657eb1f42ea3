#pragma once

#include <QDateTime>
#include <QString>

// The time text of a conversation card for a message sent at `createdAt` (ms since the Unix
// epoch): "오전 09:07" / "오후 03:04" when it is from today in local time, else "2024-03-05".
// A moment the calendar cannot hold gives an empty text rather than a wrong date.
QString formatDate(qint64 createdAt, const QDateTime& now = QDateTime::currentDateTime());
