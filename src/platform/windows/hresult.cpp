/*
 * Turns failed HRESULTs into thrown Failures that name the call and code.
 */
#include "platform/windows/hresult.h"

#include "core/failure.h"

QString hresultText(HRESULT result)
{
    // Unsigned first: failures are negative and would print with a minus sign.
    return QStringLiteral("0x") + QString::number(quint32(result), 16).rightJustified(8, QLatin1Char('0')).toUpper();
}

void failCall(const QString& call, HRESULT result)
{
    throw Failure(QStringLiteral("%1 failed (HRESULT %2)").arg(call, hresultText(result)));
}

void checkCall(HRESULT result, const char* call)
{
    if (FAILED(result))
        failCall(QString::fromLatin1(call), result);
}
