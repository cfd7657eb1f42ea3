#pragma once

#include <memory>

// Plays the system's part in telling the program that the machine woke: logind on the system
// bus on Linux (a private bus: tests/linux/with_private_system_bus.sh), the power broadcast to
// the program's window on Windows. Made before the program first listens, so that it finds
// someone to listen to.
class SystemWakeStandIn {
public:
    SystemWakeStandIn();
    ~SystemWakeStandIn();

    // Whether the stand-in could take the system's place here.
    bool isReady() const;
    // A sleep and the wake after it, as the system announces them.
    void sleepAndWake();

private:
    struct Stand;
    std::unique_ptr<Stand> _stand;
};
