#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// Strict readers for fields of a decoded JSON object. A key that is absent, null or of
// another JSON type fails with a Failure naming the key; nothing is defaulted.
namespace json {
QString readText(const QJsonObject& object, const QString& key);
bool readBool(const QJsonObject& object, const QString& key);
// A whole JSON number (3.0 is one); a fraction fails like a field of another type. Integers
// keep all 64 bits.
qint64 readInt64(const QJsonObject& object, const QString& key);
QJsonObject readObject(const QJsonObject& object, const QString& key);
QJsonArray readArray(const QJsonObject& object, const QString& key);

// The same rule for a value that is not inside an object (an answer's body, a list element).
QJsonObject requireObject(const QJsonValue& value, const QString& what);
qint64 toInt64(const QJsonValue& value, const QString& what);
}  // namespace json
