// How many files the process may hold open at once: what bounds the jobs of
// ventrix-batch, however many it is asked for.
#pragma once

// Raises the process's own limit on open files to the most the system lets it
// have (its hard limit, at most kMostOpenFiles): once, before the output guard
// starts (it takes the limit with it) and before any thread.
void RaiseOpenFileLimit();

// How many more files the process may open now (its limit less those open).
int OpenFilesLeft();

constexpr int kMostOpenFiles = 1 << 16;
