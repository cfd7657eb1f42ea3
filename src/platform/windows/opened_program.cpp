#include "platform/opened_program.h"

#include "core/failure.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QPromise>
#include <QWinEventNotifier>
#include <windows.h>

#include <string>

namespace {

QString systemError(DWORD error)
{
    return QStringLiteral("error %1").arg(error);
}

// One argument as CreateProcess's command line parser reads it back, quoted only where it
// must be (empty, or holding a space, tab or quote), as QProcess does: an installer that parses
// its own command line, as NSIS does, takes "/S" in quotes for no switch at all. Inside quotes
// the backslashes before a quote, and before the closing one, are doubled.
std::wstring quoted(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring text = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        text.push_back(c);
    }
    text.append(backslashes * 2, L'\\');
    text.push_back(L'"');
    return text;
}

class WindowsOpenedProgram : public OpenedProgram {
public:
    WindowsOpenedProgram(QString path, HANDLE file, HANDLE mapping, const void* data, qsizetype size)
        : _path(std::move(path)), _file(file), _mapping(mapping), _data(data), _size(size)
    {
    }

    ~WindowsOpenedProgram() override { _release(); }

    QString path() const override { return _path; }
    QByteArrayView bytes() const override { return {static_cast<const char*>(_data), _size}; }
    qintptr nativeHandle() const override { return reinterpret_cast<qintptr>(_file); }

    QCoro::Task<int> run(QStringList arguments) override
    {
        if (_file == INVALID_HANDLE_VALUE)
            throw Failure(QStringLiteral("the program could not be started: it is no longer held"));
        // Started by its name while our handle, which shares only reading, keeps the name on
        // this very file: nobody can write, rename or delete it, nor rename its folder, until
        // the process is made.
        const std::wstring program = QDir::toNativeSeparators(_path).toStdWString();
        // A path holds no quote; in quotes, its spaces are no separators.
        std::wstring commandLine = L"\"" + program + L"\"";
        for (const QString& argument : arguments)
            commandLine += L" " + quoted(argument.toStdWString());
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
            throw Failure(QStringLiteral("the program could not be started: %1").arg(systemError(GetLastError())));
        CloseHandle(process.hThread);
        // An installer may run for as long as its user takes, so there is no time limit.
        if (WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0) {
            // activated() is a private signal, which QCoro's signal awaiter cannot take.
            auto done = std::make_shared<QPromise<void>>();
            QFuture<void> ended = done->future();
            done->start();
            QWinEventNotifier notifier(process.hProcess);
            QObject::connect(&notifier, &QWinEventNotifier::activated, &notifier, [&notifier, done] {
                notifier.setEnabled(false);
                done->finish();
            });
            co_await ended;
        }
        DWORD exitCode = 0;
        const bool isRead = GetExitCodeProcess(process.hProcess, &exitCode);
        CloseHandle(process.hProcess);
        // As QProcess decides: an exception status is a crash, not an exit code.
        if (!isRead || (exitCode >= 0x80000000u && exitCode < 0xD0000000u))
            throw Failure(QStringLiteral("the program did not end normally"));
        co_return int(exitCode);
    }

    bool remove() override
    {
        if (_file == INVALID_HANDLE_VALUE)
            return false;
        BY_HANDLE_FILE_INFORMATION held{};
        const bool isKnown = GetFileInformationByHandle(_file, &held);
        // Our hold shares no deleting, so the file is opened again to delete it, and deleted
        // only when that is still the file held: never another that took its name.
        _release();
        if (!isKnown)
            return false;
        const std::wstring name = QDir::toNativeSeparators(_path).toStdWString();
        const HANDLE again = CreateFileW(name.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                         nullptr);
        if (again == INVALID_HANDLE_VALUE)
            return false;
        BY_HANDLE_FILE_INFORMATION named{};
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        const bool isRemoved = GetFileInformationByHandle(again, &named) && named.dwVolumeSerialNumber == held.dwVolumeSerialNumber
                               && named.nFileIndexHigh == held.nFileIndexHigh && named.nFileIndexLow == held.nFileIndexLow
                               && SetFileInformationByHandle(again, FileDispositionInfo, &disposition, sizeof disposition);
        CloseHandle(again);
        return isRemoved;
    }

private:
    void _unmap()
    {
        if (_data)
            UnmapViewOfFile(_data);
        _data = nullptr;
        _size = 0;
        if (_mapping)
            CloseHandle(_mapping);
        _mapping = nullptr;
    }

    void _release()
    {
        _unmap();
        if (_file != INVALID_HANDLE_VALUE)
            CloseHandle(_file);
        _file = INVALID_HANDLE_VALUE;
    }

    QString _path;
    HANDLE _file = INVALID_HANDLE_VALUE;
    HANDLE _mapping = nullptr;
    const void* _data = nullptr;
    qsizetype _size = 0;
};

}  // namespace

std::unique_ptr<OpenedProgram> OpenedProgram::open(const QString& path)
{
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    // Reading shared, writing and deleting not: while this handle lives the file cannot be
    // changed, renamed or deleted by anyone. Only reading is asked for: the installer opens
    // itself to read its data, sharing no more than reading, and would meet any right of ours
    // beyond it. A reparse point is opened as itself, so a link is not followed.
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw Failure(QStringLiteral("the installer cannot be opened: %1").arg(systemError(GetLastError())));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info) || (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        CloseHandle(file);
        throw Failure(QStringLiteral("the installer is not a regular file"));
    }
    const qint64 size = (qint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    HANDLE mapping = nullptr;
    const void* data = nullptr;
    if (size > 0) {
        mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        data = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
        if (!data) {
            const DWORD error = GetLastError();
            if (mapping)
                CloseHandle(mapping);
            CloseHandle(file);
            throw Failure(QStringLiteral("the installer cannot be read: %1").arg(systemError(error)));
        }
    }
    return std::make_unique<WindowsOpenedProgram>(path, file, mapping, data, qsizetype(size));
}
