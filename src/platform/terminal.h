// The user's terminal: raw keys, drawing of the screen model, and giving the
// terminal back exactly as it was found, also on signals.
#pragma once

// Finds the controlling terminal (if any), puts standard input in raw mode
// when it is a terminal and installs the signal handling.
void StartTerminal();

// Gives the terminal back: settings, cursor shown, colours reset. Safe to call
// more than once and from a signal handler.
void RestoreTerminal();
