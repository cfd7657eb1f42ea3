#pragma once

#include "core/fire_and_forget.h"

#include <QCoro/QCoroTask>
#include <QDebug>
#include <QObject>

#include <concepts>
#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>

// Moc cannot handle templates, so the signal lives in this base.
class ViewModelBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // Emitted on every publish, also when the new state holds the same values.
    void stateChanged();
};

// Event-driven state holder. Each event kind has one handler; add() starts it at once, so
// handlers start in the order their events were added, and handlers that wait overlap with
// later events. The published state is immutable and has no equality.
template <typename State, typename Event>
class ViewModel : public ViewModelBase {
public:
    explicit ViewModel(State initial, QObject* parent = nullptr)
        : ViewModelBase(parent), _state(std::make_shared<const State>(std::move(initial)))
    {
    }

    std::shared_ptr<const State> state() const { return _state; }

    template <std::derived_from<Event> E>
    void add(E event)
    {
        if (_isClosed) {
            qWarning().noquote() << QStringLiteral("%1 ignored: the view model is closed").arg(QLatin1String(typeid(E).name()));
            return;
        }
        const auto handler = _handlers.find(typeid(E));
        Q_ASSERT_X(handler != _handlers.end(), "ViewModel::add", "no handler registered for this event");
        if (handler != _handlers.end())
            handler->second(event);
    }

    bool isClosed() const { return _isClosed; }
    virtual void close() { _isClosed = true; }

protected:
    // A handler that finishes before add() returns.
    template <std::derived_from<Event> E>
    void on(std::function<void(const E&)> handler)
    {
        _handlers[typeid(E)] = [handler = std::move(handler)](const Event& event) { handler(static_cast<const E&>(event)); };
    }

    // A handler that may wait. The coroutine receives its own copy of the event, and what
    // escapes it is printed rather than lost.
    template <std::derived_from<Event> E>
    void onAsync(std::function<QCoro::Task<>(E)> handler)
    {
        _handlers[typeid(E)] = [handler = std::move(handler)](const Event& event) {
            fireAndForget(handler(static_cast<const E&>(event)), QStringLiteral("%1 failed: ").arg(QLatin1String(typeid(E).name())));
        };
    }

    void publish(State state)
    {
        _state = std::make_shared<const State>(std::move(state));
        emit stateChanged();
    }

private:
    std::shared_ptr<const State> _state;
    std::unordered_map<std::type_index, std::function<void(const Event&)>> _handlers;
    bool _isClosed = false;
};
