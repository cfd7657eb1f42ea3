#pragma once

#include <QString>
#include <exception>

// Text of a caught failure, whatever was thrown.
QString failureText(std::exception_ptr error);

// The one way a routine reports a failure it absorbs: its fixed prefix followed by the
// failure's text, on one console line. Call it inside a catch block to report what was caught.
void printFailure(const QString& prefix, std::exception_ptr error = std::current_exception());
