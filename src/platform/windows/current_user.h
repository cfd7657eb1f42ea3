#pragma once

#include <QString>

// The account this process runs as, as text ("S-1-5-21-…"); fails when the process token
// cannot be read.
QString currentUserSid();
// The logon session this process runs in (fast user switching and remote sessions each have
// their own).
quint32 currentSessionId();
