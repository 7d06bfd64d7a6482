#pragma once
// Brings a running instance's window forward when a second start asks for it: restored when
// minimised, shown, raised and activated; a modal window open above it (the password dialog,
// the upgrade window...) is raised and activated after it, as that is where the user works.

class QWidget;

void BringToFront(QWidget *mainWindow);
