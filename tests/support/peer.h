#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace host_tools {
class Child;
}

// The Node test peer on an ephemeral loopback port, scripted through its control endpoints.
class Peer {
public:
    explicit Peer(const QStringList& arguments = {});
    ~Peer();

    int port() const { return _port; }
    // Base URL of the fake realtor backend, ending in "/".
    QString baseUrl() const;

    // Sets the answer of a route; see tests/peer for the fields (status, body, rawBody,
    // contentType, delayMs, hangUp, once).
    void script(const QByteArray& method, const QString& path, const QJsonObject& answer);
    void scriptJson(const QByteArray& method, const QString& path, int status, const QJsonValue& body);
    // false: the fake backend hangs up on every request (recorded still), as a dead network
    // would; the control endpoints keep answering. A reset answers again.
    void setAnswering(bool on);
    // Every recorded request: method, path, headers (lower-case names), body text.
    QJsonArray requests();
    void reset();

    // Any control endpoint under /__peer/, e.g. ("POST", "realtime/emit", {...}).
    QJsonValue control(const QByteArray& method, const QString& path, const QJsonObject& body = {});
    // The real-time server: its port, clients and recorded joins.
    QJsonObject realtime() { return control("GET", QStringLiteral("realtime")).toObject(); }
    // URL of the Socket.IO endpoint as the program is configured with it.
    QString socketUrl();

private:
    QTemporaryDir _dir;
    std::unique_ptr<host_tools::Child> _process;
    QNetworkAccessManager _manager;
    int _port = 0;
};

// One header of a recorded request, or a null value when it was not sent.
QJsonValue recordedHeader(const QJsonValue& request, const QString& name);
