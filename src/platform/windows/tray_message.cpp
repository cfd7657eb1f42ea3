#include "platform/tray_balloon_toast.h"

#include <QImage>
#include <QSystemTrayIcon>
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <iterator>

namespace {

// Qt's tray icon speaks to the shell through a window of its own, named so, with icon id 0.
constexpr wchar_t trayWindowName[] = L"QTrayIconMessageWindow";
constexpr UINT qtTrayIconId = 0;

BOOL CALLBACK findTrayWindow(HWND window, LPARAM found)
{
    wchar_t name[64] = {};
    if (GetWindowTextW(window, name, int(std::size(name))) > 0 && wcscmp(name, trayWindowName) == 0) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// Qt's own window of this thread: another program's tray window has the same name.
HWND qtTrayWindow()
{
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), findTrayWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

void copyLimited(const QString& text, wchar_t* target, int capacity)
{
    const QString cut = text.left(capacity - 1);
    const int length = int(cut.toWCharArray(target));
    target[length] = L'\0';
}

}  // namespace

void showTrayMessage(QSystemTrayIcon& tray, const ToastMessage& message)
{
    HWND window = message.silent ? qtTrayWindow() : nullptr;
    if (!window) {
        tray.showMessage(message.title, message.body, tray.icon());
        return;
    }
    // Qt has no silent balloon: the same message as Qt's, with the shell's "no sound" flag.
    // Qt still hears the click (NIN_BALLOONUSERCLICK) on its window and reports messageClicked.
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = qtTrayIconId;
    data.uFlags = NIF_INFO | NIF_SHOWTIP;
    data.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON | NIIF_NOSOUND;
    data.uTimeout = 10000;
    copyLimited(message.title, data.szInfoTitle, int(std::size(data.szInfoTitle)));
    // A message without text shows nothing at all.
    copyLimited(message.body.isEmpty() ? QStringLiteral(" ") : message.body, data.szInfo, int(std::size(data.szInfo)));
    const QSize large(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
    const QImage picture = tray.icon().pixmap(large).toImage();
    data.hBalloonIcon = picture.isNull() ? nullptr : picture.toHICON();
    if (!data.hBalloonIcon)
        data.dwInfoFlags = NIIF_INFO | NIIF_NOSOUND;
    Shell_NotifyIconW(NIM_MODIFY, &data);
    if (data.hBalloonIcon)
        DestroyIcon(data.hBalloonIcon);
}
