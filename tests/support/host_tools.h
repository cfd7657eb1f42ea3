#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// The programs of the machine the tests run on (node for the peer, openssl and osslsigncode
// for keys and signed installers), named by their full Linux paths. That way the Windows test
// executables under Wine have the same Linux programs run for them (see
// windows/host_system.cpp), and Wine's drive Z: is the Linux root.
namespace host_tools {

QString node();
QString openssl();
QString osslsigncode();

// `path` as the Linux program sees it (under Wine, a Windows path mapped by Wine itself).
QString hostPath(const QString& path);
QStringList hostArguments(const QStringList& arguments);

// Runs `program` with `arguments` (file paths among them made host paths) and tells whether it
// ended with 0; otherwise its output goes to the console as a warning.
bool run(const QString& program, const QStringList& arguments);

// A program kept running beside the test (the peer); it is stopped when this goes.
class Child {
public:
    virtual ~Child() = default;
};

// Starts `program` with `arguments` (made host paths) and leaves it running; null when it
// cannot be started. Under Wine the program shares no pipes with the test, so what it
// reports must come through files.
std::unique_ptr<Child> start(const QString& program, const QStringList& arguments);

}  // namespace host_tools
