#pragma once

// What the toast runtime stand-in (toast_runtime_stand_in.cpp, a DLL of the tests' own) exports
// besides DllGetActivationFactory and DllCanUnloadNow, for the test that registers it. Every
// record is its fields joined by U+001F, a character no toast text holds (the XML leaves
// control characters out).

#include <windows.h>

namespace toast_stand_in {

inline constexpr wchar_t fieldSeparator = L'\x1f';

// Forgets every call and toast, and sets what IToastNotifier::get_Setting and Show answer.
using Reset = void(WINAPI*)(INT32 setting, HRESULT settingResult, HRESULT showResult);
inline constexpr char resetName[] = "toastStandInReset";

// The calls the program made, in order: the method's name, then its arguments
// ("CreateToastNotifierWithId", app id; "LoadXml", xml; "Show", tag, group, xml;
// "RemoveGroupedTagWithId", tag, group, app id; "ClearWithId", app id).
using CallCount = int(WINAPI*)();
using Call = const wchar_t*(WINAPI*)(int index);
inline constexpr char callCountName[] = "toastStandInCallCount";
inline constexpr char callName[] = "toastStandInCall";

// The toasts the stand-in's Action Center holds: app id, tag, group, xml. As Windows does, a
// toast of the same app id, tag and group replaces the earlier one.
using ShownCount = int(WINAPI*)();
using Shown = const wchar_t*(WINAPI*)(int index);
inline constexpr char shownCountName[] = "toastStandInShownCount";
inline constexpr char shownName[] = "toastStandInShown";

}  // namespace toast_stand_in
