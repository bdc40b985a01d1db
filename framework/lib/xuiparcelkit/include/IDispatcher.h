#ifndef KVZ_IDISPATCHER_H
#define KVZ_IDISPATCHER_H
// kvz::IDispatcher: what a handler is scheduled on.

namespace kvz {

class AbstractHandler;

class IDispatcher {
public:
    virtual ~IDispatcher() {}
    virtual void scheduleHandler(AbstractHandler& handler) = 0;
};

} // namespace kvz

#endif
