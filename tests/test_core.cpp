/*
 * Checks the core building blocks one at a time: the service locator, the write-once field, the
 * observable, the view model, the printing of failures and the JSON readers. For the view model, a
 * small counter takes events, logs what its handlers do and publishes new states; the tests
 * compare that log, the current state and the number of stateChanged signals. The JSON readers run
 * from a table, where each row names a reader, its input and either a value or an error text. The
 * tests build their objects locally, so none depends on what another left behind.
 */
#include "core/console.h"
#include "core/json_reader.h"
#include "core/observable.h"
#include "core/service_locator.h"
#include "core/view_model.h"
#include "core/write_once.h"
#include "support/await_task.h"
#include "support/test_environment.h"

#include <QCoro/QCoroTimer>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTimer>

namespace {

struct CounterState {
    int value = 0;
};
struct CounterEvent {};
struct Increment : CounterEvent {};
// As an aggregate with a base, it is initialized base first: SlowIncrement{{}, 50} gives {} to
// CounterEvent and 50 to delayMs.
struct SlowIncrement : CounterEvent {
    int delayMs = 0;
};
struct Repeat : CounterEvent {};

// Logs the order in which handlers start and finish.
class CounterViewModel : public ViewModel<CounterState, CounterEvent> {
public:
    QStringList log;

    CounterViewModel() : ViewModel(CounterState{})
    {
        on<Increment>([this](const Increment&) {
            log << QStringLiteral("increment");
            publish({state()->value + 1});
        });
        // The event travels by value into the coroutine, whose frame keeps its own copy; a
        // reference could dangle once the coroutine suspends and add() returns.
        onAsync<SlowIncrement>([this](SlowIncrement event) { return _slowIncrement(event); });
        // Publishes a copy of the current state: equal content in a new object.
        on<Repeat>([this](const Repeat&) { publish(*state()); });
    }

private:
    // Runs synchronously up to co_await, so "slow start" is logged before control returns to the
    // caller; the rest runs from the event loop.
    QCoro::Task<> _slowIncrement(SlowIncrement event)
    {
        // Becomes null if the view model is destroyed during the wait. It lives in the coroutine
        // frame, so it can still be checked when this no longer points to anything.
        QPointer self(this);
        log << QStringLiteral("slow start");
        QTimer timer;
        timer.start(event.delayMs);
        co_await timer;
        if (!self)
            co_return;
        log << QStringLiteral("slow end");
        // Reads the state after the wait, so events handled meanwhile count: 0 becomes 1 through
        // Increment, then 11 here. A value read before the wait would give 10 and lose the
        // increment.
        publish({state()->value + 10});
    }
};

}  // namespace

class TestCore : public QObject {
    Q_OBJECT

private slots:
    void serviceLocatorHoldsOneSingletonPerType()
    {
        ServiceLocator locator;
        auto text = std::make_shared<QString>(QStringLiteral("one"));
        locator.registerSingleton(text);
        QCOMPARE(locator.get<QString>(), text);
        QVERIFY(!locator.isRegistered<int>());
        QVERIFY_THROWS_EXCEPTION(Failure, locator.get<int>());
        // A second instance of a registered type is refused, not swapped in.
        QVERIFY_THROWS_EXCEPTION(Failure, locator.registerSingleton(std::make_shared<QString>()));
        locator.reset();
        QVERIFY(!locator.isRegistered<QString>());
    }

    void writeOnceRefusesEmptyReadsAndSecondWrites()
    {
        WriteOnce<int> field("_field");
        QVERIFY_THROWS_EXCEPTION(Failure, field.get());
        field.set(3);
        QCOMPARE(field.get(), 3);
        QVERIFY_THROWS_EXCEPTION(Failure, field.set(4));
    }

    void observableNotifiesEveryAssignment()
    {
        Observable<int> observable(1);
        int calls = 0;
        const auto id = observable.addListener([&] { ++calls; });
        // Keeps hold of the first value object, to show below that assigning an equal 1 still puts
        // another object in place.
        const auto before = observable.value();
        observable.setValue(1);
        observable.setValue(1);
        QCOMPARE(calls, 2);
        QVERIFY(observable.value() != before);
        observable.removeListener(id);
        // With the listener removed the value still changes, but calls stays at 2.
        observable.setValue(2);
        QCOMPARE(calls, 2);
        QCOMPARE(*observable.value(), 2);
    }

    void viewModelStartsHandlersInOrderAndLetsWaitingOnesOverlap()
    {
        CounterViewModel viewModel;
        QSignalSpy published(&viewModel, &ViewModelBase::stateChanged);
        viewModel.add(SlowIncrement{{}, 50});
        viewModel.add(Increment{});
        // Both entries are there without running the event loop: the slow handler is waiting on
        // its timer and did not hold back the increment.
        QCOMPARE(viewModel.log, (QStringList{"slow start", "increment"}));
        QCOMPARE(viewModel.state()->value, 1);
        // Runs the event loop until "slow end" appears. The handler publishes right after logging
        // it, with no suspension between, so the state can be checked at once.
        QTRY_COMPARE(viewModel.log.size(), 3);
        QCOMPARE(viewModel.state()->value, 11);
        QCOMPARE(published.count(), 2);
    }

    void viewModelPublishesRepeatsOfTheSameContent()
    {
        CounterViewModel viewModel;
        QSignalSpy published(&viewModel, &ViewModelBase::stateChanged);
        const auto first = viewModel.state();
        viewModel.add(Repeat{});
        viewModel.add(Repeat{});
        QCOMPARE(published.count(), 2);
        // Compares pointers, while the next line compares content: a repeat is a new state object
        // with the same value.
        QVERIFY(viewModel.state() != first);
        QCOMPARE(viewModel.state()->value, first->value);
    }

    void viewModelIgnoresEventsAfterClose()
    {
        CounterViewModel viewModel;
        viewModel.close();
        // Must come before the add() that triggers the warning. QtTest also fails the test if the
        // announced message never arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ignored: the view model is closed"));
        viewModel.add(Increment{});
        QCOMPARE(viewModel.state()->value, 0);
    }

    void printFailureWritesPrefixAndText()
    {
        QTest::ignoreMessage(QtWarningMsg, "_checkAuth 실패: accessToken을 찾을 수 없습니다.");
        try {
            throw Failure(QStringLiteral("accessToken을 찾을 수 없습니다."));
        } catch (...) {
            // Gets only the prefix; the text comes from the exception being handled, so the call
            // belongs inside a catch block.
            printFailure(QStringLiteral("_checkAuth 실패: "));
        }
    }

    void jsonReaders_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<QVariant>("expected");  // invalid: the read fails
        // Compared in full with the failure's message; empty in the rows that expect a value.
        QTest::addColumn<QString>("error");

        QTest::newRow("text") << "text" << QByteArray(R"({"k":"값"})") << QVariant("값") << "";
        QTest::newRow("text absent") << "text" << QByteArray("{}") << QVariant() << R"("k" must be text but is absent)";
        QTest::newRow("text null") << "text" << QByteArray(R"({"k":null})") << QVariant() << R"("k" must be text but is null)";
        QTest::newRow("text from number") << "text" << QByteArray(R"({"k":1})") << QVariant() << R"("k" must be text but is a number)";
        QTest::newRow("bool") << "bool" << QByteArray(R"({"k":false})") << QVariant(false) << "";
        QTest::newRow("bool from text") << "bool" << QByteArray(R"({"k":"true"})") << QVariant() << R"("k" must be true or false but is text)";
        QTest::newRow("integer") << "int" << QByteArray(R"({"k":42})") << QVariant(qint64(42)) << "";
        QTest::newRow("fraction") << "int" << QByteArray(R"({"k":2.9})") << QVariant() << R"("k" must be a whole number but is 2.9)";
        QTest::newRow("negative fraction") << "int" << QByteArray(R"({"k":-0.5})") << QVariant() << R"("k" must be a whole number but is -0.5)";
        // The error must show the number with all its digits, not rounded or in exponent form.
        QTest::newRow("a time with a fraction") << "int" << QByteArray(R"({"k":1765000000123.5})") << QVariant()
                                                << R"("k" must be a whole number but is 1765000000123.5)";
        // Whole by value, though written with a decimal point, so it is accepted.
        QTest::newRow("3.0") << "int" << QByteArray(R"({"k":3.0})") << QVariant(qint64(3)) << "";
        // This is 2^53 + 1, which a double cannot hold: going through one would give
        // 9007199254740992.
        QTest::newRow("above 2^53 exact") << "int" << QByteArray(R"({"k":9007199254740993})") << QVariant(qint64(9007199254740993LL)) << "";
        // As a double this would round up to 2^63, one past the largest qint64.
        QTest::newRow("int64 max") << "int" << QByteArray(R"({"k":9223372036854775807})") << QVariant(std::numeric_limits<qint64>::max()) << "";
        QTest::newRow("out of range") << "int" << QByteArray(R"({"k":1e30})") << QVariant() << R"("k" is out of the 64-bit integer range)";
        QTest::newRow("int from text") << "int" << QByteArray(R"({"k":"7"})") << QVariant() << R"("k" must be a number but is text)";
        QTest::newRow("object") << "object" << QByteArray(R"({"k":{"a":1}})") << QVariant(QVariantMap{{"a", 1}}) << "";
        QTest::newRow("object from null") << "object" << QByteArray(R"({"k":null})") << QVariant() << R"("k" must be an object but is null)";
        QTest::newRow("array from object") << "array" << QByteArray(R"({"k":{}})") << QVariant() << R"("k" must be an array but is an object)";
    }

    void jsonReaders()
    {
        QFETCH(QString, reader);
        QFETCH(QByteArray, object);
        QFETCH(QVariant, expected);
        QFETCH(QString, error);
        const QJsonObject json = QJsonDocument::fromJson(object).object();
        const QString key = QStringLiteral("k");
        const auto read = [&]() -> QVariant {
            if (reader == "text")
                return json::readText(json, key);
            if (reader == "bool")
                return json::readBool(json, key);
            if (reader == "int")
                return json::readInt64(json, key);
            if (reader == "object")
                return json::readObject(json, key).toVariantMap();
            // The fallback for whatever name was not matched above; the table uses "array" for it.
            return json::readArray(json, key).toVariantList();
        };
        try {
            const QVariant value = read();
            // Reached only if the read did not throw, so a row without an expected value fails
            // here.
            QVERIFY2(expected.isValid(), "the read should have failed");
            QCOMPARE(value, expected);
        } catch (const Failure& failure) {
            // A failure in a row that expects a value is reported with its own text.
            QVERIFY2(!expected.isValid(), failure.what());
            QCOMPARE(failure.message(), error);
        }
    }
};

TOVANEL_TEST_MAIN(TestCore)
#include "test_core.moc"
