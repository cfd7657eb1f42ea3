#pragma once

// Makes the program's assets (icons, pictures) reachable under ":/assets/". The resource
// data sits in the static library, where the linker keeps it only when something calls this.
void loadAssets();
