#pragma once

class QWidget;

// Lets a menu that just opened take the foreground. Windows closes the menu of a program
// that is not in the foreground at the first move of the mouse, and only brings a program
// forward when it asks while it handles the user's click; desktops on Linux need nothing.
void takeForegroundForMenu(QWidget* menu);
