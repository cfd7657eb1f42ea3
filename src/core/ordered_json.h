#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <memory>

// A JSON object that keeps its keys in the order they were added. QJsonObject sorts its
// keys, but our bodies and records are written in a fixed key order.
class OrderedJsonObject {
public:
    OrderedJsonObject() = default;
    OrderedJsonObject(std::initializer_list<std::pair<QString, QJsonValue>> fields);

    OrderedJsonObject& add(const QString& key, const QJsonValue& value);
    OrderedJsonObject& add(const QString& key, const OrderedJsonObject& object);

    QStringList keys() const;
    // Compact JSON text, keys in order.
    QByteArray toText() const;
    QJsonObject toJsonObject() const;

private:
    struct Field {
        QString key;
        QJsonValue value;
        std::shared_ptr<const OrderedJsonObject> object;  // set for a nested ordered object
    };
    QList<Field> _fields;
};
