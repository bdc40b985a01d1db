#ifndef CQTX_DLT_ID_MAP_H
#define CQTX_DLT_ID_MAP_H
// CQtxDltIdMap: DLT ids fixed by name (qtxagent --dlt-ids FILE), read from a
// text file, one mapping a line:
//
//   # scope name           context id
//   Sample_CSampleClock    CLK
//   @hmihost               HMIH       # '@' and a client's name: its application id
//
// Blanks separate the two fields; '#' starts a comment; empty lines are
// ignored. An id is 1 to 4 letters, digits or '_'. A name is mapped once,
// an id given once per kind (contexts, applications), and QTXA (the agent's
// own context) to no scope. A file that breaks a rule is refused whole with
// "FILE:LINE: error: TEXT".
#include <cstddef>
#include <map>
#include <string>

class CQtxDltIdMap {
public:
    // Reads the file; false with rError set when it cannot be read or
    // breaks a rule (the map stays as it was then).
    bool load(const std::string& path, std::string& rError);
    // The id fixed for a scope's (an application's) name, "" when none.
    std::string find(const std::string& name, bool bApplication) const;
    // Whether the file gives 'id' to some scope (application).
    bool fixes(const std::string& id, bool bApplication) const;
    size_t size() const { return m_contexts.size() + m_applications.size(); }

private:
    std::map<std::string, std::string> m_contexts;      // scope name -> id
    std::map<std::string, std::string> m_applications;  // client name -> id
    std::map<std::string, std::string> m_contextIds;    // id -> scope name
    std::map<std::string, std::string> m_applicationIds;
};

#endif
