/*
 * Asks nothing of the system: each call reports success with an empty second member.
 */
#include "platform/system_code_trust.h"

SystemCodeTrust askSystemToTrustCode(const QString&)
{
    return {true, {}};
}
