/*
 * Gives the tools' paths as fixed when the tests are built, without searching PATH, and converts
 * argument lists item by item, keeping their order.
 */
#include "support/host_tools.h"

namespace host_tools {

QString node()
{
    return QStringLiteral(TOVANEL_NODE_EXECUTABLE);
}
QString openssl()
{
    return QStringLiteral(TOVANEL_OPENSSL_EXECUTABLE);
}
QString osslsigncode()
{
    return QStringLiteral(TOVANEL_OSSLSIGNCODE_EXECUTABLE);
}

QStringList hostArguments(const QStringList& arguments)
{
    QStringList converted;
    for (const QString& argument : arguments)
        converted << hostPath(argument);
    return converted;
}

}  // namespace host_tools
