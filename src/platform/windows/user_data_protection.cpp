#include "platform/user_data_protection.h"

#include "core/failure.h"
#include "platform/package_info.h"

#include <QDir>
#include <QStandardPaths>
#include <windows.h>
#include <wincrypt.h>

namespace {

QByteArray takeBlob(DATA_BLOB& blob)
{
    const QByteArray bytes(reinterpret_cast<const char*>(blob.pbData), int(blob.cbData));
    LocalFree(blob.pbData);
    return bytes;
}

DATA_BLOB blobOf(const QByteArray& bytes)
{
    return {DWORD(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.constData()))};
}

// DPAPI under the user's logon secret: another account on the PC, or the file carried to
// another PC, cannot unprotect it. No prompt ever: the program starts at login, unattended.
class DpapiProtection : public UserDataProtection {
public:
    QByteArray protect(const QByteArray& bytes) const override
    {
        DATA_BLOB plain = blobOf(bytes);
        DATA_BLOB sealed{};
        if (!CryptProtectData(&plain, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &sealed))
            throw Failure(QStringLiteral("CryptProtectData failed (error %1)").arg(GetLastError()));
        return takeBlob(sealed);
    }

    QByteArray unprotect(const QByteArray& bytes) const override
    {
        DATA_BLOB sealed = blobOf(bytes);
        DATA_BLOB plain{};
        if (!CryptUnprotectData(&sealed, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &plain))
            throw Failure(QStringLiteral("CryptUnprotectData failed (error %1)").arg(GetLastError()));
        return takeBlob(plain);
    }
};

}  // namespace

std::shared_ptr<const UserDataProtection> UserDataProtection::forCurrentUser()
{
    static const auto dpapi = std::make_shared<const DpapiProtection>();
    return dpapi;
}

QString secretFallbackFile(const QString&)
{
    // %LOCALAPPDATA%: the settings live in the roaming %APPDATA%, which a domain copies to other
    // PCs, where this file could not be unprotected anyway.
    const QString local = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(local).filePath(PackageInfo::current().packageName + QStringLiteral("/secrets.dat"));
}
