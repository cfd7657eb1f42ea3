#pragma once

#include <QObject>

#include <memory>

// The system's own word that the machine woke from sleep: logind's PrepareForSleep on the
// system bus on Linux, WM_POWERBROADCAST on Windows. Listening costs nothing between sleeps,
// where comparing clocks means waking up every few seconds to look.
class SystemWakeSignal : public QObject {
    Q_OBJECT
public:
    explicit SystemWakeSignal(QObject* parent = nullptr);
    ~SystemWakeSignal() override;

signals:
    // Once, soon after construction, where the system will tell of a wake; on Windows maybe
    // later, where the window that hears it was refused at first and is asked for again; never
    // where the system cannot tell (no logind on the system bus, say).
    void listening();
    void woke();

private:
    struct SystemListener;  // the system's subscription, per system
    std::unique_ptr<SystemListener> _listener;
};
