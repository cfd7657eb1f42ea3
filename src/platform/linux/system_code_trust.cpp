/*
 * Gives the same fixed answer for every program, without examining the one passed in.
 */
#include "platform/system_code_trust.h"

SystemCodeTrust askSystemToTrustCode(const OpenedProgram&)
{
    return {true, {}};
}
