#include "core/json_reader.h"

#include "core/failure.h"

#include <QJsonValue>
#include <QLocale>
#include <QVariant>

#include <cmath>

namespace json {
namespace {

QString typeName(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("text");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("absent");
}

[[noreturn]] void failType(const QString& what, const QJsonValue& value, const char* expected)
{
    // Reads, for a missing key, like: "count" must be a number but is absent.
    throw Failure(QStringLiteral("%1 must be %2 but is %3").arg(what, QLatin1String(expected), typeName(value)));
}

QString quoted(const QString& key)
{
    return QLatin1Char('"') + key + QLatin1Char('"');
}

QJsonValue field(const QJsonObject& object, const QString& key, QJsonValue::Type type, const char* expected)
{
    // A missing key gives an Undefined value, which matches none of the expected types and so
    // fails like a wrong one.
    const QJsonValue value = object.value(key);
    if (value.type() != type)
        failType(quoted(key), value, expected);
    return value;
}

// `describe` names the value in a failure only: reading runs for every live message, and the
// name costs an allocation that a valid value never needs.
template <typename Describe>
qint64 integerOf(const QJsonValue& value, Describe describe)
{
    if (!value.isDouble())
        failType(describe(), value, "a number");
    // Below 2^53 a double holds every integer exactly, and that is the common case.
    constexpr double exactLimit = 9007199254740992.0;  // 2^53
    const double asDouble = value.toDouble();
    if (asDouble > -exactLimit && asDouble < exactLimit) {
        // Ids and times are whole numbers: 42.9 is a mistyped field, not conversation 42.
        if (std::trunc(asDouble) != asDouble)
            throw Failure(QStringLiteral("%1 must be a whole number but is %2")
                              .arg(describe(), QString::number(asDouble, 'g', QLocale::FloatingPointShortest)));
        return static_cast<qint64>(asDouble);
    }
    // Qt keeps integral JSON numbers as 64-bit integers; going through double would lose
    // precision above 2^53.
    const QVariant number = value.toVariant();
    if (number.typeId() == QMetaType::LongLong)
        return number.toLongLong();
    // From 2^53 on, every double is a whole number.
    const double whole = number.toDouble();
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (!(whole >= -limit && whole < limit))
        throw Failure(QStringLiteral("%1 is out of the 64-bit integer range").arg(describe()));
    return static_cast<qint64>(whole);
}

}  // namespace

QString readText(const QJsonObject& object, const QString& key)
{
    return field(object, key, QJsonValue::String, "text").toString();
}

bool readBool(const QJsonObject& object, const QString& key)
{
    return field(object, key, QJsonValue::Bool, "true or false").toBool();
}

qint64 readInt64(const QJsonObject& object, const QString& key)
{
    // An absent key arrives as Undefined, is not a number, and fails there.
    return integerOf(object.value(key), [&key] { return quoted(key); });
}

QJsonObject readObject(const QJsonObject& object, const QString& key)
{
    return field(object, key, QJsonValue::Object, "an object").toObject();
}

QJsonArray readArray(const QJsonObject& object, const QString& key)
{
    return field(object, key, QJsonValue::Array, "an array").toArray();
}

QJsonObject requireObject(const QJsonValue& value, const QString& what)
{
    if (!value.isObject())
        failType(what, value, "an object");
    return value.toObject();
}

qint64 toInt64(const QJsonValue& value, const QString& what)
{
    return integerOf(value, [&what] { return what; });
}

}  // namespace json
