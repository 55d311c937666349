#pragma once

#include <sys/types.h>

// This process's number, asked of the system once (and again in a forked child): staged file
// names carry it, and each file written asks for it.
pid_t processId();
