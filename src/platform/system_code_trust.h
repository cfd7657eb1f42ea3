#pragma once

#include "platform/opened_program.h"

#include <QString>

// The operating system's own verdict on a file's code signature, asked beside ours: where
// the system knows more than the CA bundle (revoked certificates, roots it no longer trusts
// for code, its Disallowed store), its refusal stands.
struct SystemCodeTrust {
    bool isTrusted = false;
    QString refusal;  // why not, for the console line
};

// Windows: WinVerifyTrust, revocation checked along the whole chain, no window. Where the
// system has no verdict on installers (Linux), trusted: our own check stands alone there.
// Windows reads the file through the handle `file` holds. Blocks on the network for
// revocation lists: call it off the UI thread.
SystemCodeTrust askSystemToTrustCode(const OpenedProgram& file);
