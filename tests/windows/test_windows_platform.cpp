#include "platform/folder_access.h"
#include "platform/launch_at_login.h"
#include "platform/local_single_instance.h"
#include "platform/single_instance_address.h"
#include "platform/system_code_trust.h"
#include "platform/system_trust_store.h"
#include "platform/user_data_protection.h"
#include "platform/user_folders.h"
#include "platform/windows/current_user.h"
#include "platform/windows/run_key_autostart.h"
#include "platform/windows/taskbar_overlay_badge.h"
#include "support/await_task.h"
#include "support/signed_installers.h"
#include "support/test_environment.h"

#include <QAbstractEventDispatcher>
#include <QLocalSocket>
#include <QPainter>
#include <QPixmap>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>
#include <aclapi.h>
#include <openssl/x509_vfy.h>
#include <sddl.h>

namespace {

// Stands in for the system's taskbar object: records the overlays laid on and answers as told.
class RecordingTaskbar final : public ITaskbarList3 {
public:
    struct Overlay {
        HWND window;
        QImage picture;  // null for no icon
        QString description;
    };
    QList<Overlay> overlays;
    int made = 0;
    HRESULT makeAnswer = S_OK;
    HRESULT initAnswer = S_OK;
    HRESULT overlayAnswer = S_OK;
    ULONG references = 0;

    // What TaskbarOverlayBadge asks for it by.
    TaskbarOverlayBadge::TaskbarSource source()
    {
        return [this](ITaskbarList3** taskbar) {
            ++made;
            if (FAILED(makeAnswer))
                return makeAnswer;
            AddRef();
            *taskbar = this;
            return S_OK;
        };
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override
    {
        if (id != IID_IUnknown && id != IID_ITaskbarList && id != IID_ITaskbarList2 && id != IID_ITaskbarList3) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *object = this;
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE HrInit() override { return initAnswer; }
    HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND window, HICON icon, LPCWSTR description) override
    {
        overlays.append({window, icon ? QImage::fromHICON(icon) : QImage(), description ? QString::fromWCharArray(description) : QString()});
        return overlayAnswer;
    }
    HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, WINBOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetProgressValue(HWND, ULONGLONG, ULONGLONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetProgressState(HWND, TBPFLAG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return E_NOTIMPL; }
};

// Two colours side by side, so a picture turned or mirrored on its way shows.
QIcon twoColourIcon(QColor left, QColor right)
{
    QPixmap pixmap(64, 64);
    pixmap.fill(left);
    QPainter(&pixmap).fillRect(32, 0, 32, 64, right);
    return QIcon(pixmap);
}

TaskbarBadge::Count count(int n)
{
    const QIcon plain = twoColourIcon(Qt::white, Qt::gray);
    if (n == 0)
        return {0, plain, plain, {}, {}};
    return {n, plain, twoColourIcon(Qt::white, Qt::red), twoColourIcon(Qt::red, Qt::blue), QStringLiteral("읽지 않은 문의 %1건").arg(n)};
}

// As Windows tells a window its taskbar button was made.
void tellButtonCreated(HWND window)
{
    MSG message{};
    message.hwnd = window;
    message.message = TaskbarOverlayBadge::buttonCreatedMessage();
    qintptr result = 0;
    QAbstractEventDispatcher::instance()->filterNativeEvent("windows_generic_MSG", &message, &result);
}

HWND handleOf(const QWidget& window)
{
    return reinterpret_cast<HWND>(window.internalWinId());
}

}  // namespace

// What only Windows has: the Run key, the system's root store, the named pipe and the local
// application data folder.
class TestWindowsPlatform : public QObject {
    Q_OBJECT

    static QString runValue(const QString& name)
    {
        // NativeFormat makes QSettings read the registry itself. A missing value comes back as an
        // empty string, which cannot match an expected path.
        return QSettings(RunKeyAutostart::runKey(), QSettings::NativeFormat).value(name).toString();
    }

private slots:
    // Under the supervisor, which starts it again after a crash or a hang.
    void launchAtLoginPutsTheQuotedPathUnderTheRunKey_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "C:/Program Files/Tovanel/tovanel_agent_desktop.exe"
                               << "\"C:\\Program Files\\Tovanel\\tovanel_agent_desktop.exe\" --supervise";
        QTest::newRow("Korean user folder") << "C:/Users/김민/AppData/Local/Programs/토바넬/tovanel_agent_desktop.exe"
                                            << "\"C:\\Users\\김민\\AppData\\Local\\Programs\\토바넬\\tovanel_agent_desktop.exe\" --supervise";
    }

    void launchAtLoginPutsTheQuotedPathUnderTheRunKey()
    {
        QFETCH(QString, path);
        QFETCH(QString, value);
        const QString name = QStringLiteral("토바넬 PC알림 (test)");
        const auto launchAtLogin = LaunchAtLogin::create(
            {name, QStringLiteral("tovanel_agent_desktop"), QStringLiteral("com.tovanel.AgentDesktop"), QStringLiteral("1.0.0")}, path);
        awaitTask(launchAtLogin->enable());
        QCOMPARE(runValue(name), value);
        // Enabling again, as every start does, leaves one value saying the same.
        awaitTask(launchAtLogin->enable());
        QCOMPARE(runValue(name), value);
        QSettings(RunKeyAutostart::runKey(), QSettings::NativeFormat).remove(name);
    }

    void runningExecutableIsTheWholePath() { QCOMPARE(runningExecutablePath(), QCoreApplication::applicationFilePath()); }

    void trustStoreHoldsTheSystemsRoots()
    {
        // The new store starts empty, so whatever is counted below was added by the call. The test
        // keeps ownership and frees the store after counting, because get0 only lends the list.
        X509_STORE* store = X509_STORE_new();
        QVERIFY(addSystemTrustedCertificates(store));
        QVERIFY(sk_X509_OBJECT_num(X509_STORE_get0_objects(store)) > 0);
        X509_STORE_free(store);
    }

    // Windows' own verdict refuses what is not signed and what changed after signing. Windows
    // would refuse the test chain as well (its root is in no system store, its certificates
    // name no revocation list); Wine answers ERROR_SUCCESS for it, so here only the refusals
    // are expected, and every answer is printed for the record.
    void theSystemRefusesWhatIsUnsignedOrChanged_data()
    {
        QTest::addColumn<QString>("installer");
        QTest::newRow("unsigned") << "unsigned.exe";
        QTest::newRow("a byte changed after signing") << "byte-changed.exe";
    }

    void theSystemRefusesWhatIsUnsignedOrChanged()
    {
        QFETCH(QString, installer);
        static const SignedInstallers installers(QStringLiteral("Tovanel Test Publisher"));
        QVERIFY(installers.isValid());
        qInfo().noquote() << "the test chain's installer:" << askSystemToTrustCode(*OpenedProgram::open(installers.valid())).refusal;
        const SystemCodeTrust verdict = askSystemToTrustCode(*OpenedProgram::open(installers.path(installer)));
        qInfo().noquote() << installer + u':' << verdict.refusal;
        QVERIFY(!verdict.isTrusted);
        QVERIFY2(verdict.refusal.startsWith(QLatin1String("Windows does not trust its signature (WinVerifyTrust 0x")),
                 qPrintable(verdict.refusal));
    }

    // An installer folder where another account may add, rename or delete entries is not
    // kept to the user; what SYSTEM and the administrators may do does not count. The rights
    // are set as an explicit DACL; Wine keeps of it what its Linux mode bits can hold (the
    // owner's and everyone's rights), so the rows stay within those.
    void aFolderIsKeptToTheUserByItsOwnerAndAcl_data()
    {
        QTest::addColumn<QString>("dacl");  // %1: the user's SID
        QTest::addColumn<bool>("kept");
        QTest::newRow("the user, SYSTEM and the administrators") << "D:P(A;OICI;FA;;;%1)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)" << true;
        QTest::newRow("everyone may read") << "D:P(A;OICI;FA;;;%1)(A;OICI;FR;;;WD)" << true;
        QTest::newRow("everyone may add files") << "D:P(A;OICI;FA;;;%1)(A;;0x2;;;WD)" << false;
        QTest::newRow("everyone's right, for what is made inside only") << "D:P(A;OICI;FA;;;%1)(A;OICIIO;FA;;;WD)" << true;
    }

    void aFolderIsKeptToTheUserByItsOwnerAndAcl()
    {
        QFETCH(QString, dacl);
        QFETCH(bool, kept);
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("Downloads"));
        QVERIFY(QDir().mkdir(folder));
        const std::wstring text = QStringLiteral("O:%1%2").arg(currentUserSid(), dacl.arg(currentUserSid())).toStdWString();
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        QVERIFY(ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor, nullptr));
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        PACL acl = nullptr;
        QVERIFY(GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted));
        std::wstring name = QDir::toNativeSeparators(folder).toStdWString();
        const DWORD set = SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                                nullptr, nullptr, acl, nullptr);
        LocalFree(descriptor);
        QCOMPARE(set, DWORD(ERROR_SUCCESS));

        QCOMPARE(isFolderKeptToUser(folder), kept);
    }

    // The pipe carries the user and the session in its name; nothing listens on the bare name
    // that every account of the PC could take.
    void singleInstanceListensOnTheUsersOwnNamedPipe()
    {
        // The guard has to stay alive until the end of the test, since it holds the listening end
        // of the pipe.
        LocalSingleInstance guard;
        awaitTask(guard.ensureSingleInstance(QStringLiteral("tovanel_agent_desktop_test"), {}, {}));
        const QString pipe = SingleInstanceAddress::of(QStringLiteral("tovanel_agent_desktop_test")).serverName;
        // Windows account identifiers begin with S-1- in text form, so the prefix shows that one
        // follows the bare name.
        QVERIFY2(pipe.startsWith(QStringLiteral("tovanel_agent_desktop_test-S-1-")), qPrintable(pipe));
        QLocalSocket socket;
        socket.connectToServer(QStringLiteral("\\\\.\\pipe\\") + pipe);
        QVERIFY(socket.waitForConnected(5000));
        QLocalSocket bare;
        bare.connectToServer(QStringLiteral("\\\\.\\pipe\\tovanel_agent_desktop_test"));
        QVERIFY(!bare.waitForConnected(1000));
    }

    void installerGoesToTheLocalApplicationData()
    {
        const QString local = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        // With an empty base folder, the comparison below could pass on "/exe" alone.
        QVERIFY(!local.isEmpty());
        QCOMPARE(defaultInstallerFolder(), local + QStringLiteral("/exe"));
    }

    // Where the uninstaller looks for it ($LOCALAPPDATA\tovanel_agent_desktop\secrets.dat), not
    // beside the settings in the roaming profile.
    // The count goes beside the icon, never onto it: the window icon stays plain.
    void theCountIsTheTaskbarButtonsOverlay()
    {
        RecordingTaskbar taskbar;
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        {
            TaskbarOverlayBadge badge(&window, taskbar.source());
            badge.show(count(3));
            badge.show(count(12));
            badge.show(count(0));
            QCOMPARE(taskbar.overlays.size(), 3);
            const int side = GetSystemMetrics(SM_CXSMICON);
            for (const auto& overlay : taskbar.overlays)
                QCOMPARE(overlay.window, handleOf(window));
            const QImage& three = taskbar.overlays[0].picture;
            QCOMPARE(three.size(), QSize(side, side));
            QCOMPARE(three.pixelColor(0, side / 2), QColor(Qt::red));
            QCOMPARE(three.pixelColor(side - 1, side / 2), QColor(Qt::blue));
            QCOMPARE(taskbar.overlays[0].description, QStringLiteral("읽지 않은 문의 3건"));
            QCOMPARE(taskbar.overlays[1].description, QStringLiteral("읽지 않은 문의 12건"));
            QVERIFY(taskbar.overlays[2].picture.isNull());
            QCOMPARE(window.windowIcon().pixmap(16, 16).toImage(), count(0).plainIcon.pixmap(16, 16).toImage());
            // One object for every count, not one per message.
            QCOMPARE(taskbar.made, 1);
        }
        QCOMPARE(taskbar.references, 0ul);
    }

    // Hidden to the tray the window has no button; Windows makes one as it comes back, and
    // makes it again when Explorer restarts, each time without the overlay.
    void theCountReturnsWithEveryNewButton()
    {
        RecordingTaskbar taskbar;
        QWidget window;
        TaskbarOverlayBadge badge(&window, taskbar.source());
        badge.show(count(2));
        QVERIFY(taskbar.overlays.isEmpty());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        tellButtonCreated(handleOf(window));
        QCOMPARE(taskbar.overlays.size(), 1);
        QCOMPARE(taskbar.overlays[0].description, QStringLiteral("읽지 않은 문의 2건"));
        // Another window's button is none of ours.
        tellButtonCreated(reinterpret_cast<HWND>(quintptr(handleOf(window)) + 1));
        QCOMPARE(taskbar.overlays.size(), 1);
        badge.show(count(0));
        tellButtonCreated(handleOf(window));
        QCOMPARE(taskbar.overlays.size(), 3);
        QVERIFY(taskbar.overlays[2].picture.isNull());
        // A new Explorer is reached by a new object.
        QCOMPARE(taskbar.made, 2);
        QCOMPARE(taskbar.references, 1ul);
    }

    // Wine, or a shell without a taskbar: one console line, whatever the count does after.
    void aTaskbarThatFailsIsOneLine_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("line");
        const QString tail = QStringLiteral(" failed (0x80004005): the unread count shows on the tray icon only");
        QTest::newRow("no taskbar object") << "make" << QStringLiteral("TaskbarBadge: CoCreateInstance(CLSID_TaskbarList)") + tail;
        QTest::newRow("no taskbar") << "init" << QStringLiteral("TaskbarBadge: ITaskbarList3::HrInit") + tail;
        QTest::newRow("overlay refused") << "overlay" << QStringLiteral("TaskbarBadge: SetOverlayIcon") + tail;
    }

    void aTaskbarThatFailsIsOneLine()
    {
        QFETCH(QString, failing);
        QFETCH(QString, line);
        RecordingTaskbar taskbar;
        (failing == "make" ? taskbar.makeAnswer : failing == "init" ? taskbar.initAnswer : taskbar.overlayAnswer) = E_FAIL;
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        TaskbarOverlayBadge badge(&window, taskbar.source());
        QTest::ignoreMessage(QtWarningMsg, qPrintable(line));
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^TaskbarBadge")));
        for (const int n : {1, 2, 3, 0})
            badge.show(count(n));
        // Only a new button asks for the taskbar again.
        QCOMPARE(taskbar.made, 1);
        tellButtonCreated(handleOf(window));
        QCOMPARE(taskbar.made, 2);
        QCOMPARE(window.windowIcon().pixmap(16, 16).toImage(), count(0).plainIcon.pixmap(16, 16).toImage());
    }

    // For the record, what this system's taskbar answers to each call on a window of its own.
    // Wine 8 answers S_OK throughout and shows nothing; whatever a system answers must cost
    // no more than the one console line.
    void theSystemsTaskbarAnswers()
    {
        const HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        WNDCLASSEXW probeClass{};
        probeClass.cbSize = sizeof probeClass;
        probeClass.lpfnWndProc = DefWindowProcW;
        probeClass.hInstance = GetModuleHandleW(nullptr);
        probeClass.lpszClassName = L"TovanelTaskbarProbe";
        RegisterClassExW(&probeClass);
        const HWND probe = CreateWindowExW(0, probeClass.lpszClassName, L"taskbar probe", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100,
                                           nullptr, nullptr, probeClass.hInstance, nullptr);
        QVERIFY2(probe, qPrintable(QString::number(GetLastError())));
        const auto hex = [](HRESULT result) { return QStringLiteral("0x%1").arg(quint32(result), 8, 16, QLatin1Char('0')); };
        ITaskbarList3* taskbar = nullptr;
        const HRESULT made = CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                              reinterpret_cast<void**>(&taskbar));
        QString answers = QStringLiteral("CoCreateInstance ") + hex(made);
        if (SUCCEEDED(made)) {
            answers += QStringLiteral(", HrInit ") + hex(taskbar->HrInit());
            QPixmap red(16, 16);
            red.fill(Qt::red);
            const HICON icon = red.toImage().toHICON();
            answers += QStringLiteral(", SetOverlayIcon ") + hex(taskbar->SetOverlayIcon(probe, icon, L"읽지 않은 문의 1건"));
            answers += QStringLiteral(", SetOverlayIcon(null) ") + hex(taskbar->SetOverlayIcon(probe, nullptr, nullptr));
            DestroyIcon(icon);
            taskbar->Release();
        }
        qInfo().noquote() << "the system's taskbar:" << answers;
        DestroyWindow(probe);
        if (SUCCEEDED(apartment))
            CoUninitialize();

        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        static int lines = 0;
        lines = 0;
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            if (text.startsWith(QLatin1String("TaskbarBadge: ")))
                ++lines;
            fprintf(stderr, "%s\n", qPrintable(text));
        });
        {
            TaskbarOverlayBadge badge(&window);
            for (const int n : {1, 2, 0})
                badge.show(count(n));
        }
        qInstallMessageHandler(previous);
        QVERIFY2(lines <= 1, qPrintable(QString::number(lines)));
    }

    // Where the uninstaller looks for it ($LOCALAPPDATA\tovanel_agent_desktop\secrets.dat), not
    // beside the settings in the roaming profile.
    void theTokenFileStaysInTheLocalApplicationData()
    {
        const QString roamingSettings = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/storage.ini");
        // GenericDataLocation is the local application data root without an application's folder,
        // so the expected path adds that folder itself. The input lies in the roaming profile,
        // which shows that the result is not simply placed beside it.
        QCOMPARE(secretFallbackFile(roamingSettings),
                 QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/tovanel_agent_desktop/secrets.dat"));
    }
};

TOVANEL_TEST_MAIN(TestWindowsPlatform)
#include "test_windows_platform.moc"
