#include "QtxBackend.h"

namespace scribe {

extern Log<QtxBackend> log;

QtxBackend::OutputFunction QtxBackend::getOutputFunction(ELogLevel eLevel)
{
    switch (eLevel) {
    case eLogWarn:
        return &QtxBackend::qtxWarn;
    case eLogError:
        return &QtxBackend::qtxError;
    default:
        return &QtxBackend::qtxTrace;
    }
}

// A null scope has no trace entry to send through: the line fails instead of
// reaching the trace call.
bool QtxBackend::qtxTrace(const QtxScope* pScope, const std::string& text)
{
    return pScope != nullptr && QTX_trace(pScope->getEntry(), "%s", text.c_str()) >= 0;
}

bool QtxBackend::qtxWarn(const QtxScope* pScope, const std::string& text)
{
    return pScope != nullptr && QTX_warning(pScope->getEntry(), text.c_str()) >= 0;
}

bool QtxBackend::qtxError(const QtxScope* pScope, const std::string& text)
{
    return pScope != nullptr && QTX_error(pScope->getEntry(), text.c_str()) >= 0;
}

Log<QtxBackend>& QtxBackend::getLog()
{
    return log;
}

} // namespace scribe
