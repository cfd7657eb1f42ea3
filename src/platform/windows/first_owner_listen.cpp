#include "platform/first_owner_listen.h"

#include "core/failure.h"
#include "platform/windows/current_user.h"

#include <QLocalServer>
#include <windows.h>
#include <sddl.h>

#include <string>

namespace {

// A pipe instance that exists only while QLocalServer makes its own; its security
// descriptor, the first instance's, is the pipe's.
class FirstInstance {
public:
    explicit FirstInstance(const QString& serverName)
    {
        // Full access for this user, and no one else: no inherited entries either.
        const std::wstring sddl = L"D:P(A;;GA;;;" + currentUserSid().toStdWString() + L")";
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
            throw Failure(QStringLiteral("ConvertStringSecurityDescriptorToSecurityDescriptorW failed (error %1)").arg(GetLastError()));
        SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
        const std::wstring path = (QStringLiteral("\\\\.\\pipe\\") + serverName).toStdWString();
        // The type, modes, instance limit, buffer sizes and time-out of QLocalServer's own
        // instances (Qt 6.4's addListener): later instances must match the first.
        _handle = CreateNamedPipeW(path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                   PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 0, 0, 3000, &attributes);
        const DWORD error = GetLastError();
        LocalFree(descriptor);
        if (_handle == INVALID_HANDLE_VALUE && error == ERROR_ACCESS_DENIED)
            throw Failure(QStringLiteral("the pipe %1 was made by someone else").arg(serverName));
        if (_handle == INVALID_HANDLE_VALUE)
            throw Failure(QStringLiteral("cannot make the pipe %1 (error %2)").arg(serverName).arg(error));
    }
    ~FirstInstance() { CloseHandle(_handle); }
    FirstInstance(const FirstInstance&) = delete;
    FirstInstance& operator=(const FirstInstance&) = delete;

private:
    HANDLE _handle = INVALID_HANDLE_VALUE;
};

}  // namespace

void listenAsFirstOwner(QLocalServer& server, const QString& serverName)
{
    const FirstInstance first(serverName);
    server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server.listen(serverName))
        throw Failure(QStringLiteral("cannot listen on %1: %2").arg(serverName, server.errorString()));
    // The server's instances hold the pipe from here on; the first one goes with `first`.
}
