#pragma once

#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

class Peer;

// The real program started as a user would start it, headless, with a settings folder of its
// own and pointed at the test peer through the environment the test process has set up. It
// is driven through its UI automation socket.
class RunningProgram {
public:
    // `home` holds the settings and cache folders; copies sharing it share their storage.
    // `executable` is the program built with the tests unless named; `arguments` its command line.
    explicit RunningProgram(const QString& home, const QProcessEnvironment& extra = {}, const QString& executable = {},
                            const QStringList& arguments = {});
    ~RunningProgram();

    // Connects to the program's automation socket, waiting until it listens.
    bool connectAutomation(int timeoutMs = 30000);
    // The same, to a new copy listening on the same name (one restarted after a crash).
    bool reconnectAutomation(int timeoutMs = 30000);
    // One request; an empty object when no answer came in time.
    QJsonObject request(const QJsonObject& request, int timeoutMs = 20000);
    QJsonObject state() { return request({{"op", "state"}}); }
    // The customer names of the rows on the list, top first.
    QStringList memberNames();
    // Waits until the program shows `route` as its only route.
    bool waitForRoute(const QString& route, int timeoutMs = 20000);

    // The name its automation server listens on, passed on to what it starts.
    QString automationSocket() const { return _socketPath; }
    bool waitForExit(int timeoutMs = 20000);
    int exitCode() const { return _process.exitCode(); }
    qint64 processId() const { return _process.processId(); }
    QProcess::ExitStatus exitStatus() const { return _process.exitStatus(); }
    // Everything it wrote to stdout and stderr so far.
    QByteArray output();

    static QString settingsFile(const QString& home);
    // Where the program keeps its settings on Windows, whose programs read no XDG_CONFIG_HOME:
    // the user's roaming application data (the test process's own settings are elsewhere).
    static QString windowsSettingsFile();
    // Points every program started from now on at `peer`, through the environment it inherits.
    static void useBackend(Peer& peer);

private:
    QProcess _process;
    QLocalSocket _automation;
    QString _socketPath;
    QByteArray _output;
};
