#pragma once

// Has the C library read the local time zone once for the whole process. Unless TZ is set, it
// looks at /etc/localtime again at every local-time conversion, and libzip makes one for every
// entry of an archive it opens. The zone stays the system's own. Call at start, before any thread.
void readTimeZoneOnce();
