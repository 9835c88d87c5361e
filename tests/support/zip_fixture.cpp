/*
 * Writes small archives through libzip and changes bytes in finished files. write_zip adds the
 * entries in the given order, and libzip produces the file only on closing. patch_file can then
 * alter names or contents in place, which works because entries are stored uncompressed. Failures
 * are thrown as runtime_error.
 */
#include "support/zip_fixture.h"

#include <zip.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qm::test {

std::filesystem::path write_zip(const std::filesystem::path& file,
                                const std::vector<ZipFixtureEntry>& entries) {
  std::filesystem::create_directories(file.parent_path());
  if (entries.empty()) {
    // libzip writes no archive without entries: the end record alone is one.
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        << std::string("PK\x05\x06", 4) << std::string(18, '\0');
    return file;
  }
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("zip_open failed");
  for (const auto& entry : entries) {
    zip_int64_t index;
    if (entry.directory) {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // libzip keeps the source until zip_close, so it reads from the entry.
      zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
      index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
      // A successful add hands the source over to the archive; after a failed one it still belongs
      // to the caller.
      if (index < 0) zip_source_free(source);
      if (index >= 0) zip_set_file_compression(archive, index, ZIP_CM_STORE, 0);
    }
    if (index < 0) throw std::runtime_error("zip add failed: " + entry.name);
    // The Unix mode sits in the upper 16 bits of the attributes: S_IFREG | 0755 is 0x81ED and
    // becomes 0x81ED0000.
    if (entry.unix_mode)
      zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(*entry.unix_mode) << 16);
  }
  // The entries are read and written here, so this is where an output error shows up.
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
  return file;
}

void patch_file(const std::filesystem::path& file, const std::string& from, const std::string& to) {
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // An entry's name stands in its local header and again in the central directory; the first match
  // is the local one. Checksums are not recomputed.
  auto at = bytes.find(from);
  // Equal lengths keep the offsets and sizes recorded in the archive valid.
  if (at == std::string::npos || from.size() != to.size())
    throw std::runtime_error("patch_file: text not found");
  bytes.replace(at, from.size(), to);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace qm::test
