/*
 * Runs one fetch through two callbacks: the first sees the status code and opens the temporary
 * file, the second counts, hashes and writes each chunk. The callbacks leave their outcome in
 * `local` and `too_large`, which are checked after the transfer, before the digest. Commit comes
 * last, so the destination is replaced only once every check has passed.
 */
#include "http/download.h"

#include "base/file_util.h"
#include "base/strings.h"

namespace cobbleden::http {

Status DownloadVerified(const VerifiedDownload& download) {
  DurableFileWriter out(download.destination, 0666, download.temp_suffix);
  std::optional<Digest> digest;
  if (download.expected) digest.emplace(download.expected->algorithm);
  Status local;  // the first local failure; it ends the transfer
  uint64_t received = 0;
  bool too_large = false;
  ClientRequest request = download.request;
  if (download.progress != nullptr) {
    // The caller's step ("Downloading Paper 1.21.4") keeps its name; it
    // now counts bytes of the announced length.
    request.on_length = [&download](int64_t length) {
      const std::string step = download.progress->Snapshot().step;
      download.progress->Step(step.empty() ? "Downloading" : step, "bytes", length > 0 ? uint64_t(length) : 0);
    };
  }
  Result<int> status = FetchStream(
      request,
      [&](int code) {
        // For a 404, say, no folder or file is created and `local` stays ok, so the status check
        // below words the error.
        if (code < 200 || code > 299) return false;
        local = MakeDirs(DirName(download.destination), 0755);
        if (local.ok()) local = out.Open();
        return local.ok();
      },
      [&](std::string_view chunk) {
        received += chunk.size();
        ProgressAdd(download.progress, chunk.size());
        // The check comes before the write: with a limit of 100, chunks of 60 and 50 stop at 110
        // and only 60 bytes are written.
        if (download.max_bytes != 0 && received > download.max_bytes) {
          too_large = true;
          return false;
        }
        if (digest) digest->Update(chunk);
        local = out.Write(chunk);
        return local.ok();
      });
  // Every early return below drops `out`, which removes the temporary file.
  TRY(status);
  if (*status < 200 || *status > 299) {
    return UpstreamError(StrFormat("%s returned HTTP %d", download.what.c_str(), *status));
  }
  TRY(local);
  if (too_large) return UpstreamError(download.too_large_message);
  if (digest) {
    ASSIGN_OR_RETURN(std::string got, digest->HexDigest());
    if (ToLower(Trim(download.expected->hex)) != got) return UpstreamError(download.expected->mismatch_message);
  }
  return out.Commit();
}

}  // namespace cobbleden::http
