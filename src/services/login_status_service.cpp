/*
 * Holds the sign-in flag and token as one observable value, so both change together.
 */
#include "services/login_status_service.h"

LoginStatusService::LoginStatusService() : Observable<LoginStatusState>(LoginStatusState{}) {}

void LoginStatusService::login(const QString& accessToken)
{
    setValue({true, accessToken});
}

void LoginStatusService::logout()
{
    setValue({false, std::nullopt});
}
