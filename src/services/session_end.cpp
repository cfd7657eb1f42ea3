#include "services/session_end.h"

#include "services/network_client.h"

bool isSessionRefusal(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const HttpError& error) {
        return error.status() == 401 || error.status() == 403;
    } catch (...) {
        return false;
    }
}
