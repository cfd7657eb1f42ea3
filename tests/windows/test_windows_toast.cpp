#include "core/failure.h"
#include "platform/toast.h"
#include "platform/tray_balloon_toast.h"
#include "platform/windows/windows_toast.h"
#include "platform/windows/winrt_notifications.h"
#include "support/await_task.h"
#include "windows/toast_runtime_stand_in.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <QUuid>
#include <windows.h>

using namespace winrt_notifications;

namespace {

// Where combase looks a runtime class up (Wine 8's RoGetActivationFactory: the key's DllPath,
// then the DLL's DllGetActivationFactory; it does not read ActivationType, Windows does).
const QString classesKey = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\WindowsRuntime\\ActivatableClassId");
const QString managerClass = QStringLiteral("Windows.UI.Notifications.ToastNotificationManager");
const QString toastClass = QStringLiteral("Windows.UI.Notifications.ToastNotification");
const QString xmlDocumentClass = QStringLiteral("Windows.Data.Xml.Dom.XmlDocument");
const QStringList runtimeClasses{managerClass, toastClass, xmlDocumentClass};

const QString appId = QStringLiteral("com.tovanel.AgentDesktop");
const QString group = QStringLiteral("conversations");

QString standInPath()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + QStringLiteral("/toast_runtime_stand_in.dll"));
}

QStringList fields(const wchar_t* record)
{
    return QString::fromWCharArray(record).split(QChar(toast_stand_in::fieldSeparator));
}

ToastMessage message(const QString& tag, const QString& body)
{
    return ToastMessage{.tag = tag,
                        .group = group,
                        .title = QStringLiteral("김민지"),
                        .body = body,
                        .link = QStringLiteral("tovanel-agent://conversation/") + tag};
}

}  // namespace

// Native toasts through Windows.UI.Notifications, against a stand-in of the toast runtime
// (toast_runtime_stand_in.cpp) that the test registers where combase looks classes up: Wine
// has no toast runtime of its own, and on Windows the real one would show the test's toasts.
class TestWindowsToast : public QObject {
    Q_OBJECT

    HMODULE _standIn = nullptr;
    bool _registered = false;
    toast_stand_in::Reset _reset = nullptr;
    toast_stand_in::CallCount _callCount = nullptr;
    toast_stand_in::Call _call = nullptr;
    toast_stand_in::ShownCount _shownCount = nullptr;
    toast_stand_in::Shown _shown = nullptr;

    template <typename Function>
    Function exported(const char* name)
    {
        return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(_standIn, name)));
    }

    void registerStandIn(const QStringList& classes)
    {
        QSettings registry(classesKey, QSettings::NativeFormat);
        for (const QString& runtimeClass : runtimeClasses)
            registry.remove(runtimeClass);
        for (const QString& runtimeClass : classes) {
            registry.beginGroup(runtimeClass);
            registry.setValue(QStringLiteral("DllPath"), standInPath());
            // In the process: what Windows asks for a DLL's class.
            registry.setValue(QStringLiteral("ActivationType"), 0);
            registry.endGroup();
        }
        registry.sync();
        _registered = true;
    }

    QList<QStringList> calls() const
    {
        QList<QStringList> made;
        for (int i = 0; i < _callCount(); ++i)
            made.append(fields(_call(i)));
        return made;
    }

    // The stand-in's Action Center: tag, group and XML of each toast, under the app id the
    // program made its notifier with.
    QList<QStringList> actionCenter() const
    {
        QList<QStringList> held;
        for (int i = 0; i < _shownCount(); ++i)
            held.append(fields(_shown(i)));
        return held;
    }

    static std::unique_ptr<Toast> makeToast()
    {
        const PackageInfo package{QStringLiteral("토바넬 PC알림"), QStringLiteral("tovanel_agent_desktop"), appId, QStringLiteral("1.0.0")};
        return Toast::create(
            package, [] { return nullptr; }, [](const QString&) { QFAIL("a native toast never hands a link back"); });
    }

    static std::unique_ptr<Toast> makeNativeToast()
    {
        auto toast = makeToast();
        if (!dynamic_cast<WindowsToast*>(toast.get()))
            throw std::runtime_error("the stand-in did not answer");
        return toast;
    }

private slots:
    void initTestCase()
    {
        QSettings registry(classesKey, QSettings::NativeFormat);
        for (const QString& runtimeClass : runtimeClasses) {
            const QString path = registry.value(runtimeClass + QStringLiteral("/DllPath")).toString();
            if (!path.isEmpty() && path.compare(standInPath(), Qt::CaseInsensitive) != 0)
                QSKIP("this system has a toast runtime of its own, which is not the test's to replace");
        }
        // Loaded by the test as well, to read what the program asked of it: combase then loads
        // the same module.
        _standIn = LoadLibraryW(reinterpret_cast<LPCWSTR>(standInPath().utf16()));
        QVERIFY2(_standIn, qPrintable(standInPath()));
        _reset = exported<toast_stand_in::Reset>(toast_stand_in::resetName);
        _callCount = exported<toast_stand_in::CallCount>(toast_stand_in::callCountName);
        _call = exported<toast_stand_in::Call>(toast_stand_in::callName);
        _shownCount = exported<toast_stand_in::ShownCount>(toast_stand_in::shownCountName);
        _shown = exported<toast_stand_in::Shown>(toast_stand_in::shownName);
        QVERIFY(_reset && _callCount && _call && _shownCount && _shown);
    }

    void init()
    {
        registerStandIn(runtimeClasses);
        _reset(NotificationSettingEnabled, S_OK, S_OK);
    }

    void cleanupTestCase()
    {
        if (!_registered)
            return;
        QSettings registry(classesKey, QSettings::NativeFormat);
        for (const QString& runtimeClass : runtimeClasses)
            registry.remove(runtimeClass);
    }

    // The stand-in answers to the IIDs the program declares, so only this table would see one
    // of them mistyped. Each IID, and the order of the slots declared beside it in
    // src/platform/windows/winrt_notifications.h, was checked in two public sources made
    // independently from Microsoft's metadata:
    // - Wine's IDL, https://github.com/wine-mirror/wine/blob/master/include/windows.ui.notifications.idl
    //   and .../include/windows.data.xml.dom.idl (Wine 8.0 itself has neither);
    // - windows-rs, https://github.com/microsoft/windows-rs, in
    //   crates/libs/windows/src/Windows/UI/Notifications/mod.rs and .../Windows/Data/Xml/Dom/mod.rs.
    // NotificationSetting's DisabledByGroupPolicy = 3 in both, and on
    // https://learn.microsoft.com/uwp/api/windows.ui.notifications.notificationsetting
    void theDeclaredIidsAreWindowsOwn_data()
    {
        QTest::addColumn<QUuid>("declared");
        QTest::addColumn<QString>("published");
        QTest::newRow("IToastNotificationManagerStatics")
            << QUuid(__uuidof(IToastNotificationManagerStatics)) << "{50ac103f-d235-4598-bbef-98fe4d1a3ad4}";
        QTest::newRow("IToastNotificationManagerStatics2")
            << QUuid(__uuidof(IToastNotificationManagerStatics2)) << "{7ab93c52-0e48-4750-ba9d-1a4113981847}";
        QTest::newRow("IToastNotifier") << QUuid(__uuidof(IToastNotifier)) << "{75927b93-03f3-41ec-91d3-6e5bac1b38e7}";
        QTest::newRow("IToastNotificationFactory") << QUuid(__uuidof(IToastNotificationFactory)) << "{04124b20-82c6-4229-b109-fd9ed4662b53}";
        QTest::newRow("IToastNotification") << QUuid(__uuidof(IToastNotification)) << "{997e2675-059e-4e60-8b06-1760917c8b80}";
        QTest::newRow("IToastNotification2") << QUuid(__uuidof(IToastNotification2)) << "{9dfb9fd1-143a-490e-90bf-b9fba7132de7}";
        QTest::newRow("IToastNotificationHistory") << QUuid(__uuidof(IToastNotificationHistory)) << "{5caddc63-01d3-4c97-986f-0533483fee14}";
        QTest::newRow("IXmlDocument") << QUuid(__uuidof(IXmlDocument)) << "{f7f3a506-1e87-42d6-bcfb-b8c809fa5494}";
        QTest::newRow("IXmlDocumentIO") << QUuid(__uuidof(IXmlDocumentIO)) << "{6cd0e74e-ee65-4489-9ebf-ca43e87ba637}";
    }

    void theDeclaredIidsAreWindowsOwn()
    {
        QFETCH(QUuid, declared);
        QFETCH(QString, published);
        QCOMPARE(declared, QUuid(published));
    }

    // The balloon stands in only where no toast runtime answers, or the administrator turned
    // toasts off; with one console line naming the call.
    void theBalloonStandsInOnlyWhereNoToastRuntimeAnswers_data()
    {
        QTest::addColumn<QStringList>("registered");
        QTest::addColumn<int>("setting");
        QTest::addColumn<quint32>("settingResult");
        QTest::addColumn<QString>("line");
        const QString balloon = QStringLiteral(": the tray's balloon stands in");
        QTest::newRow("every class answers") << runtimeClasses << int(NotificationSettingEnabled) << quint32(S_OK) << QString();
        // The agent's own choice: a balloon would overrule it.
        QTest::newRow("turned off by the agent") << runtimeClasses << int(NotificationSettingDisabledForUser) << quint32(S_OK) << QString();
        // Windows answers so for a program without a Start-menu entry, and shows its toasts.
        QTest::newRow("the setting unanswered") << runtimeClasses << int(NotificationSettingEnabled) << quint32(0x80070490) << QString();
        QTest::newRow("turned off by group policy")
            << runtimeClasses << int(NotificationSettingDisabledByGroupPolicy) << quint32(S_OK)
            << QStringLiteral("WindowsToast: IToastNotifier::get_Setting answered DisabledByGroupPolicy (3)") + balloon;
        // Wine, and Windows before 10.
        QTest::newRow("no toast runtime")
            << QStringList() << int(NotificationSettingEnabled) << quint32(S_OK)
            << QStringLiteral(
                   "WindowsToast: RoGetActivationFactory(Windows.UI.Notifications.ToastNotificationManager) failed (HRESULT 0x80040154)")
                   + balloon;
        QTest::newRow("the manager without the toast class")
            << QStringList{managerClass, xmlDocumentClass} << int(NotificationSettingEnabled) << quint32(S_OK)
            << QStringLiteral("WindowsToast: RoGetActivationFactory(Windows.UI.Notifications.ToastNotification) failed (HRESULT 0x80040154)")
                   + balloon;
    }

    void theBalloonStandsInOnlyWhereNoToastRuntimeAnswers()
    {
        QFETCH(QStringList, registered);
        QFETCH(int, setting);
        QFETCH(quint32, settingResult);
        QFETCH(QString, line);
        registerStandIn(registered);
        _reset(setting, HRESULT(settingResult), S_OK);
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^WindowsToast")));
        if (!line.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, qPrintable(line));
        const auto toast = makeToast();
        QCOMPARE(dynamic_cast<WindowsToast*>(toast.get()) != nullptr, line.isEmpty());
        QCOMPARE(dynamic_cast<TrayBalloonToast*>(toast.get()) != nullptr, !line.isEmpty());
        if (registered.contains(managerClass))
            QCOMPARE(calls().value(0), QStringList({QStringLiteral("CreateToastNotifierWithId"), appId}));
    }

    // What Windows is handed: the document LoadXml got, the toast made from that document,
    // and its tag and group.
    void showHandsWindowsTheToastsXmlTagAndGroup_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("withButton");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("xml");
        const QString opening = QStringLiteral("<toast activationType=\"protocol\" launch=\"tovanel-agent://conversation/42\">"
                                               "<visual><binding template=\"ToastGeneric\">");
        const QString button = QStringLiteral("<actions><action activationType=\"protocol\" content=\"읽음으로 표시\" "
                                              "arguments=\"tovanel-agent://read/42\"/></actions>");
        QTest::newRow("a message") << "김민지"
                                   << "내일 오후 3시에 방문 가능할까요?" << true << false
                                   << opening + "<text>김민지</text><text>내일 오후 3시에 방문 가능할까요?</text></binding></visual>" + button
                                          + "</toast>";
        QTest::newRow("a reminder, without buttons")
            << "김민지"
            << "읽지 않은 메시지가 있습니다" << false << false
            << opening + "<text>김민지</text><text>읽지 않은 메시지가 있습니다</text></binding></visual></toast>";
        QTest::newRow("silent") << "김민지"
                                << "안녕하세요" << true << true
                                << opening + "<text>김민지</text><text>안녕하세요</text></binding></visual>" + button
                                       + "<audio silent=\"true\"/></toast>";
        QTest::newRow("a name with markup")
            << "<b>Kim & \"Lee\"</b>"
            << "a < b" << false << false
            << opening + "<text>&lt;b&gt;Kim &amp; &quot;Lee&quot;&lt;/b&gt;</text><text>a &lt; b</text></binding></visual></toast>";
    }

    void showHandsWindowsTheToastsXmlTagAndGroup()
    {
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(bool, withButton);
        QFETCH(bool, silent);
        QFETCH(QString, xml);
        const auto toast = makeNativeToast();
        ToastMessage shown = message(QStringLiteral("42"), body);
        shown.title = title;
        shown.silent = silent;
        if (withButton)
            shown.buttons = {{QStringLiteral("읽음으로 표시"), QStringLiteral("tovanel-agent://read/42")}};
        awaitTask(toast->show(shown));
        const QList<QStringList> expected{{QStringLiteral("CreateToastNotifierWithId"), appId},
                                          {QStringLiteral("LoadXml"), xml},
                                          {QStringLiteral("Show"), QStringLiteral("42"), group, xml}};
        QCOMPARE(calls(), expected);
    }

    // A toast of the same tag replaces the earlier one (Windows' rule, kept by the stand-in),
    // and a withdrawal takes only its own toast out, under the program's app id.
    void aToastReplacesItsTagAndIsWithdrawnByTagAndGroup()
    {
        const auto toast = makeNativeToast();
        awaitTask(toast->show(message(QStringLiteral("42"), QStringLiteral("첫 메시지"))));
        awaitTask(toast->show(message(QStringLiteral("7"), QStringLiteral("다른 고객"))));
        awaitTask(toast->show(message(QStringLiteral("42"), QStringLiteral("두 번째 메시지"))));
        QCOMPARE(actionCenter().size(), 2);
        QCOMPARE(actionCenter().at(0).mid(0, 3), QStringList({appId, QStringLiteral("42"), group}));
        QVERIFY(actionCenter().at(0).at(3).contains(QStringLiteral("두 번째 메시지")));

        awaitTask(toast->withdraw(QStringLiteral("42"), group));
        QCOMPARE(calls().last(), QStringList({QStringLiteral("RemoveGroupedTagWithId"), QStringLiteral("42"), group, appId}));
        QCOMPARE(actionCenter().size(), 1);
        QCOMPARE(actionCenter().at(0).at(1), QStringLiteral("7"));
        // One that is no longer there is no failure.
        awaitTask(toast->withdraw(QStringLiteral("42"), group));
        QCOMPARE(actionCenter().size(), 1);
    }

    void withdrawAllClearsEveryToastOfTheProgram()
    {
        const auto toast = makeNativeToast();
        awaitTask(toast->show(message(QStringLiteral("42"), QStringLiteral("첫 메시지"))));
        awaitTask(toast->show(message(QStringLiteral("7"), QStringLiteral("다른 고객"))));
        toast->withdrawAll();
        QCOMPARE(calls().last(), QStringList({QStringLiteral("ClearWithId"), appId}));
        QCOMPARE(actionCenter().size(), 0);
    }

    void aRefusedToastFailsNamingTheCallAndItsHresult()
    {
        // ERROR_NOT_FOUND: what Windows answers for an app id it does not know.
        _reset(NotificationSettingEnabled, S_OK, HRESULT(0x80070490));
        const auto toast = makeNativeToast();
        try {
            awaitTask(toast->show(message(QStringLiteral("42"), QStringLiteral("안녕하세요"))));
            QFAIL("the toast was not refused");
        } catch (const Failure& failure) {
            QCOMPARE(failure.message(), QStringLiteral("IToastNotifier::Show failed (HRESULT 0x80070490)"));
        }
    }
};

QTEST_MAIN(TestWindowsToast)
#include "test_windows_toast.moc"
