#pragma once
// `kvbshell swarm`: many headless clients of one package in one process, for load tests of the
// game server and the resource server (docs/swarm.md).
//
// Each client has its own engine, its own Lua state with the shell's bindings, its own network
// manager and socket client; they share the process's I/O worker (SocketIo), a few download
// threads and the read-only package. One thread steps every client's frame in turn, each engine
// made current for its frame, so the per-engine managers (the scene components) stay apart while
// the process-wide ones (build settings, package configuration, the log) are read by all.
//
// A client boots (engine, Lua state), updates (the release on the resource server against the
// package: the manifest, then each file that differs, into the shared download cache or, with
// --shared-cache off, its own data directory), runs the game's scripts from the script bundle in
// force (signatures checked), logs in through the game's SocketManager and keeps its heartbeat.
// One client's failure is counted and the others go on.
#include <map>
#include <string>
#include <vector>

#include "swarm/swarm_options.h"

namespace swarm {

// What the run ends with, the source of the JSON report.
struct SwarmResult {
    long long clients = 0, loggedIn = 0, failed = 0;
    std::map<std::string, long long> errorsByKind;
    std::string reportJson;
};

// Runs the swarm; prints the live table to stderr (one line a second) and the JSON report to
// stdout. Returns the exit code: 0 when every client of this shard logged in and kept its
// heartbeat, 1 when any failed or the run could not start, 2 for bad arguments found late
// (descriptor limit).
int RunSwarm(const SwarmOptions& options);

// Nearest-rank percentile of the samples (sorted in place); 0 for none.
double Percentile(std::vector<double>& samples, double p);

}  // namespace swarm
