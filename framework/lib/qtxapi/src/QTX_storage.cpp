// Scope levels kept in a text file (see QTX_storage.h).
#include "QTX_storage.h"

#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <mutex>
#include <string>

namespace {

// Every public function below holds this mutex for its whole body. The path, the loaded levels and
// the open output file are therefore each changed by one call at a time.
std::mutex s_mutex;
std::string s_path;
std::map<std::string, unsigned char> s_levels;  // loaded between begin and end of a read
FILE* s_out = nullptr;                          // open between begin and end of a write

// Accepts a line of the form "name value", where strtoul reads the value with base 0, so decimal,
// 0x-hex and leading-zero octal are all allowed, and spaces, tabs or CR may follow it. Blank lines
// and '#' lines are rejected, as are a name with no value and any value above 255. For example, "
// Foo 0x3C\r" gives name "Foo" and level 60, while "Foo 256" is rejected.
bool parseLine(const std::string& line, std::string& name, unsigned char& level) {
  const size_t start = line.find_first_not_of(" \t\r");
  if (start == std::string::npos || line[start] == '#') return false;
  const size_t nameEnd = line.find_first_of(" \t", start);
  if (nameEnd == std::string::npos) return false;
  const size_t valStart = line.find_first_not_of(" \t", nameEnd);
  if (valStart == std::string::npos) return false;
  const std::string value = line.substr(valStart);
  char* end = nullptr;
  const unsigned long v = strtoul(value.c_str(), &end, 0);
  while (end && (*end == ' ' || *end == '\t' || *end == '\r')) ++end;
  // When end equals the start, no digit was read. Any character left after the trailing blanks
  // rejects values such as "12abc".
  if (end == value.c_str() || (end && *end) || v > 0xFF) return false;
  name = line.substr(start, nameEnd - start);
  level = static_cast<unsigned char>(v);
  return true;
}

}  // namespace

extern "C" {

int QTX_storageSetFile(const char* path) {
  if (!path || !*path) return QTX_EINVAL;
  std::lock_guard<std::mutex> lock(s_mutex);
  s_path = path;
  return 1;
}

// BEGIN replaces the map with the file's contents. SCOPE copies one level out and leaves *level
// untouched when the name is absent, yet still returns 1. END empties the map. The second argument
// is ignored.
int QTX_storageFileRead(int op, int, const char* name, unsigned char* level) {
  std::lock_guard<std::mutex> lock(s_mutex);
  switch (op) {
    case QTX_STORAGE_BEGIN: {
      s_levels.clear();
      // An empty path or a file that cannot be opened returns -1, and the map has already been
      // cleared by then.
      FILE* f = s_path.empty() ? nullptr : fopen(s_path.c_str(), "r");
      if (!f) return -1;
      std::string line;
      int c;
      for (;;) {
        c = fgetc(f);
        // A last line without a newline is still parsed at EOF. When a name appears twice, the
        // later line overwrites the earlier one.
        if (c == '\n' || c == EOF) {
          std::string n;
          unsigned char l = 0;
          if (parseLine(line, n, l)) s_levels[n] = l;
          line.clear();
          if (c == EOF) break;
        } else {
          line.push_back(static_cast<char>(c));
        }
      }
      fclose(f);
      return 1;
    }
    case QTX_STORAGE_SCOPE: {
      if (!name || !level) return -1;
      const auto it = s_levels.find(name);
      if (it != s_levels.end()) *level = it->second;
      return 1;
    }
    case QTX_STORAGE_END:
      s_levels.clear();
      return 1;
    default:
      return -1;
  }
}

// BEGIN opens path+".tmp" and writes a header line. SCOPE appends "name level" lines. END replaces
// the real file only if every write and the flush succeeded.
int QTX_storageFileWrite(int op, int, const char* name, int level) {
  std::lock_guard<std::mutex> lock(s_mutex);
  const std::string tmp = s_path + ".tmp";
  switch (op) {
    case QTX_STORAGE_BEGIN:
      // A BEGIN with no END before it closes the earlier unfinished handle and starts the file
      // over.
      if (s_out) fclose(s_out);
      s_out = s_path.empty() ? nullptr : fopen(tmp.c_str(), "w");
      if (!s_out) return -1;
      return fputs("# scope level\n", s_out) < 0 ? -1 : 1;
    case QTX_STORAGE_SCOPE:
      if (!s_out || !name) return -1;
      // Only the low byte is kept and it is written in decimal, so 0x13C is stored as 60, which
      // parseLine reads back.
      return fprintf(s_out, "%s %d\n", name, level & 0xFF) < 0 ? -1 : 1;
    case QTX_STORAGE_END: {
      if (!s_out) return -1;
      const bool ok = fflush(s_out) == 0 && !ferror(s_out);
      fclose(s_out);
      s_out = nullptr;
      // On any failure the temporary file is removed and the previous file stays as it was.
      if (!ok || rename(tmp.c_str(), s_path.c_str()) != 0) {
        remove(tmp.c_str());
        return -1;
      }
      return 1;
    }
    default:
      return -1;
  }
}

}  // extern "C"
