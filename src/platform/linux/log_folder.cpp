#include "platform/log_folder.h"

QString logFolder()
{
    // The console goes to the desktop session's journal, which keeps and rotates it.
    return {};
}
