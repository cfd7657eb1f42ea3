#include "models/conversation_list.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

using Row = std::shared_ptr<NotificationModel>;

Row conversationRow(qint64 id, qint64 consultingId, qint64 unreadCount = 0)
{
    auto message = std::make_shared<LastChatContentDto>();
    message->consultingId = consultingId;
    return std::make_shared<NotificationModel>(NotificationModel{id, std::move(message), unreadCount, {}});
}

// The merge as a flat list does it: the first row of the conversation from the front leaves,
// the new row goes in front; a new conversation in a full list pushes the last row out. The
// change it makes, as the merge should report it.
NotificationListChange putFirstFlat(QList<Row>& rows, Row row)
{
    NotificationListChange change;
    const qint64 consultingId = row->lastChatContentDto->consultingId;
    const auto first = std::find_if(rows.cbegin(), rows.cend(),
                                    [&](const Row& each) { return each->lastChatContentDto->consultingId == consultingId; });
    if (first != rows.cend()) {
        change.kind = NotificationListChange::Kind::moved;
        change.from = first - rows.cbegin();
        rows.erase(first);
    } else {
        change.kind = NotificationListChange::Kind::inserted;
        change.droppedLast = rows.size() >= ConversationList::maxConversations;
        if (change.droppedLast)
            rows.removeLast();
    }
    rows.prepend(std::move(row));
    return change;
}

Row firstFlat(const QList<Row>& rows, qint64 consultingId)
{
    for (const Row& row : rows)
        if (row->lastChatContentDto->consultingId == consultingId)
            return row;
    return {};
}

// Every way of reading the list against what it should hold; empty when they agree.
QString readsDiffer(const NotificationList& list, const QList<Row>& expected)
{
    if (list.size() != expected.size() || list.isEmpty() != expected.isEmpty())
        return QStringLiteral("size %1, expected %2").arg(list.size()).arg(expected.size());
    qsizetype at = 0;
    for (const Row& row : list)
        if (row != expected[at++])
            return QStringLiteral("iteration differs at %1").arg(at - 1);
    for (qsizetype i = 0; i < expected.size(); ++i)
        if (list[i] != expected[i] || list.at(i) != expected[i] || list.value(i) != expected[i])
            return QStringLiteral("indexing differs at %1").arg(i);
    if (list.value(-1) || list.value(list.size()))
        return QStringLiteral("a row outside the list");
    if (expected.isEmpty())
        return list.cbegin() == list.cend() ? QString() : QStringLiteral("an empty list with rows to walk");
    if (list.first() != expected.first() || list.constFirst() != expected.first() || list.last() != expected.last())
        return QStringLiteral("first or last differs");
    // Jumps and backward steps cross chunks as the view's diff does.
    if (list.cend() - list.cbegin() != expected.size())
        return QStringLiteral("the distance from begin to end is wrong");
    for (const qsizetype jump : {qsizetype(1), qsizetype(63), qsizetype(64), qsizetype(65), expected.size() - 1})
        if (jump >= 0 && jump < expected.size() && (*(list.cbegin() + jump) != expected[jump] || list.cbegin()[jump] != expected[jump]))
            return QStringLiteral("a jump of %1 lands elsewhere").arg(jump);
    qsizetype back = expected.size();
    for (auto each = list.cend(); each != list.cbegin();)
        if (*--each != expected[--back])
            return QStringLiteral("walking back differs at %1").arg(back);
    return {};
}

}  // namespace

class TestConversationList : public QObject {
    Q_OBJECT

private slots:
    // Against the flat list the merge used to be, step by step, over lists that span many
    // chunks and segments (rows leave them until they are joined or gone), with every list
    // published on the way checked again at the end.
    void mergesAsTheFlatListDoes_data()
    {
        constexpr int chunk = int(NotificationList::chunkCapacity);
        constexpr int segment = chunk * int(NotificationList::segmentCapacity);
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("conversations");
        QTest::addColumn<QString>("pick");
        QTest::addColumn<int>("messages");
        QTest::newRow("new conversations from nothing") << 0 << 0 << "new" << 2 * segment + 1;
        QTest::newRow("the last row of one chunk") << chunk << chunk << "last" << 200;
        QTest::newRow("the last row, one past a chunk") << chunk + 1 << chunk + 1 << "last" << 300;
        QTest::newRow("the last row of many segments") << 3 * segment + 1 << 3 * segment + 1 << "last" << 3 * segment + 500;
        QTest::newRow("the first row again and again") << 200 << 200 << "first" << 200;
        QTest::newRow("anywhere, some new") << 2 * segment << 2 * segment << "any" << 4 * segment;
        QTest::newRow("two rows per conversation") << 300 << 150 << "any" << 1500;
        // Past the cap the least recent rows go, one for each new conversation.
        QTest::newRow("new conversations in a full list")
            << int(ConversationList::maxConversations) << int(ConversationList::maxConversations) << "new" << 2 * segment;
        QTest::newRow("a full list, two rows per conversation")
            << int(ConversationList::maxConversations) << int(ConversationList::maxConversations) / 2 << "any" << 2 * segment;
    }

    void mergesAsTheFlatListDoes()
    {
        QFETCH(int, rows);
        QFETCH(int, conversations);
        QFETCH(QString, pick);
        QFETCH(int, messages);
        QList<Row> expected;
        for (int i = 0; i < rows; ++i)
            expected.append(conversationRow(i, 1000 + i % conversations));
        ConversationList list;
        list.follow(expected);
        QRandomGenerator random(7);
        qint64 nextConversation = 100000;
        QList<std::pair<NotificationList, QList<Row>>> published;
        for (int message = 0; message < messages; ++message) {
            qint64 consultingId = nextConversation;
            if (pick == "last" && !expected.isEmpty())
                consultingId = expected.last()->lastChatContentDto->consultingId;
            else if (pick == "first" && !expected.isEmpty())
                consultingId = expected.first()->lastChatContentDto->consultingId;
            else if (pick == "any" && !expected.isEmpty() && random.bounded(10) > 0)
                consultingId = expected[random.bounded(int(expected.size()))]->lastChatContentDto->consultingId;
            const Row known = firstFlat(expected, consultingId);
            QCOMPARE(list.firstOf(consultingId), known);
            const Row renewed = known ? conversationRow(known->id, consultingId, known->unreadCount + 1)
                                      : conversationRow(message, consultingId);
            if (!known)
                ++nextConversation;
            const NotificationList before = list.rows();
            const NotificationListChange change = list.putFirst(renewed);
            const NotificationListChange flat = putFirstFlat(expected, renewed);
            QVERIFY(change.before.isSameListAs(before));
            QCOMPARE(change.kind, flat.kind);
            QCOMPARE(change.from, flat.from);
            QCOMPARE(change.droppedLast, flat.droppedLast);
            QCOMPARE(list.rows().size(), expected.size());
            QVERIFY(list.rows().size() <= std::max<qsizetype>(rows, ConversationList::maxConversations));
            QCOMPARE(list.rows().first(), renewed);
            if (message % 97 == 0)
                published.append({list.rows(), expected});
        }
        QCOMPARE(readsDiffer(list.rows(), expected), QString());
        for (const auto& [old, itsRows] : std::as_const(published))
            QCOMPARE(readsDiffer(old, itsRows), QString());
        // A conversation pushed out is found no more; a message of it comes back in front.
        if (pick == "new" && rows >= ConversationList::maxConversations) {
            const qint64 leastRecent = 1000 + rows - 1;
            QVERIFY(!list.firstOf(leastRecent));
            QCOMPARE(list.putFirst(conversationRow(0, leastRecent, 1)).kind, NotificationListChange::Kind::inserted);
            QCOMPARE(list.rows().size(), ConversationList::maxConversations);
        }
    }

    // The rows a read changed, by where they stand, so that the screen repaints those alone.
    void aReadSaysWhichRowsChanged()
    {
        ConversationList list;
        list.follow(QList<Row>{conversationRow(1, 301, 2), conversationRow(2, 302, 1), conversationRow(1, 303, 5)});
        list.putFirst(conversationRow(4, 304, 1));
        const NotificationListChange change = list.markRead(1);
        QCOMPARE(change.kind, NotificationListChange::Kind::countsChanged);
        QVERIFY(change.before.isSameListAs(list.rows()));
        QList<qsizetype> positions = change.positions;
        std::sort(positions.begin(), positions.end());
        QCOMPARE(positions, (QList<qsizetype>{1, 3}));
        QVERIFY(list.markRead(99).positions.isEmpty());
    }

    void aFetchedListIsCutToTheCap()
    {
        QList<Row> rows;
        for (qsizetype i = 0; i < ConversationList::maxConversations + 5; ++i)
            rows.append(conversationRow(i, 1000 + i));
        const QList<Row> capped = ConversationList::capped(rows);
        QCOMPARE(capped.size(), ConversationList::maxConversations);
        QCOMPARE(capped.last(), rows[ConversationList::maxConversations - 1]);
        QCOMPARE(ConversationList::capped(rows.mid(0, 3)), rows.mid(0, 3));
    }

    // By the row's id: both rows that carry it, whichever conversation, and not a row that a
    // message replaced (an earlier list may still show it). The rows of an id are looked up
    // from the first read on, whether messages came before it or after.
    void readingClearsEveryRowWithTheId_data()
    {
        QTest::addColumn<bool>("readFirst");
        QTest::newRow("a read, then messages") << true;
        QTest::newRow("messages, then the first read") << false;
    }

    void readingClearsEveryRowWithTheId()
    {
        QFETCH(bool, readFirst);
        ConversationList list;
        list.follow(QList<Row>{conversationRow(1, 301, 2), conversationRow(2, 302, 1), conversationRow(1, 303, 5), conversationRow(3, 304, 4)});
        if (readFirst)
            list.markRead(3);
        const Row replaced = list.firstOf(303);
        list.putFirst(conversationRow(1, 303, 6));
        list.putFirst(conversationRow(2, 302, 2));
        list.putFirst(conversationRow(2, 302, 3));  // the row before it is gone with its list
        if (!readFirst)
            list.markRead(3);
        list.markRead(1);
        QList<qint64> counts;
        for (const Row& row : list.rows())
            counts.append(row->unreadCount);
        QCOMPARE(counts, (QList<qint64>{3, 0, 0, 0}));
        QCOMPARE(replaced->unreadCount, 5);
        list.markRead(2);
        QCOMPARE(list.rows().first()->unreadCount, 0);
        list.markRead(99);  // nothing of it shown
    }

    // A list taken whole replaces what was merged so far, an earlier list of its own included.
    void followTakesTheListItIsGiven()
    {
        QList<Row> rows;
        for (int i = 0; i < 150; ++i)
            rows.append(conversationRow(i, 1000 + i));
        const NotificationList fetched(rows);
        ConversationList list;
        list.follow(fetched);
        list.putFirst(conversationRow(149, 1149, 1));
        const NotificationList merged = list.rows();
        QVERIFY(merged.first() != rows.last());

        list.follow(fetched);
        QVERIFY(list.rows().isSameListAs(fetched));
        QCOMPARE(list.firstOf(1149), rows.last());
        list.putFirst(conversationRow(0, 1000, 1));
        QCOMPARE(list.rows().size(), 150);
        QCOMPARE(list.rows()[1], rows[1]);

        list.follow({});
        QVERIFY(!list.firstOf(1000));
        list.markRead(0);
        QCOMPARE(list.rows().size(), 0);
        list.follow(merged);
        QCOMPARE(list.firstOf(1149), merged.first());
    }
};

QTEST_GUILESS_MAIN(TestConversationList)
#include "test_conversation_list.moc"
