#include "core/console.h"

#include <QDebug>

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
