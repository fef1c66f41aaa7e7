#pragma once

// While TZ is unset, the C library reads the zone file again for every local time it
// converts: a stat() for each date read from the database, most of the time of a year's
// turnover. Naming the zone the system uses, once at start-up, keeps it read once. A TZ
// set by the user is kept.
void pinLocalTimeZone();
