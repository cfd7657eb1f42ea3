/*
 * Runs host programs through QProcess, either to the end with a success result or in the
 * background behind a handle that stops the program when destroyed.
 */
#include "support/host_tools.h"

#include <QDebug>
#include <QProcess>

namespace host_tools {

namespace {

class ProcessChild : public Child {
public:
    QProcess process;

    ~ProcessChild() override
    {
        // Asks the program to end and forces it only after five seconds.
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
    }
};

}  // namespace

QString hostPath(const QString& path)
{
    return path;
}

bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // The wait also fails when the program could not start. The exit status is checked before the
    // code, which means nothing after a crash.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << program << arguments.join(u' ') << "failed:" << process.readAll();
        return false;
    }
    return true;
}

std::unique_ptr<Child> start(const QString& program, const QStringList& arguments)
{
    auto child = std::make_unique<ProcessChild>();
    child->process.setProcessChannelMode(QProcess::ForwardedChannels);
    child->process.start(program, arguments);
    if (!child->process.waitForStarted(10000))
        return nullptr;
    return child;
}

}  // namespace host_tools
