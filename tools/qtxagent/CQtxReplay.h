#ifndef CQTX_REPLAY_H
#define CQTX_REPLAY_H
// CQtxReplay: qtxagent --replay FILE|DIR... Reads recordings (CQtxRecorder)
// with libdlt's file reader and hands out their events and the agent's
// lines in time order across all files (the time the agent received each,
// from the storage header; messages of the same time keep the order of the
// files given and within a file). A folder stands for its recording files,
// oldest first. A message torn at the end of a file is not read.
//
// Events are shown exactly as the live agent showed them (CQtxEventLine);
// the filter selects events as it does live, and its time range bounds the
// agent's lines too.
#include "CQtxEventFilter.h"
#include "CQtxMessage.h"
#include "CQtxOutputLine.h"

#include <functional>
#include <string>
#include <vector>

class CQtxReplay {
public:
    struct SItem {
        long long nTime = 0;        // microseconds since the epoch
        long long nSerial = 0;      // the trace console's number of an event (CQtxConsole)
        bool bEvent = false;        // a client's event (else a line of the agent)
        int nClient = 0;
        std::string process;
        std::string scope;
        CQtxMessage::SEvent event;
        CQtxOutputLine line{std::vector<CQtxOutputLine::SField>()};
    };

    CQtxReplay(std::vector<std::string> paths, const CQtxEventFilter& filter);

    // Calls 'fn' for every item the filter passes, in time order; false
    // (rError set) when a path is neither a recording file nor a folder.
    bool forEach(const std::function<void(const SItem&)>& fn, std::string& rError) const;

    // The whole command: prints the items (bJson: as --json), or with a
    // chrome path writes the timeline there. The exit code.
    static int run(const std::vector<std::string>& paths, const CQtxEventFilter& filter, bool bJson,
                   const std::string& chromePath);

private:
    std::vector<std::string> m_paths;
    CQtxEventFilter m_filter;
};

#endif
