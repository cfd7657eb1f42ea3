#pragma once

#include "platform/toast.h"

#include <QString>

// The XML of a Windows toast for the message: the "ToastGeneric" binding with the title and
// the body as its two text lines, the click and every button activated as "protocol" with the
// program's own link, and silence where the message asks for it. Every text is escaped, so a
// customer's name or message shows as typed and cannot change the document; characters that
// XML cannot hold at all are left out.
QString toastXml(const ToastMessage& message);
