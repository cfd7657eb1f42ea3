#pragma once

#include <QString>

#include <stdexcept>

// Every failure of ours is a C++ exception whose what() is the text printed after a
// routine's console prefix. Texts never carry a token, password or key.
class Failure : public std::runtime_error {
public:
    explicit Failure(const QString& message) : std::runtime_error(message.toStdString()) {}

    QString message() const { return QString::fromUtf8(what()); }
};
