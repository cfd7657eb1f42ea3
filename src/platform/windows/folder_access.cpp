#include "platform/folder_access.h"

#include "platform/windows/current_user.h"

#include <QDir>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string>

namespace {

QString sidText(PSID sid)
{
    wchar_t* text = nullptr;
    if (!sid || !ConvertSidToStringSidW(sid, &text))
        return {};
    const QString result = QString::fromWCharArray(text);
    LocalFree(text);
    return result;
}

// The accounts besides the user that may write to a folder of theirs: the system itself,
// the administrators, and the owner's own rights.
bool mayWrite(const QString& sid, const QString& user)
{
    return sid == user || sid == QLatin1String("S-1-5-18") || sid == QLatin1String("S-1-5-32-544") || sid == QLatin1String("S-1-3-4");
}

}  // namespace

bool isFolderKeptToUser(const QString& folder)
{
    QString user;
    try {
        user = currentUserSid();
    } catch (...) {
        return false;
    }
    const std::wstring name = QDir::toNativeSeparators(folder).toStdWString();
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    PSID owner = nullptr;
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr, &acl,
                              nullptr, &descriptor)
        != ERROR_SUCCESS)
        return false;
    // No DACL at all lets everyone do everything.
    bool isKept = acl && sidText(owner) == user;
    // What lets an account put, rename or remove an entry, or give itself that right.
    constexpr ACCESS_MASK changes = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE
                                    | GENERIC_ALL;
    for (DWORD i = 0; isKept && i < acl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(acl, i, reinterpret_cast<void**>(&header)))
            isKept = false;
        else if (header->AceType == ACCESS_ALLOWED_ACE_TYPE && !(header->AceFlags & INHERIT_ONLY_ACE)) {
            const auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
            if ((allowed->Mask & changes) && !mayWrite(sidText(const_cast<DWORD*>(&allowed->SidStart)), user))
                isKept = false;
        }
    }
    LocalFree(descriptor);
    return isKept;
}
