/*
 * Feeds JSON text to the record readers and checks the values, the exact error wording and the
 * text written back, then checks how log times are formatted. Valid samples are kept as raw bytes,
 * and each failing case is made by splicing or replacing one piece of them, so a row differs from
 * a good record in a single respect. Conversation rows are expected to log warnings and throw,
 * while socket payloads are expected to carry the reason in the exception. The time checks depend
 * on the time zone set before the first test.
 */
#include "models/notification_model.h"
#include "services/log_service.h"
#include "support/test_environment.h"

#include <QJsonDocument>

#include <ctime>

namespace {

// Text that is not valid JSON gives an empty object here, not an error, so a slip in a sample
// would surface as a missing key in the reader.
QJsonObject parse(const QByteArray& text)
{
    return QJsonDocument::fromJson(text).object();
}

// The replacements below search for exact pieces of this text. A piece that no longer matches is
// left unreplaced, and the row would then test the valid record.
const QByteArray message = R"({"id":5,"memberId":6,"memberName":"김민지","managerId":7,"consultingId":301,"type":1,
    "state":2,"confirm":0,"contents":"안녕하세요","isRead":false,"createdAt":1765000000123})";

// Both arguments are pasted in as raw JSON, unquoted and unchecked. That lets a caller pass null,
// or a count followed by further keys.
QByteArray row(const QByteArray& lastChat, const QByteArray& unreadCount = "3")
{
    return R"({"id":11,"lastChatContentDto":)" + lastChat + R"(,"unreadCount":)" + unreadCount + R"(,"linkUrl":"consulting/301"})";
}

const QByteArray payload = R"({"id":90,"consultingId":301,"consultingDetailId":4,"contractId":8,"contents":"문의",
    "type":1,"state":2,"confirm":0,"createdAt":1765000000999,"sender":{"id":6,"name":"김민지"},"linkUrl":"consulting/301"})";

}  // namespace

// Qt Test runs each private slot as a test and calls it once per row of the slot with the same
// name plus _data.
class TestRecords : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Changing the variable is not enough by itself: tzset makes the C library read it again.
        // Both run before any test formats a time.
        qputenv("TZ", "UTC");
        tzset();
    }

    void conversationRows_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("lines");  // empty: the read succeeds
        QTest::newRow("valid") << row(message) << QStringList{};
        // The second argument closes the count and adds a key, giving
        // "unreadCount":3.0,"extra":true. The row must still read as 3.
        QTest::newRow("3.0 and an unknown key") << row(message, R"(3.0,"extra":true)") << QStringList{};
        QTest::newRow("null latest message") << row(
            "null") << QStringList{R"(Error parsing NotificationModel: "lastChatContentDto" must be an object but is null)"};
        QByteArray stringIsRead = message;
        stringIsRead.replace(R"("isRead":false)", R"("isRead":"true")");
        // Two warnings are expected for one fault: one names the nested record, the other the
        // enclosing one, and both keep the inner key.
        QTest::newRow("isRead as text") << row(stringIsRead)
                                        << QStringList{R"(Error parsing LastChatContentDto: "isRead" must be true or false but is text)",
                                                       R"(Error parsing NotificationModel: "isRead" must be true or false but is text)"};
        // Built by hand because row() always writes an unreadCount.
        QTest::newRow("unreadCount missing") << QByteArray(R"({"id":1,"lastChatContentDto":)" + message + R"(,"linkUrl":"x"})")
                                             << QStringList{R"(Error parsing NotificationModel: "unreadCount" must be a number but is absent)"};
        // Read as 42 these would put the message in another conversation, or at another time.
        QByteArray fractionalId = message;
        fractionalId.replace(R"("consultingId":301)", R"("consultingId":42.9)");
        QTest::newRow("consultingId with a fraction")
            << row(fractionalId)
            << QStringList{R"(Error parsing LastChatContentDto: "consultingId" must be a whole number but is 42.9)",
                           R"(Error parsing NotificationModel: "consultingId" must be a whole number but is 42.9)"};
        QByteArray fractionalTime = message;
        fractionalTime.replace(R"("createdAt":1765000000123)", R"("createdAt":1765000000123.4)");
        QTest::newRow("createdAt with a fraction")
            << row(fractionalTime)
            << QStringList{R"(Error parsing LastChatContentDto: "createdAt" must be a whole number but is 1765000000123.4)",
                           R"(Error parsing NotificationModel: "createdAt" must be a whole number but is 1765000000123.4)"};
        QTest::newRow("unreadCount with a fraction")
            << row(message, "2.5") << QStringList{R"(Error parsing NotificationModel: "unreadCount" must be a whole number but is 2.5)"};
    }

    void conversationRows()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, lines);
        // Expected warnings have to be registered before the read. Qt Test fails the row if one of
        // them never appears.
        for (const QString& line : lines)
            QTest::ignoreMessage(QtWarningMsg, line.toUtf8().constData());
        if (!lines.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(Failure, NotificationModel::fromJson(parse(json)));
            return;
        }
        const auto model = NotificationModel::fromJson(parse(json));
        // These values are shared by all succeeding rows, so a new valid row has to keep the count
        // at 3 and the same message.
        QCOMPARE(model->unreadCount, 3);
        QCOMPARE(model->lastChatContentDto->memberName, "김민지");
        QCOMPARE(model->lastChatContentDto->createdAt, 1765000000123);
    }

    void rowsRoundTripInTheirKeyOrder()
    {
        const auto model = NotificationModel::fromJson(parse(row(message)));
        const OrderedJsonObject written = model->toJson();
        // Order can only be checked on the ordered object, since QJsonObject sorts its keys.
        QCOMPARE(written.keys(), (QStringList{"id", "lastChatContentDto", "unreadCount", "linkUrl"}));
        QVERIFY(written.toText().startsWith(R"({"id":11,"lastChatContentDto":{"id":5,"memberId":6,"memberName":"김민지","managerId":7,)"));
        // Going through QJsonObject loses the written order, so equal text afterwards shows that
        // toJson sets the order itself, whatever the input order was.
        const auto back = NotificationModel::fromJson(written.toJsonObject());
        QCOMPARE(back->toJson().toText(), written.toText());
    }

    void socketPayloads_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("error");  // empty: the read succeeds
        QTest::newRow("valid") << payload << "";
        QByteArray noLink = payload;
        // The leading comma goes too, or the remaining text would not be valid JSON.
        noLink.replace(R"(,"linkUrl":"consulting/301")", "");
        QTest::newRow("without linkUrl") << noLink << R"("linkUrl" must be text but is absent)";
        QByteArray nullSender = payload;
        nullSender.replace(R"({"id":6,"name":"김민지"})", "null");
        QTest::newRow("sender null") << nullSender << R"("sender" must be an object but is null)";
        // Works on a copy because replace edits in place and payload is shared by the rows.
        const auto replaced = [](const QByteArray& from, const QByteArray& to) { return QByteArray(payload).replace(from, to); };
        QTest::newRow("id with a fraction") << replaced(R"("id":90)", R"("id":-90.7)") << R"("id" must be a whole number but is -90.7)";
        QTest::newRow("consultingId with a fraction")
            << replaced(R"("consultingId":301)", R"("consultingId":42.9)") << R"("consultingId" must be a whole number but is 42.9)";
        QTest::newRow("createdAt with a fraction") << replaced(R"("createdAt":1765000000999)", R"("createdAt":1765000000999.5)")
                                                   << R"("createdAt" must be a whole number but is 1765000000999.5)";
        // The opening brace in the search text ties the match to the sender, as the outer object
        // starts with "id":90. The expected error names just "id", without saying which object it
        // belongs to.
        QTest::newRow("sender id with a fraction") << replaced(R"({"id":6,)", R"({"id":6.25,)") << R"("id" must be a whole number but is 6.25)";
        QTest::newRow("whole numbers written with a point") << replaced(R"("consultingId":301)", R"("consultingId":301.0)") << "";
    }

    void socketPayloads()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, error);
        // No line of their own: the caller reports.
        if (!error.isEmpty()) {
            // Caught by hand so that the message can be compared as well as the type. QFAIL
            // returns from the test if nothing is thrown.
            try {
                NotificationSocketResponse::fromJson(parse(json));
                QFAIL("the read should have failed");
            } catch (const Failure& failure) {
                QCOMPARE(failure.message(), error);
            }
            return;
        }
        const NotificationSocketResponse response = NotificationSocketResponse::fromJson(parse(json));
        QCOMPARE(response.id, 90);
        QCOMPARE(response.consultingId, 301);
        QCOMPARE(response.sender.name, "김민지");
        // Reads back what was written and writes it again; equal text means no written field is
        // lost or altered on the way.
        QCOMPARE(NotificationSocketResponse::fromJson(response.toJson().toJsonObject()).toJson().toText(), response.toJson().toText());
        QCOMPARE(response.toJson().keys().last(), "linkUrl");
    }

    void behavedAtHasMillisecondsAndMicrosecondsOnlyWhenNeeded_data()
    {
        QTest::addColumn<qint64>("microseconds");
        QTest::addColumn<QString>("text");
        // 2026-12-15 09:30:00 in UTC; the test runs with TZ=UTC.
        const qint64 base = 1797327000000000;
        // 120000 microseconds are exactly 120 ms, so three digits are enough. A remainder below a
        // millisecond, such as the 450 in 120450, switches to six digits, and a whole second still
        // shows .000.
        QTest::newRow("whole millisecond") << base + 120000 << "2026-12-15T09:30:00.120";
        QTest::newRow("whole second") << base << "2026-12-15T09:30:00.000";
        QTest::newRow("microseconds") << base + 120450 << "2026-12-15T09:30:00.120450";
        // The smallest remainder checks the zero padding: 1 has to become .000001.
        QTest::newRow("one microsecond") << base + 1 << "2026-12-15T09:30:00.000001";
    }

    void behavedAtHasMillisecondsAndMicrosecondsOnlyWhenNeeded()
    {
        QFETCH(qint64, microseconds);
        QFETCH(QString, text);
        QCOMPARE(LogRequest::formatBehavedAt(microseconds), text);
    }
};

TOVANEL_TEST_MAIN(TestRecords)
#include "test_records.moc"
