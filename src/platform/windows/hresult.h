#pragma once

#include <QString>
#include <windows.h>

// How a refused Windows call reads in a failure: "<call> failed (HRESULT 0x80040154)".
QString hresultText(HRESULT result);
[[noreturn]] void failCall(const QString& call, HRESULT result);
// Fails as failCall where the result is a failure.
void checkCall(HRESULT result, const char* call);
