#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// Opens `url` with the system's default handler (the browser for web pages) when the system
// can open it: a valid http or https address, or a scheme the desktop reports a handler for.
// Anything else is left alone. Nothing is reported either way.
QCoro::Task<> openUrl(QString url);
