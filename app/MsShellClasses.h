#pragma once

// The application shell's classes for the SQL Server engine's class
// factory: the connection preferences of a project side, the preferences
// applier and the project options; it also registers the additional
// options frames and the connect frame with the window-class factory, and
// the tunnelling frame with the project model. Start-up and tests call
// InstallMsShellClasses once; it hands the whole set over at once, so what
// the shell adds later belongs here too.

void InstallMsShellClasses();
