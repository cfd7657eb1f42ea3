#include "support/host_tools.h"

#include <QDir>
#include <windows.h>

QString host_tools::hostPath(const QString& path)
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
