/*
 * Decides whether the companion in a server folder is usable, from the pairing file first and then
 * from the installed jar compared with the embedded one. CheckBridgePresence maps both findings to
 * one of three states, and BridgeSkipNotice turns a series of such states into at most one line
 * per out-of-date stretch.
 */
#include "bridge/presence.h"

#include "base/digest.h"
#include "base/file_util.h"
#include "bridge/pairing.h"

namespace cobbleden {

namespace {

enum class JarMatch { kUnreadable, kDifferent, kSame };

JarMatch CompareInstalledJar(const std::string& path, std::string_view jar) {
  Result<FileInfo> info = StatPath(path);
  // A folder at the jar's path ends here too, before its size could be compared.
  if (!info.ok() || !info->exists || !info->is_regular) return JarMatch::kUnreadable;
  // A different size settles the matter without hashing either jar.
  if (info->size != jar.size()) return JarMatch::kDifferent;
  Result<std::string> installed = HexDigestOfFile(DigestAlgorithm::kSha256, path);
  if (!installed.ok()) return JarMatch::kUnreadable;
  Result<std::string> embedded = HexDigestOf(DigestAlgorithm::kSha256, jar);
  if (!embedded.ok()) return JarMatch::kUnreadable;
  return *installed == *embedded ? JarMatch::kSame : JarMatch::kDifferent;
}

}  // namespace

BridgePresence CheckBridgePresence(const std::string& server_dir, std::string_view jar) {
  if (!ReadBridgePair(server_dir).ok()) return BridgePresence::kNotInstalled;
  switch (CompareInstalledJar(BridgeJarPath(server_dir), jar)) {
    case JarMatch::kSame: return BridgePresence::kInstalled;
    case JarMatch::kDifferent: return BridgePresence::kOutOfDate;
    case JarMatch::kUnreadable: break;
  }
  return BridgePresence::kNotInstalled;
}

bool BridgeInstalled(const std::string& server_dir, std::string_view jar) {
  return CheckBridgePresence(server_dir, jar) == BridgePresence::kInstalled;
}

std::string BridgeSkipNotice::Observe(BridgePresence presence, std::string_view work) {
  if (presence != BridgePresence::kOutOfDate) {
    // Leaving the out-of-date state rearms the notice, so a later stretch is reported again.
    noted_ = false;
    return "";
  }
  if (noted_) return "";
  noted_ = true;
  return std::string(work) +
         " skipped: the companion plugin is out of date; Install / repair replaces it";
}

}  // namespace cobbleden
