/*
 * Reads a mapping file line by line into a scratch map, checking every rule as it goes. The
 * scratch map replaces the object's contents only after the whole file has passed, so a refused
 * file leaves the earlier mappings in place. Each accepted line fills two directions: name to id
 * for find, and id to name for fixes. Scopes and '@' clients are kept in separate maps. Two
 * line-number tables, one keyed by name and one by id, let an error name the earlier line that
 * already used that name or id.
 */
#include "CQtxDltIdMap.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace {

const size_t kMaxIdLength = 4;
// A line longer than any name: the file is not a mapping file.
const size_t kMaxLine = 4096;

// The cast to unsigned char keeps isalnum defined for bytes above 127; "AB_1" passes, while
// "ABCDE" and "A-B" do not.
bool validId(const std::string& id)
{
    if (id.empty() || id.size() > kMaxIdLength) {
        return false;
    }
    for (char c : id) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_') {
            return false;
        }
    }
    return true;
}

} // namespace

bool CQtxDltIdMap::load(const std::string& path, std::string& rError)
{
    struct stat st;
    // A failed stat falls through, so the open below reports the reason from errno; only an
    // existing path that is not a regular file, such as a directory or a pipe, is refused here.
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        rError = path + ": error: not a regular file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        rError = path + ": error: cannot read: " + std::strerror(errno);
        return false;
    }
    CQtxDltIdMap loaded;
    std::map<std::string, unsigned int> lineOfName;
    std::map<std::string, unsigned int> lineOfId;  // "C"/"A" + id
    unsigned int nLine = 0;
    std::string line;
    auto fail = [&](const std::string& text) {
        rError = path + ":" + std::to_string(nLine) + ": error: " + text;
        return false;
    };
    while (std::getline(in, line)) {
        ++nLine;
        // The length is checked before the comment is cut, so an overlong comment line is refused
        // too.
        if (line.size() > kMaxLine) {
            return fail("line longer than " + std::to_string(kMaxLine) + " characters");
        }
        const size_t hash = line.find('#');
        if (hash != std::string::npos) {
            line.erase(hash);
        }
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;) {
            words.push_back(word);
        }
        if (words.empty()) {
            continue;
        }
        if (words.size() != 2) {
            return fail("expected 'SCOPE_NAME ID' or '@CLIENT ID', found " + std::to_string(words.size()) +
                        " fields");
        }
        const bool bApplication = words[0][0] == '@';
        const std::string name = bApplication ? words[0].substr(1) : words[0];
        const std::string& id = words[1];
        if (name.empty()) {
            return fail("'@' without a client name");
        }
        if (!validId(id)) {
            return fail("id '" + id + "' is not 1 to 4 letters, digits or '_'");
        }
        if (!bApplication && id == "QTXA") {
            return fail("id QTXA is the agent's own context; no scope gets it");
        }
        // The '@' prefix keeps scope "HMI" and client "@HMI" apart as names; the "A"/"C" prefix of
        // idKey lets one id serve once as a context and once as an application.
        const std::string nameKey = (bApplication ? "@" : "") + name;
        const auto seenName = lineOfName.find(nameKey);
        if (seenName != lineOfName.end()) {
            return fail(words[0] + " is mapped already on line " + std::to_string(seenName->second));
        }
        const std::string idKey = (bApplication ? "A" : "C") + id;
        const auto seenId = lineOfId.find(idKey);
        if (seenId != lineOfId.end()) {
            return fail("id " + id + " is given already on line " + std::to_string(seenId->second));
        }
        lineOfName[nameKey] = nLine;
        lineOfId[idKey] = nLine;
        (bApplication ? loaded.m_applications : loaded.m_contexts)[name] = id;
        (bApplication ? loaded.m_applicationIds : loaded.m_contextIds)[id] = name;
    }
    // End of file ends the loop with eof and fail set, which is normal; only bad marks a failed
    // read.
    if (in.bad()) {
        rError = path + ": error: cannot read: " + std::strerror(errno);
        return false;
    }
    *this = std::move(loaded);
    return true;
}

std::string CQtxDltIdMap::find(const std::string& name, bool bApplication) const
{
    const auto& names = bApplication ? m_applications : m_contexts;
    const auto it = names.find(name);
    return it != names.end() ? it->second : std::string();
}

// CQtxDltIds::choose calls this so that a derived id never takes an id the file gives to another
// name.
bool CQtxDltIdMap::fixes(const std::string& id, bool bApplication) const
{
    return (bApplication ? m_applicationIds : m_contextIds).count(id) != 0;
}
