// Records as the list API and the real-time feed deliver them. A record that reads must
// write back to JSON that reads again as the same record, both as an object and as text,
// and holds every number as it came; anything else means a field is dropped, renamed or
// changed on the way in or out (42.9 read as conversation 42, say).
#include "core/failure.h"
#include "models/notification_model.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// The text and the object are two views of one written record; they must not disagree.
void checkText(const OrderedJsonObject& written)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(written.toText(), &error);
    require(error.error == QJsonParseError::NoError && document.isObject());
    require(document.object() == written.toJsonObject());
}

// Every number the record wrote is the number it read: a reader that rounds would write 42
// for 42.9, which then reads as 42 again and passes the round trip.
void checkNumbersKept(const QJsonObject& input, const QJsonObject& written)
{
    for (auto it = written.begin(); it != written.end(); ++it) {
        const QJsonValue given = input.value(it.key());
        if (it->isDouble())
            require(given.isDouble() && given.toVariant() == it->toVariant());
        else if (it->isObject() && given.isObject())
            checkNumbersKept(given.toObject(), it->toObject());
    }
}

// read turns a JSON object into a shared record, or throws a Failure.
template <typename Read>
void checkReader(const QJsonObject& json, Read read)
{
    decltype(read(json)) record;
    try {
        record = read(json);
    } catch (const Failure&) {
        return;
    }
    const OrderedJsonObject written = record->toJson();
    checkText(written);
    checkNumbersKept(json, written.toJsonObject());
    // Throws out of the fuzzer if the written record no longer reads, which libFuzzer
    // reports as a crash.
    const auto again = read(written.toJsonObject());
    require(again->toJson().toText() == written.toText());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size)));
    if (!document.isObject())
        return 0;
    const QJsonObject json = document.object();

    // Every reader sees every object: the shapes share most keys, so what one reader
    // accepts is a near miss for the others.
    checkReader(json, [](const QJsonObject& o) { return NotificationModel::fromJson(o); });
    checkReader(json, [](const QJsonObject& o) { return LastChatContentDto::fromJson(o); });
    checkReader(json,
                [](const QJsonObject& o) { return std::make_shared<NotificationSocketResponse>(NotificationSocketResponse::fromJson(o)); });
    checkReader(json, [](const QJsonObject& o) { return std::make_shared<Sender>(Sender::fromJson(o)); });
    return 0;
}
