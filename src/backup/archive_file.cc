/*
 * Opens a ZIP archive read-only, finds one entry by its exact stored name and returns its bytes as
 * a string. The declared size is checked against the caller's limit before memory is set aside,
 * and the data read must then match it. A name that is not found gives an empty optional; other
 * failures give an error status.
 */
#include "backup/archive_file.h"

#include <zip.h>

#include "base/strings.h"
#include "platform/file_io.h"

namespace cobbleden {

namespace {

Status ZipError(const std::string& what, zip_error_t* e) {
  return InvalidError("zip: " + what + ": " + ToLower(zip_error_strerror(e)));
}

}  // namespace

Result<std::optional<std::string>> ReadArchiveFile(const std::string& archive_path, std::string_view entry_name,
                                                   uint64_t max_bytes) {
  ASSIGN_OR_RETURN(int fd, platform::OpenFile(archive_path, platform::OpenMode::kReadNoFollow));
  int code = 0;
  zip_t* za = zip_fdopen(fd, ZIP_RDONLY, &code);  // takes the descriptor on success
  // On failure the descriptor still belongs to this function, so it is closed here; after success
  // zip_discard closes it.
  if (!za) {
    platform::CloseFile(fd, archive_path).IgnoreError();
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    Status s = ZipError(archive_path, &e);
    zip_error_fini(&e);
    return s;
  }
  struct Closer {
    zip_t* za;
    ~Closer() { zip_discard(za); }
  } closer{za};

  const std::string name(entry_name);
  const zip_int64_t index = zip_name_locate(za, name.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return std::optional<std::string>();
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za, zip_uint64_t(index), ZIP_FL_ENC_RAW, &st) != 0) return ZipError(name, zip_get_error(za));
  // An entry without a known size is refused as well, since the size sets the buffer length below.
  if (!(st.valid & ZIP_STAT_SIZE) || st.size > max_bytes) {
    return InvalidError(StrFormat("zip: %s is larger than %llu bytes", name.c_str(),
                                  static_cast<unsigned long long>(max_bytes)));
  }
  zip_file_t* f = zip_fopen_index(za, zip_uint64_t(index), 0);
  if (!f) return ZipError(name, zip_get_error(za));
  // One byte more than declared shows data longer than the entry says; the
  // library checks the CRC-32 when the data ends.
  std::string data(size_t(st.size) + 1, '\0');
  size_t got = 0;
  Status read = Status::Ok();
  while (got < data.size()) {
    const zip_int64_t n = zip_fread(f, data.data() + got, data.size() - got);
    if (n < 0) {
      read = ZipError(name, zip_file_get_error(f));
      break;
    }
    if (n == 0) break;
    got += size_t(n);
  }
  // Closed before TRY, so that a read error does not leak the entry handle.
  zip_fclose(f);
  TRY(read);
  if (got != st.size) return InvalidError("zip: " + name + ": size does not match");
  data.resize(got);
  return std::optional<std::string>(std::move(data));
}

}  // namespace cobbleden
