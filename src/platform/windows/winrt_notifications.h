#pragma once

// The few Windows Runtime interfaces of Windows.UI.Notifications and Windows.Data.Xml.Dom the
// toasts call. Debian's MinGW-w64 headers have neither windows.ui.notifications.h nor
// windows.data.xml.dom.h, so they are declared here from Microsoft's documentation of each
// interface: its IID and its methods in their order. Only the vtable slots up to the last one
// we call are declared; a slot we never call is a placeholder that keeps the order, and the
// slots after the last one we call are left out. Where each IID and slot order was checked is
// written in tests/windows/test_windows_toast.cpp.

#include <windows.h>
#include <inspectable.h>

namespace winrt_notifications {

// The placeholders take no arguments: they only hold a slot and are never called.
#define TOVANEL_WINRT_PLACEHOLDER(name) virtual HRESULT STDMETHODCALLTYPE name() = 0

// Windows.UI.Notifications.NotificationSetting, an Int32 in the ABI.
enum NotificationSetting : INT32 {
    NotificationSettingEnabled = 0,
    NotificationSettingDisabledForApplication = 1,
    NotificationSettingDisabledForUser = 2,
    NotificationSettingDisabledByGroupPolicy = 3,
    NotificationSettingDisabledByManifest = 4,
};

// Windows.Data.Xml.Dom.IXmlDocument: only passed on, never called.
struct IXmlDocument : public IInspectable {};

// Windows.Data.Xml.Dom.IXmlDocumentIO
struct IXmlDocumentIO : public IInspectable {
    virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
};

// Windows.UI.Notifications.IToastNotification: only passed on, never called.
struct IToastNotification : public IInspectable {};

// Windows.UI.Notifications.IToastNotification2
struct IToastNotification2 : public IInspectable {
    virtual HRESULT STDMETHODCALLTYPE put_Tag(HSTRING value) = 0;
    TOVANEL_WINRT_PLACEHOLDER(get_Tag);
    virtual HRESULT STDMETHODCALLTYPE put_Group(HSTRING value) = 0;
};

// Windows.UI.Notifications.IToastNotificationFactory
struct IToastNotificationFactory : public IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument* content, IToastNotification** value) = 0;
};

// Windows.UI.Notifications.IToastNotifier
struct IToastNotifier : public IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Show(IToastNotification* notification) = 0;
    TOVANEL_WINRT_PLACEHOLDER(Hide);
    virtual HRESULT STDMETHODCALLTYPE get_Setting(NotificationSetting* value) = 0;
};

// Windows.UI.Notifications.IToastNotificationHistory
struct IToastNotificationHistory : public IInspectable {
    TOVANEL_WINRT_PLACEHOLDER(RemoveGroup);
    TOVANEL_WINRT_PLACEHOLDER(RemoveGroupWithId);
    virtual HRESULT STDMETHODCALLTYPE RemoveGroupedTagWithId(HSTRING tag, HSTRING group, HSTRING applicationId) = 0;
    TOVANEL_WINRT_PLACEHOLDER(RemoveGroupedTag);
    TOVANEL_WINRT_PLACEHOLDER(Remove);
    TOVANEL_WINRT_PLACEHOLDER(Clear);
    virtual HRESULT STDMETHODCALLTYPE ClearWithId(HSTRING applicationId) = 0;
};

// Windows.UI.Notifications.IToastNotificationManagerStatics
struct IToastNotificationManagerStatics : public IInspectable {
    TOVANEL_WINRT_PLACEHOLDER(CreateToastNotifier);
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING applicationId, IToastNotifier** result) = 0;
};

// Windows.UI.Notifications.IToastNotificationManagerStatics2
struct IToastNotificationManagerStatics2 : public IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_History(IToastNotificationHistory** value) = 0;
};

#undef TOVANEL_WINRT_PLACEHOLDER

}  // namespace winrt_notifications

// The IIDs, for __uuidof (and so QueryInterface through ComPtr::As).
__CRT_UUID_DECL(winrt_notifications::IXmlDocument, 0xf7f3a506, 0x1e87, 0x42d6, 0xbc, 0xfb, 0xb8, 0xc8, 0x09, 0xfa, 0x54, 0x94)
__CRT_UUID_DECL(winrt_notifications::IXmlDocumentIO, 0x6cd0e74e, 0xee65, 0x4489, 0x9e, 0xbf, 0xca, 0x43, 0xe8, 0x7b, 0xa6, 0x37)
__CRT_UUID_DECL(winrt_notifications::IToastNotification, 0x997e2675, 0x059e, 0x4e60, 0x8b, 0x06, 0x17, 0x60, 0x91, 0x7c, 0x8b, 0x80)
__CRT_UUID_DECL(winrt_notifications::IToastNotification2, 0x9dfb9fd1, 0x143a, 0x490e, 0x90, 0xbf, 0xb9, 0xfb, 0xa7, 0x13, 0x2d, 0xe7)
__CRT_UUID_DECL(winrt_notifications::IToastNotificationFactory, 0x04124b20, 0x82c6, 0x4229, 0xb1, 0x09, 0xfd, 0x9e, 0xd4, 0x66, 0x2b, 0x53)
__CRT_UUID_DECL(winrt_notifications::IToastNotifier, 0x75927b93, 0x03f3, 0x41ec, 0x91, 0xd3, 0x6e, 0x5b, 0xac, 0x1b, 0x38, 0xe7)
__CRT_UUID_DECL(winrt_notifications::IToastNotificationHistory, 0x5caddc63, 0x01d3, 0x4c97, 0x98, 0x6f, 0x05, 0x33, 0x48, 0x3f, 0xee, 0x14)
__CRT_UUID_DECL(winrt_notifications::IToastNotificationManagerStatics, 0x50ac103f, 0xd235, 0x4598, 0xbb, 0xef, 0x98, 0xfe, 0x4d, 0x1a, 0x3a,
                0xd4)
__CRT_UUID_DECL(winrt_notifications::IToastNotificationManagerStatics2, 0x7ab93c52, 0x0e48, 0x4750, 0xba, 0x9d, 0x1a, 0x41, 0x13, 0x98, 0x18,
                0x47)
