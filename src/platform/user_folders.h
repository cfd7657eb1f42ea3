#pragma once

#include <QString>

// The per-user folder the downloaded installer goes to when no folder is configured.
QString defaultInstallerFolder();
