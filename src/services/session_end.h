#pragma once

#include <QString>

#include <exception>

// What the login screen says after the backend ended the session.
inline const QString sessionExpiredMessage = QStringLiteral("로그인이 만료되었습니다. 다시 로그인해 주세요.");

// Only an answer of the backend may end a session: 401, or 403 in the backend's own JSON
// envelope ("code" and "message"). A failure without such an answer (no connection,
// time-out, 5xx, a body that does not read, a proxy's or firewall's 403 page) says nothing
// about the token, and an agent on a flaky or filtered network must stay signed in.
bool isSessionRefusal(const std::exception_ptr& failure);
