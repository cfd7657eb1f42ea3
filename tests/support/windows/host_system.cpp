#include "support/host_tools.h"

#include <QDebug>
#include <QDir>
#include <windows.h>

// Wine starts a Linux program only when it is given none of the caller's standard handles,
// which QProcess always passes; so the programs are started here with CreateProcessW alone
// and inherit Wine's own output. Wine 8 hands back no process handle for a Linux program,
// though: a caller here cannot wait for it to end, and `run` reports such a start as failed.
namespace host_tools {

namespace {

std::wstring commandLine(const QString& program, const QStringList& arguments)
{
    QString line = u'"' + QDir::toNativeSeparators(program) + u'"';
    for (const QString& argument : arguments)
        line += QStringLiteral(" \"") + QString(argument).replace(u'"', QStringLiteral("\\\"")) + u'"';
    return line.toStdWString();
}

HANDLE startProcess(const QString& program, const QStringList& arguments)
{
    std::wstring line = commandLine(program, hostArguments(arguments));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return nullptr;
    CloseHandle(process.hThread);
    return process.hProcess;
}

class WineChild : public Child {
public:
    explicit WineChild(HANDLE process) : _process(process) {}
    // The peer also leaves by itself once its parent, this test, has gone.
    ~WineChild() override
    {
        TerminateProcess(_process, 0);
        CloseHandle(_process);
    }

private:
    HANDLE _process;
};

}  // namespace

QString hostPath(const QString& path)
{
    // Wine's own map from its drives to the Linux file system; a path it cannot map, or a
    // text that is no path at all, is handed over as it is.
    using UnixFileName = char* (*)(const wchar_t*);
    static const auto toUnix = reinterpret_cast<UnixFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!toUnix || path.size() < 3 || path[1] != u':' || (path[2] != u'/' && path[2] != u'\\'))
        return path;
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    char* unixName = toUnix(native.c_str());
    if (!unixName)
        return path;
    const QString result = QString::fromUtf8(unixName);
    HeapFree(GetProcessHeap(), 0, unixName);
    return result;
}

bool run(const QString& program, const QStringList& arguments)
{
    const HANDLE process = startProcess(program, arguments);
    if (!process) {
        qWarning().noquote() << program << "cannot be started and waited for from here";
        return false;
    }
    DWORD exitCode = 1;
    const bool ended = WaitForSingleObject(process, 60000) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &exitCode);
    CloseHandle(process);
    if (!ended || exitCode != 0) {
        qWarning().noquote() << program << hostArguments(arguments).join(u' ') << "failed";
        return false;
    }
    return true;
}

std::unique_ptr<Child> start(const QString& program, const QStringList& arguments)
{
    const HANDLE process = startProcess(program, arguments);
    return process ? std::make_unique<WineChild>(process) : nullptr;
}

}  // namespace host_tools
