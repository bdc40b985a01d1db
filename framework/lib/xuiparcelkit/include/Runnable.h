#ifndef KVZ_RUNNABLE_H
#define KVZ_RUNNABLE_H
// kvz::Runnable: something a thread can run.

namespace kvz {

class Runnable {
public:
    virtual ~Runnable() {}
    virtual void run() = 0;
};

} // namespace kvz

#endif
