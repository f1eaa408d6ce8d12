// Downloading a file the panel will trust: the body streams through the
// outbound client into a temporary sibling of the destination (the durable
// write path), is hashed on the way, and is renamed into place only when the
// answer was a success, stayed under the size limit and matched the
// expected digest. On every failure nothing is left behind.
#ifndef COBBLEDEN_HTTP_DOWNLOAD_H_
#define COBBLEDEN_HTTP_DOWNLOAD_H_

#include <cstdint>
#include <optional>
#include <string>

#include "base/digest.h"
#include "base/progress.h"
#include "base/status.h"
#include "http/client.h"

namespace cobbleden::http {

struct ExpectedDigest {
  DigestAlgorithm algorithm = DigestAlgorithm::kSha256;
  // Hex; compared trimmed and in lower case.
  std::string hex;
  // The error text (kUpstream) when the download does not match.
  std::string mismatch_message;
};

struct VerifiedDownload {
  // Address, headers, time limit, redirect policy and trusted roots.
  ClientRequest request;
  std::string destination;
  // The temporary file is destination + temp_suffix.
  std::string temp_suffix = ".download";
  // Names the download in "<what> returned HTTP <status>".
  std::string what = "download";
  // 0: no limit. Past it the transfer stops with too_large_message.
  uint64_t max_bytes = 0;
  std::string too_large_message;
  // Unset: the content is not checked.
  std::optional<ExpectedDigest> expected;
  // Counts the bytes received against the announced length (may be null).
  Progress* progress = nullptr;
};

// Fetches download.request.url to download.destination (creating its folder). A
// non-2xx answer, a transport failure, a local write failure, an oversized
// body or a digest mismatch is an error, and leaves neither the temporary
// file nor a new destination. Failures of the outside service are kUpstream.
Status DownloadVerified(const VerifiedDownload& download);

}  // namespace cobbleden::http

#endif  // COBBLEDEN_HTTP_DOWNLOAD_H_
