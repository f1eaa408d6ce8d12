// Archives as restore and verification read them: the directory, the
// layout checks and every entry's data, from a file holding the input.
#include <cstdlib>
#include <fstream>

#include "backup/zip_reader.h"
#include "base/file_util.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cobbleden;
  // One scratch folder for the whole run, removed at exit (never freed, so
  // that it outlives the exit handler).
  static const std::string* dir = [] {
    auto* d = new std::string(MakeTempDir("cobbleden-zip-fuzz-").value());
    std::atexit([] { RemoveAll(*dir).IgnoreError(); });
    return d;
  }();
  static const std::string path = *dir + "/input.zip";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    if (!out) abort();
  }
  Result<std::unique_ptr<ZipReader>> reader = ZipReader::Open(path);
  if (!reader.ok()) return 0;
  class Counter : public ZipEntrySink {
   public:
    explicit Counter(uint64_t limit) : limit_(limit) {}
    Status Write(std::string_view piece) override {
      written_ += piece.size();
      if (written_ > limit_) abort();  // more than the entry declares
      return Status::Ok();
    }
    Status Finish() override {
      if (written_ != limit_) abort();  // an entry passed its checks short
      return Status::Ok();
    }

   private:
    const uint64_t limit_;
    uint64_t written_ = 0;
  };
  ZipReadOptions options;
  options.threads = 1;
  options.hold_limit = size % 2 ? 0 : 1 << 20;  // streamed or whole
  (*reader)
      ->ReadFiles(
          [](const ZipEntryInfo& e) -> Result<std::unique_ptr<ZipEntrySink>> {
            return std::unique_ptr<ZipEntrySink>(std::make_unique<Counter>(e.size));
          },
          options)
      .IgnoreError();
  return 0;
}
