#pragma once

#include <functional>
#include <map>
#include <memory>

// Holds one immutable value and replaces it whole. Values have no equality: every
// assignment is a change and reaches every listener, synchronously.
template <typename T>
class Observable {
public:
    using Listener = std::function<void()>;
    using ListenerId = int;

    explicit Observable(T initial) : _value(std::make_shared<const T>(std::move(initial))) {}
    virtual ~Observable() = default;

    std::shared_ptr<const T> value() const { return _value; }

    void setValue(T value)
    {
        _value = std::make_shared<const T>(std::move(value));
        // A listener may remove itself or others while we notify.
        const auto listeners = _listeners;
        for (const auto& [id, listener] : listeners)
            listener();
    }

    ListenerId addListener(Listener listener)
    {
        _listeners.emplace(_nextId, std::move(listener));
        return _nextId++;
    }

    void removeListener(ListenerId id) { _listeners.erase(id); }

private:
    std::shared_ptr<const T> _value;
    std::map<ListenerId, Listener> _listeners;
    ListenerId _nextId = 0;
};
