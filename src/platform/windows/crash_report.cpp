#include "platform/crash_report.h"

#include "platform/last_words.h"
#include "platform/log_folder.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cwchar>
#include <exception>
#include <string>
#include <vector>
// windows.h first: dbghelp.h needs its types.
#include <windows.h>
#include <dbghelp.h>

namespace {

// Known before anything goes wrong: a crashed process should do as little as it can. The log
// folder and the one that holds it, made at the first dump when missing.
std::wstring dumpFolder;
std::wstring dumpFolderParent;

// One report per process: a crash while the watchdog reports a hang (or the other way round:
// the dump takes the UI thread long enough to look hung) waits for the first to end it.
std::atomic_flag isEnding;

void waitForTheFirstReport()
{
    if (isEnding.test_and_set())
        for (;;)
            Sleep(INFINITE);
}

// What a hang ends with: the system's own code for a possible deadlock, a crash code as far
// as the supervisor and Windows are concerned.
constexpr DWORD hangExitCode = 0xC0000194;
// What abort() ends with in the C runtime.
constexpr DWORD abortExitCode = 3;

// crash-20261216-224103-512.dmp: names that sort by time. Only names of exactly that form are
// ever deleted.
constexpr std::wstring_view dumpPrefix = L"crash-";
constexpr std::wstring_view dumpSuffix = L".dmp";
constexpr size_t dumpNameLength = 6 + 8 + 1 + 6 + 1 + 3 + 4;

bool isDumpName(const std::wstring& name)
{
    if (name.size() != dumpNameLength || !name.starts_with(dumpPrefix) || !name.ends_with(dumpSuffix))
        return false;
    for (size_t i = dumpPrefix.size(); i < name.size() - dumpSuffix.size(); ++i) {
        const bool isDash = i == 14 || i == 21;
        if (isDash ? name[i] != L'-' : !std::iswdigit(name[i]))
            return false;
    }
    return true;
}

void pruneDumps()
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((dumpFolder + L"\\crash-*.dmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && isDumpName(found.cFileName))
            names.emplace_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    for (size_t i = 0; i + keptDumps < names.size(); ++i)
        DeleteFileW((dumpFolder + L'\\' + names[i]).c_str());
}

// The dump of the whole process: every thread's stack and the modules, enough to read where
// each thread was and small enough to be sent by mail. `exception` names the thread and
// the place of a crash, and is null for a hang. Returns the file's name, or empty.
QString writeDump(EXCEPTION_POINTERS* exception)
{
    if (dumpFolder.empty())
        return {};
    CreateDirectoryW(dumpFolderParent.c_str(), nullptr);
    CreateDirectoryW(dumpFolder.c_str(), nullptr);
    SYSTEMTIME now{};
    GetLocalTime(&now);
    wchar_t name[dumpNameLength + 1];
    swprintf(name, dumpNameLength + 1, L"crash-%04u%02u%02u-%02u%02u%02u-%03u.dmp", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
             now.wSecond, now.wMilliseconds);
    const std::wstring path = dumpFolder + L'\\' + name;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    MINIDUMP_EXCEPTION_INFORMATION where{};
    where.ThreadId = GetCurrentThreadId();
    where.ExceptionPointers = exception;
    where.ClientPointers = FALSE;
    const BOOL written = MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, exception ? &where : nullptr,
                                           nullptr, nullptr);
    CloseHandle(file);
    if (!written) {
        DeleteFileW(path.c_str());
        return {};
    }
    pruneDumps();
    return QString::fromWCharArray(name);
}

QString dumpNote(const QString& dump)
{
    return dump.isEmpty() ? QStringLiteral("no minidump could be written") : QStringLiteral("minidump %1 in the log folder").arg(dump);
}

[[noreturn]] void endWithDump(const QString& what, EXCEPTION_POINTERS* exception, DWORD exitCode)
{
    waitForTheFirstReport();
    const QString dump = writeDump(exception);
    printLastWords(QStringLiteral("Crashed: %1; %2").arg(what, dumpNote(dump)));
    TerminateProcess(GetCurrentProcess(), exitCode);
    ExitProcess(exitCode);
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* exception)
{
    const DWORD code = exception->ExceptionRecord->ExceptionCode;
    const auto address = quintptr(exception->ExceptionRecord->ExceptionAddress);
    // The process ends here with the exception's code, as Windows would end it, but without
    // the error reporting's dialog, which would hold it until someone answers.
    endWithDump(QStringLiteral("exception 0x%1 at 0x%2").arg(code, 8, 16, QLatin1Char('0')).arg(address, 0, 16), exception, code);
}

void onAbort(int)
{
    // qFatal and a failed assertion end here; the C runtime would show a message box first.
    endWithDump(QStringLiteral("abort"), nullptr, abortExitCode);
}

}  // namespace

void reportCrashes()
{
    const QString folder = logFolder();
    if (!folder.isEmpty()) {
        dumpFolder = QDir::toNativeSeparators(folder).toStdWString();
        dumpFolderParent = QDir::toNativeSeparators(QFileInfo(folder).path()).toStdWString();
    }
    SetUnhandledExceptionFilter(onUnhandledException);
    signal(SIGABRT, onAbort);
    std::set_terminate([] { endWithDump(QStringLiteral("an exception nobody caught (std::terminate)"), nullptr, abortExitCode); });
}

void endHungProcess(const QString& why)
{
    waitForTheFirstReport();
    const QString dump = writeDump(nullptr);
    printLastWords(QStringLiteral("%1; %2").arg(why, dumpNote(dump)));
    TerminateProcess(GetCurrentProcess(), hangExitCode);
    ExitProcess(hangExitCode);
}

void crashForTest()
{
    RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    ExitProcess(EXCEPTION_ACCESS_VIOLATION);
}
