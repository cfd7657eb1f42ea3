#include "services/session_end.h"

#include "services/network_client.h"

#include <QJsonObject>

namespace {

// The backend answers in its JSON envelope; a proxy, a firewall or a captive portal that
// forbids the way to it answers with a page of its own, which says nothing of the token.
bool isBackendEnvelope(const QJsonValue& body)
{
    const QJsonObject object = body.toObject();
    return body.isObject() && object.value(QStringLiteral("code")).isString() && object.value(QStringLiteral("message")).isString();
}

}  // namespace

bool isSessionRefusal(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const HttpError& error) {
        if (error.status() == 401)
            return true;
        return error.status() == 403 && isBackendEnvelope(error.body());
    } catch (...) {
        return false;
    }
}
