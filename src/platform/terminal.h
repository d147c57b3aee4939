// The user's terminal: raw keys, drawing of the screen model, and giving the
// terminal back exactly as it was found, also on signals.
#pragma once

// Finds the controlling terminal (if any, and only when standard input or
// output is a terminal) and shows the screen model on it, puts standard input
// in raw mode when it is a terminal, and installs the signal handling: SIGINT,
// SIGQUIT, SIGTERM and SIGHUP give the terminal back and end with the
// signal's status; SIGTSTP gives it back and stops, SIGCONT takes it again and
// redraws; SIGWINCH redraws at the new size; SIGPIPE is ignored. Call it first
// of all.
void StartTerminal();

// For a program without a screen: installs only the ending signals (SIGINT,
// SIGQUIT, SIGTERM and SIGHUP run the end hooks and end with the signal's
// status, as StartTerminal has them; on Windows the console's interrupt
// events), ignores SIGPIPE and opens closed standard streams on the null
// device. The terminal's settings are never touched. Call it first of all.
void StartEndingSignals();

// Gives the terminal back: settings, cursor shown, colours and autowrap reset;
// the screen stays as it is, the cursor at the screen's cursor (below the
// note, when the terminal is too small for the screen). Safe to call more than
// once and from a signal handler; StartTerminal has it run at process end.
void RestoreTerminal();
