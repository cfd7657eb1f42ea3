#pragma once

#include <QString>

// At most the first `length` characters of `text`, followed by an ellipsis when anything
// was cut. A customer's message may be megabytes long; what a card or a toast shows of it
// is a few lines, and this keeps their cost to that. Never splits a surrogate pair.
QString leadingText(const QString& text, qsizetype length);
