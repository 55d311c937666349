#pragma once

#include <QString>

// Puts the test process (and the programs it starts) in a mount namespace of its own, so that the
// tests' mounts (a tmpfs for a full disk or a second file system, a read-only bind mount) never
// reach the machine and go when the process ends. Without root it first enters a user namespace
// in which it is root, so those tests run unprivileged too. Must be called before any thread
// starts. Returns why it could not, or nothing; the tests that need mounts then skip and say so.
QString enterTestNamespace();
