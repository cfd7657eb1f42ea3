#pragma once

#include "platform/opened_program.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <memory>

// Starts a program held open and waits for it to end: the seam where tests put a stand-in
// for an installer that only Windows could run.
class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;

    // As OpenedProgram::run: the exit code, or a Failure when there is none to decide by.
    virtual QCoro::Task<int> run(std::shared_ptr<OpenedProgram> program, QStringList arguments) = 0;

    static std::shared_ptr<ProcessRunner> create();
};
