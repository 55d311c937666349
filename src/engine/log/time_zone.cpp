#include "engine/log/time_zone.h"

#include <stdlib.h>

void readTimeZoneOnce() {
  // ":" + a file: the zone file the library would read anyway, named so that it is read once.
  ::setenv("TZ", ":/etc/localtime", 0);
}
