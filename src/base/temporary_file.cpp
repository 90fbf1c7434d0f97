/*
 * Ties a file's life to an object: the constructor stores the new file's path, and the destructor
 * unlinks whatever that path names.
 */
#include "base/temporary_file.h"

#include <unistd.h>

#include <cstdlib>

#include "base/folder.h"

namespace zc {

TemporaryFile::TemporaryFile(std::string_view text) {
  const char* dir = std::getenv("TMPDIR");
  Folder folder = Folder::named(dir && *dir ? dir : "/tmp");
  m_path = folder.path_of(write_new_file(folder, "zorvan-compose-", text));
}

TemporaryFile::~TemporaryFile() { ::unlink(m_path.c_str()); }

}  // namespace zc
