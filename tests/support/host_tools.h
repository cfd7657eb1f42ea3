#pragma once

#include <QString>
#include <QStringList>

// The programs of the machine the tests run on (node for the peer, openssl and osslsigncode
// for keys and signed installers), started by their full Linux paths. That way the Windows
// test executables under Wine start the same Linux programs: Wine runs a Linux program it is
// asked to start, and its drive Z: is the Linux root.
namespace host_tools {

QString node();
QString openssl();
QString osslsigncode();

// `path` as the Linux program sees it (under Wine, a Windows path mapped by Wine itself).
QString hostPath(const QString& path);

// Runs `program` with `arguments` (file paths among them made host paths) and tells whether it
// ended with 0; otherwise its output goes to the console as a warning.
bool run(const QString& program, const QStringList& arguments);

}  // namespace host_tools
