// The tattoo service as a daemon: its start, its request loop and the order
// in which it stops.
#ifndef QX_TATSVC_DAEMON_H
#define QX_TATSVC_DAEMON_H

// The stop after the request loop: a rebuild still querying the hardware is
// given refreshMs to end (logged when it runs on). False while it still
// runs: it frees the tables when it ends, so the process must then end
// without the destructors (_exit).
bool TattooServiceStop(int refreshMs);

// The whole daemon: start, requests until SIGTERM or SIGINT, stop. The exit
// status.
int TattooServiceMain();

#endif
