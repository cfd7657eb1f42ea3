#include "platform/folder_access.h"

#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

bool isFolderKeptToUser(const QString& folder)
{
    struct stat info {};
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    if (info.st_uid != ::geteuid())
        return false;
    // Group or others may write only where the sticky bit keeps them off our files. An ACL
    // that lets another account write shows in the group bits, which hold its mask.
    return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (info.st_mode & S_ISVTX) != 0;
}
