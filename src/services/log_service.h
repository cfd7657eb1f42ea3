#pragma once

#include "core/ordered_json.h"
#include "services/network_client.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <memory>
#include <optional>

// One usage event. The program sends only "REALTOR_DESKTOP_APP_ACTIVATION", once per start.
struct LogRequest {
    QString type;
    QString behavedAt;
    QString version;

    OrderedJsonObject toJson() const;

    // Local wall-clock time without a zone: milliseconds always, microseconds only when
    // they are not zero ("2026-12-15T09:30:00.120" or "2026-12-15T09:30:00.120450").
    static QString formatBehavedAt(qint64 microsecondsSinceEpoch);
    static QString now();
};

// Usage-log endpoint of the realtor backend.
class LogService {
public:
    LogService(std::shared_ptr<NetworkClient> client, QString baseUrl);

    // The answer's body is read and dropped; only the status counts.
    QCoro::Task<> log(std::optional<QString> accessToken, LogRequest request);

private:
    std::shared_ptr<NetworkClient> _client;
    QString _baseUrl;
};
