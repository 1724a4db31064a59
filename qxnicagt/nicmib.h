// The NIC MIB under .1.3.6.1.4.1.47319.2.23.18: the agent's collections, its
// getters, setters and row counts, and the object table.
#ifndef QX_NICMIB_H
#define QX_NICMIB_H

#include "NICDriverConfig.h"
#include "NICParameters.h"
#include "NICStatistics.h"
#include "agent.h"
#include "nicbase.h"
#include "subtrees.h"

#include <memory>

#define NIC_MIB_ROOT QX_SUBTREE_QXNICAGT

// The agent's globals. nic_parm is built at once: it loads the configuration
// file into the shared block, and its destructor writes the block back on
// every way out. The collections are built on first use, so a request pays
// only for the tables it touches.
class NicAgentState {
public:
    NicAgentState();
    ~NicAgentState();
    NicAgentState(const NicAgentState&) = delete;
    NicAgentState& operator=(const NicAgentState&) = delete;

    NICTokenRingStatistics& trs();
    NICTokenRingError& tre();
    NICStatistics& stat();
    NICParameters& parm() { return *nic_parm; }
    NICMisc& misc();
    NICFrameType& frmtype();
    NICError& error();
    NICDriverConfig& drvcfg();
    NICCustomStatistics& custstat();

private:
    // Destroyed in reverse order: the collections, then nic_parm last but one.
    std::unique_ptr<NICTokenRingStatistics> nic_trs;
    std::unique_ptr<NICTokenRingError> nic_tre;
    std::unique_ptr<NICStatistics> nic_stat;
    std::unique_ptr<NICParameters> nic_parm;
    std::unique_ptr<NICMisc> nic_misc;
    std::unique_ptr<NICFrameType> nic_frmtype;
    std::unique_ptr<NICError> nic_error;
    std::unique_ptr<NICDriverConfig> nic_drvcfg;
    std::unique_ptr<NICCustomStatistics> nic_custstat;
};

// The state the getters use; set for the life of one request.
void setNicAgentState(NicAgentState* state);

// Registers the 220 objects, in ascending order, into table: for a request
// of the pass protocol only those that can answer it (for a get-next, the
// one object that answers it), else all of them.
void registerNicObjects(SnmpObjects& table, const AgentRequest& request);
// Forgets the answer a get-next kept for its object.
void clearNicRequest();
// The agent template's hook: registers into the global `objects`.
bool loadObjects(const AgentRequest& request);

// main of qxnicagt: builds the globals under a catch-all and runs the request.
int nicAgentMain(int argc, char** argv);

#endif
