#include "platform/windows/windows_toast.h"

#include "core/failure.h"
#include "platform/toast_xml.h"
#include "platform/windows/hresult.h"
#include "platform/windows/winrt_notifications.h"

#include <activation.h>
#include <roapi.h>
#include <winstring.h>
#include <wrl/client.h>

using Microsoft::WRL::ComPtr;
using namespace winrt_notifications;

namespace {

// combase's Windows Runtime functions, looked up when the toasts are made rather than linked:
// a Windows without them (or a Wine without one of them) then only means the tray's balloon,
// not a program that does not start.
struct Combase {
    decltype(&::RoInitialize) roInitialize = nullptr;
    decltype(&::RoUninitialize) roUninitialize = nullptr;
    decltype(&::RoGetActivationFactory) roGetActivationFactory = nullptr;
    decltype(&::RoActivateInstance) roActivateInstance = nullptr;
    decltype(&::WindowsCreateStringReference) windowsCreateStringReference = nullptr;
};

template <typename Function>
void lookUp(HMODULE module, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (!function)
        failCall(QStringLiteral("GetProcAddress(combase.dll, %1)").arg(QLatin1String(name)), HRESULT_FROM_WIN32(GetLastError()));
}

const Combase& combase()
{
    static Combase functions;
    if (functions.windowsCreateStringReference)
        return functions;
    // combase stays loaded for the life of the process: COM lives in it.
    HMODULE module = LoadLibraryExW(L"combase.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module)
        failCall(QStringLiteral("LoadLibrary(combase.dll)"), HRESULT_FROM_WIN32(GetLastError()));
    Combase found;
    lookUp(module, "RoInitialize", found.roInitialize);
    lookUp(module, "RoUninitialize", found.roUninitialize);
    lookUp(module, "RoGetActivationFactory", found.roGetActivationFactory);
    lookUp(module, "RoActivateInstance", found.roActivateInstance);
    lookUp(module, "WindowsCreateStringReference", found.windowsCreateStringReference);
    functions = found;
    return functions;
}

// An HSTRING over a QString's own characters, for the length of one call: nothing is copied
// or freed, and a callee that keeps the text makes its own copy (the Windows Runtime's rule).
class StringReference {
public:
    explicit StringReference(const QString& text)
    {
        checkCall(combase().windowsCreateStringReference(reinterpret_cast<PCWSTR>(text.utf16()), UINT32(text.size()), &_header, &_value),
                  "WindowsCreateStringReference");
    }
    StringReference(const StringReference&) = delete;
    StringReference& operator=(const StringReference&) = delete;

    operator HSTRING() const { return _value; }

private:
    HSTRING_HEADER _header{};
    HSTRING _value = nullptr;
};

const QString managerClass = QStringLiteral("Windows.UI.Notifications.ToastNotificationManager");
const QString toastClass = QStringLiteral("Windows.UI.Notifications.ToastNotification");
const QString xmlDocumentClass = QStringLiteral("Windows.Data.Xml.Dom.XmlDocument");

template <typename Interface>
ComPtr<Interface> activationFactory(const QString& runtimeClass)
{
    ComPtr<Interface> factory;
    const StringReference name(runtimeClass);
    const HRESULT result = combase().roGetActivationFactory(name, __uuidof(Interface), &factory);
    if (FAILED(result))
        failCall(QStringLiteral("RoGetActivationFactory(%1)").arg(runtimeClass), result);
    return factory;
}

}  // namespace

struct WindowsToast::Runtime {
    // The thread's share of the apartment, given back last, after every pointer below.
    struct Apartment {
        bool joined = false;
        ~Apartment()
        {
            if (joined)
                combase().roUninitialize();
        }
    } apartment;
    QString appId;
    ComPtr<IToastNotifier> notifier;
    ComPtr<IToastNotificationHistory> history;
    ComPtr<IToastNotificationFactory> toastFactory;
};

std::unique_ptr<WindowsToast> WindowsToast::create(const QString& appId)
{
    auto runtime = std::make_unique<Runtime>();
    runtime->appId = appId;
    // Qt's OleInitialize has made the UI thread a single-threaded apartment already (S_FALSE);
    // a thread that joined the multi-threaded one instead can call the toasts just as well.
    const HRESULT joined = combase().roInitialize(RO_INIT_SINGLETHREADED);
    if (joined == S_OK || joined == S_FALSE)
        runtime->apartment.joined = true;
    else if (joined != RPC_E_CHANGED_MODE)
        failCall(QStringLiteral("RoInitialize"), joined);

    const auto manager = activationFactory<IToastNotificationManagerStatics>(managerClass);
    ComPtr<IToastNotificationManagerStatics2> managerWithHistory;
    checkCall(manager.As(&managerWithHistory), "QueryInterface(IToastNotificationManagerStatics2)");
    checkCall(managerWithHistory->get_History(&runtime->history), "IToastNotificationManagerStatics2::get_History");
    checkCall(manager->CreateToastNotifierWithId(StringReference(appId), &runtime->notifier),
              "IToastNotificationManagerStatics::CreateToastNotifierWithId");
    // Only the administrator's switch lets the balloon stand in. Where the agent turned our
    // toasts (or all toasts) off, a balloon would overrule them. A failing question is no
    // answer: Windows answers an error for a program without a Start-menu entry and still
    // shows its toasts.
    NotificationSetting setting = NotificationSettingEnabled;
    if (SUCCEEDED(runtime->notifier->get_Setting(&setting)) && setting == NotificationSettingDisabledByGroupPolicy)
        throw Failure(QStringLiteral("IToastNotifier::get_Setting answered DisabledByGroupPolicy (3)"));
    runtime->toastFactory = activationFactory<IToastNotificationFactory>(toastClass);
    return std::unique_ptr<WindowsToast>(new WindowsToast(std::move(runtime)));
}

WindowsToast::WindowsToast(std::unique_ptr<Runtime> runtime) : _runtime(std::move(runtime)) {}

WindowsToast::~WindowsToast() = default;

QCoro::Task<> WindowsToast::show(ToastMessage message)
{
    ComPtr<IInspectable> document;
    {
        const StringReference name(xmlDocumentClass);
        const HRESULT result = combase().roActivateInstance(name, &document);
        if (FAILED(result))
            failCall(QStringLiteral("RoActivateInstance(%1)").arg(xmlDocumentClass), result);
    }
    ComPtr<IXmlDocumentIO> loader;
    checkCall(document.As(&loader), "QueryInterface(IXmlDocumentIO)");
    checkCall(loader->LoadXml(StringReference(toastXml(message))), "IXmlDocumentIO::LoadXml");
    ComPtr<IXmlDocument> content;
    checkCall(document.As(&content), "QueryInterface(IXmlDocument)");

    ComPtr<IToastNotification> toast;
    checkCall(_runtime->toastFactory->CreateToastNotification(content.Get(), &toast), "IToastNotificationFactory::CreateToastNotification");
    ComPtr<IToastNotification2> tagged;
    checkCall(toast.As(&tagged), "QueryInterface(IToastNotification2)");
    // An empty tag or group is none: Windows' own default.
    if (!message.tag.isEmpty())
        checkCall(tagged->put_Tag(StringReference(message.tag)), "IToastNotification2::put_Tag");
    if (!message.group.isEmpty())
        checkCall(tagged->put_Group(StringReference(message.group)), "IToastNotification2::put_Group");
    checkCall(_runtime->notifier->Show(toast.Get()), "IToastNotifier::Show");
    co_return;
}

QCoro::Task<> WindowsToast::withdraw(QString tag, QString group)
{
    checkCall(_runtime->history->RemoveGroupedTagWithId(StringReference(tag), StringReference(group), StringReference(_runtime->appId)),
              "IToastNotificationHistory::RemoveGroupedTagWithId");
    co_return;
}

void WindowsToast::withdrawAll()
{
    checkCall(_runtime->history->ClearWithId(StringReference(_runtime->appId)), "IToastNotificationHistory::ClearWithId");
}
