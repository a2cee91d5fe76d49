#pragma once
// Modes and states of a resource download, shared by the downloader and its queue.
#include <cstdint>

namespace ResUpdate {

// How a downloader writes: straight into the destination, or into a ".tmp" that a range request
// extends and that is moved into place only after the size and CRC checks.
enum class DownLoadType : int32_t { NewFile = 0, CacheResumeFile = 1 };

enum class DownloadState : int32_t {
    None = 0,      // pooled, idle
    Init = 1,      // queued
    Loading = 2,   // request running
    Finished = 3,  // result known
};

// What the TLS layer found wrong with the server's certificate; flags.
enum class SslPolicyErrors : int32_t {
    None = 0,
    RemoteCertificateNotAvailable = 1,
    RemoteCertificateNameMismatch = 2,
    RemoteCertificateChainErrors = 4,
};

}  // namespace ResUpdate
