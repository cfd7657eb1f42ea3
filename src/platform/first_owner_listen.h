#pragma once

class QLocalServer;
class QString;

// Makes `server` listen on `serverName` (as SingleInstanceAddress gives it) for its owner
// only, as the first owner of the name. On Windows a pipe name is free for any account to take
// first, and QLocalServer would join whatever instances are there; so the first instance is
// made here with FILE_FLAG_FIRST_PIPE_INSTANCE under the user's own security descriptor, and
// the server's instances join it. On Linux the name is a socket in the user's own runtime
// folder: what is left there belongs to a copy that died. Fails (Failure) when the name is
// someone else's or listening fails.
void listenAsFirstOwner(QLocalServer& server, const QString& serverName);
