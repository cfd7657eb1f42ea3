#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>

class App;
class QLocalServer;
class QLocalSocket;
class WindowService;

// Lets end-to-end tests and the start-up benchmark drive the real program: a per-user local
// socket that takes one JSON request per line and answers one JSON line. It presses and types
// through real input events, as a user would. Built only into test and benchmark builds
// (TOVANEL_UI_AUTOMATION) and listening only when TOVANEL_UI_AUTOMATION_SOCKET names a socket.
//
// Requests: {"op":"state"}; {"op":"click","target":objectName}; {"op":"type","target":
// objectName,"text":...}; {"op":"clickRow","row":N}; {"op":"tray","press":"primary"|
// "secondary"}; {"op":"menu","action":"show"|"exit"}; {"op":"waitRows","count":N} answers
// once the list holds at least N rows. Test builds (TOVANEL_FAULT_TRIGGERS) also take
// {"op":"fault","kind":"crash"|"hang"}: a crash of the UI thread, or a UI thread that never
// turns its event loop again.
class UiAutomation : public QObject {
    Q_OBJECT
public:
    UiAutomation(App& app, WindowService& windowService, QObject* parent = nullptr);

    // Listens on the socket named by the environment, if any.
    static void startIfAsked(App& app, WindowService& windowService);

private:
    void _onConnection();
    void _onRequest(QLocalSocket* client, const QByteArray& line);
    QJsonObject _answer(QLocalSocket* client, const QJsonObject& request);
    QJsonObject _state() const;
    QJsonObject _click(const QString& target);
    QJsonObject _type(const QString& target, const QString& text);
    QJsonObject _clickRow(int row);
    QJsonObject _tray(const QString& press);
    QJsonObject _menu(const QString& action);
    bool _waitRows(QLocalSocket* client, int count);
#ifdef TOVANEL_FAULT_TRIGGERS
    QJsonObject _fault(const QString& kind);
#endif
    QWidget* _find(const QString& objectName) const;
    int _rowCount() const;

    App& _app;
    WindowService& _windowService;
    QLocalServer* _server;
};
