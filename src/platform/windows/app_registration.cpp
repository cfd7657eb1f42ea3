#include "platform/app_registration.h"

#include "core/app_link.h"
#include "core/failure.h"
#include "platform/windows/hresult.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QSettings>
#include <windows.h>
#include <initguid.h>
#include <knownfolders.h>
#include <objbase.h>
#include <propkey.h>
#include <propvarutil.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <wrl/client.h>

namespace {

const QString classes = QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes\\");

// Writes the values under the key, leaving alone those that already say the same.
void writeValues(const QString& key, const QList<std::pair<QString, QString>>& values)
{
    QSettings settings(key, QSettings::NativeFormat);
    bool changed = false;
    for (const auto& [name, value] : values) {
        if (settings.contains(name) && settings.value(name).toString() == value)
            continue;
        settings.setValue(name, value);
        changed = true;
    }
    if (!changed)
        return;
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw Failure(QStringLiteral("cannot write under %1").arg(key));
}

QString quoted(const QString& path)
{
    return u'"' + QDir::toNativeSeparators(path) + u'"';
}

const wchar_t* wide(const QString& text)
{
    return reinterpret_cast<const wchar_t*>(text.utf16());
}

// The Start menu's shortcut that the installer made carries the application id too: where
// Windows goes by the shortcut, it names the notifications the same. Only our own shortcut,
// pointing at a program of ours, is touched, and only when it lacks the id.
void stampStartMenuShortcut(const PackageInfo& package, const QString& executable)
{
    PWSTR programs = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_Programs, 0, nullptr, &programs)))
        return;
    const QString path = QString::fromWCharArray(programs) + u'\\' + package.appName + QStringLiteral(".lnk");
    CoTaskMemFree(programs);
    if (!QFileInfo::exists(path))
        return;
    // Before the QApplication: COM is this function's to start, in the apartment Qt takes later.
    const HRESULT initialized = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const auto uninitialize = qScopeGuard([initialized] {
        if (SUCCEEDED(initialized))
            CoUninitialize();
    });
    Microsoft::WRL::ComPtr<IShellLinkW> link;
    checkCall(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link)), "CoCreateInstance(ShellLink)");
    Microsoft::WRL::ComPtr<IPersistFile> file;
    checkCall(link.As(&file), "QueryInterface(IPersistFile)");
    checkCall(file->Load(wide(path), STGM_READWRITE), "IPersistFile::Load");
    wchar_t target[MAX_PATH] = {};
    if (FAILED(link->GetPath(target, MAX_PATH, nullptr, 0))
        || QFileInfo(QString::fromWCharArray(target)).fileName().compare(QFileInfo(executable).fileName(), Qt::CaseInsensitive) != 0)
        return;
    Microsoft::WRL::ComPtr<IPropertyStore> properties;
    checkCall(link.As(&properties), "QueryInterface(IPropertyStore)");
    PROPVARIANT value;
    PropVariantInit(&value);
    const bool hasId = SUCCEEDED(properties->GetValue(PKEY_AppUserModel_ID, &value)) && value.vt == VT_LPWSTR
                       && QString::fromWCharArray(value.pwszVal) == package.appId;
    PropVariantClear(&value);
    if (hasId)
        return;
    checkCall(InitPropVariantFromString(wide(package.appId), &value), "InitPropVariantFromString");
    const HRESULT set = properties->SetValue(PKEY_AppUserModel_ID, value);
    PropVariantClear(&value);
    checkCall(set, "IPropertyStore::SetValue(System.AppUserModel.ID)");
    checkCall(properties->Commit(), "IPropertyStore::Commit");
    checkCall(file->Save(nullptr, TRUE), "IPersistFile::Save");
}

}  // namespace

namespace AppRegistration {

void useApplicationId(const PackageInfo& package)
{
    // Not the path-style id the shell would make up from the executable's folder: each version
    // installs to a folder of its own, and the notifications would change hands at every update.
    SetCurrentProcessExplicitAppUserModelID(reinterpret_cast<const wchar_t*>(package.appId.utf16()));
    QGuiApplication::setDesktopFileName(package.appId);
}

QCoro::Task<> registerForUser(PackageInfo package, QString executable)
{
    if (executable.isEmpty())
        throw Failure(QStringLiteral("the path of the running executable is unknown"));
    // The installer puts the icon beside the program, under the program's name.
    const QFileInfo program(executable);
    const QString icon = program.absolutePath() + u'/' + program.completeBaseName() + QStringLiteral(".ico");
    // Under the application id, the name and the icon the notifications show.
    writeValues(classes + QStringLiteral("AppUserModelId\\") + package.appId,
                {{QStringLiteral("DisplayName"), package.appName}, {QStringLiteral("IconUri"), QDir::toNativeSeparators(icon)}});
    // The handler of our links: a click on a toast starts this program with the link, and a
    // running copy takes it over the single-instance guard.
    const QString scheme = classes + QString(AppLink::scheme);
    writeValues(scheme, {{QStringLiteral("Default"), QStringLiteral("URL:") + package.appName}, {QStringLiteral("URL Protocol"), QString()}});
    writeValues(scheme + QStringLiteral("\\DefaultIcon"), {{QStringLiteral("Default"), quoted(executable) + QStringLiteral(",0")}});
    writeValues(scheme + QStringLiteral("\\shell\\open\\command"),
                {{QStringLiteral("Default"), quoted(executable) + QStringLiteral(" \"%1\"")}});
    stampStartMenuShortcut(package, executable);
    co_return;
}

}  // namespace AppRegistration
