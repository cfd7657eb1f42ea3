/*
 * Reads the account and the logon session of the current process from Windows, and throws a
 * Failure with the system's error number when a call is refused.
 */
#include "platform/windows/current_user.h"

#include "core/failure.h"

#include <windows.h>
#include <sddl.h>

#include <vector>

QString currentUserSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        throw Failure(QStringLiteral("OpenProcessToken failed (error %1)").arg(GetLastError()));
    DWORD size = 0;
    // With no buffer this call only reports the size needed: the SID varies in length and lies
    // behind the TOKEN_USER in the same buffer.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    const bool isRead = size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    // Kept now, since CloseHandle may overwrite it.
    const DWORD error = GetLastError();
    CloseHandle(token);
    if (!isRead)
        throw Failure(QStringLiteral("GetTokenInformation failed (error %1)").arg(error));
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid, &text))
        throw Failure(QStringLiteral("ConvertSidToStringSidW failed (error %1)").arg(GetLastError()));
    const QString sid = QString::fromWCharArray(text);
    // fromWCharArray has copied the text.
    LocalFree(text);
    return sid;
}

quint32 currentSessionId()
{
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session))
        throw Failure(QStringLiteral("ProcessIdToSessionId failed (error %1)").arg(GetLastError()));
    return session;
}
