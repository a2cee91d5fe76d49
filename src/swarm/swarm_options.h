#pragma once
// The options of `kvbshell swarm` and their checks: the swarm size, the shard, the time bounds, and
// whether this process may open the descriptors the clients need (docs/swarm.md).
#include <cstdint>
#include <optional>
#include <string>

namespace swarm {

struct SwarmOptions {
    long long clients = 0;          // the whole run's size; this shard runs its part
    std::string packageDir;
    std::string dataRoot;
    bool sharedCache = true;        // one download cache for every client of this process
    int shardIndex = 1;             // K of --shard K/M (1-based)
    int shardCount = 1;             // M
    double durationSeconds = 60;    // how long the clients run after the first one started
    std::string reportFile;         // the JSON report (also printed at the end)
    std::string buildSettingsPath;  // as `kvbshell run --build-settings`
    double heartbeatSeconds = 0;    // the sample game's heartbeat period; 0: the scripts' own (5 s)
    double loginTimeoutSeconds = 60;  // a client not logged in this long after its scripts started has failed
    int httpThreads = 4;            // shared download threads
    int startsPerSecond = 200;      // how fast clients are started (a ramp, not a stampede)
    bool liveTable = true;
    // End the run once every client has started and each is logged in or has failed (a login
    // storm measured to its end); --duration still bounds it.
    bool untilLoggedIn = false;
};

// The largest swarm one run takes, whatever the descriptor limit says.
inline constexpr long long kMaxClients = 1'000'000;
// Descriptors one process needs besides the clients' sockets: log, bundles being read, the I/O
// threads' wake-up descriptors, the download threads' connections and files.
inline constexpr long long kReservedDescriptors = 64;

// "N" -> the client count, or a message: not a whole number, 0, negative, above kMaxClients.
std::optional<std::string> ParseClientCount(const std::string& text, long long& clients);
// "K/M" -> shard K of M (1 <= K <= M <= 100000), or a message.
std::optional<std::string> ParseShard(const std::string& text, int& index, int& count);

// The clients of shard K of M of a run of `clients`: [first, first + count), contiguous blocks
// whose sizes differ by at most one, together covering every client once.
struct ShardRange {
    long long first = 0;
    long long count = 0;
};
ShardRange ShardOf(long long clients, int index, int count);

// Descriptors `localClients` need: one game-server socket each, plus the reserve and two per
// download thread.
long long DescriptorsNeeded(long long localClients, int httpThreads);
// Raises the soft RLIMIT_NOFILE to `needed` when the hard limit allows; a message when it does not
// (or the limits cannot be read). `raisedFrom` receives the old soft limit when it was raised.
std::optional<std::string> EnsureDescriptors(long long needed, long long localClients, long long* raisedFrom);

}  // namespace swarm
