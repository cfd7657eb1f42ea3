#pragma once

#include <QString>

// Name, package name and version of the running program, compiled in from the build.
struct PackageInfo {
    QString appName;
    QString packageName;
    // Reverse-DNS id of the desktop entry the package installs ("<appId>.desktop").
    QString appId;
    QString version;

    static PackageInfo current();
};
