#include "swarm/swarm_options.h"

#include <sys/resource.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>

namespace swarm {

std::optional<std::string> ParseClientCount(const std::string& text, long long& clients) {
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range)
        return "--clients " + text + ": at most " + std::to_string(kMaxClients) + " clients";
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return "--clients " + text + ": not a whole number of clients";
    if (value < 0) return "--clients " + text + ": a swarm size cannot be negative";
    if (value == 0) return "--clients 0: a swarm needs at least one client";
    if (value > kMaxClients) return "--clients " + text + ": at most " + std::to_string(kMaxClients) + " clients";
    clients = value;
    return std::nullopt;
}

std::optional<std::string> ParseShard(const std::string& text, int& index, int& count) {
    const auto slash = text.find('/');
    const std::string bad = "--shard " + text + ": expected K/M, shard K of M with 1 <= K <= M <= 100000";
    if (slash == std::string::npos) return bad;
    int k = 0, m = 0;
    auto [e1, c1] = std::from_chars(text.data(), text.data() + slash, k);
    auto [e2, c2] = std::from_chars(text.data() + slash + 1, text.data() + text.size(), m);
    if (c1 != std::errc() || c2 != std::errc() || e1 != text.data() + slash || e2 != text.data() + text.size() || slash == 0)
        return bad;
    if (m < 1 || m > 100000 || k < 1 || k > m) return bad;
    index = k;
    count = m;
    return std::nullopt;
}

ShardRange ShardOf(long long clients, int index, int count) {
    ShardRange r;
    const long long k = index - 1, m = count;
    r.first = clients * k / m;
    r.count = clients * (k + 1) / m - r.first;
    return r;
}

long long DescriptorsNeeded(long long localClients, int httpThreads) {
    return localClients + kReservedDescriptors + 2LL * httpThreads;
}

std::optional<std::string> EnsureDescriptors(long long needed, long long localClients, long long* raisedFrom) {
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0)
        return std::string("cannot read the file-descriptor limit (RLIMIT_NOFILE): ") + std::strerror(errno);
    const auto want = static_cast<rlim_t>(needed);
    if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur >= want) return std::nullopt;
    if (lim.rlim_cur == RLIM_INFINITY) return std::nullopt;
    if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max < want)
        return std::to_string(localClients) + " clients need about " + std::to_string(needed) +
               " file descriptors (one socket each, " + std::to_string(needed - localClients) +
               " for the run), beyond this process's limit of " + std::to_string(lim.rlim_max) +
               " (RLIMIT_NOFILE); raise it (ulimit -n) or split the run over machines with --shard K/M";
    const rlim_t old = lim.rlim_cur;
    lim.rlim_cur = want;
    if (::setrlimit(RLIMIT_NOFILE, &lim) != 0)
        return "cannot raise the file-descriptor limit from " + std::to_string(old) + " to " + std::to_string(needed) +
               ": " + std::strerror(errno);
    if (raisedFrom) *raisedFrom = static_cast<long long>(old);
    return std::nullopt;
}

}  // namespace swarm
