#include "platform/process_runner.h"

#include "core/failure.h"

#include <QCoro/QCoroSignal>
#include <QProcess>

std::shared_ptr<ProcessRunner> ProcessRunner::create()
{
    return std::make_shared<QProcessRunner>();
}

QCoro::Task<int> QProcessRunner::run(QString program, QStringList arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    process->start();
    // Qt learns whether exec succeeded inside start() here, so this returns at once; waiting
    // for the started signal instead would miss a failure reported before anyone listened.
    if (!process->waitForStarted())
        throw Failure(QStringLiteral("the program could not be started: %1").arg(process->errorString()));
    // An installer may run for as long as its user takes, so there is no time limit.
    if (process->state() != QProcess::NotRunning)
        co_await qCoro(process.get(), &QProcess::finished);
    if (process->exitStatus() != QProcess::NormalExit)
        throw Failure(QStringLiteral("the program did not end normally"));
    co_return process->exitCode();
}
