#include "support/host_tools.h"

#include <QDebug>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

// Wine 8 starts a Linux program for a Windows one but hands back no process handle, so the
// test could neither wait for openssl nor stop the peer. `scripts/windows test` therefore
// starts a runner on the Linux side of loopback (tests/windows/host_runner.js) and names it in
// TOVANEL_HOST_RUNNER as "PORT TOKEN"; the programs are asked of it over a plain socket.
namespace host_tools {

namespace {

class Connection {
public:
    Connection()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        const QStringList address = qEnvironmentVariable("TOVANEL_HOST_RUNNER").split(u' ');
        if (address.size() != 2) {
            qWarning("TOVANEL_HOST_RUNNER is not set: run the Windows tests through scripts/windows test");
            return;
        }
        _token = address[1];
        sockaddr_in runner{};
        runner.sin_family = AF_INET;
        runner.sin_port = htons(address[0].toUShort());
        runner.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        _socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (_socket != INVALID_SOCKET && ::connect(_socket, reinterpret_cast<sockaddr*>(&runner), sizeof runner) != 0) {
            qWarning("the host runner at port %s does not answer", qPrintable(address[0]));
            close();
        }
    }
    ~Connection()
    {
        close();
        WSACleanup();
    }

    bool isOpen() const { return _socket != INVALID_SOCKET; }

    QJsonObject ask(const QString& mode, const QString& program, const QStringList& arguments)
    {
        const QJsonObject request{{QStringLiteral("token"), _token},
                                  {QStringLiteral("mode"), mode},
                                  {QStringLiteral("program"), program},
                                  {QStringLiteral("arguments"), QJsonArray::fromStringList(hostArguments(arguments))}};
        const QByteArray line = QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
        if (send(_socket, line.constData(), int(line.size()), 0) != line.size())
            return {};
        return QJsonDocument::fromJson(readLine()).object();
    }

private:
    QByteArray readLine()
    {
        QByteArray received;
        char buffer[4096];
        while (!received.contains('\n')) {
            const int count = recv(_socket, buffer, sizeof buffer, 0);
            if (count <= 0)
                break;
            received.append(buffer, count);
        }
        return received;
    }

    void close()
    {
        if (_socket != INVALID_SOCKET)
            closesocket(_socket);
        _socket = INVALID_SOCKET;
    }

    SOCKET _socket = INVALID_SOCKET;
    QString _token;
};

// The runner stops the program once this connection closes.
class RunnerChild : public Child {
public:
    explicit RunnerChild(std::unique_ptr<Connection> connection) : _connection(std::move(connection)) {}

private:
    std::unique_ptr<Connection> _connection;
};

}  // namespace

QString hostPath(const QString& path)
{
    // Wine's own map from its drives to the Linux file system; a path it cannot map, or a
    // text that is no path at all, is handed over as it is.
    using UnixFileName = char* (*)(const wchar_t*);
    static const auto toUnix =
        reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!toUnix || path.size() < 3 || path[1] != u':' || (path[2] != u'/' && path[2] != u'\\'))
        return path;
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    char* unixName = toUnix(native.c_str());
    if (!unixName)
        return path;
    const QString result = QString::fromUtf8(unixName);
    HeapFree(GetProcessHeap(), 0, unixName);
    return result;
}

bool run(const QString& program, const QStringList& arguments)
{
    Connection runner;
    const QJsonObject answer = runner.isOpen() ? runner.ask(QStringLiteral("run"), program, arguments) : QJsonObject();
    if (answer.value(QStringLiteral("exitCode")).toInt(-1) != 0) {
        qWarning().noquote() << program << hostArguments(arguments).join(u' ') << "failed:" << answer.value(QStringLiteral("output")).toString()
                             << answer.value(QStringLiteral("error")).toString();
        return false;
    }
    return true;
}

std::unique_ptr<Child> start(const QString& program, const QStringList& arguments)
{
    auto runner = std::make_unique<Connection>();
    if (!runner->isOpen())
        return nullptr;
    const QJsonObject answer = runner->ask(QStringLiteral("start"), program, arguments);
    if (!answer.value(QStringLiteral("started")).toBool()) {
        qWarning().noquote() << program << "did not start:" << answer.value(QStringLiteral("error")).toString()
                             << answer.value(QStringLiteral("output")).toString();
        return nullptr;
    }
    return std::make_unique<RunnerChild>(std::move(runner));
}

}  // namespace host_tools
