#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// Seals bytes so that only the current user reads them back: the token file kept where no
// secret store answers. On Windows that is DPAPI (the user's logon secret, on this machine),
// since Qt gives a file there no owner-only rights; on Linux the bytes stay as they are and the
// file's owner-only rights are the protection.
class UserDataProtection {
public:
    virtual ~UserDataProtection() = default;

    // Fails (Failure) when the bytes cannot be protected.
    virtual QByteArray protect(const QByteArray& bytes) const = 0;
    // Fails (Failure) when `bytes` were not protected by this user here: another user's file,
    // or a damaged one.
    virtual QByteArray unprotect(const QByteArray& bytes) const = 0;

    // This user's protection on this system.
    static std::shared_ptr<const UserDataProtection> forCurrentUser();
    // Bytes as they are: how earlier versions wrote the token file.
    static std::shared_ptr<const UserDataProtection> none();
};

// Where the token goes where no secret store answers, for the per-user settings file
// `settingsFile`: beside it on Linux; on Windows in the local application data folder
// (%LOCALAPPDATA%\<package>\secrets.dat), which stays on this PC while the settings' folder
// roams with the profile.
QString secretFallbackFile(const QString& settingsFile);
