#include "platform/process_runner.h"

namespace {

// The program itself, from the file held open since its check.
class OpenedProgramRunner : public ProcessRunner {
public:
    QCoro::Task<int> run(std::shared_ptr<OpenedProgram> program, QStringList arguments) override
    {
        const int exitCode = co_await program->run(arguments);
        co_return exitCode;
    }
};

}  // namespace

std::shared_ptr<ProcessRunner> ProcessRunner::create()
{
    return std::make_shared<OpenedProgramRunner>();
}
