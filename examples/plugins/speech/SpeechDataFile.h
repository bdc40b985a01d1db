#ifndef SPEECH_STANDIN_DATA_FILE_H
#define SPEECH_STANDIN_DATA_FILE_H
// The small text files the speech stand-in reads at start: one entry a line,
// fields separated by blanks, '#' starts a comment line. A line that does not
// parse is reported (file and line number) and skipped; the rest of the file
// still counts.
//
//   std::vector<SpeechDataFile::SLine> lines;
//   if (!SpeechDataFile::read(path, lines)) { ... file missing or unreadable ... }
#include "IDependencyResolver.h"
#include "THmiString.h"

#include <string>
#include <vector>

namespace SpeechDataFile {

// One entry: its line number and the line split into the first 'nFields'
// blank-separated words, the last field holding the rest of the line.
struct SLine {
    unsigned int nLine = 0;
    std::vector<std::string> fields;
};

// Lines longer than this are refused (reported, skipped).
const size_t kMaxLineLength = 4096;

// Reads the entries of a file; each entry is split into at most 'nFields'
// fields. False (and one report) when the file cannot be read.
bool read(const std::string& path, unsigned int nFields, std::vector<SLine>& lines);

// The data file a plugin's manifest names under 'key' (<MetaInformation
// key=".." value="file"/>), 'fallback' when the manifest names none. A
// relative name is taken from the plugin library's folder, so the files can
// lie next to the library and its manifest.
std::string pluginFile(PluginFramework::IDependencyResolver& resolver, const char* szInterface, void* pInstance,
                       const char* key, const char* fallback);

// A metadata value as an unsigned number, 'fallback' when absent or not a
// number.
unsigned int pluginNumber(PluginFramework::IDependencyResolver& resolver, const char* szInterface, void* pInstance,
                          const char* key, unsigned int fallback);

// Decimal or 0x-hex unsigned 32-bit number, the whole text; false otherwise.
bool parseNumber(const std::string& text, unsigned int& value);

// UTF-8 text as UTF-16; a byte that does not start a valid sequence is taken
// as Latin-1.
THmiString<unsigned short> fromUtf8(const std::string& text);

// Reports a line of a data file that is refused.
void reportLine(const std::string& path, unsigned int nLine, const char* why);

} // namespace SpeechDataFile

#endif
