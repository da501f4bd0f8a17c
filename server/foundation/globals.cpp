/* Process-wide globals that belong to no single module. */
#include "server/foundation/miscadmin.h"
#include "server/process/libzq_be.h"
#include "server/process/modes.h"

// Gives storage and starting values to state that other modules share across the process:
// interrupt flags, process identity, paths, memory and vacuum cost settings, and the client
// connection.
const char *progname = "zequanto";

// Volatile forces a fresh read from memory at each use, so code that polls one of these flags sees
// a change made by a signal handler.
volatile bool InterruptPending = false;
volatile bool QueryCancelPending = false;
volatile bool ProcDiePending = false;
volatile bool ImmediateInterruptOK = false;
volatile uint32 InterruptHoldoffCount = 0;
volatile uint32 CritSectionCount = 0;

int MyProcPid = 0;
pid_t ZequhubPid = 0;
bool IsZequhubEnvironment = false;
bool IsUnderZequhub = false;
bool AmStartupProcess = false;
bool ClientAuthInProgress = false;
char *DataDir = nullptr;
char *DatabasePath = nullptr;
Oid MyDatabaseId = InvalidOid;
Oid MyDatabaseTableSpace = InvalidOid;
char OutputFileName[MAXZQPATH] = "";
char my_exec_path[MAXZQPATH] = "";

const char *debug_query_string = nullptr;

int MaxBackends = 100;
int work_mem = 1024;
int maintenance_work_mem = 16384;
int VacuumCostPageHit = 1;
int VacuumCostPageMiss = 10;
int VacuumCostPageDirty = 20;
int VacuumCostLimit = 200;
int VacuumCostDelay = 0;

// The process counts as initializing until other code assigns another mode.
ProcessingMode Mode = InitProcessing;

bool VacuumCostActive = false;
int VacuumCostBalance = 0;

/* Reports go to standard error until a client connection takes over. */
DestKind whereToSendOutput = DestDebug;

ProtocolVersion FrontendProtocol = ZQ_PROTOCOL_LATEST;
Port *MyProcPort = nullptr;
