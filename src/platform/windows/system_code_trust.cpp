#include "platform/system_code_trust.h"

#include <QDir>

#include <string>

// windows.h first: the trust headers rely on its types.
#include <windows.h>
#include <softpub.h>
#include <wintrust.h>

SystemCodeTrust askSystemToTrustCode(const OpenedProgram& program)
{
    const std::wstring path = QDir::toNativeSeparators(program.path()).toStdWString();
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof(file);
    file.pcwszFilePath = path.c_str();
    // Read through our handle, not opened again by its name: the file Windows judges is the
    // one that will run.
    file.hFile = reinterpret_cast<HANDLE>(program.nativeHandle());

    WINTRUST_DATA data{};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const auto noWindow = static_cast<HWND>(INVALID_HANDLE_VALUE);
    const LONG status = WinVerifyTrust(noWindow, &action, &data);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(noWindow, &action, &data);

    if (status == ERROR_SUCCESS)
        return {true, {}};
    return {false, QStringLiteral("Windows does not trust its signature (WinVerifyTrust 0x%1)").arg(quint32(status), 8, 16, QLatin1Char('0'))};
}
