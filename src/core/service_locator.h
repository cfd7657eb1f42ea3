/*
 * Stores each service under its type with the type erased, and casts it back on lookup. A second
 * registration or a lookup of an unregistered type throws, so registration has to come before the
 * first get.
 */
#pragma once

#include "core/failure.h"

#include <memory>
#include <typeindex>
#include <unordered_map>

// Process-wide registry of singletons, looked up by type.
class ServiceLocator {
public:
    static ServiceLocator& instance();

    template <typename T>
    void registerSingleton(std::shared_ptr<T> service)
    {
        // The key is T as the caller names it: a service registered as its base class is found
        // under that base alone.
        const auto [it, added] = _singletons.try_emplace(typeid(T), std::move(service));
        if (!added)
            throw Failure(QStringLiteral("%1 is already registered").arg(QLatin1String(typeid(T).name())));
    }

    template <typename T>
    std::shared_ptr<T> get() const
    {
        const auto it = _singletons.find(typeid(T));
        if (it == _singletons.end())
            throw Failure(QStringLiteral("%1 is not registered").arg(QLatin1String(typeid(T).name())));
        return std::static_pointer_cast<T>(it->second);
    }

    template <typename T>
    bool isRegistered() const
    {
        return _singletons.contains(typeid(T));
    }

    // Tests start each case from an empty registry; the program never unregisters.
    void reset();

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> _singletons;
};
