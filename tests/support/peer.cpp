/*
 * Starts a Node script as a child process and talks to it over HTTP on the loopback address. The
 * constructor blocks until the child has written its port to a file, and the URLs used afterwards
 * are built from that port. Scripting, recorded requests and resets all pass through control(),
 * which waits for the answer and throws unless the status is 200.
 */
#include "support/peer.h"

#include "support/host_tools.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QThread>

#include <stdexcept>

Peer::Peer(const QStringList& arguments)
{
    // The port comes through a file, which a Linux peer can write for a Windows test too.
    const QString portFile = _dir.filePath(QStringLiteral("port"));
    _process = host_tools::start(host_tools::node(), QStringList{QStringLiteral(TOVANEL_PEER_SCRIPT), QStringLiteral("--exit-with-parent"),
                                                                 QStringLiteral("--port-file"), portFile}
                                                         + arguments);
    if (!_process)
        throw std::runtime_error("the test peer did not start: is node installed?");
    QFile file(portFile);
    const QDeadlineTimer deadline(20000);
    // Polls every 20 ms for up to 20 s, because the file exists only once the peer has written it.
    while (!file.open(QIODevice::ReadOnly)) {
        if (deadline.hasExpired())
            throw std::runtime_error("the test peer did not report its port");
        QThread::msleep(20);
    }
    const QByteArray line = file.readAll().trimmed();
    if (!line.startsWith("PORT="))
        throw std::runtime_error("the test peer wrote an unexpected port file");
    // "PORT=54321" gives 54321, the prefix being five characters long.
    _port = line.mid(5).toInt();
}

// Defined here because the header only declares Child, and the unique_ptr needs the complete type
// to delete it.
Peer::~Peer() = default;

QString Peer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(_port);
}

void Peer::script(const QByteArray& method, const QString& path, const QJsonObject& answer)
{
    // The two inserts come after the copy, so the arguments win over members of the same name in
    // `answer`.
    QJsonObject body = answer;
    body.insert(QStringLiteral("method"), QString::fromLatin1(method));
    body.insert(QStringLiteral("path"), path);
    control("POST", QStringLiteral("script"), body);
}

void Peer::scriptJson(const QByteArray& method, const QString& path, int status, const QJsonValue& body)
{
    script(method, path, {{QStringLiteral("status"), status}, {QStringLiteral("body"), body}});
}

void Peer::setAnswering(bool on)
{
    control("POST", QStringLiteral("answering"), {{QStringLiteral("on"), on}});
}

QJsonArray Peer::requests()
{
    return control("GET", QStringLiteral("requests")).toArray();
}

void Peer::reset()
{
    control("POST", QStringLiteral("reset"));
}

QJsonValue Peer::control(const QByteArray& method, const QString& path, const QJsonObject& body)
{
    QNetworkRequest request(QUrl(baseUrl() + QStringLiteral("__peer/") + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply* reply = _manager.sendCustomRequest(request, method, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // A local event loop makes the call synchronous, while other events of this thread are still
    // handled.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    reply->deleteLater();
    // With no HTTP answer at all the attribute is invalid and converts to 0, so a failed
    // connection throws too.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray answer = reply->readAll();
    if (status != 200)
        throw std::runtime_error(("test peer control failed: " + answer).toStdString());
    const QJsonDocument document = QJsonDocument::fromJson(answer);
    // Anything but an array comes back as an object, an empty one when the answer is not JSON.
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

QString Peer::socketUrl()
{
    return QStringLiteral("http://127.0.0.1:%1/socket.io").arg(realtime()[QStringLiteral("port")].toInt());
}

QJsonValue recordedHeader(const QJsonValue& request, const QString& name)
{
    const QJsonValue value = request[QStringLiteral("headers")][name];
    return value.isUndefined() ? QJsonValue(QJsonValue::Null) : value;
}
