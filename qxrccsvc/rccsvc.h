// The remote management card service: registers the server's remote
// management card, read from its FRU data, as a component of the component
// file, and refreshes the entry every cycle.
#ifndef QX_RCCSVC_H
#define QX_RCCSVC_H

#include "qxentapi.h"
#include "rmcfru.h"

#include <csignal>

extern volatile sig_atomic_t& running;

// The card's system object identifier and relationship.
extern const char kRmcSysObjID[];

// Fills the record from the card's FRU data: 0, or -2 when no controller
// or no FRU data could be had.
int QXRMC_ReadFRUMultiRecord(EntityInfo* info);

// The texts of the record from a reader that holds the FRU data; each is
// cut at its first byte that is not printable. Returns 0.
int parseRmcFru(rmcfru* fru, char* uniqueId, char* url, char* labelLink, char* ipAddress);

// One first registration: the result of RegisterComponent (after an update
// when the card was already registered), or that of reading the card.
int RegisterRMC();
// One refresh: 0, the result of reading the card when it failed, or of
// RegisterComponent when the card in the slot is not the registered one.
int UpdateRMC();

// One cycle of the service: registers until a registration holds (the card
// is listed or already was), then updates. registered carries that between
// cycles.
void serviceCycle(bool& registered);

bool installSignalHandlers();
// Logs the signals that came during the sleep; false once SIGTERM came.
bool takeSignals();

// The whole service: start, then cycles every cycleSeconds until SIGTERM.
int serviceMain(unsigned cycleSeconds);

#endif
