#include "support/host_tools.h"

#include <QDebug>
#include <QProcess>
#include <QTemporaryFile>

namespace host_tools {

QString node() { return QStringLiteral(TOVANEL_NODE_EXECUTABLE); }
QString openssl() { return QStringLiteral(TOVANEL_OPENSSL_EXECUTABLE); }
QString osslsigncode() { return QStringLiteral(TOVANEL_OSSLSIGNCODE_EXECUTABLE); }

bool run(const QString& program, const QStringList& arguments)
{
    QStringList hostArguments;
    for (const QString& argument : arguments)
        hostArguments << hostPath(argument);
    // The output goes to a file, not a pipe: Wine hands a Linux program file handles only.
    QTemporaryFile output;
    if (!output.open())
        return false;
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(output.fileName());
    process.setStandardErrorFile(output.fileName(), QIODevice::Append);
    process.start(program, hostArguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << program << hostArguments.join(u' ') << "failed:" << output.readAll();
        return false;
    }
    return true;
}

}  // namespace host_tools
