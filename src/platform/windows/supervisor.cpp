#include "platform/supervisor.h"

#include "core/log_file.h"
#include "platform/launch_at_login.h"
#include "platform/log_folder.h"
#include "platform/restart_policy.h"

#include <QDir>
#include <QString>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// How long the supervisor lets the system settle between an abnormal end and the next start.
constexpr DWORD restartDelayMs = 1000;

// One argument as CommandLineToArgvW and the C runtime read it back: quoted when it holds
// a blank or a quote, a quote escaped, backslashes doubled only before a quote or the end.
std::wstring quoted(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring text = L"\"";
    for (size_t i = 0;; ++i) {
        size_t backslashes = 0;
        while (i < argument.size() && argument[i] == L'\\') {
            ++backslashes;
            ++i;
        }
        if (i == argument.size()) {
            text.append(backslashes * 2, L'\\');
            break;
        }
        if (argument[i] == L'"')
            text.append(backslashes * 2 + 1, L'\\');
        else
            text.append(backslashes, L'\\');
        text += argument[i];
    }
    return text + L'"';
}

// A line of the supervisor's, to stderr and the log. The log file is opened for the line and
// closed again: the child writes the same file, and renames it when it rotates, which an open
// handle of ours would prevent.
void say(const QString& line)
{
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
    if (const QString folder = logFolder(); !folder.isEmpty()) {
        LogFile log(folder);
        log.write(line);
    }
}

QString hex(DWORD code)
{
    return QStringLiteral("0x%1").arg(code, 8, 16, QLatin1Char('0'));
}

// The child's command line: the same executable and arguments, without ours.
std::optional<std::wstring> childCommandLine()
{
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments)
        return std::nullopt;
    bool isAsked = false;
    std::wstring line = quoted(QDir::toNativeSeparators(runningExecutablePath()).toStdWString());
    for (int i = 1; i < count; ++i) {
        if (QString::fromWCharArray(arguments[i]) == superviseArgument) {
            isAsked = true;
            continue;
        }
        line += L' ' + quoted(arguments[i]);
    }
    LocalFree(arguments);
    if (!isAsked)
        return std::nullopt;
    return line;
}

// A job that ends the child with the supervisor, however the supervisor ends (a test's kill,
// "end process tree"): no copy is left running that nobody watches. What the child starts
// (the installer of an update, and the new version it starts; a browser) is not in it.
HANDLE makeJob()
{
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job)
        return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

// Starts the child and waits for its end; its exit code, or nothing when it could not start.
std::optional<DWORD> runChild(std::wstring commandLine, HANDLE job)
{
    STARTUPINFOW startup{};
    GetStartupInfoW(&startup);
    startup.cb = sizeof startup;
    startup.lpReserved = nullptr;
    startup.lpReserved2 = nullptr;
    startup.cbReserved2 = 0;
    // The child writes where the supervisor would (a test's pipe; nothing for a start at login).
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    const bool passesHandles = (output && output != INVALID_HANDLE_VALUE) || (error && error != INVALID_HANDLE_VALUE);
    if (passesHandles) {
        startup.dwFlags |= STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = output;
        startup.hStdError = error;
    } else {
        startup.dwFlags &= ~DWORD(STARTF_USESTDHANDLES);
    }
    PROCESS_INFORMATION process{};
    // Suspended until it is in the job, so nothing it starts escapes the job's first rules.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, passesHandles, CREATE_SUSPENDED, nullptr, nullptr, &startup, &process)) {
        say(QStringLiteral("Supervisor: cannot start the program (error %1)").arg(GetLastError()));
        return std::nullopt;
    }
    if (job && !AssignProcessToJobObject(job, process.hProcess))
        say(QStringLiteral("Supervisor: the program runs outside its job (error %1); it would outlive the supervisor").arg(GetLastError()));
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    return exitCode;
}

}  // namespace

std::optional<int> superviseIfAsked()
{
    const std::optional<std::wstring> commandLine = childCommandLine();
    if (!commandLine)
        return std::nullopt;
    // Neither the supervisor nor the program waits on Windows' error reporting's dialog: the
    // program reports its own crashes, and the supervisor starts it again.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    const HANDLE job = makeJob();
    RestartPolicy policy;
    for (;;) {
        const std::optional<DWORD> exitCode = runChild(*commandLine, job);
        if (!exitCode)
            return 1;
        // At the end of the session Windows ends every program; starting one again then would
        // only be ended as well.
        if (GetSystemMetrics(SM_SHUTTINGDOWN))
            return int(*exitCode);
        const qint64 now = qint64(GetTickCount64());
        switch (policy.onEnd(*exitCode, now)) {
        case RestartPolicy::Verdict::Ended:
            return 0;
        case RestartPolicy::Verdict::TooManyRestarts:
            say(QStringLiteral("Supervisor: the program ended abnormally (exit code %1) after %2 restarts in %3 minutes; not starting it again")
                    .arg(hex(*exitCode))
                    .arg(RestartPolicy::maxRestarts)
                    .arg(RestartPolicy::window.count()));
            return int(*exitCode);
        case RestartPolicy::Verdict::Restart:
            say(QStringLiteral("Supervisor: the program ended abnormally (exit code %1); starting it again (restart %2 of %3 in %4 minutes)")
                    .arg(hex(*exitCode))
                    .arg(policy.restartsInWindow(now))
                    .arg(RestartPolicy::maxRestarts)
                    .arg(RestartPolicy::window.count()));
            Sleep(restartDelayMs);
            break;
        }
    }
}
