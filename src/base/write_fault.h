// Tests only: a failure injected into the durable write path
// (base/file_util.h), for machines where a test cannot mount a small file
// system of its own to fill.
#ifndef COBBLEDEN_BASE_WRITE_FAULT_H_
#define COBBLEDEN_BASE_WRITE_FAULT_H_

#include <string>

namespace cobbleden {

// From now on every write of a durable write whose target path starts with
// `prefix` fails with errno `err`, as a full file system fails them
// (ENOSPC); an empty prefix ends it.
void InjectDurableWriteErrorForTesting(std::string prefix, int err);

// The errno injected for a durable write to `path`, or 0. The platform's
// durable writer asks before each write.
int InjectedDurableWriteError(const std::string& path);

}  // namespace cobbleden

#endif  // COBBLEDEN_BASE_WRITE_FAULT_H_
