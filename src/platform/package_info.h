#pragma once

#include <QString>

// Name, package name and version of the running program, compiled in from the build.
struct PackageInfo {
    QString appName;
    QString packageName;
    QString version;

    static PackageInfo current();
};
