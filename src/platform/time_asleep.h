#pragma once

#include <QtGlobal>

// How long the machine has been suspended since it booted, in ms: the boot clock minus a
// clock that stands still during sleep. Its growth between two looks is a sleep between them.
qint64 timeAsleepMs();

// Time the machine has been awake since it booted, in ms: the boot clock minus time asleep. A
// span on it is how long the program could have run.
qint64 awakeMs();
