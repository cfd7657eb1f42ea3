// A stand-in for Windows' toast runtime, for the tests under Wine, which has none: the three
// runtime classes the program activates (Windows.UI.Notifications.ToastNotificationManager,
// Windows.UI.Notifications.ToastNotification, Windows.Data.Xml.Dom.XmlDocument) behind
// DllGetActivationFactory, as combase finds them once a test has named this DLL under
// HKLM\Software\Microsoft\WindowsRuntime\ActivatableClassId\<class> (Wine 8's RoGetActivationFactory
// reads that key's DllPath, loads the DLL and asks its DllGetActivationFactory). It serves the
// methods up to the last one the program calls, and records every call for the test
// (toast_runtime_stand_in.h).

#include "windows/toast_runtime_stand_in.h"

#include <activation.h>
#include <inspectable.h>
#include <winstring.h>

#include <atomic>
#include <initializer_list>
#include <string>
#include <vector>

// The interfaces as the stand-in serves them, declared here again, from windows-rs' bindings
// (crates/libs/windows/src/Windows/UI/Notifications/mod.rs and Windows/Data/Xml/Dom/mod.rs at
// github.com/microsoft/windows-rs) rather than from the program's own header, which was
// written from Wine's IDL: a slot the program's header puts in the wrong place then reaches
// the wrong method here, and the test sees it. Each lists its methods in order up to the last
// one the program calls.
namespace stand_in_abi {

// The fixed INT32 base lets toastStandInReset cast in any number a test picks, also one not listed
// here, and get_Setting hands it on unchanged.
enum NotificationSetting : INT32 {
    NotificationSettingEnabled = 0,
    NotificationSettingDisabledByGroupPolicy = 3,
};

// Adds no slots of its own: it serves only as an identity to query for and as the type in which a
// document is passed to CreateToastNotification.
struct IXmlDocument : public IInspectable {};

// IUnknown and IInspectable take the vtable slots 0 to 5, so LoadXml is slot 6. That count holds
// for the first method of each interface below.
struct IXmlDocumentIO : public IInspectable {
    virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
};

struct IToastNotification : public IInspectable {};

// get_Tag is here only to hold slot 7; without it put_Group would move up from slot 8 and a
// caller's put_Group would miss it.
struct IToastNotification2 : public IInspectable {
    virtual HRESULT STDMETHODCALLTYPE put_Tag(HSTRING value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Tag(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Group(HSTRING value) = 0;
};

struct IToastNotificationFactory : public IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument* content, IToastNotification** value) = 0;
};

// Hide keeps slot 7, so that get_Setting stays at slot 8.
struct IToastNotifier : public IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Show(IToastNotification* notification) = 0;
    virtual HRESULT STDMETHODCALLTYPE Hide(IToastNotification* notification) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Setting(NotificationSetting* value) = 0;
};

// Of these seven only RemoveGroupedTagWithId (slot 8) and ClearWithId (slot 12) do any work. The
// others keep the places between and answer through unexpected(), so the order must not change.
struct IToastNotificationHistory : public IInspectable {
    virtual HRESULT STDMETHODCALLTYPE RemoveGroup(HSTRING group) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveGroupWithId(HSTRING group, HSTRING applicationId) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveGroupedTagWithId(HSTRING tag, HSTRING group, HSTRING applicationId) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveGroupedTag(HSTRING tag, HSTRING group) = 0;
    virtual HRESULT STDMETHODCALLTYPE Remove(HSTRING tag) = 0;
    virtual HRESULT STDMETHODCALLTYPE Clear() = 0;
    virtual HRESULT STDMETHODCALLTYPE ClearWithId(HSTRING applicationId) = 0;
};

struct IToastNotificationManagerStatics : public IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING applicationId, IToastNotifier** result) = 0;
};

struct IToastNotificationManagerStatics2 : public IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_History(IToastNotificationHistory** value) = 0;
};

}  // namespace stand_in_abi

// These give __uuidof its value for each interface, which QueryInterface and find compare with.
// They stand at global scope, outside the namespace, because the macro specializes a global
// template.
__CRT_UUID_DECL(stand_in_abi::IXmlDocument, 0xf7f3a506, 0x1e87, 0x42d6, 0xbc, 0xfb, 0xb8, 0xc8, 0x09, 0xfa, 0x54, 0x94)
__CRT_UUID_DECL(stand_in_abi::IXmlDocumentIO, 0x6cd0e74e, 0xee65, 0x4489, 0x9e, 0xbf, 0xca, 0x43, 0xe8, 0x7b, 0xa6, 0x37)
__CRT_UUID_DECL(stand_in_abi::IToastNotification, 0x997e2675, 0x059e, 0x4e60, 0x8b, 0x06, 0x17, 0x60, 0x91, 0x7c, 0x8b, 0x80)
__CRT_UUID_DECL(stand_in_abi::IToastNotification2, 0x9dfb9fd1, 0x143a, 0x490e, 0x90, 0xbf, 0xb9, 0xfb, 0xa7, 0x13, 0x2d, 0xe7)
__CRT_UUID_DECL(stand_in_abi::IToastNotificationFactory, 0x04124b20, 0x82c6, 0x4229, 0xb1, 0x09, 0xfd, 0x9e, 0xd4, 0x66, 0x2b, 0x53)
__CRT_UUID_DECL(stand_in_abi::IToastNotifier, 0x75927b93, 0x03f3, 0x41ec, 0x91, 0xd3, 0x6e, 0x5b, 0xac, 0x1b, 0x38, 0xe7)
__CRT_UUID_DECL(stand_in_abi::IToastNotificationHistory, 0x5caddc63, 0x01d3, 0x4c97, 0x98, 0x6f, 0x05, 0x33, 0x48, 0x3f, 0xee, 0x14)
__CRT_UUID_DECL(stand_in_abi::IToastNotificationManagerStatics, 0x50ac103f, 0xd235, 0x4598, 0xbb, 0xef, 0x98, 0xfe, 0x4d, 0x1a, 0x3a, 0xd4)
__CRT_UUID_DECL(stand_in_abi::IToastNotificationManagerStatics2, 0x7ab93c52, 0x0e48, 0x4750, 0xba, 0x9d, 0x1a, 0x41, 0x13, 0x98, 0x18, 0x47)

using namespace stand_in_abi;

namespace {

// Counts the COM objects alive, factories included, for DllCanUnloadNow. The entries of
// actionCenter are plain strings and do not count.
std::atomic<long> liveObjects{0};

// What the next calls answer, set as a whole by toastStandInReset. The defaults are a runtime
// where toasts are enabled and nothing fails.
struct Answers {
    NotificationSetting setting = NotificationSettingEnabled;
    HRESULT settingResult = S_OK;
    HRESULT showResult = S_OK;
} answers;

// A copy of what was shown, so an entry outlasts the notification and the document it came from.
struct Toast {
    std::wstring appId, tag, group, xml;
};

// One joined record for each recorded call, oldest first. toastStandInCall hands out pointers into
// these strings, so a new record or a reset can invalidate them.
std::vector<std::wstring> calls;
std::vector<Toast> actionCenter;

// Copies the characters, so the result outlasts the HSTRING. A null HSTRING is the empty string in
// WinRT and comes out as one.
std::wstring text(HSTRING string)
{
    UINT32 length = 0;
    const wchar_t* characters = WindowsGetStringRawBuffer(string, &length);
    return std::wstring(characters, length);
}

std::wstring joined(std::initializer_list<std::wstring> fields)
{
    std::wstring record;
    bool first = true;
    for (const std::wstring& field : fields) {
        // The flag, and not a test for an empty record, decides on the separator: with an empty
        // first field, as in {"", "42"}, the separator must still come, or the reader would split
        // one field instead of two.
        if (!first)
            record += toast_stand_in::fieldSeparator;
        record += field;
        first = false;
    }
    return record;
}

void record(std::initializer_list<std::wstring> fields)
{
    calls.push_back(joined(fields));
}

// A method the program never calls: reached only through a slot out of place.
HRESULT unexpected(const wchar_t* method)
{
    // The record makes a comparison of the calls fail with the method's name in it, even where the
    // caller ignores the HRESULT.
    record({L"unexpected", method});
    return E_NOTIMPL;
}

// IUnknown and IInspectable for an object that implements Interfaces; the first one answers
// for IUnknown and IInspectable.
template <typename First, typename... Others>
class Object : public First, public Others... {
public:
    Object() { ++liveObjects; }
    // Virtual because Release deletes through this base: the derived destructor must run too, such
    // as the one that releases a notification's document.
    virtual ~Object() { --liveObjects; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // With several interfaces there are several IUnknown bases, so a cast must name one.
        // Taking First each time also gives the same pointer for every IUnknown query, which is
        // COM's rule for an object's identity.
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IInspectable))
            *object = static_cast<First*>(this);
        else
            find<First, Others...>(iid, object);
        if (!*object)
            return E_NOINTERFACE;
        // The pointer handed out carries a reference of its own, which the caller releases.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++_references); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is kept in a local, since the member is gone once the object has deleted
        // itself.
        const long left = --_references;
        if (left == 0)
            delete this;
        return ULONG(left);
    }
    HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) override
    {
        *level = BaseTrust;
        return S_OK;
    }

private:
    // Tries the interfaces in turn. For IXmlDocumentIO on an XmlDocument the first round compares
    // IXmlDocument, the second matches; the static_cast then moves the pointer to that base's own
    // vtable. Without a match *object stays null, which QueryInterface turns into E_NOINTERFACE.
    template <typename Interface, typename... Rest>
    void find(REFIID iid, void** object)
    {
        if (iid == __uuidof(Interface)) {
            *object = static_cast<Interface*>(this);
            return;
        }
        // Must be constexpr: find<> with no interface left would not compile.
        if constexpr (sizeof...(Rest) > 0)
            find<Rest...>(iid, object);
    }

    // Starts at 1, the reference of whoever asked for the object. That is why the factories hand
    // out a new object without AddRef.
    std::atomic<long> _references{1};
};

// Keeps the text as it came and does not parse it, so malformed XML is accepted too; a test sees
// it only by comparing the text.
class XmlDocument final : public Object<IXmlDocument, IXmlDocumentIO> {
public:
    HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) override
    {
        _text = text(xml);
        record({L"LoadXml", _text});
        return S_OK;
    }
    const std::wstring& loaded() const { return _text; }

private:
    std::wstring _text;
};

class ToastNotification final : public Object<IToastNotification, IToastNotification2> {
public:
    // The notification holds a reference, since the caller may release the document before the
    // toast is shown.
    explicit ToastNotification(XmlDocument* content) : _content(content) { _content->AddRef(); }
    ~ToastNotification() override { _content->Release(); }

    // Tag and group are stored without a record of their own; they appear in the record that Show
    // makes.
    HRESULT STDMETHODCALLTYPE put_Tag(HSTRING value) override
    {
        _tag = text(value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Tag(HSTRING*) override { return unexpected(L"IToastNotification2::get_Tag"); }
    HRESULT STDMETHODCALLTYPE put_Group(HSTRING value) override
    {
        _group = text(value);
        return S_OK;
    }

    const std::wstring& tag() const { return _tag; }
    const std::wstring& group() const { return _group; }
    // Read from the document at the time of the call, not copied when the notification was made.
    const std::wstring& xml() const { return _content->loaded(); }

private:
    XmlDocument* _content;
    std::wstring _tag, _group;
};

class ToastNotifier final : public Object<IToastNotifier> {
public:
    explicit ToastNotifier(std::wstring appId) : _appId(std::move(appId)) {}

    HRESULT STDMETHODCALLTYPE Show(IToastNotification* notification) override
    {
        // Every toast here was made by our own factory.
        const auto* toast = static_cast<ToastNotification*>(notification);
        // Recorded before the answer is looked at, so a refused toast is among the calls though it
        // never reaches actionCenter.
        record({L"Show", toast->tag(), toast->group(), toast->xml()});
        if (FAILED(answers.showResult))
            return answers.showResult;
        Toast shown{_appId, toast->tag(), toast->group(), toast->xml()};
        for (Toast& earlier : actionCenter) {
            // The same app id, tag and group replace the entry where it stands: after showing 42,
            // 7 and 42 again there are two entries, with 42 still at index 0. Toasts without a tag
            // never replace one another.
            if (!shown.tag.empty() && earlier.appId == shown.appId && earlier.tag == shown.tag && earlier.group == shown.group) {
                earlier = shown;
                return S_OK;
            }
        }
        actionCenter.push_back(shown);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Hide(IToastNotification*) override { return unexpected(L"IToastNotifier::Hide"); }
    HRESULT STDMETHODCALLTYPE get_Setting(NotificationSetting* value) override
    {
        // On a failure *value is left untouched, so a caller has to look at the HRESULT first.
        if (FAILED(answers.settingResult))
            return answers.settingResult;
        *value = answers.setting;
        return S_OK;
    }

private:
    std::wstring _appId;
};

// Holds nothing itself: each get_History makes a new one, and all work on the shared actionCenter.
class ToastNotificationHistory final : public Object<IToastNotificationHistory> {
public:
    HRESULT STDMETHODCALLTYPE RemoveGroup(HSTRING) override { return unexpected(L"IToastNotificationHistory::RemoveGroup"); }
    HRESULT STDMETHODCALLTYPE RemoveGroupWithId(HSTRING, HSTRING) override
    {
        return unexpected(L"IToastNotificationHistory::RemoveGroupWithId");
    }
    HRESULT STDMETHODCALLTYPE RemoveGroupedTagWithId(HSTRING tag, HSTRING group, HSTRING applicationId) override
    {
        record({L"RemoveGroupedTagWithId", text(tag), text(group), text(applicationId)});
        // All three must match, so the same tag under another group or app id stays. Where nothing
        // matches the answer is still S_OK.
        std::erase_if(actionCenter, [&](const Toast& toast) {
            return toast.appId == text(applicationId) && toast.tag == text(tag) && toast.group == text(group);
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveGroupedTag(HSTRING, HSTRING) override { return unexpected(L"IToastNotificationHistory::RemoveGroupedTag"); }
    HRESULT STDMETHODCALLTYPE Remove(HSTRING) override { return unexpected(L"IToastNotificationHistory::Remove"); }
    HRESULT STDMETHODCALLTYPE Clear() override { return unexpected(L"IToastNotificationHistory::Clear"); }
    HRESULT STDMETHODCALLTYPE ClearWithId(HSTRING applicationId) override
    {
        record({L"ClearWithId", text(applicationId)});
        // Toasts shown under another app id stay.
        std::erase_if(actionCenter, [&](const Toast& toast) { return toast.appId == text(applicationId); });
        return S_OK;
    }
};

// The manager's statics; the class itself cannot be made.
class ToastNotificationManager final : public Object<IActivationFactory, IToastNotificationManagerStatics, IToastNotificationManagerStatics2> {
public:
    HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier**) override
    {
        return unexpected(L"IToastNotificationManagerStatics::CreateToastNotifier");
    }
    HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING applicationId, IToastNotifier** result) override
    {
        // Makes a notifier for whatever id it is given. The id becomes part of each toast shown
        // through it, and withdrawals must name the same one.
        record({L"CreateToastNotifierWithId", text(applicationId)});
        *result = new ToastNotifier(text(applicationId));
        return S_OK;
    }
    // Not recorded, so the calls show only the removal that follows.
    HRESULT STDMETHODCALLTYPE get_History(IToastNotificationHistory** value) override
    {
        *value = new ToastNotificationHistory;
        return S_OK;
    }
};

class ToastNotificationFactory final : public Object<IActivationFactory, IToastNotificationFactory> {
public:
    HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument* content, IToastNotification** value) override
    {
        // The notification's constructor uses the document at once, so null has to be turned away
        // here. The cast below relies on the content being an XmlDocument from this DLL.
        if (!content)
            return E_INVALIDARG;
        *value = new ToastNotification(static_cast<XmlDocument*>(content));
        return S_OK;
    }
};

class XmlDocumentFactory final : public Object<IActivationFactory> {
public:
    // The way a document comes into being, as the class has no factory interface of its own. The
    // cast names IXmlDocument because XmlDocument has two IInspectable bases.
    HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) override
    {
        *instance = static_cast<IXmlDocument*>(new XmlDocument);
        return S_OK;
    }
};

}  // namespace

// Makes a new factory for each request, owned by the caller. For another class name *factory is
// not written.
extern "C" __declspec(dllexport) HRESULT WINAPI DllGetActivationFactory(HSTRING classId, IActivationFactory** factory)
{
    const std::wstring name = text(classId);
    if (name == L"Windows.UI.Notifications.ToastNotificationManager")
        *factory = new ToastNotificationManager;
    else if (name == L"Windows.UI.Notifications.ToastNotification")
        *factory = new ToastNotificationFactory;
    else if (name == L"Windows.Data.Xml.Dom.XmlDocument")
        *factory = new XmlDocumentFactory;
    else
        return CLASS_E_CLASSNOTAVAILABLE;
    return S_OK;
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllCanUnloadNow()
{
    return liveObjects == 0 ? S_OK : S_FALSE;
}

extern "C" __declspec(dllexport) void WINAPI toastStandInReset(INT32 setting, HRESULT settingResult, HRESULT showResult)
{
    // Starts a test afresh: answers, calls and shown toasts all change together. Notifiers that
    // already exist follow the new answers, since they read them at each call.
    answers = {NotificationSetting(setting), settingResult, showResult};
    calls.clear();
    actionCenter.clear();
}

extern "C" __declspec(dllexport) int WINAPI toastStandInCallCount()
{
    return int(calls.size());
}

extern "C" __declspec(dllexport) const wchar_t* WINAPI toastStandInCall(int index)
{
    // The index runs from 0 to the count less one; at() throws for others, a negative one
    // included, as it becomes a huge size_t.
    return calls.at(size_t(index)).c_str();
}

extern "C" __declspec(dllexport) int WINAPI toastStandInShownCount()
{
    return int(actionCenter.size());
}

extern "C" __declspec(dllexport) const wchar_t* WINAPI toastStandInShown(int index)
{
    // One buffer serves all calls, so the text must be copied before the next call overwrites it.
    // The fields are app id, tag, group and XML, in that order.
    static std::wstring shown;
    const Toast& toast = actionCenter.at(size_t(index));
    shown = joined({toast.appId, toast.tag, toast.group, toast.xml});
    return shown.c_str();
}
