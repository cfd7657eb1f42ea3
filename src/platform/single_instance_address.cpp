/*
 * Builds a pipe name such as app-S-1-5-21-7-2 for session 2.
 */
#include "platform/single_instance_address.h"

QString SingleInstanceAddress::pipeName(const QString& name, const QString& userSid, quint32 sessionId)
{
    return QStringLiteral("%1-%2-%3").arg(name, userSid).arg(sessionId);
}
