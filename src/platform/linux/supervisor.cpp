#include "platform/supervisor.h"

std::optional<int> superviseIfAsked()
{
    // systemd's Restart=on-failure in the user unit restarts the program here.
    return std::nullopt;
}
