#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// Opens `url` with the system's default handler (the browser for web pages) when the system
// can open it: a valid http or https address, or a scheme the desktop reports a handler for.
// Anything else is left alone. Nothing is reported either way.
QCoro::Task<> openUrl(QString url);

// The same, for callers that must tell the agent when a link leads nowhere: true when the
// system could open the address and it was handed over, false when it was left alone.
QCoro::Task<bool> openUrlIfPossible(QString url);

// Opens a link that carries a secret (the sign-in link with the agent's token) in the default
// browser without showing it to the machine's other users: where any user can read any
// process's command line (Linux), the browser is given an owner-only page that forwards to the
// link, removed a minute later; where no other account's command line can be read (Windows),
// as openUrlIfPossible. Only http and https links; true when the browser was asked.
QCoro::Task<bool> openPrivateUrl(QString url);
