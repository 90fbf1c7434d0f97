// A file that lives as long as its owner: written once with a text, removed
// when the owner goes, whichever way it goes (success, failure, cancellation).
#pragma once

#include <string>
#include <string_view>

namespace zc {

class TemporaryFile {
 public:
  // Creates a new private file in $TMPDIR (else /tmp) holding `text`, through
  // the one file-writing primitive (base/folder.h), whose RuntimeError names
  // the place when it cannot.
  explicit TemporaryFile(std::string_view text);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

}  // namespace zc
