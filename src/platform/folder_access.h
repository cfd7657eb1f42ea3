#pragma once

#include <QString>

// Whether nobody but this user can add, rename or delete entries in `folder`, so that a file
// the program writes there keeps its name: the folder is this user's and no other account may
// write to it. A sticky folder of the user's (others may add files, never rename or delete
// ours) counts as kept; a folder that cannot be read does not.
bool isFolderKeptToUser(const QString& folder);
