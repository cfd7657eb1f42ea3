#pragma once

#include "core/failure.h"

#include <optional>

// A field that is empty at creation, set exactly once, and must not be read while empty.
template <typename T>
class WriteOnce {
public:
    explicit WriteOnce(const char* name) : _name(name) {}

    void set(T value)
    {
        if (_value)
            throw Failure(QStringLiteral("%1 was already set").arg(QLatin1String(_name)));
        _value = std::move(value);
    }

    const T& get() const
    {
        if (!_value)
            throw Failure(QStringLiteral("%1 has not been set").arg(QLatin1String(_name)));
        return *_value;
    }

    bool isSet() const { return _value.has_value(); }

private:
    const char* _name;
    std::optional<T> _value;
};
