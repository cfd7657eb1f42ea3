#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <memory>

// Starts a program as a separate process and waits for it to end.
class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;

    // Gives the exit code of a process that ended by itself. A program that cannot be
    // started, or that crashes or is killed, is a Failure: it has no exit code to decide by.
    virtual QCoro::Task<int> run(QString program, QStringList arguments) = 0;

    static std::shared_ptr<ProcessRunner> create();
};

// The real runner: QProcess with its default options, the program path taken as it is
// (no shell, so nothing in the path is interpreted).
class QProcessRunner : public ProcessRunner {
public:
    QCoro::Task<int> run(QString program, QStringList arguments) override;
};
