/*
 * Turns the ordered field list into JSON text or a QJsonObject. Each field holds either a plain
 * value or a shared nested object, and both conversions recurse through the nested ones; only the
 * text keeps the order of adding.
 */
#include "core/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Qt writes only whole documents; a one-element array gives a value's exact JSON text.
QByteArray valueText(const QJsonValue& value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Drops the array's brackets: ["a"] becomes "a", quotes and escapes included.
    return array.mid(1, array.size() - 2);
}

}  // namespace

OrderedJsonObject::OrderedJsonObject(std::initializer_list<std::pair<QString, QJsonValue>> fields)
{
    for (const auto& [key, value] : fields)
        add(key, value);
}

OrderedJsonObject& OrderedJsonObject::add(const QString& key, const QJsonValue& value)
{
    _fields.append({key, value, nullptr});
    return *this;
}

OrderedJsonObject& OrderedJsonObject::add(const QString& key, const OrderedJsonObject& object)
{
    _fields.append({key, {}, std::make_shared<const OrderedJsonObject>(object)});
    return *this;
}

QStringList OrderedJsonObject::keys() const
{
    QStringList keys;
    for (const Field& field : _fields)
        keys.append(field.key);
    return keys;
}

QByteArray OrderedJsonObject::toText() const
{
    QByteArray text = "{";
    for (const Field& field : _fields) {
        // Longer than the opening brace means that a field is already written.
        if (text.size() > 1)
            text += ',';
        text += valueText(field.key) + ':' + (field.object ? field.object->toText() : valueText(field.value));
    }
    return text + '}';
}

QJsonObject OrderedJsonObject::toJsonObject() const
{
    QJsonObject object;
    // A key added twice keeps its last value here, while toText writes both.
    for (const Field& field : _fields)
        object.insert(field.key, field.object ? QJsonValue(field.object->toJsonObject()) : field.value);
    return object;
}
