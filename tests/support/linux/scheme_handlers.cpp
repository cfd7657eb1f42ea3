/*
 * Puts a shell script named xdg-mime first on PATH for the object's lifetime. It answers a
 * default-handler query for a listed scheme with that scheme's name plus ".desktop".
 */
#include "support/scheme_handlers.h"

#include <QFile>

SchemeHandlers::SchemeHandlers(const QStringList& schemes) : _schemes(schemes), _previousPath(qgetenv("PATH"))
{
    QFile xdgMime(_folder.filePath(QStringLiteral("xdg-mime")));
    if (!xdgMime.open(QIODevice::WriteOnly))
        qFatal("cannot write the xdg-mime stand-in");
    xdgMime.write("#!/bin/sh\n");
    for (const QString& scheme : schemes)
        xdgMime.write("[ \"$1 $2 $3\" = \"query default x-scheme-handler/" + scheme.toUtf8() + "\" ] && echo " + scheme.toUtf8()
                      + ".desktop\n");
    // Without this, an unmatched last test would make the script end with 1.
    xdgMime.write("exit 0\n");
    xdgMime.close();
    xdgMime.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", _folder.path().toUtf8() + ':' + _previousPath);
}

SchemeHandlers::~SchemeHandlers()
{
    qputenv("PATH", _previousPath);
}
