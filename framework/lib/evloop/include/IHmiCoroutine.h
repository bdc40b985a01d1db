#ifndef IHMI_COROUTINE_H
#define IHMI_COROUTINE_H
// IHmiCoroutine: a computation in steps, run one step per event on a unit's
// thread by a CHmiCoroutineExecutor.
class IHmiCoroutine {
public:
    virtual ~IHmiCoroutine() {}
    // Performs one step; true when more steps follow.
    virtual bool resume() = 0;
};
#endif
