#pragma once

// The class of the hidden window that receives WM_POWERBROADCAST; the tests find the
// program's window by it.
inline constexpr wchar_t wakeWindowClass[] = L"TovanelAgentWakeSignal";
