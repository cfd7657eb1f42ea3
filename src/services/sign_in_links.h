#pragma once

#include "services/local_storage_service.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

// One-time sign-in links into the admin site: a page of it behind the agent's access token, so
// that the browser arrives signed in. The main screen and the conversations its notifications
// open both go through here.
class SignInLinks {
public:
    explicit SignInLinks(std::shared_ptr<LocalStorageService> localStorageService);

    // The link to a page of the admin site with the token at hand.
    static QString link(const QString& accessToken, const QString& linkUrl);
    // The same link with the token stored now.
    QCoro::Task<QString> withStoredToken(QString linkUrl) const;
    // Opens the page through a link made with the token the login status holds now (a renewal
    // reaches it first). True when the system could open the link and it went to the browser.
    QCoro::Task<bool> open(QString linkUrl) const;

private:
    std::shared_ptr<LocalStorageService> _localStorageService;
};
