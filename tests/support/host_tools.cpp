#include "support/host_tools.h"

#include <QDebug>
#include <QProcess>

namespace host_tools {

QString node() { return QStringLiteral(TOVANEL_NODE_EXECUTABLE); }
QString openssl() { return QStringLiteral(TOVANEL_OPENSSL_EXECUTABLE); }
QString osslsigncode() { return QStringLiteral(TOVANEL_OSSLSIGNCODE_EXECUTABLE); }

QString hostPath(const QString& path)
{
    return path.startsWith(QLatin1String("Z:/"), Qt::CaseInsensitive) ? path.mid(2) : path;
}

bool run(const QString& program, const QStringList& arguments)
{
    QStringList hostArguments;
    for (const QString& argument : arguments)
        hostArguments << hostPath(argument);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, hostArguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << program << hostArguments.join(u' ') << "failed:" << process.readAll();
        return false;
    }
    return true;
}

}  // namespace host_tools
