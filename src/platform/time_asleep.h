#pragma once

#include <QtGlobal>

// How long the machine has been suspended since it booted, in ms: the boot clock minus a
// clock that stands still during sleep. Its growth between two looks is a sleep between them.
qint64 timeAsleepMs();
