// How many processors the run may use, for deciding whether helper threads
// pay: on a single one they only add hand-overs to the same work.
#pragma once

// The processors this process may run on, at least 1: its affinity, capped by
// a container's processor quota (cgroup cpu.max). Counted once.
int UsableCores();
