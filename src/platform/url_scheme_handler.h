#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// Whether the desktop has a default application for links of `scheme` (lower case, as QUrl
// gives it: letters, digits, '+', '-' and '.').
QCoro::Task<bool> hasDefaultHandler(QString scheme);
